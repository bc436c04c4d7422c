#!/usr/bin/env node
// Stands in for Ollama in tests, on the port given as --port N: GET /api/tags lists the models of
// its state (`models` null answers 500), POST /api/chat sends canned answers. Tests set both
// through the control path of control.cjs.
const { createServer } = require('node:http');
const { answerChat, handleControl, sendJson } = require('./control.cjs');

const portIndex = process.argv.indexOf('--port');
const port = Number(process.argv[portIndex + 1]);
if (portIndex < 0 || !Number.isInteger(port) || port < 1 || port > 65535) {
  process.stderr.write('ollama stand-in: usage: ollama.cjs --port N\n');
  process.exit(2);
}

const state = { models: [], chatDelayMs: 0, answers: [{ content: '' }], requests: [] };

const server = createServer(async (request, response) => {
  if (await handleControl(request, response, state)) return;
  if (request.method === 'GET' && request.url === '/api/tags') {
    if (state.models === null) return sendJson(response, 500, { error: 'canned failure' });
    return sendJson(response, 200, { models: state.models.map((name) => ({ name, model: name })) });
  }
  if (request.method === 'POST' && request.url === '/api/chat') {
    return answerChat(request, response, state, (content) => ({ message: { role: 'assistant', content }, done: true }));
  }
  sendJson(response, 404, { error: 'not found' });
});
server.listen(port, '127.0.0.1');
for (const signal of ['SIGTERM', 'SIGINT']) process.on(signal, () => server.close(() => process.exit(0)));
