// Schema of halvi.db. Each entry runs once, in its own transaction, in order; PRAGMA user_version
// records the last one applied. Add new entries at the end; never edit one that has shipped.
import type { Migration } from '../migrate.js';

export const HALVI_MIGRATIONS: Migration[] = [
  {
    version: 1,
    name: 'init',
    sql: `
CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL) STRICT;

CREATE TABLE workspaces (
  id TEXT PRIMARY KEY, name TEXT NOT NULL, icon TEXT NOT NULL DEFAULT '',
  color TEXT NOT NULL DEFAULT '#6366f1',
  is_default INTEGER NOT NULL DEFAULT 0 CHECK (is_default IN (0,1)),
  created_at TEXT NOT NULL, updated_at TEXT NOT NULL) STRICT;
CREATE UNIQUE INDEX workspaces_one_default ON workspaces(is_default) WHERE is_default = 1;

CREATE TABLE categories (
  id TEXT PRIMARY KEY,
  workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  parent_id TEXT REFERENCES categories(id) ON DELETE SET NULL,
  name TEXT NOT NULL, sort_order REAL NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL, updated_at TEXT NOT NULL) STRICT;
CREATE INDEX categories_ws ON categories(workspace_id, parent_id, sort_order);
CREATE INDEX categories_parent ON categories(parent_id);

CREATE TABLE projects (
  id TEXT PRIMARY KEY,
  workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  name TEXT NOT NULL, slug TEXT NOT NULL, description TEXT, color TEXT, icon TEXT,
  category_id TEXT REFERENCES categories(id) ON DELETE SET NULL,
  created_at TEXT NOT NULL, updated_at TEXT NOT NULL) STRICT;
CREATE UNIQUE INDEX projects_slug ON projects(workspace_id, slug);
CREATE INDEX projects_category ON projects(category_id);

CREATE TABLE captures (
  seq INTEGER PRIMARY KEY,
  id TEXT NOT NULL UNIQUE,
  workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  project_id TEXT REFERENCES projects(id) ON DELETE SET NULL,
  title TEXT NOT NULL DEFAULT '', url TEXT,
  source TEXT NOT NULL CHECK (source IN ('manual','youtube','x','instagram','web','file')),
  notes TEXT NOT NULL DEFAULT '', notes_format TEXT,
  footnote TEXT NOT NULL DEFAULT '', summary TEXT,
  tags TEXT NOT NULL DEFAULT '[]' CHECK (json_valid(tags)),
  auto_summary TEXT, auto_tags TEXT NOT NULL DEFAULT '[]' CHECK (json_valid(auto_tags)),
  category TEXT NOT NULL DEFAULT 'uncategorized' CHECK (category IN ('uncategorized','ideation','design',
    'research','customer','competitor','content','product','market','finance','operations')),
  status TEXT NOT NULL CHECK (status IN ('inbox','ready','archived')),
  image_name TEXT, file_name TEXT, file_size INTEGER, mime_type TEXT,
  display_layout TEXT NOT NULL DEFAULT 'auto' CHECK (display_layout IN ('auto','compact','hero')),
  file_path TEXT,
  board_column INTEGER, board_position REAL NOT NULL DEFAULT 0, fi TEXT,
  r2_keys TEXT, link_preview TEXT CHECK (link_preview IS NULL OR json_valid(link_preview)),
  content_sha256 TEXT,
  created_at TEXT NOT NULL, updated_at TEXT NOT NULL, archived_at TEXT) STRICT;
CREATE INDEX captures_ws_created      ON captures(workspace_id, created_at DESC, id DESC);
CREATE INDEX captures_ws_proj_created ON captures(workspace_id, project_id, created_at DESC, id DESC);
CREATE INDEX captures_counts          ON captures(workspace_id, project_id, status);
CREATE INDEX captures_project         ON captures(project_id);
CREATE UNIQUE INDEX captures_file_path ON captures(file_path) WHERE file_path IS NOT NULL;
CREATE INDEX captures_url ON captures(url) WHERE url IS NOT NULL;
CREATE INDEX captures_archived ON captures(archived_at) WHERE status = 'archived';

CREATE TABLE capture_groups (
  id TEXT PRIMARY KEY,
  workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  project_id TEXT REFERENCES projects(id) ON DELETE SET NULL,
  title TEXT NOT NULL DEFAULT '', notes TEXT NOT NULL DEFAULT '', notes_format TEXT,
  sort_order REAL NOT NULL DEFAULT 0,
  board_column INTEGER, board_position REAL NOT NULL DEFAULT 0, fi TEXT,
  view_mode TEXT NOT NULL DEFAULT 'compact' CHECK (view_mode IN ('compact','grid')),
  created_at TEXT NOT NULL, updated_at TEXT NOT NULL,
  dissolved_at TEXT) STRICT;
CREATE INDEX capture_groups_live ON capture_groups(workspace_id, project_id, sort_order) WHERE dissolved_at IS NULL;
CREATE INDEX capture_groups_project ON capture_groups(project_id);
CREATE TABLE group_members (
  group_id TEXT NOT NULL REFERENCES capture_groups(id) ON DELETE CASCADE,
  capture_id TEXT NOT NULL UNIQUE REFERENCES captures(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  PRIMARY KEY (group_id, capture_id)) STRICT, WITHOUT ROWID;

CREATE TABLE board_layouts (
  workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  project_id TEXT REFERENCES projects(id) ON DELETE CASCADE,
  column_count INTEGER NOT NULL CHECK (column_count BETWEEN 1 AND 64),
  column_names TEXT NOT NULL DEFAULT '[]' CHECK (json_valid(column_names)),
  updated_at TEXT NOT NULL) STRICT;
CREATE UNIQUE INDEX board_layouts_scope ON board_layouts(workspace_id, ifnull(project_id, ''));
CREATE INDEX board_layouts_project ON board_layouts(project_id);

CREATE TABLE preferences (key TEXT PRIMARY KEY, value TEXT NOT NULL CHECK (json_valid(value)), updated_at TEXT NOT NULL) STRICT;
CREATE TABLE settings    (key TEXT PRIMARY KEY, value TEXT NOT NULL CHECK (json_valid(value)), updated_at TEXT NOT NULL) STRICT;
CREATE TABLE page_texts  (url TEXT PRIMARY KEY, title TEXT, text TEXT NOT NULL, fetched_at TEXT NOT NULL) STRICT;
CREATE TABLE tombstones  (kind TEXT NOT NULL, id TEXT NOT NULL, deleted_at TEXT NOT NULL, PRIMARY KEY (kind, id)) STRICT, WITHOUT ROWID;
CREATE TABLE library_tombstones (file_path TEXT PRIMARY KEY, deleted_at TEXT NOT NULL) STRICT;
CREATE TABLE change_log (seq INTEGER PRIMARY KEY AUTOINCREMENT, entity TEXT NOT NULL, entity_id TEXT NOT NULL,
  op TEXT NOT NULL CHECK (op IN ('upsert','delete')), at TEXT NOT NULL) STRICT;

CREATE VIRTUAL TABLE captures_fts USING fts5(
  title, tags, summary, footnote, notes, preview, body, ocr,
  tokenize = 'porter unicode61 remove_diacritics 2', prefix = '2 3');
INSERT INTO captures_fts(captures_fts, rank) VALUES ('rank', 'bm25(10, 6, 4, 4, 2, 2, 1, 1)');
CREATE VIRTUAL TABLE captures_trigram USING fts5(
  title, tags, footnote, summary, tokenize = 'trigram remove_diacritics 1');
`,
  },
  {
    version: 2,
    name: 'capture-counts',
    // The sidebar's counts, kept by triggers so every write path (cascades included) keeps them
    // right; reading them is then a lookup per project instead of a scan of the workspace.
    sql: `
CREATE TABLE capture_counts (
  workspace_id TEXT NOT NULL, project_key TEXT NOT NULL, n INTEGER NOT NULL,
  PRIMARY KEY (workspace_id, project_key)) STRICT, WITHOUT ROWID;

INSERT INTO capture_counts (workspace_id, project_key, n)
  SELECT workspace_id, ifnull(project_id, ''), count(*) FROM captures WHERE status != 'archived' GROUP BY 1, 2;

CREATE TRIGGER capture_counts_insert AFTER INSERT ON captures WHEN new.status != 'archived' BEGIN
  INSERT INTO capture_counts (workspace_id, project_key, n) VALUES (new.workspace_id, ifnull(new.project_id, ''), 1)
    ON CONFLICT (workspace_id, project_key) DO UPDATE SET n = n + 1;
END;
CREATE TRIGGER capture_counts_delete AFTER DELETE ON captures WHEN old.status != 'archived' BEGIN
  UPDATE capture_counts SET n = n - 1 WHERE workspace_id = old.workspace_id AND project_key = ifnull(old.project_id, '');
END;
CREATE TRIGGER capture_counts_update AFTER UPDATE OF status, project_id, workspace_id ON captures BEGIN
  UPDATE capture_counts SET n = n - 1
    WHERE old.status != 'archived' AND workspace_id = old.workspace_id AND project_key = ifnull(old.project_id, '');
  INSERT INTO capture_counts (workspace_id, project_key, n)
    SELECT new.workspace_id, ifnull(new.project_id, ''), 1 WHERE new.status != 'archived'
    ON CONFLICT (workspace_id, project_key) DO UPDATE SET n = n + 1;
END;
CREATE TRIGGER capture_counts_workspace_gone AFTER DELETE ON workspaces BEGIN
  DELETE FROM capture_counts WHERE workspace_id = old.id;
END;
`,
  },
  {
    version: 3,
    name: 'lookup-indexes',
    // Serving an uploaded image and the uploads sweep look captures up by their image's name; a
    // board without a saved layout asks for the highest column its cards use.
    sql: `
CREATE INDEX captures_image_name ON captures(image_name) WHERE image_name IS NOT NULL;
CREATE INDEX captures_ws_column ON captures(workspace_id, board_column) WHERE board_column IS NOT NULL;
CREATE INDEX captures_project_column ON captures(project_id, board_column) WHERE board_column IS NOT NULL;
`,
  },
  {
    version: 4,
    name: 'picture-index',
    // Image search's diagnostics count the captures with a picture and name the newest few; the
    // condition sits in the index, so neither reads past the rows' long notes.
    sql: `CREATE INDEX captures_pictures ON captures(created_at DESC, id DESC, image_name, file_path, mime_type)
  WHERE image_name IS NOT NULL OR (file_path IS NOT NULL AND mime_type LIKE 'image/%');`,
  },
  {
    version: 5,
    name: 'status-list-index',
    // A list under a status filter (the archive above all, a tenth of the library) walks this
    // instead of the newest-first index, whose rows it would read past their long notes to reach
    // the status of every capture it then skips.
    sql: `CREATE INDEX captures_ws_status_created ON captures(workspace_id, status, created_at DESC, id DESC);`,
  },
  {
    version: 6,
    name: 'split-search-index',
    // The search index in two tables: the short fields a rename or new tags change, and the long
    // text (notes, link preview, page text). A short change then rewrites only the short row,
    // where one table made every title edit take the whole notes out of the index and back in.
    // The tables start empty: the next start sees the index out of date and rebuilds it in the
    // background, resumably, as after any change to how documents are built.
    sql: `
DROP TABLE captures_fts;
CREATE VIRTUAL TABLE captures_short_fts USING fts5(
  title, tags, summary, footnote, tokenize = 'porter unicode61 remove_diacritics 2', prefix = '2 3');
INSERT INTO captures_short_fts(captures_short_fts, rank) VALUES ('rank', 'bm25(10, 6, 4, 4)');
CREATE VIRTUAL TABLE captures_long_fts USING fts5(
  notes, preview, body, ocr, tokenize = 'porter unicode61 remove_diacritics 2', prefix = '2 3');
INSERT INTO captures_long_fts(captures_long_fts, rank) VALUES ('rank', 'bm25(2, 2, 1, 1)');
DELETE FROM meta WHERE key IN ('search.index-version', 'search.rebuild-progress');
`,
  },
  {
    version: 7,
    name: 'search-scope-index',
    // A search checks its filters, and reads the title, for up to a few thousand matches of a
    // common word, one capture at a time. The status lies past the long notes in the row, so each
    // check walked the notes' overflow pages; this index holds what those checks read.
    sql: `CREATE INDEX captures_search_scope ON captures(seq, workspace_id, status, project_id, source, title);`,
  },
  {
    version: 8,
    name: 'long-text-without-short-prefixes',
    // The long text without its prefix indexes of 2 and 3 characters. They held a term for every
    // 2- and 3-letter start of every word of the notes, which doubled what each notes write put
    // into the index, for type-ahead words too short to say much in a long text; a word being
    // typed is looked for there from its 4th character, by the terms it begins. The short fields
    // keep theirs. The table starts empty: the next start rebuilds the index in the background.
    sql: `
DROP TABLE captures_long_fts;
CREATE VIRTUAL TABLE captures_long_fts USING fts5(
  notes, preview, body, ocr, tokenize = 'porter unicode61 remove_diacritics 2');
INSERT INTO captures_long_fts(captures_long_fts, rank) VALUES ('rank', 'bm25(2, 2, 1, 1)');
DELETE FROM meta WHERE key IN ('search.index-version', 'search.rebuild-progress');
`,
  },
  {
    version: 9,
    name: 'search-merges-when-idle',
    // The search tables no longer merge their segments inside the commits of writes: the server
    // merges them once writes pause (search/idle-merges.ts). A table still merges by itself when
    // a level reaches its crisis count, through writes that never pause.
    sql: `
INSERT INTO captures_short_fts(captures_short_fts, rank) VALUES ('automerge', 0);
INSERT INTO captures_long_fts(captures_long_fts, rank) VALUES ('automerge', 0);
INSERT INTO captures_trigram(captures_trigram, rank) VALUES ('automerge', 0);
`,
  },
];
