// What the language-model stand-ins share: JSON in and out, answers to any page origin (the pages
// under test call them from their own origin), and a control path for tests under /__standin/:
//   POST /__standin/state    merges the posted JSON into the stand-in's state
//   GET  /__standin/requests the chat requests received so far, bodies parsed
// `state.answers` is a list of canned chat answers, taken in order; the last one stays. Each is
// {content} (a normal answer), {status} (an error status, with {body} when it has one) or {body}
// (this JSON body as it is).
const CORS_HEADERS = {
  'access-control-allow-origin': '*',
  'access-control-allow-methods': 'GET, POST, OPTIONS',
  'access-control-allow-headers': 'content-type',
};

function sendJson(response, status, body) {
  response.writeHead(status, { 'content-type': 'application/json', ...CORS_HEADERS });
  response.end(JSON.stringify(body));
}

async function readJson(request) {
  let text = '';
  for await (const chunk of request) text += chunk;
  try {
    return text === '' ? {} : JSON.parse(text);
  } catch {
    return {};
  }
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Answers the preflight and the control paths; false for every other request.
async function handleControl(request, response, state) {
  if (request.method === 'OPTIONS') {
    response.writeHead(204, CORS_HEADERS);
    response.end();
    return true;
  }
  if (request.method === 'POST' && request.url === '/__standin/state') {
    Object.assign(state, await readJson(request));
    sendJson(response, 200, { ok: true });
    return true;
  }
  if (request.method === 'GET' && request.url === '/__standin/requests') {
    sendJson(response, 200, state.requests);
    return true;
  }
  return false;
}

// Records the chat request and sends the next canned answer, `wrap` turning {content} into the
// service's own answer shape; {status, body} is an error with a body of its own.
async function answerChat(request, response, state, wrap) {
  const body = await readJson(request);
  state.requests.push({ path: request.url, origin: request.headers.origin ?? null, body });
  const answer = state.answers.length > 1 ? state.answers.shift() : state.answers[0] ?? { content: '' };
  if (state.chatDelayMs) await sleep(state.chatDelayMs);
  if (answer.status) return sendJson(response, answer.status, answer.body ?? { error: 'canned failure' });
  sendJson(response, 200, answer.body ?? wrap(answer.content ?? ''));
}

module.exports = { answerChat, handleControl, sendJson, sleep };
