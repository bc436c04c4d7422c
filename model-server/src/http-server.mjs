// The model server's HTTP side: GET /health and POST /v1/chat/completions, on loopback only, for
// our own pages. Generations run one at a time; later requests wait in order in a bounded queue.
// @ts-check
import { createServer } from "node:http";

const BODY_LIMIT_BYTES = 1024 * 1024;
const ROLES = new Set(["system", "user", "assistant"]);

/**
 * @typedef {{ role: "system" | "user" | "assistant", content: string }} ChatMessage
 * @typedef {{ content: string, finishReason: "stop" | "length", promptTokens: number, completionTokens: number }} Completion
 * @typedef {{
 *   name: string,
 *   contextSize: number,
 *   complete(messages: ChatMessage[], options: { temperature: number, maxTokens: number, signal: AbortSignal }): Promise<Completion>,
 *     (rejects with PromptTooLong when the messages do not fit in the context)
 * }} LoadedModel
 * @typedef {{
 *   model: Promise<LoadedModel>,
 *   allowedOrigins: ReadonlySet<string>,
 *   queueLimit?: number,
 *   defaultMaxTokens?: number,
 * }} ModelServerOptions
 */

class RequestError extends Error {
  /** @param {number} status @param {string} message */
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

/** What a model throws for messages that leave no room in its context: the caller's to shorten. */
export class PromptTooLong extends Error {
  /** @param {number} promptTokens @param {number} contextSize */
  constructor(promptTokens, contextSize) {
    super(`The prompt is too long: it takes ${promptTokens} tokens, and the model's context holds ${contextSize}.`);
    this.promptTokens = promptTokens;
    this.contextSize = contextSize;
  }
}

/** @param {import("node:http").IncomingMessage} request */
function hostIsOurs(request) {
  let count = 0;
  for (let i = 0; i < request.rawHeaders.length; i += 2) if (request.rawHeaders[i]?.toLowerCase() === "host") count++;
  if (count !== 1) return false;
  const host = String(request.headers.host ?? "").trim().toLowerCase();
  const port = request.socket.localPort;
  return host === `127.0.0.1:${port}` || host === `localhost:${port}`;
}

/** @param {import("node:http").ServerResponse} response @param {number} status @param {unknown} body */
function sendJson(response, status, body) {
  response.writeHead(status, { "Content-Type": "application/json" });
  response.end(JSON.stringify(body));
}

/** @param {import("node:http").ServerResponse} response @param {number} status @param {string} message */
function sendError(response, status, message) {
  sendJson(response, status, { error: { code: status, message } });
}

/** @param {import("node:http").IncomingMessage} request */
async function readJsonBody(request) {
  const type = String(request.headers["content-type"] ?? "").split(";")[0]?.trim().toLowerCase();
  if (type !== "application/json") throw new RequestError(415, "Send the request as JSON (application/json).");
  let size = 0;
  const chunks = [];
  for await (const chunk of request) {
    size += chunk.length;
    if (size > BODY_LIMIT_BYTES) throw new RequestError(413, "The request is too large.");
    chunks.push(chunk);
  }
  try {
    return JSON.parse(Buffer.concat(chunks).toString("utf8"));
  } catch {
    throw new RequestError(400, "The request body is not valid JSON.");
  }
}

/**
 * The parts of a chat request we use, checked.
 * @param {any} body @param {number} defaultMaxTokens
 */
export function parseChatRequest(body, defaultMaxTokens) {
  if (typeof body !== "object" || body === null) throw new RequestError(400, "The request body must be a JSON object.");
  const { messages, temperature = 0.8, max_tokens: maxTokens = defaultMaxTokens } = body;
  if (!Array.isArray(messages) || messages.length === 0) throw new RequestError(400, "messages must be a non-empty list.");
  for (const message of messages) {
    if (typeof message !== "object" || message === null || !ROLES.has(message.role) || typeof message.content !== "string") {
      throw new RequestError(400, "Each message needs a role (system, user or assistant) and a text content.");
    }
  }
  if (messages.at(-1).role !== "user") throw new RequestError(400, "The last message must be the user's.");
  if (typeof temperature !== "number" || !(temperature >= 0 && temperature <= 2)) {
    throw new RequestError(400, "temperature must be a number from 0 to 2.");
  }
  if (!Number.isInteger(maxTokens) || maxTokens < 1) throw new RequestError(400, "max_tokens must be a positive whole number.");
  return {
    messages: /** @type {ChatMessage[]} */ (messages.map(({ role, content }) => ({ role, content }))),
    temperature,
    maxTokens,
  };
}

/** One generation at a time; at most `limit` requests wait behind it. */
function createGenerationQueue(limit) {
  /** @type {(() => void)[]} */
  const waiting = [];
  let busy = false;
  return {
    /** @template T @param {() => Promise<T>} work @param {AbortSignal} signal @returns {Promise<T>} */
    async run(work, signal) {
      if (busy) {
        if (waiting.length >= limit) throw new RequestError(503, "The model is busy; try again shortly.");
        await new Promise((resolve) => waiting.push(() => resolve(undefined)));
      }
      busy = true;
      try {
        if (signal.aborted) throw new RequestError(499, "The request was cancelled.");
        return await work();
      } finally {
        const next = waiting.shift();
        if (next) next();
        else busy = false;
      }
    },
  };
}

/** @param {ModelServerOptions} options */
export function createModelServer({ model, allowedOrigins, queueLimit = 8, defaultMaxTokens = 256 }) {
  /** @type {LoadedModel | null} */
  let loaded = null;
  model.then((ready) => (loaded = ready)).catch(() => undefined);
  const queue = createGenerationQueue(queueLimit);
  let completionCount = 0;

  /** @param {import("node:http").IncomingMessage} request @param {import("node:http").ServerResponse} response */
  async function chat(request, response) {
    if (!loaded) return sendError(response, 503, "Loading model");
    const { messages, temperature, maxTokens } = parseChatRequest(await readJsonBody(request), defaultMaxTokens);
    const model = loaded;
    // A caller that gives up (the page's time limit) frees its place and stops its generation.
    const cancel = new AbortController();
    response.on("close", () => {
      if (!response.writableFinished) cancel.abort();
    });
    const completion = await queue.run(
      () => model.complete(messages, { temperature, maxTokens, signal: cancel.signal }),
      cancel.signal,
    );
    completionCount += 1;
    sendJson(response, 200, {
      id: `chatcmpl-${process.pid}-${completionCount}`,
      object: "chat.completion",
      created: Math.floor(Date.now() / 1000),
      model: model.name,
      choices: [{ index: 0, message: { role: "assistant", content: completion.content }, finish_reason: completion.finishReason }],
      usage: {
        prompt_tokens: completion.promptTokens,
        completion_tokens: completion.completionTokens,
        total_tokens: completion.promptTokens + completion.completionTokens,
      },
    });
  }

  return createServer(async (request, response) => {
    if (!hostIsOurs(request)) return sendError(response, 421, "Request refused.");
    response.setHeader("Vary", "Origin");
    const origin = request.headers.origin;
    if (origin !== undefined) {
      if (origin === "null" || !allowedOrigins.has(origin)) return sendError(response, 403, "This page isn't allowed to use Halvi's model server.");
      response.setHeader("Access-Control-Allow-Origin", origin);
    }
    const path = (request.url ?? "").split("?")[0];
    try {
      if (request.method === "OPTIONS") {
        response.writeHead(204, {
          "Access-Control-Allow-Methods": "GET, POST",
          "Access-Control-Allow-Headers": "content-type",
          "Access-Control-Max-Age": "600",
        });
        return response.end();
      }
      if (path === "/health" && request.method === "GET") {
        return loaded ? sendJson(response, 200, { status: "ok" }) : sendError(response, 503, "Loading model");
      }
      if (path === "/v1/chat/completions" && request.method === "POST") return await chat(request, response);
      sendError(response, 404, "Not found");
    } catch (error) {
      if (response.headersSent || response.destroyed) return;
      if (error instanceof RequestError) return sendError(response, error.status, error.message);
      if (error instanceof PromptTooLong) return sendError(response, 400, error.message);
      process.stderr.write(`llama-server: generation failed: ${error instanceof Error ? error.message : String(error)}\n`);
      sendError(response, 500, "The model could not answer.");
    }
  });
}
