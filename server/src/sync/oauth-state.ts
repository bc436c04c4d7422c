// Pending desktop sign-ins: the random state the sign-in dialog registers before it opens the
// browser, matched once when the callback link comes back. Short-lived, and only a few kept.
import type { Database } from '../db/database.js';
import { invalid } from '../domain/errors.js';

export const OAUTH_STATE_TTL_MS = 15 * 60 * 1000;
export const OAUTH_STATES_KEPT = 10;
export const INVALID_STATE_TEXT = "That sign-in request isn't valid.";

/** The page's own cleaning: hex digits and dashes only, at most 36 of them. */
export function cleanState(value: unknown): string {
  if (typeof value !== 'string') return '';
  return value.replace(/[^0-9a-fA-F-]/g, '').slice(0, 36);
}

const cutoff = (now: Date) => new Date(now.getTime() - OAUTH_STATE_TTL_MS).toISOString();

export function registerState(infra: Database, value: unknown, now: Date): void {
  const state = cleanState(value);
  if (state === '') throw invalid(INVALID_STATE_TEXT, 'invalid_state');
  infra.transaction(() => {
    infra.run('DELETE FROM oauth_states WHERE created_at <= ?', [cutoff(now)]);
    infra.run(
      'INSERT INTO oauth_states (state, created_at) VALUES (?, ?) ON CONFLICT(state) DO UPDATE SET created_at = excluded.created_at',
      [state, now.toISOString()],
    );
    infra.run(
      'DELETE FROM oauth_states WHERE state NOT IN (SELECT state FROM oauth_states ORDER BY created_at DESC, rowid DESC LIMIT ?)',
      [OAUTH_STATES_KEPT],
    );
  });
}

export function hasPendingState(infra: Database, now: Date): boolean {
  return infra.first('SELECT 1 AS one FROM oauth_states WHERE created_at > ? LIMIT 1', [cutoff(now)]) !== undefined;
}

/**
 * Removes the state when it is pending; an expired one no longer matches. Only the registered text
 * itself matches: a callback's state that needs cleaning is not the one the page made.
 */
export function consumeState(infra: Database, value: unknown, now: Date): boolean {
  const state = cleanState(value);
  if (state === '' || state !== value) return false;
  return infra.run('DELETE FROM oauth_states WHERE state = ? AND created_at > ?', [state, cutoff(now)]).changes > 0;
}
