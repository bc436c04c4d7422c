// The cloud session the page hands over after sign-in, kept in infra.db (mode 0600, secure_delete)
// so a restart can activate sync again. The token is never logged and never put in an error text.
import type { Database } from '../db/database.js';
import { invalid } from '../domain/errors.js';
import type { SyncActivationState, SyncEngine, SyncSession } from './engine.js';

export const SIGN_IN_MISSING_TEXT = 'Sign-in details are missing.';
export const NOT_SIGNED_IN_TEXT = 'Sign in to Halvi Cloud to sync.';
const TOKEN_MAX = 4096;
const FIELD_MAX = 500;

export interface SessionAnswer extends SyncSession {
  authenticated: boolean;
}

const SIGNED_OUT: SessionAnswer = { authenticated: false, token: '', userId: '', userName: '', email: '' };

export function readSession(infra: Database): SessionAnswer {
  const row = infra.first<{ token: string; user_id: string; user_name: string; email: string }>(
    'SELECT token, user_id, user_name, email FROM sync_session WHERE id = 1',
  );
  if (!row || row.token === '') return { ...SIGNED_OUT };
  return { authenticated: true, token: row.token, userId: row.user_id, userName: row.user_name, email: row.email };
}

const text = (value: unknown, max: number): string | null => {
  if (value === undefined || value === null) return '';
  if (typeof value !== 'string' || value.length > max) return null;
  return value.trim();
};

/** Checks the sign-in body by hand, so that no message can ever echo the token back. */
export function parseActivation(body: Record<string, unknown>): SyncSession {
  const token = typeof body.token === 'string' ? body.token.trim() : '';
  const userId = text(body.userId, FIELD_MAX);
  const userName = text(body.userName, FIELD_MAX);
  const email = text(body.email, FIELD_MAX);
  if (token === '' || token.length > TOKEN_MAX || !userId || userName === null || email === null) {
    throw invalid(SIGN_IN_MISSING_TEXT, 'sign_in_missing');
  }
  return { token, userId, userName, email };
}

function recordState(infra: Database, state: SyncActivationState, now: string): void {
  infra.run(
    `INSERT INTO sync_state (id, state, error, updated_at) VALUES (1, ?, ?, ?)
     ON CONFLICT(id) DO UPDATE SET state = excluded.state, error = excluded.error, updated_at = excluded.updated_at`,
    [state.state, state.error, now],
  );
}

export function activate(infra: Database, engine: SyncEngine, session: SyncSession, now: string): SyncActivationState {
  infra.run(
    `INSERT INTO sync_session (id, token, user_id, user_name, email, activated_at) VALUES (1, ?, ?, ?, ?, ?)
     ON CONFLICT(id) DO UPDATE SET token = excluded.token, user_id = excluded.user_id, user_name = excluded.user_name,
       email = excluded.email, activated_at = excluded.activated_at`,
    [session.token, session.userId, session.userName, session.email, now],
  );
  const state = engine.activate(session);
  recordState(infra, state, now);
  return state;
}

export function activationStatus(infra: Database, engine: SyncEngine, now: string): SyncActivationState {
  if (!readSession(infra).authenticated) return { state: 'error', error: NOT_SIGNED_IN_TEXT };
  const state = engine.status();
  recordState(infra, state, now);
  return state;
}

export function deactivate(infra: Database, engine: SyncEngine): void {
  engine.deactivate();
  infra.transaction(() => {
    infra.run('DELETE FROM sync_session');
    infra.run('DELETE FROM sync_state');
  });
  // secure_delete clears the database pages, but the write-ahead log still holds the old ones
  // until a checkpoint: fold it in and truncate it so a signed-out token is gone from the disk.
  infra.raw.pragma('wal_checkpoint(TRUNCATE)');
}
