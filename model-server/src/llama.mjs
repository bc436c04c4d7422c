// The model itself, on node-llama-cpp: the prebuilt CPU build from its npm package, never a
// download or a build from source. One context sequence serves every request in turn.
// @ts-check
import path from "node:path";
import { getLlama, LlamaChatSession } from "node-llama-cpp";
import { PromptTooLong } from "./http-server.mjs";

/**
 * @typedef {import("./http-server.mjs").ChatMessage} ChatMessage
 * @typedef {import("./http-server.mjs").LoadedModel} LoadedModel
 */

/**
 * The request's messages as node-llama-cpp's chat history, the last user message apart.
 * @param {ChatMessage[]} messages
 */
export function toChatHistory(messages) {
  const earlier = messages.slice(0, -1).map((message) =>
    message.role === "assistant"
      ? { type: /** @type {const} */ ("model"), response: [message.content] }
      : { type: message.role, text: message.content },
  );
  return { history: earlier, prompt: messages.at(-1)?.content ?? "" };
}

/**
 * @param {{ modelPath: string, contextSize: number, threads?: number }} options
 * @returns {Promise<LoadedModel>}
 */
export async function loadModel({ modelPath, contextSize, threads }) {
  const llama = await getLlama({ gpu: false, build: "never", skipDownload: true, progressLogs: false, logLevel: "error" });
  const model = await llama.loadModel({ modelPath });
  const context = await model.createContext({
    contextSize: Math.min(contextSize, model.trainContextSize),
    sequences: 1,
    ...(threads ? { threads } : {}),
  });
  const sequence = context.getSequence();

  return {
    name: path.basename(modelPath),
    contextSize: context.contextSize,
    async complete(messages, { temperature, maxTokens, signal }) {
      const { history, prompt } = toChatHistory(messages);
      const before = sequence.tokenMeter.getState();
      const session = new LlamaChatSession({ contextSequence: sequence, autoDisposeSequence: false });
      try {
        session.setChatHistory(/** @type {any} */ (history));
        // Left alone, the session would drop the start of a prompt that does not fit and answer the rest.
        const { contextText } = session.chatWrapper.generateContextState({
          chatHistory: /** @type {any} */ ([...history, { type: "user", text: prompt }, { type: "model", response: [] }]),
        });
        const promptTokens = contextText.tokenize(model.tokenizer).length;
        if (promptTokens >= context.contextSize) throw new PromptTooLong(promptTokens, context.contextSize);
        const answer = await session.promptWithMeta(prompt, { temperature, maxTokens, signal });
        const used = sequence.tokenMeter.getState();
        return {
          content: answer.responseText,
          finishReason: answer.stopReason === "maxTokens" ? "length" : "stop",
          promptTokens: used.usedInputTokens - before.usedInputTokens,
          completionTokens: used.usedOutputTokens - before.usedOutputTokens,
        };
      } finally {
        session.dispose({ disposeSequence: false });
        await sequence.clearHistory();
      }
    },
  };
}
