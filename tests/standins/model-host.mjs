#!/usr/bin/env node
// Stand-in for the model download host on 127.0.0.1. Serves one generated file of --size bytes at
// any path; the path's first segment picks a behaviour, so a test's "host" is http://127.0.0.1:PORT/MODE:
//   plain        Range answered with 206 (416 past the end), no Range with 200
//   cut-once     the first answer is cut after 40 % of its body; later ones are plain
//   wrong-start  a Range request gets a 206 from a different offset; a request without Range is plain
//   no-length    200 without a length, whatever the Range
//   stall        sends the head and 64 KiB, then nothing while the connection stays open
//   missing      404
// GET /__standin/requests answers the requests so far ({mode, range, at}: at in ms since the epoch). The port is printed on stdout.
import { createServer } from 'node:http';

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(name);
  return at >= 0 ? args[at + 1] : fallback;
};
const size = Number(option('--size', String(4 * 1024 * 1024)));

// Byte i of the file; the test computes the same bytes to check what was written.
export function modelByte(i) {
  return (i * 7 + (i >> 11)) & 0xff;
}
const file = Buffer.alloc(size);
for (let i = 0; i < size; i++) file[i] = modelByte(i);

const requests = [];
let cutDone = false;

function rangeStart(header) {
  const match = /^bytes=(\d+)-$/.exec(header ?? '');
  return match ? Number(match[1]) : null;
}

function sendPiece(response, status, start, headers, limit = size - start) {
  response.writeHead(status, headers);
  response.end(file.subarray(start, start + limit));
}

const server = createServer((request, response) => {
  if (request.url === '/__standin/requests') {
    response.writeHead(200, { 'content-type': 'application/json' });
    response.end(JSON.stringify(requests));
    return;
  }
  const mode = request.url.split('/')[1];
  const start = rangeStart(request.headers.range);
  requests.push({ mode, range: request.headers.range ?? null, at: Date.now() });
  const ranged = (from) => ({
    'content-length': String(size - from),
    'content-range': `bytes ${from}-${size - 1}/${size}`,
  });
  if (mode === 'missing') {
    response.writeHead(404);
    response.end('not here');
    return;
  }
  if (mode === 'no-length') {
    response.writeHead(200, { 'transfer-encoding': 'chunked' });
    response.end(file);
    return;
  }
  if (mode === 'stall') {
    response.writeHead(200, { 'content-length': String(size) });
    response.write(file.subarray(0, 64 * 1024));
    return;  // the socket stays open until the client gives up
  }
  if (mode === 'cut-once' && !cutDone) {
    cutDone = true;
    const from = start ?? 0;
    response.writeHead(start === null ? 200 : 206, start === null ? { 'content-length': String(size) } : ranged(from));
    response.write(file.subarray(from, from + Math.floor((size - from) * 0.4)), () => request.socket.destroy());
    return;
  }
  if (mode === 'wrong-start' && start !== null) {
    const from = Math.max(0, start - 1000);
    sendPiece(response, 206, from, ranged(from));
    return;
  }
  if (start === null) {
    sendPiece(response, 200, 0, { 'content-length': String(size) });
  } else if (start >= size) {
    response.writeHead(416, { 'content-range': `bytes */${size}` });
    response.end();
  } else {
    sendPiece(response, 206, start, ranged(start));
  }
});

server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`${server.address().port}\n`);
});
