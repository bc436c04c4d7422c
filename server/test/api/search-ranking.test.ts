// Which capture a query ranks first, over a corpus of real-size documents: this machine's manual
// pages, each captured under its own name with the whole page as notes (from 3 KB to 350 KB). A
// title that is exactly the query comes first, a phrase beats the same words apart, and a long
// page that only mentions a word often does not beat the short page about it.
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { manualPageText } from '../../../bench/lib/documents.mjs';
import { startServer, type Running } from '../harness.js';

const PAGES = [
  'git', 'git-log', 'git-commit', 'git-rebase', 'git-diff', 'git-status', 'git-branch', 'git-push', 'git-clone', 'git-merge',
  'grep', 'tar', 'sed', 'bash', 'ls', 'cp', 'mv', 'find', 'xargs', 'make', 'ssh', 'ssh-keygen', 'ssh-agent', 'scp', 'curl', 'awk', 'sort',
  'uniq', 'chmod', 'chown', 'diff', 'patch', 'less', 'man', 'gzip', 'zip', 'unzip', 'zipinfo', 'zipgrep', 'date', 'env', 'du', 'df',
  'rm', 'mkdir', 'ln', 'cat', 'head', 'tail', 'wc', 'tr', 'cut', 'kill', 'ps', 'tee', 'touch', 'stat',
];

function manualPage(name: string): string | null {
  const folder = '/usr/share/man/man1';
  const file = fs.existsSync(folder) ? fs.readdirSync(folder).find((f) => f === `${name}.1.gz` || f === `${name}.1`) : undefined;
  if (!file) return null;
  const bytes = fs.readFileSync(path.join(folder, file));
  return manualPageText((file.endsWith('.gz') ? zlib.gunzipSync(bytes) : bytes).toString('utf8'));
}

const pages = PAGES.map((name) => ({ name, text: manualPage(name) }));
const missing = pages.filter((p) => p.text === null).map((p) => p.name);

// query, the title expected first
const EXPECTED_FIRST: [string, string][] = [
  // a program's own page above the pages whose names begin with its name
  ['git', 'git'],
  ['ssh', 'ssh'],
  ['zip', 'zip'],
  ['grep', 'grep'],
  ['Git ', 'git'],
  ['git log', 'git-log'],
  ['git commit', 'git-commit'],
  ['ssh keygen', 'ssh-keygen'],
  // the words of a page's own description, as a phrase, above the same words spread over a long page
  ['output the first part of files', 'head'],
  ['list directory contents', 'ls'],
  ['pattern scanning', 'awk'],
  ['modified environment', 'env'],
  ['copy files and directories', 'cp'],
  ['remove files or directories', 'rm'],
  ['translate or delete characters', 'tr'],
  ['print newline word and byte counts', 'wc'],
  ['estimate file space usage', 'du'],
  ['change file owner and group', 'chown'],
  ['stream editor', 'sed'],
  ['transfer a url', 'curl'],
  ['interactive rebase', 'git-rebase'],
  ['history expansion', 'bash'],
  // a word the long pages use often, and the short page is about
  ['signal', 'kill'],
  ['process', 'ps'],
  ['permissions', 'chmod'],
  ['symbolic link', 'ln'],
  ['compress', 'gzip'],
];

let server: Running;
let ws: string;

describe.skipIf(missing.length > 0)(`ranking over manual pages${missing.length > 0 ? ` (missing here: ${missing.join(', ')})` : ''}`, () => {
  beforeAll(async () => {
    server = await startServer();
    ws = (await server.ok('GET', '/api/workspaces')).workspaces[0].id;
    for (const page of pages) await server.ok('POST', '/api/captures', { workspaceId: ws, title: page.name, notes: page.text });
  }, 60_000);
  afterAll(() => server?.kill());

  it.each(EXPECTED_FIRST)('%j ranks %s first', async (query, expected) => {
    const answer = await server.ok('GET', `/api/captures?workspaceId=${ws}&limit=5&query=${encodeURIComponent(query)}`);
    expect(answer.captures.map((c: { title: string }) => c.title)[0], JSON.stringify(answer.captures.map((c: { title: string }) => c.title))).toBe(expected);
  });
});
