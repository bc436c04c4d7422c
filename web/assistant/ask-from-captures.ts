// Answers a question from the user's own captures: the five best search matches go to the local
// language model as context, and the answer comes back with the ids of the captures it drew on.
import { apiSearchCaptures } from "../foundation/api-client";
import type { Capture } from "../foundation/records";
import { detectLlmProvider as detectPageProvider, type LlmProvider } from "./llm-provider";

export interface AskResult {
  answer: string;
  /** In the order of the search. */
  sourceIds: string[];
}

export interface AskOptions {
  signal?: AbortSignal;
  workspaceId?: string;
  onToken?: (text: string) => void;
  /** The page's provider unless a test gives another. */
  detectLlmProvider?: () => Promise<LlmProvider | null>;
}

const SEARCH_LIMIT = 5;
const CONTEXT_LIMIT = 2_000;
const NOTES_AS_SUMMARY = 200;

export const ASK_SYSTEM_PROMPT = [
  "/no_think",
  "You are Halvi, a helpful assistant that answers questions based on the user's saved captures (notes, bookmarks, articles). Only use the provided context to answer. If the context doesn't contain enough information, say so. Be concise.",
].join("\n");

export const NOTHING_FOUND_ANSWER =
  "I couldn't find any captures related to your question. Try saving some notes or bookmarks first, and I'll be able to help!";

type ContextCapture = Pick<Capture, "title" | "autoSummary" | "summary" | "notes">;

// An empty autoSummary is still the capture's summary; only a missing one falls back.
function summaryText(capture: ContextCapture): string {
  return capture.autoSummary ?? capture.summary ?? capture.notes?.slice(0, NOTES_AS_SUMMARY) ?? "";
}

/** The captures in search order while their entries fit in the limit; the first that does not ends it. */
export function askContext(captures: readonly ContextCapture[]): string {
  const entries: string[] = [];
  let length = 0;
  for (const [index, capture] of captures.entries()) {
    const entry = `${index + 1}. ${capture.title || "Untitled"}\nSummary: ${summaryText(capture)}`;
    if (length + entry.length > CONTEXT_LIMIT) break;
    length += entry.length;
    entries.push(entry);
  }
  return entries.join("\n\n");
}

export function askPrompt(context: string, question: string): string {
  return `Context from saved captures:\n\n${context}\n\nQuestion: ${question}`;
}

/** Null when no language model is available. Only the search follows the abort signal. */
export async function askFromCaptures(question: string, options: AskOptions = {}): Promise<AskResult | null> {
  const { signal, workspaceId, onToken, detectLlmProvider = detectPageProvider } = options;
  const provider = await detectLlmProvider();
  if (!provider) return null;

  const { captures } = await apiSearchCaptures({ query: question, limit: SEARCH_LIMIT, workspaceId, excludeArchived: true }, signal);
  if (captures.length === 0) {
    onToken?.(NOTHING_FOUND_ANSWER);
    return { answer: NOTHING_FOUND_ANSWER, sourceIds: [] };
  }

  const answer = await provider.generate(ASK_SYSTEM_PROMPT, askPrompt(askContext(captures), question));
  if (answer !== "") onToken?.(answer);
  return { answer, sourceIds: captures.map((capture) => capture.id) };
}
