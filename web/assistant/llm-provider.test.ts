// @vitest-environment node
// Provider detection and both providers' chat requests against the stand-ins of the model server
// and Ollama on loopback.
import net from "node:net";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { chooseOllamaModel, createLlmProviders } from "./llm-provider";
import { startModelServerStandIn, startOllamaStandIn, type StandIn } from "./test-standins";

// A loopback origin where nothing listens: Ollama not installed.
async function silentOrigin(): Promise<string> {
  const probe = net.createServer();
  await new Promise<void>((resolve) => probe.listen(0, "127.0.0.1", resolve));
  const { port } = probe.address() as net.AddressInfo;
  await new Promise((resolve) => probe.close(resolve));
  return `http://127.0.0.1:${port}`;
}

let modelServer: StandIn;
let ollama: StandIn;
let noOllama: string;

beforeAll(async () => {
  [modelServer, ollama, noOllama] = await Promise.all([startModelServerStandIn(), startOllamaStandIn(), silentOrigin()]);
}, 30_000);

afterAll(async () => {
  await Promise.all([modelServer?.stop(), ollama?.stop()]);
});

afterEach(async () => {
  vi.restoreAllMocks();
  await modelServer.setState({ healthStatus: 200, healthDelayMs: 0, answers: [{ content: "" }], requests: [] } as never);
  await ollama.setState({ models: [], answers: [{ content: "" }], requests: [] } as never);
});

function providers(port: number | null, ollamaOrigin: string) {
  return createLlmProviders({ modelServerPort: () => Promise.resolve(port), ollamaOrigin });
}

describe("detection", () => {
  it("finds the model server on its port and sends it the chat request", async () => {
    const log = vi.spyOn(console, "log").mockImplementation(() => {});
    await modelServer.setState({ answers: [{ content: "An answer." }] });
    const found = providers(modelServer.port, ollama.origin);
    const provider = await found.detectLlmProvider();
    expect(provider?.type).toBe("llama-server");
    expect(found.getActiveProvider()).toBe(provider);
    expect(log).toHaveBeenCalledWith(`[llm-provider.detected] type=llama-server port=${modelServer.port}`);

    await expect(provider!.generate("Be brief.", "What is this?")).resolves.toBe("An answer.");
    const [request] = await modelServer.requests();
    expect(request).toMatchObject({
      path: "/v1/chat/completions",
      body: {
        messages: [
          { role: "system", content: "Be brief." },
          { role: "user", content: "What is this?" },
        ],
        temperature: 0.3,
        max_tokens: 256,
      },
    });
  });

  it("falls through to Ollama while the model server is loading, and finds the server once it is ready", async () => {
    vi.spyOn(console, "log").mockImplementation(() => {});
    await modelServer.setState({ healthStatus: 503 });
    expect((await providers(modelServer.port, ollama.origin).detectLlmProvider())?.type).toBe("ollama");

    const withoutOllama = providers(modelServer.port, noOllama);
    expect(await withoutOllama.detectLlmProvider()).toBeNull();
    expect(withoutOllama.getActiveProvider()).toBeNull();
    await modelServer.setState({ healthStatus: 200 });
    expect((await withoutOllama.detectLlmProvider())?.type).toBe("llama-server");
  });

  it("asks Ollama directly when the shell has no model server, and reports none when nothing answers", async () => {
    const log = vi.spyOn(console, "log").mockImplementation(() => {});
    expect((await providers(null, ollama.origin).detectLlmProvider())?.type).toBe("ollama");
    expect(log).toHaveBeenCalledWith("[llm-provider.detected] type=ollama");

    const failingShell = createLlmProviders({ modelServerPort: () => Promise.reject(new Error("no shell")), ollamaOrigin: noOllama });
    await expect(failingShell.detectLlmProvider()).resolves.toBeNull();
    expect(log).toHaveBeenCalledWith("[llm-provider.none-available]");
  });

  it("gives a second caller the running detection's provider instead of none", async () => {
    vi.spyOn(console, "log").mockImplementation(() => {});
    await modelServer.setState({ healthDelayMs: 300 });
    const found = providers(modelServer.port, noOllama);
    const [first, second] = await Promise.all([found.detectLlmProvider(), found.detectLlmProvider()]);
    expect(first?.type).toBe("llama-server");
    expect(second).toBe(first);
  });
});

describe("generate", () => {
  it("answers the model server's errors and odd answers as stated", async () => {
    vi.spyOn(console, "log").mockImplementation(() => {});
    const provider = (await providers(modelServer.port, noOllama).detectLlmProvider())!;
    const cases: { answer: object; result: string | RegExp }[] = [
      { answer: { status: 500 }, result: /^LLM returned 500$/ },
      {
        answer: { status: 400, body: { error: { code: 400, message: "The prompt is too long: it takes 5000 tokens, and the model's context holds 4096." } } },
        result: /^LLM returned 400: The prompt is too long: it takes 5000 tokens, and the model's context holds 4096\.$/,
      },
      { answer: { status: 400, body: { error: "not the usual shape" } }, result: /^LLM returned 400$/ },
      { answer: { body: { id: "x" } }, result: "" },
      { answer: { body: { choices: [] } }, result: "" },
      { answer: { body: { choices: [{ message: { content: 42 } }] } }, result: "" },
    ];
    for (const { answer, result } of cases) {
      await modelServer.setState({ answers: [answer] });
      const outcome = provider.generate("s", "u");
      if (typeof result === "string") await expect(outcome).resolves.toBe(result);
      else await expect(outcome).rejects.toThrow(result);
    }
    // The provider stays held after a failure.
    await modelServer.setState({ answers: [{ status: 503 }] });
    await expect(provider.generate("s", "u")).rejects.toThrow("LLM returned 503");
  });

  it("sends Ollama the preferred installed model, and rejects with its errors", async () => {
    vi.spyOn(console, "log").mockImplementation(() => {});
    await ollama.setState({ models: ["mistral:7b", "phi4-mini:latest", "smollm3:3b"], answers: [{ content: "From Ollama." }, { status: 502 }] });
    const provider = (await providers(null, ollama.origin).detectLlmProvider())!;
    await expect(provider.generate("Be brief.", "Hello")).resolves.toBe("From Ollama.");
    await expect(provider.generate("Be brief.", "Hello")).rejects.toThrow("Ollama returned 502");
    const [request] = await ollama.requests();
    expect(request).toMatchObject({
      path: "/api/chat",
      body: {
        model: "smollm3:3b",
        messages: [
          { role: "system", content: "Be brief." },
          { role: "user", content: "Hello" },
        ],
        stream: false,
        options: { temperature: 0.3 },
      },
    });
    expect(request!.body).not.toHaveProperty("max_tokens");
  });

  it("picks Ollama with no models installed, and every generate then rejects", async () => {
    vi.spyOn(console, "log").mockImplementation(() => {});
    const provider = (await providers(null, ollama.origin).detectLlmProvider())!;
    expect(provider.type).toBe("ollama");
    await expect(provider.generate("s", "u")).rejects.toThrow("No Ollama models available");
    // Nothing was held, so a model installed later is found.
    await ollama.setState({ models: ["gemma3:1b"], answers: [{ content: "now" }] });
    await expect(provider.generate("s", "u")).resolves.toBe("now");
  });
});

describe("chooseOllamaModel", () => {
  it.each([
    { installed: ["llama3.2:1b-instruct", "smollm3:latest"], chosen: "smollm3:latest" },
    { installed: ["gemma3:1b", "gemma4:e4b", "gemma4:e2b-it"], chosen: "gemma4:e2b-it" },
    { installed: ["mistral:7b", "deepseek-r1:8b"], chosen: "mistral:7b" },
    { installed: [], chosen: null },
  ])("chooses $chosen from $installed", ({ installed, chosen }) => {
    expect(chooseOllamaModel(installed)).toBe(chosen);
  });
});
