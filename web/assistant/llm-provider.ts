// The page's one way to a language model: the application's own model server on the port the shell
// answers, else Ollama on this machine. The provider found is kept for the life of the page; a
// detection that found nothing leaves no trace, so the next caller tries again.
import { logger } from "../foundation/logger";
import { invoke } from "../foundation/shell-bridge";

export type LlmProviderType = "llama-server" | "ollama";

export interface LlmProvider {
  type: LlmProviderType;
  /** One chat exchange; rejects with an error whose message is a text. */
  generate(systemPrompt: string, userPrompt: string): Promise<string>;
}

export const OLLAMA_ORIGIN = "http://127.0.0.1:11434";
const PROBE_TIMEOUT_MS = 2_000;
const MODEL_SERVER_CHAT_TIMEOUT_MS = 30_000;
const OLLAMA_TAGS_TIMEOUT_MS = 3_000;
const OLLAMA_CHAT_TIMEOUT_MS = 60_000;
const TEMPERATURE = 0.3;
const MAX_TOKENS = 256;

// Small models that answer well enough for tags and summaries, best first.
export const OLLAMA_MODEL_PREFERENCE = ["gemma4:e2b", "gemma4:e4b", "smollm3", "qwen3:0.6b", "llama3.2:1b", "phi4-mini", "gemma3:1b"];

/** The installed model to use: the first preference prefix that matches wins, else the first listed. */
export function chooseOllamaModel(installed: readonly string[]): string | null {
  for (const prefix of OLLAMA_MODEL_PREFERENCE) {
    const found = installed.find((name) => name.startsWith(prefix));
    if (found !== undefined) return found;
  }
  return installed[0] ?? null;
}

export interface LlmProviderSources {
  /** The model server's port, or null when the shell started none. */
  modelServerPort(): Promise<number | null>;
  ollamaOrigin: string;
}

// Outside the desktop shell the command fails, which counts as no model server.
async function shellModelServerPort(): Promise<number | null> {
  try {
    return await invoke<number | null>("get_llm_port");
  } catch {
    return null;
  }
}

export interface LlmProviders {
  detectLlmProvider(): Promise<LlmProvider | null>;
  getActiveProvider(): LlmProvider | null;
}

async function answered(url: string, timeoutMs: number): Promise<boolean> {
  try {
    const response = await fetch(url, { signal: AbortSignal.timeout(timeoutMs) });
    void response.body?.cancel().catch(() => undefined);
    return response.ok;
  } catch {
    return false;
  }
}

function chatMessages(systemPrompt: string, userPrompt: string) {
  return [
    { role: "system", content: systemPrompt },
    { role: "user", content: userPrompt },
  ];
}

function postJson(url: string, body: unknown, timeoutMs: number): Promise<Response> {
  return fetch(url, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(body),
    signal: AbortSignal.timeout(timeoutMs),
  });
}

function textOrEmpty(value: unknown): string {
  return typeof value === "string" ? value : "";
}

function record(value: unknown): Record<string, unknown> | undefined {
  return typeof value === "object" && value !== null ? (value as Record<string, unknown>) : undefined;
}

// A 400 says what was wrong with the request (a prompt longer than the model's context, say), in the
// chat-completions error shape; the message is shown after the status.
async function refusalMessage(response: Response): Promise<string> {
  try {
    const message = record(record(await response.json())?.error)?.message;
    return typeof message === "string" && message !== "" ? `: ${message}` : "";
  } catch {
    return "";
  }
}

export function createLlmProviders(sources: LlmProviderSources): LlmProviders {
  let provider: LlmProvider | null = null;
  // A second caller waits for the running detection instead of being told there is no provider.
  let detection: Promise<LlmProvider | null> | null = null;
  let ollamaModel: string | null = null;

  function modelServer(port: number): LlmProvider {
    const origin = `http://127.0.0.1:${port}`;
    return {
      type: "llama-server",
      async generate(systemPrompt, userPrompt) {
        const response = await postJson(
          `${origin}/v1/chat/completions`,
          { messages: chatMessages(systemPrompt, userPrompt), temperature: TEMPERATURE, max_tokens: MAX_TOKENS },
          MODEL_SERVER_CHAT_TIMEOUT_MS,
        );
        if (response.status === 400) throw new Error(`LLM returned 400${await refusalMessage(response)}`);
        if (!response.ok) {
          void response.body?.cancel().catch(() => undefined);
          throw new Error(`LLM returned ${response.status}`);
        }
        const body = record(await response.json());
        const choices = Array.isArray(body?.choices) ? body.choices : [];
        return textOrEmpty(record(record(choices[0])?.message)?.content);
      },
    };
  }

  async function installedOllamaModels(): Promise<string[] | null> {
    try {
      const response = await fetch(`${sources.ollamaOrigin}/api/tags`, { signal: AbortSignal.timeout(OLLAMA_TAGS_TIMEOUT_MS) });
      if (!response.ok) {
        void response.body?.cancel().catch(() => undefined);
        return null;
      }
      const models = record(await response.json())?.models;
      if (!Array.isArray(models)) return [];
      return models.map((model) => record(model)?.name).filter((name): name is string => typeof name === "string");
    } catch {
      return null;
    }
  }

  async function chosenOllamaModel(): Promise<string | null> {
    if (ollamaModel !== null) return ollamaModel;
    const installed = await installedOllamaModels();
    if (installed === null) return null;
    ollamaModel = chooseOllamaModel(installed);
    return ollamaModel;
  }

  const ollama: LlmProvider = {
    type: "ollama",
    async generate(systemPrompt, userPrompt) {
      const model = await chosenOllamaModel();
      if (model === null) throw new Error("No Ollama models available");
      const response = await postJson(
        `${sources.ollamaOrigin}/api/chat`,
        { model, messages: chatMessages(systemPrompt, userPrompt), stream: false, options: { temperature: TEMPERATURE } },
        OLLAMA_CHAT_TIMEOUT_MS,
      );
      if (!response.ok) {
        void response.body?.cancel().catch(() => undefined);
        throw new Error(`Ollama returned ${response.status}`);
      }
      return textOrEmpty(record(record(await response.json())?.message)?.content);
    },
  };

  async function detect(): Promise<LlmProvider | null> {
    let port: number | null;
    try {
      port = await sources.modelServerPort();
    } catch {
      port = null;
    }
    if (port) {
      if (await answered(`http://127.0.0.1:${port}/health`, PROBE_TIMEOUT_MS)) {
        logger.info("llm-provider.detected", { type: "llama-server", port });
        return modelServer(port);
      }
    }
    if (await answered(`${sources.ollamaOrigin}/api/tags`, PROBE_TIMEOUT_MS)) {
      logger.info("llm-provider.detected", { type: "ollama" });
      return ollama;
    }
    logger.info("llm-provider.none-available");
    return null;
  }

  return {
    detectLlmProvider() {
      if (provider) return Promise.resolve(provider);
      detection ??= detect()
        .catch(() => null)
        .then((found) => {
          provider = found;
          return found;
        })
        .finally(() => {
          detection = null;
        });
      return detection;
    },
    getActiveProvider: () => provider,
  };
}

const pageProviders = createLlmProviders({ modelServerPort: shellModelServerPort, ollamaOrigin: OLLAMA_ORIGIN });

/** The provider, found the first time and kept; null when none answers now. Never rejects. */
export const detectLlmProvider = pageProviders.detectLlmProvider;
/** The provider found so far, without starting a detection. */
export const getActiveProvider = pageProviders.getActiveProvider;
