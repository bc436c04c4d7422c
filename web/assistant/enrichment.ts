// Background enrichment: the local language model writes each capture a short summary, a few tags
// and a content category. Requests go through one queue, one at a time; with no model available
// everything gives up quietly, with a console line.
import { apiUpdateCapture } from "../foundation/api-client";
import type { EnrichmentCapture } from "../foundation/data-mutations";
import { contentCategories, isContentCategory, type CaptureUpdate, type ContentCategory } from "../foundation/records";
import { detectLlmProvider, type LlmProvider } from "./llm-provider";

export interface EnrichmentResult {
  summary: string | null;
  tags: string[];
  category: ContentCategory | null;
}

export interface EnrichmentItem {
  captureId: string;
  title: string;
  url: string | null;
  notes: string | null;
  existingTags: string[];
}

const MAX_TAGS = 5;
const NOTES_IN_PROMPT = 2_000;
const PAUSE_BETWEEN_ITEMS_MS = 500;
const PAUSE_BETWEEN_BATCH_CAPTURES_MS = 1_000;
const BATCH_PROGRESS_EVERY = 10;

export const ENRICHMENT_SYSTEM_PROMPT = [
  "/no_think",
  "You are a content tagger for a collection board app called Halvi.",
  "Analyze the provided content and generate a brief summary and relevant tags.",
  "Be concise and factual. Tags should be lowercase single words or short phrases.",
].join("\n");

export function enrichmentPrompt(item: Pick<EnrichmentItem, "title" | "url" | "notes">): string {
  const content = [item.title];
  if (item.url) content.push(item.url);
  if (item.notes) content.push(item.notes.slice(0, NOTES_IN_PROMPT));
  return [
    "Analyze this content and provide:",
    "1. A 1-2 sentence summary (max 30 words)",
    "2. 3-5 relevant tags (lowercase)",
    `3. A category (one of: ${contentCategories.join(", ")})`,
    "",
    "Content:",
    ...content,
    "",
    "Respond in this exact format:",
    "SUMMARY: <your summary>",
    "TAGS: <tag1>, <tag2>, <tag3>",
    "CATEGORY: <category>",
  ].join("\n");
}

/**
 * Reads the SUMMARY, TAGS and CATEGORY lines of a model answer; a later line of a kind replaces an
 * earlier one. Null when the answer has none of the three lines at all.
 */
export function parseEnrichmentAnswer(answer: string): EnrichmentResult | null {
  const result: EnrichmentResult = { summary: null, tags: [], category: null };
  let recognised = false;
  for (const raw of answer.split("\n")) {
    const line = raw.trim();
    if (line.startsWith("SUMMARY:")) {
      const summary = line.slice("SUMMARY:".length).trim();
      result.summary = summary === "" ? null : summary;
      recognised = true;
    } else if (line.startsWith("TAGS:")) {
      result.tags = line
        .slice("TAGS:".length)
        .split(",")
        .map((tag) => tag.trim().toLowerCase())
        .filter((tag) => tag !== "");
      recognised = true;
    } else if (line.startsWith("CATEGORY:")) {
      const category = line.slice("CATEGORY:".length).trim().toLowerCase();
      result.category = isContentCategory(category) ? category : null;
      recognised = true;
    }
  }
  result.tags = result.tags.slice(0, MAX_TAGS);
  return recognised ? result : null;
}

/** The change a result makes to its capture; a category the user chose is never replaced. */
export function enrichmentChange(capture: Pick<EnrichmentCapture, "category">, result: EnrichmentResult): CaptureUpdate {
  const change: CaptureUpdate = {};
  if (result.summary !== null) change.autoSummary = result.summary;
  if (result.tags.length > 0) change.autoTags = result.tags;
  if (result.category !== null && capture.category === "uncategorized") change.category = result.category;
  return change;
}

function hasContent(capture: Pick<EnrichmentCapture, "title" | "url" | "notes">): boolean {
  return `${capture.title ?? ""}${capture.url ?? ""}${capture.notes ?? ""}`.trim() !== "";
}

function needsEnrichment(capture: EnrichmentCapture): boolean {
  return !capture.autoSummary && hasContent(capture);
}

export interface EnrichmentDependencies {
  detectProvider(): Promise<LlmProvider | null>;
  saveCapture(captureId: string, change: CaptureUpdate): Promise<unknown>;
  pause(ms: number): Promise<void>;
}

export interface Enrichment {
  queueEnrichment(item: EnrichmentItem): Promise<EnrichmentResult | null>;
  enrichCapture(capture: EnrichmentCapture): Promise<void>;
  enrichCaptureInBackground(capture: EnrichmentCapture): void;
  enrichCapturesAtStartup(captures: readonly EnrichmentCapture[]): void;
}

interface QueuedItem extends EnrichmentItem {
  settle(result: EnrichmentResult | null): void;
}

export function createEnrichment({ detectProvider, saveCapture, pause }: EnrichmentDependencies): Enrichment {
  const queue: QueuedItem[] = [];
  let queueRunning = false;
  let batchRunning = false;
  // Captures this page has enriched or is enriching. A capture created into an empty list is both
  // enriched on creation and the first one the start-up batch sees, still without its summary
  // (saved results stay out of the page's cache): once is enough.
  const takenUp = new Set<string>();

  async function generateResult(item: EnrichmentItem): Promise<EnrichmentResult | null> {
    const provider = await detectProvider();
    if (!provider) throw new Error("No LLM provider available");
    const answer = await provider.generate(ENRICHMENT_SYSTEM_PROMPT, enrichmentPrompt(item));
    const result = parseEnrichmentAnswer(answer);
    if (!result) console.warn(`[enrichment] answer for capture ${item.captureId} did not follow the format:`, answer);
    return result;
  }

  // Marked running before the provider is asked for, so that items queued meanwhile join this run
  // instead of starting a second one.
  async function runQueue(): Promise<void> {
    if (queueRunning || queue.length === 0) return;
    queueRunning = true;
    try {
      if (!(await detectProvider())) {
        for (const item of queue.splice(0)) item.settle(null);
        return;
      }
      while (queue.length > 0) {
        const item = queue.shift()!;
        try {
          const result = await generateResult(item);
          if (result) {
            const existing = new Set(item.existingTags.map((tag) => tag.toLowerCase()));
            result.tags = result.tags.filter((tag) => !existing.has(tag.toLowerCase()));
          }
          item.settle(result);
        } catch (error) {
          console.error(`[enrichment] failed for capture ${item.captureId}:`, error);
          item.settle(null);
        }
        if (queue.length > 0) await pause(PAUSE_BETWEEN_ITEMS_MS);
      }
    } finally {
      queueRunning = false;
    }
  }

  function queueEnrichment(item: EnrichmentItem): Promise<EnrichmentResult | null> {
    return new Promise((settle) => {
      queue.push({ ...item, settle });
      void runQueue();
    });
  }

  async function enrichCapture(capture: EnrichmentCapture): Promise<void> {
    const result = await queueEnrichment({
      captureId: capture.id,
      title: capture.title,
      url: capture.url ?? null,
      notes: capture.notes || null,
      existingTags: capture.tags ?? [],
    });
    if (!result) return;
    const change = enrichmentChange(capture, result);
    if (Object.keys(change).length === 0) return;
    try {
      await saveCapture(capture.id, change);
    } catch (error) {
      console.error("[enrichment] failed to save enrichment result:", error);
    }
  }

  function enrichCaptureInBackground(capture: EnrichmentCapture): void {
    if (!needsEnrichment(capture) || takenUp.has(capture.id)) return;
    takenUp.add(capture.id);
    enrichCapture(capture).catch((error) => console.error("[enrichment] background enrichment failed:", error));
  }

  async function runBatch(selected: EnrichmentCapture[]): Promise<void> {
    console.log(`[enrichment] batch: ${selected.length} captures to enrich`);
    batchRunning = true;
    let count = 0;
    try {
      for (const capture of selected) {
        await enrichCapture(capture);
        count += 1;
        if (count % BATCH_PROGRESS_EVERY === 0) console.log(`[enrichment] batch progress: ${count}/${selected.length}`);
        await pause(PAUSE_BETWEEN_BATCH_CAPTURES_MS);
      }
      console.log(`[enrichment] batch complete: ${count} enriched`);
    } catch (error) {
      console.error("[enrichment] batch enrichment failed:", error);
    } finally {
      batchRunning = false;
    }
  }

  function enrichCapturesAtStartup(captures: readonly EnrichmentCapture[]): void {
    if (batchRunning) return;
    const selected = captures.filter((capture) => needsEnrichment(capture) && !takenUp.has(capture.id));
    if (selected.length === 0) return;
    for (const capture of selected) takenUp.add(capture.id);
    void runBatch(selected);
  }

  return { queueEnrichment, enrichCapture, enrichCaptureInBackground, enrichCapturesAtStartup };
}

const pageEnrichment = createEnrichment({
  detectProvider: detectLlmProvider,
  saveCapture: (captureId, change) => apiUpdateCapture(captureId, change),
  pause: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
});

export const { queueEnrichment, enrichCapture, enrichCaptureInBackground, enrichCapturesAtStartup } = pageEnrichment;
