// The settings panel's AI section: which language-model provider the page found, and how
// enrichment works. The panel shows it only inside the desktop shell.
import { AlertTriangle, CheckCircle2 } from "lucide-react";
import { useEffect, useState } from "react";
import { ModelDownloadStatus } from "./model-download-status";
import { detectLlmProvider as detectPageProvider, getActiveProvider as activePageProvider, type LlmProvider, type LlmProviderType } from "./llm-provider";

const PROVIDER_TEXT: Record<LlmProviderType, { label: string; description: string }> = {
  "llama-server": { label: "Custom LLM server", description: "Using a custom OpenAI-compatible LLM server. Your data stays local." },
  ollama: { label: "Ollama", description: "Using Ollama on this machine. Your data never leaves localhost." },
};

const HOW_IT_WORKS = [
  "When you save a capture, a local AI model generates a short summary and relevant tags.",
  "Summaries appear on cards and in the detail panel. Tags show as accent-colored capsules.",
  "Auto-generated content is searchable — find captures by what they're about, not just what you typed.",
  "Everything runs on your machine. No data is sent to any external server.",
];

// The model server is found through the shell, which starts it once the local model is downloaded;
// no environment variable is read here, so none is named.
export const NO_PROVIDER_TEXT =
  "No LLM provider detected. Download the local model (Halvi starts its own model server at the next launch) or install Ollama to enable AI enrichment.";

type Detected = { state: "detecting" } | { state: "found"; provider: LlmProvider } | { state: "none" };

export interface AiSectionProps {
  detectLlmProvider?: () => Promise<LlmProvider | null>;
  getActiveProvider?: () => LlmProvider | null;
}

export function AiSection({ detectLlmProvider = detectPageProvider, getActiveProvider = activePageProvider }: AiSectionProps) {
  const [detected, setDetected] = useState<Detected>(() => {
    const held = getActiveProvider();
    return held ? { state: "found", provider: held } : { state: "detecting" };
  });

  useEffect(() => {
    if (detected.state !== "detecting") return;
    let shown = true;
    detectLlmProvider()
      .then((provider) => provider ?? null, () => null)
      .then((provider) => {
        if (shown) setDetected(provider ? { state: "found", provider } : { state: "none" });
      });
    return () => {
      shown = false;
    };
    // Detection runs once per showing of the section.
  }, []);

  return (
    <section className="hv-ai-section" aria-label="AI">
      <ProviderStatus detected={detected} />
      <ModelDownloadStatus />
      <h4>How it works</h4>
      <ol>
        {HOW_IT_WORKS.map((line) => (
          <li key={line}>{line}</li>
        ))}
      </ol>
      <h4>Provider priority</h4>
      <ol>
        <li>
          <strong>Custom server</strong> — Halvi&apos;s own model server, started once the local model is downloaded, with an
          OpenAI-compatible interface
        </li>
        <li>
          <strong>Ollama</strong> — detected on localhost:11434 (zero cost, best quality)
        </li>
        <li>
          <strong>Built-in</strong> — a small model that runs inside the app and downloads itself, no server needed
        </li>
      </ol>
    </section>
  );
}

function ProviderStatus({ detected }: { detected: Detected }) {
  if (detected.state === "detecting") {
    return (
      <p className="hv-ai-status" role="status">
        <span className="hv-card-spinner-small" aria-hidden /> Detecting LLM provider...
      </p>
    );
  }
  if (detected.state === "none") {
    return (
      <div className="hv-ai-status" data-provider="none">
        <AlertTriangle aria-hidden size={16} color="var(--hv-warning)" />
        <div>
          <strong>Not available</strong>
          <p>{NO_PROVIDER_TEXT}</p>
        </div>
      </div>
    );
  }
  const { label, description } = PROVIDER_TEXT[detected.provider.type];
  return (
    <div className="hv-ai-status" data-provider={detected.provider.type}>
      <CheckCircle2 aria-hidden size={16} color="var(--hv-success)" />
      <div>
        <strong>AI enrichment is active</strong>
        <p>{`Provider: ${label}. ${description}`}</p>
      </div>
    </div>
  );
}
