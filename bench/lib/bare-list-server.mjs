// The floors under the data server's reads: a bare node:http server by the same runtime, in a
// process of its own as the data server is. Per page handed to it in advance it answers
//   GET /ready/<i>  the answer bytes it was given: what HTTP and the transfer cost by themselves;
//   GET /query/<i>  the bare query of the same full rows, written by JSON.stringify per request;
//   GET /peer/<i>   a well-built peer: the same rows written as JSON records by SQLite, per request;
//   GET /search/<i> a search's bare work: each full-text table's newest 2,000 matches ranked by
//                   bm25, the best 50 of each, then the same records the server answered with.
// Started by startBareListServer (server.mjs), which hands it the database and then each page.
import http from 'node:http';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const Sqlite = createRequire(path.join(root, 'server/package.json'))('better-sqlite3');

// A capture's record as a peer would have SQLite write it: every field of the wire record.
const RECORD = `CAST(json_object('id', id, 'projectId', project_id, 'title', title, 'url', url, 'source', source,
  'notes', notes, 'notesFormat', notes_format, 'footnote', footnote, 'summary', summary, 'tags', json(tags),
  'autoSummary', auto_summary, 'autoTags', json(auto_tags), 'category', category, 'status', status,
  'imageName', image_name, 'fileName', file_name, 'fileSize', file_size, 'mimeType', mime_type,
  'displayLayout', display_layout, 'filePath', file_path, 'boardColumn', board_column, 'boardPosition', board_position,
  'fi', fi, 'r2Keys', json(r2_keys), 'createdAt', created_at, 'updatedAt', updated_at) AS BLOB)`;
const RANKED = 2000;
const PER_TABLE = 50;

const OPEN = Buffer.from('{"captures":[');
const COMMA = Buffer.from(',');
const CLOSE = Buffer.from('],"nextCursor":null}');
/** Records joined into one answer, as the server writes its pieces out. */
const answerOf = (records) => Buffer.concat([OPEN, ...records.flatMap((r, i) => (i === 0 ? [r] : [COMMA, r])), CLOSE]);

const pages = [];
let db = null;
let statements = null;
const send = (res, bytes) => {
  res.writeHead(200, { 'Content-Type': 'application/json; charset=utf-8', 'Content-Length': String(bytes.length) });
  res.end(bytes);
};
const server = http.createServer((req, res) => {
  const [, kind, at] = (req.url ?? '').split('/');
  const page = pages[Number(at)];
  if (!page) return res.writeHead(404).end();
  if (kind === 'ready') return send(res, page.bytes);
  if (kind === 'query' && page.statement) {
    const rows = page.statement.all(...page.params);
    return send(res, Buffer.from(JSON.stringify({ captures: rows.slice(0, 100), nextCursor: null })));
  }
  if (kind === 'peer' && page.records) return send(res, answerOf(page.records.all(...page.params).slice(0, 100).map((r) => r.record)));
  if (kind === 'search' && page.match) {
    for (const ranked of statements.ranked) ranked.all(page.match);
    return send(res, answerOf(statements.byId.all(page.ids).map((r) => r.record)));
  }
  res.writeHead(404).end();
});

// First the database, then the pages one by one, each answered with its number: a list page
// { sql, where, params, bytes } or a search { match, ids, bytes }.
process.on('message', (message) => {
  if (message.dbPath) {
    db = new Sqlite(message.dbPath, { readonly: true });
    statements = {
      ranked: ['captures_short_fts', 'captures_long_fts'].map((table) =>
        db.prepare(`SELECT * FROM (SELECT rowid, rank FROM ${table} WHERE ${table} MATCH ? ORDER BY rowid DESC LIMIT ${RANKED}) ORDER BY rank LIMIT ${PER_TABLE}`),
      ),
      byId: db.prepare(`SELECT ${RECORD} AS record FROM captures WHERE id IN (SELECT value FROM json_each(?))`),
    };
    server.listen(0, '127.0.0.1', () => process.send({ port: server.address().port }));
    return;
  }
  const page = { bytes: Buffer.from(message.bytes), params: message.params ?? [] };
  if (message.sql) {
    page.statement = db.prepare(message.sql);
    page.records = db.prepare(`SELECT ${RECORD} AS record FROM captures WHERE ${message.where} ORDER BY created_at DESC, id DESC LIMIT 101`);
  } else {
    page.match = message.match;
    page.ids = message.ids;
  }
  pages.push(page);
  process.send({ page: pages.length - 1 });
});
