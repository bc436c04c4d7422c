// The model server: the real launcher with the generated tiny model on a free loopback port, and
// its HTTP rules (loading, Host and Origin checks, bad input, the queue) in process with a model
// whose pace the test sets.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { request as httpRequest } from "node:http";
import { dirname, join } from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import { createModelServer } from "../src/http-server.mjs";
import { freePort, sleep, temporaryFolder } from "../../tests/e2e/common.mjs";
import { writeTinyModel } from "./tiny-model.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const PAGE_ORIGIN = "halvi-app://localhost";

// Plain node:http, so that a test can send any Host and Origin header it likes.
function send(port, { method = "GET", path = "/health", headers = {}, body } = {}) {
  return new Promise((resolve, reject) => {
    const req = httpRequest({ host: "127.0.0.1", port, method, path, headers }, (res) => {
      let text = "";
      res.on("data", (chunk) => (text += chunk));
      res.on("end", () => resolve({ status: res.statusCode, headers: res.headers, body: text ? JSON.parse(text) : null }));
    });
    req.on("error", reject);
    req.end(body === undefined ? undefined : typeof body === "string" ? body : JSON.stringify(body));
  });
}

const chat = (port, body, headers = {}) =>
  send(port, { method: "POST", path: "/v1/chat/completions", headers: { "content-type": "application/json", ...headers }, body });

const CHAT = {
  messages: [
    { role: "system", content: "/no_think\nYou are a content tagger." },
    { role: "user", content: "Analyze this content: tide tables — with ünïcode" },
  ],
  temperature: 0.3,
  max_tokens: 24,
};

describe("the launcher with the tiny model", () => {
  let folder, child, port, output = "";

  before(async () => {
    folder = temporaryFolder("halvi-model-server-");
    const model = writeTinyModel(join(folder.path, "tiny.gguf"));
    port = await freePort();
    child = spawn(
      process.execPath,
      [join(here, "../src/main.mjs"), "-m", model, "--port", String(port), "--host", "127.0.0.1", "--ctx-size", "4096"],
      { env: { PATH: process.env.PATH, HALVI_ALLOWED_ORIGINS: PAGE_ORIGIN, HALVI_MODEL_THREADS: "1" }, stdio: ["ignore", "pipe", "pipe"] },
    );
    child.stdout.on("data", (chunk) => (output += chunk));
    child.stderr.on("data", (chunk) => (output += chunk));
    const deadline = Date.now() + 60_000;
    for (;;) {
      const health = await send(port).catch(() => null);
      if (health?.status === 200) break;
      if (health) assert.equal(health.status, 503, "only 503 while the model loads");
      if (child.exitCode !== null || Date.now() > deadline) assert.fail(`the model server did not get ready:\n${output}`);
      await sleep(50);
    }
  });

  after(async () => {
    if (child && child.exitCode === null) {
      const exited = new Promise((r) => child.once("exit", r));
      child.kill("SIGTERM");
      await exited;
    }
    folder?.remove();
  });

  test("answers a chat completion in the OpenAI shape, to our page's origin", async () => {
    const answer = await chat(port, CHAT, { origin: PAGE_ORIGIN });
    assert.equal(answer.status, 200, JSON.stringify(answer.body));
    assert.equal(answer.headers["access-control-allow-origin"], PAGE_ORIGIN);
    const [choice] = answer.body.choices;
    assert.equal(typeof choice.message.content, "string");
    assert.equal(choice.message.role, "assistant");
    assert.ok(["stop", "length"].includes(choice.finish_reason));
    assert.ok(answer.body.usage.prompt_tokens > 0);
    assert.ok(answer.body.usage.completion_tokens > 0 && answer.body.usage.completion_tokens <= 24);
  });

  test("answers a prompt beyond the model's context with a 400 that says it is too long", async () => {
    // The tiny model's context holds 256 tokens; its vocabulary spells most of this out letter by letter.
    const cases = [
      { what: "a long user prompt", messages: [{ role: "user", content: "tide tables, coast ".repeat(60) }] },
      { what: "a long system prompt", messages: [{ role: "system", content: "qz ".repeat(200) }, { role: "user", content: "tags?" }] },
    ];
    for (const { what, messages } of cases) {
      const answer = await chat(port, { messages, max_tokens: 8 }, { origin: PAGE_ORIGIN });
      assert.equal(answer.status, 400, `${what}: ${JSON.stringify(answer.body)}`);
      assert.equal(answer.body.error.code, 400, what);
      assert.match(answer.body.error.message, /^The prompt is too long: it takes \d+ tokens, and the model's context holds 256\.$/, what);
    }
    assert.doesNotMatch(output, /generation failed/);
    const after = await chat(port, CHAT, { origin: PAGE_ORIGIN });
    assert.equal(after.status, 200, "the next request is answered");
  });

  test("refuses other hosts, other origins and bad requests", async () => {
    const cases = [
      { what: "a rebinding Host", send: () => send(port, { headers: { host: `evil.example:${port}` } }), status: 421 },
      { what: "a foreign Origin", send: () => chat(port, CHAT, { origin: "https://evil.example" }), status: 403 },
      { what: "the null Origin", send: () => chat(port, CHAT, { origin: "null" }), status: 403 },
      { what: "a plain-text body", send: () => send(port, { method: "POST", path: "/v1/chat/completions", headers: { "content-type": "text/plain" }, body: JSON.stringify(CHAT) }), status: 415 },
      { what: "broken JSON", send: () => chat(port, "{"), status: 400 },
      { what: "no messages", send: () => chat(port, { messages: [] }), status: 400 },
      { what: "a message without text", send: () => chat(port, { messages: [{ role: "user", content: 3 }] }), status: 400 },
      { what: "a temperature out of range", send: () => chat(port, { ...CHAT, temperature: 9 }), status: 400 },
      { what: "a fractional max_tokens", send: () => chat(port, { ...CHAT, max_tokens: 2.5 }), status: 400 },
      { what: "an unknown path", send: () => send(port, { path: "/v1/models" }), status: 404 },
    ];
    for (const { what, send: request, status } of cases) {
      const answer = await request();
      assert.equal(answer.status, status, what);
      assert.equal(typeof answer.body.error.message, "string", what);
    }
    const preflight = await send(port, {
      method: "OPTIONS",
      path: "/v1/chat/completions",
      headers: { origin: PAGE_ORIGIN, "access-control-request-method": "POST", "access-control-request-headers": "content-type" },
    });
    assert.equal(preflight.status, 204);
    assert.equal(preflight.headers["access-control-allow-origin"], PAGE_ORIGIN);
    assert.match(preflight.headers["access-control-allow-headers"], /content-type/);
  });
});

describe("the HTTP rules with a model the test paces", () => {
  let server, port, finishLoading;
  const started = [];
  let running = 0;
  let mostAtOnce = 0;

  before(async () => {
    const model = new Promise((resolve) => (finishLoading = resolve));
    server = createModelServer({ model, allowedOrigins: new Set([PAGE_ORIGIN]), queueLimit: 2 });
    await new Promise((r) => server.listen(0, "127.0.0.1", r));
    port = server.address().port;
  });

  after(() => new Promise((r) => server.close(r)));

  test("answers 503 while the model loads, then serves one generation at a time in order, with a bounded queue", async () => {
    assert.equal((await send(port)).status, 503);
    assert.equal((await chat(port, CHAT)).status, 503);
    finishLoading({
      name: "paced",
      contextSize: 256,
      async complete(messages) {
        const label = messages.at(-1).content;
        started.push(label);
        running += 1;
        mostAtOnce = Math.max(mostAtOnce, running);
        await sleep(150);
        running -= 1;
        return { content: `answer to ${label}`, finishReason: "stop", promptTokens: 3, completionTokens: 2 };
      },
    });
    await sleep(0);
    assert.equal((await send(port)).status, 200);

    const ask = (label) => chat(port, { messages: [{ role: "user", content: label }] });
    const first = ask("one");
    await sleep(40);
    const waiting = [ask("two"), ask("three")];
    await sleep(40);
    const refused = await ask("four");
    assert.equal(refused.status, 503);
    assert.match(refused.body.error.message, /busy/);
    const answers = await Promise.all([first, ...waiting]);
    assert.deepEqual(answers.map((a) => a.body.choices[0].message.content), ["answer to one", "answer to two", "answer to three"]);
    assert.deepEqual(started, ["one", "two", "three"]);
    assert.equal(mostAtOnce, 1);
  });
});
