// The sync session, its honest activation state, and the pending desktop sign-in states.
import fs from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { ALLOWED_ORIGIN, startServer, type Running } from '../harness.js';
import { startInProcess, type InProcess } from '../fixtures/remote-site.js';

const TOKEN = 'tok_9f8e7d6c5b4a-SECRET-0123456789';
const UNAVAILABLE = { state: 'error', error: "Cloud sync isn't available in this version of Halvi yet." };

describe('the browser tests\' sync engine (HALVI_SYNC_ENGINE=test)', () => {
  let server: Running;
  beforeAll(async () => {
    server = await startServer({ env: { HALVI_SYNC_ENGINE: 'test' } });
  });
  afterAll(() => server.kill());

  it('syncs each activation until the next status check, then reports idle', async () => {
    for (let round = 0; round < 2; round += 1) {
      const started = await server.ok('POST', '/api/sync/activate', { token: TOKEN, userId: 'u1', userName: 'Ada' }, 202);
      expect(started).toEqual({ state: 'syncing', error: null });
      expect(await server.ok('GET', '/api/sync/activate')).toEqual({ state: 'syncing', error: null });
      expect(await server.ok('GET', '/api/sync/activate')).toEqual({ state: 'idle', error: null });
      expect((await server.request('DELETE', '/api/sync/activate')).status).toBe(204);
    }
  });
});

describe('sync session and activation', () => {
  let server: Running;
  beforeAll(async () => {
    server = await startServer();
  });
  afterAll(() => server.kill());

  it('keeps the session, reports sync as unavailable (never idle), and forgets it all on sign-out', async () => {
    const signedOut = { authenticated: false, token: '', userId: '', userName: '', email: '' };
    expect(await server.ok('GET', '/api/sync/session')).toEqual(signedOut);
    expect((await server.ok('GET', '/api/sync/activate')).state).toBe('error');

    const started = await server.request('POST', '/api/sync/activate', {
      body: { token: TOKEN, userId: 'u1', userName: 'Ada', extra: 'ignored' },
      headers: { Origin: ALLOWED_ORIGIN },
    });
    expect(started.status).toBe(202);
    expect(started.json).toEqual(UNAVAILABLE);
    expect(await server.ok('GET', '/api/sync/activate')).toEqual(UNAVAILABLE);
    expect(await server.ok('GET', '/api/sync/session')).toEqual({ authenticated: true, token: TOKEN, userId: 'u1', userName: 'Ada', email: '' });
    expect(fs.statSync(path.join(server.dataDir, 'infra.db')).mode & 0o777).toBe(0o600);

    expect((await server.request('DELETE', '/api/sync/activate')).status).toBe(204);
    expect(await server.ok('GET', '/api/sync/session')).toEqual(signedOut);
    expect((await server.ok('GET', '/api/sync/activate')).state).toBe('error');
    for (const name of ['infra.db', 'infra.db-wal']) {
      const file = path.join(server.dataDir, name);
      if (fs.existsSync(file)) expect(fs.readFileSync(file).includes(TOKEN)).toBe(false);
    }
  });

  it('refuses incomplete sign-in details, without echoing them', async () => {
    for (const body of [{}, { token: '', userId: 'u1' }, { token: TOKEN }, { token: TOKEN, userId: 7 }, { token: 'x'.repeat(5000), userId: 'u1' }]) {
      const answer = await server.request('POST', '/api/sync/activate', { body });
      expect(answer.status).toBe(400);
      expect(answer.json.error).toBe('Sign-in details are missing.');
      expect(answer.text.includes(TOKEN)).toBe(false);
    }
  });

  it('gives the token only to the page itself', async () => {
    await server.ok('POST', '/api/sync/activate', { token: TOKEN, userId: 'u1', userName: 'Ada', email: 'ada@example.com' }, 202);
    expect((await server.request('GET', '/api/sync/session', { headers: { Origin: 'https://evil.example' } })).status).toBe(403);
    expect((await server.request('GET', '/api/sync/session', { headers: { 'Sec-Fetch-Dest': 'script' } })).status).toBe(403);
    const page = await server.request('GET', '/api/sync/session', { headers: { Origin: ALLOWED_ORIGIN, 'Sec-Fetch-Dest': 'empty' } });
    expect(page.json.token).toBe(TOKEN);
    expect(page.headers['access-control-allow-origin']).toBe(ALLOWED_ORIGIN);
  });

  it('never writes the token to its log', () => {
    expect(server.output()).not.toContain(TOKEN);
    expect(server.output()).not.toContain('SECRET');
  });
});

describe('pending sign-in states', () => {
  let server: InProcess;
  let now = Date.parse('2026-03-01T10:00:00.000Z');
  const post = (target: string, body: unknown) => server.request('POST', target, { body });
  const consume = async (state: unknown) => (await post('/api/sync/oauth-state/consume', state === undefined ? {} : { state })).json.matched;
  const pending = async () => (await server.request('GET', '/api/sync/oauth-state')).json.pending;

  beforeAll(async () => {
    server = await startInProcess({ clock: () => new Date(now) });
  });
  afterAll(() => server.close());

  it('matches a registered state once', async () => {
    const state = '0f8fad5b-d9cb-469f-a165-70867728950e';
    const registered = await post('/api/sync/oauth-state', { state: ` ${state}<script>` });
    expect(registered.status).toBe(201);
    expect(registered.json).toEqual({ ok: true });
    expect(await pending()).toBe(true);
    expect(await consume('7c9e6679-7425-40de-944b-e07fc1f90ae7')).toBe(false);
    // Text that only cleans to the state is some other link's.
    for (const near of [`${state}0`, ` ${state}`, state.toUpperCase()]) expect(await consume(near)).toBe(false);
    expect(await consume(state)).toBe(true);
    expect(await consume(state)).toBe(false);
    expect(await pending()).toBe(false);
  });

  it('lets an expired state match nothing', async () => {
    await post('/api/sync/oauth-state', { state: 'aaaa-1111' });
    now += 16 * 60 * 1000;
    expect(await pending()).toBe(false);
    expect(await consume('aaaa-1111')).toBe(false);
  });

  it('keeps only the ten newest', async () => {
    for (let i = 0; i < 12; i++) {
      now += 1000;
      await post('/api/sync/oauth-state', { state: `bbbb-${String(i).padStart(2, '0')}` });
    }
    expect(await consume('bbbb-00')).toBe(false);
    expect(await consume('bbbb-01')).toBe(false);
    expect(await consume('bbbb-02')).toBe(true);
    expect(await consume('bbbb-11')).toBe(true);
  });

  it('treats missing and unusable states as no match, and refuses to register them', async () => {
    expect(await consume(undefined)).toBe(false);
    expect(await consume(null)).toBe(false);
    for (const state of [undefined, '', '!!!', 42]) {
      const answer = await post('/api/sync/oauth-state', { state });
      expect(answer.status).toBe(400);
      expect(answer.json.error).toBe("That sign-in request isn't valid.");
    }
  });
});
