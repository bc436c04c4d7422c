#!/usr/bin/env node
// Stand-in for the update server and the secondary update endpoint: HTTPS on 127.0.0.1 with a
// certificate made at start, serving the files the test writes under --root. A path's first segment
// may pick a behaviour for the rest of the path:
//   /down/...       503
//   /silent/...     takes the request and never answers
//   /truncated/...  announces the file's whole length, sends half of it and closes the connection
// GET /__standin/requests answers the paths asked for so far. On start it prints one JSON line,
// {port, caFile}: the certificate to trust.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:https';
import { tmpdir } from 'node:os';
import { join, normalize } from 'node:path';

const args = process.argv.slice(2);
const root = args[args.indexOf('--root') + 1];
if (!args.includes('--root') || !root) {
  console.error('update-server: --root DIR is required');
  process.exit(2);
}

const keys = mkdtempSync(join(tmpdir(), 'halvi-update-tls-'));
const keyFile = join(keys, 'key.pem');
const caFile = join(keys, 'cert.pem');
execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
  '-days', '1', '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1',
  '-keyout', keyFile, '-out', caFile], { stdio: 'ignore' });
const tls = { key: readFileSync(keyFile), cert: readFileSync(caFile) };
for (const signal of ['SIGTERM', 'SIGINT']) {
  process.on(signal, () => {
    rmSync(keys, { recursive: true, force: true });
    process.exit(0);
  });
}
process.on('exit', () => rmSync(keys, { recursive: true, force: true }));

const requests = [];

function fileFor(path) {
  const relative = normalize(decodeURIComponent(path)).replace(/^\/+/, '');
  if (relative.startsWith('..')) return null;
  try {
    const file = join(root, relative);
    return statSync(file).isFile() ? file : null;
  } catch {
    return null;
  }
}

const server = createServer(tls, (request, response) => {
  const path = request.url.split('?')[0];
  if (path === '/__standin/requests') {
    response.writeHead(200, { 'content-type': 'application/json' });
    response.end(JSON.stringify(requests));
    return;
  }
  requests.push(path);
  const [, mode, ...rest] = path.split('/');
  if (mode === 'down') {
    response.writeHead(503);
    response.end();
    return;
  }
  if (mode === 'silent') return;
  const truncated = mode === 'truncated';
  const file = fileFor(truncated ? `/${rest.join('/')}` : path);
  if (!file) {
    response.writeHead(404);
    response.end();
    return;
  }
  const body = readFileSync(file);
  response.writeHead(200, { 'content-length': String(body.length) });
  if (truncated) {
    response.write(body.subarray(0, Math.floor(body.length / 2)), () => response.destroy());
    return;
  }
  response.end(body);
});
server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`${JSON.stringify({ port: server.address().port, caFile })}\n`);
});
