// The floor under the data server's list pages: a bare node:http server, in a process of its own
// as the data server is, answering GET /ready/<i> with answer bytes it was handed in advance and
// GET /query/<i> with the bare query of the same full rows and JSON.stringify, per request. What
// it takes is what HTTP and the transfer of answers this size cost by themselves (and, for the
// second, reading the rows into JS and writing them out as JSON once).
// Started by startBareListServer (server.mjs), which hands it the database and then each page.
import http from 'node:http';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const Sqlite = createRequire(path.join(root, 'server/package.json'))('better-sqlite3');

const pages = [];
let db = null;
const send = (res, bytes) => {
  res.writeHead(200, { 'Content-Type': 'application/json; charset=utf-8', 'Content-Length': String(bytes.length) });
  res.end(bytes);
};
const server = http.createServer((req, res) => {
  const [, kind, at] = (req.url ?? '').split('/');
  const page = pages[Number(at)];
  if (page && kind === 'ready') return send(res, page.bytes);
  if (page && kind === 'query') {
    const rows = page.statement.all(...page.params);
    return send(res, Buffer.from(JSON.stringify({ captures: rows.slice(0, 100), nextCursor: null })));
  }
  res.writeHead(404).end();
});

// First the database, then the pages one by one: { sql, params, bytes }, each answered with its number.
process.on('message', (message) => {
  if (message.dbPath) {
    db = new Sqlite(message.dbPath, { readonly: true });
    server.listen(0, '127.0.0.1', () => process.send({ port: server.address().port }));
    return;
  }
  pages.push({ statement: db.prepare(message.sql), params: message.params, bytes: Buffer.from(message.bytes) });
  process.send({ page: pages.length - 1 });
});
