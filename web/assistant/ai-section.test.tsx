// The AI section's states: detecting, the provider found, none.
import { render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { AiSection, NO_PROVIDER_TEXT } from "./ai-section";
import type { LlmProvider } from "./llm-provider";

const provider = (type: LlmProvider["type"]): LlmProvider => ({ type, generate: async () => "" });

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

describe("AiSection", () => {
  it("shows the spinner, then the provider that detection found", async () => {
    const detection = deferred<LlmProvider | null>();
    render(<AiSection detectLlmProvider={() => detection.promise} getActiveProvider={() => null} />);
    expect(screen.getByRole("status").textContent).toContain("Detecting LLM provider...");
    detection.resolve(provider("ollama"));
    await screen.findByText("AI enrichment is active");
    expect(screen.getByText(/^Provider: /).textContent).toBe(
      "Provider: Ollama. Using Ollama on this machine. Your data never leaves localhost.",
    );
  });

  it("shows a provider already held at once, without detecting", () => {
    const detect = vi.fn();
    render(<AiSection detectLlmProvider={detect} getActiveProvider={() => provider("llama-server")} />);
    expect(screen.getByText(/^Provider: /).textContent).toBe(
      "Provider: Custom LLM server. Using a custom OpenAI-compatible LLM server. Your data stays local.",
    );
    expect(detect).not.toHaveBeenCalled();
  });

  it.each([
    ["no provider", () => Promise.resolve(null)],
    ["a failed detection", () => Promise.reject(new Error("boom"))],
  ])("shows Not available after %s, naming how the model server is found here", async (_, detect) => {
    render(<AiSection detectLlmProvider={detect} getActiveProvider={() => null} />);
    await screen.findByText("Not available");
    expect(screen.getByText(NO_PROVIDER_TEXT)).toBeTruthy();
    expect(document.body.textContent).not.toContain("LLM_PORT");
    expect(screen.getByText("How it works")).toBeTruthy();
  });
});
