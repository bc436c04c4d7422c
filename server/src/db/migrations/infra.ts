// Schema of infra.db: caches and secrets. The file may be deleted and rebuilt at any start.
import type { Migration } from '../migrate.js';

export const INFRA_MIGRATIONS: Migration[] = [
  {
    version: 1,
    name: 'init',
    sql: `
CREATE TABLE link_preview_cache (url TEXT PRIMARY KEY, preview TEXT, outcome TEXT NOT NULL CHECK (outcome IN ('ok','none','error')),
  note TEXT, fetched_at TEXT NOT NULL, expires_at TEXT NOT NULL) STRICT;
CREATE TABLE remote_cache (key TEXT PRIMARY KEY, url TEXT NOT NULL, content_type TEXT NOT NULL, bytes INTEGER NOT NULL,
  file TEXT NOT NULL, last_used_at TEXT NOT NULL, expires_at TEXT NOT NULL) STRICT;
CREATE TABLE sync_session (id INTEGER PRIMARY KEY CHECK (id = 1), token TEXT NOT NULL, user_id TEXT NOT NULL,
  user_name TEXT NOT NULL, email TEXT NOT NULL, activated_at TEXT NOT NULL) STRICT;
CREATE TABLE sync_state (id INTEGER PRIMARY KEY CHECK (id = 1), state TEXT NOT NULL, error TEXT, updated_at TEXT NOT NULL) STRICT;
CREATE TABLE oauth_states (state TEXT PRIMARY KEY, created_at TEXT NOT NULL) STRICT;
`,
  },
];
