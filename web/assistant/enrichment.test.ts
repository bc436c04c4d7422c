// @vitest-environment node
// Enrichment's prompt, the parsing of model answers, and the queue and start-up batch against the
// model server stand-in on loopback, with the saves and pauses recorded.
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import type { EnrichmentCapture } from "../foundation/data-mutations";
import type { CaptureUpdate } from "../foundation/records";
import { createEnrichment, ENRICHMENT_SYSTEM_PROMPT, enrichmentPrompt, parseEnrichmentAnswer } from "./enrichment";
import { createLlmProviders, type LlmProvider } from "./llm-provider";
import { startModelServerStandIn, type StandIn } from "./test-standins";

describe("parseEnrichmentAnswer", () => {
  it.each([
    {
      what: "mixed-case tags with an empty piece, a category in capitals",
      answer: "SUMMARY:  A note on fonts. \nTAGS: Design, , TYPE,fonts\nCATEGORY: DESIGN",
      result: { summary: "A note on fonts.", tags: ["design", "type", "fonts"], category: "design" },
    },
    {
      what: "a plural category, a lower-case summary prefix, text around the lines",
      answer: "Sure! Here you go.\nsummary: ignored\n  TAGS: a\nCATEGORY: designs\nThanks",
      result: { summary: null, tags: ["a"], category: null },
    },
    {
      what: "eight tags with a repeated one (the first five kept as they come), a later line replacing an earlier one",
      answer: "SUMMARY: first\nSUMMARY: second\nTAGS: a, b, A, c, d, e, f, g\nCATEGORY: Research",
      result: { summary: "second", tags: ["a", "b", "a", "c", "d"], category: "research" },
    },
    {
      what: "an empty summary",
      answer: "SUMMARY:   \nCATEGORY: uncategorized",
      result: { summary: null, tags: [], category: "uncategorized" },
    },
    { what: "no line of the format at all", answer: "I cannot help with that.", result: null },
    { what: "an empty answer", answer: "", result: null },
  ])("$what", ({ answer, result }) => {
    expect(parseEnrichmentAnswer(answer)).toEqual(result);
  });
});

describe("enrichmentPrompt", () => {
  it("lists the title, the link and the first 2,000 characters of the notes", () => {
    const notes = "n".repeat(1_999) + "XY" + "z".repeat(3_000);
    expect(enrichmentPrompt({ title: "Fonts", url: "https://example.com/f", notes })).toBe(
      [
        "Analyze this content and provide:",
        "1. A 1-2 sentence summary (max 30 words)",
        "2. 3-5 relevant tags (lowercase)",
        "3. A category (one of: uncategorized, ideation, design, research, customer, competitor, content, product, market, finance, operations)",
        "",
        "Content:",
        "Fonts",
        "https://example.com/f",
        "n".repeat(1_999) + "X",
        "",
        "Respond in this exact format:",
        "SUMMARY: <your summary>",
        "TAGS: <tag1>, <tag2>, <tag3>",
        "CATEGORY: <category>",
      ].join("\n"),
    );
    // The title stays even when empty; absent parts leave no line.
    expect(enrichmentPrompt({ title: "", url: null, notes: null }).split("\n").slice(5, 8)).toEqual(["Content:", "", ""]);
  });
});

function capture(id: string, fields: Partial<EnrichmentCapture> = {}): EnrichmentCapture {
  return { id, title: `Capture ${id}`, url: null, notes: "", tags: [], category: "uncategorized", autoSummary: null, ...fields };
}

describe("the queue and the start-up batch", () => {
  let modelServer: StandIn;
  let provider: LlmProvider;

  beforeAll(async () => {
    modelServer = await startModelServerStandIn();
    vi.spyOn(console, "log").mockImplementation(() => {});
    provider = (await createLlmProviders({ modelServerPort: async () => modelServer.port, ollamaOrigin: modelServer.origin }).detectLlmProvider())!;
    vi.restoreAllMocks();
  }, 30_000);

  afterAll(() => modelServer?.stop());

  afterEach(async () => {
    vi.restoreAllMocks();
    await modelServer.setState({ answers: [{ content: "" }], requests: [] } as never);
  });

  function enrichment({ available = true, failSave = false } = {}) {
    const saved: [string, CaptureUpdate][] = [];
    const pauses: number[] = [];
    const queue = createEnrichment({
      detectProvider: async () => (available ? provider : null),
      saveCapture: async (id, change) => {
        if (failSave) throw new Error("Could not save capture changes.");
        saved.push([id, change]);
      },
      pause: async (ms) => void pauses.push(ms),
    });
    return { ...queue, saved, pauses };
  }

  it("sends the prompts, and saves the summary and new tags but never replaces a chosen category", async () => {
    await modelServer.setState({
      answers: [{ content: "SUMMARY: About type.\nTAGS: Fonts, design, layout, a, b, c, d\nCATEGORY: research" }],
    });
    const run = enrichment();
    await run.enrichCapture(capture("c1", { title: "Type", url: "https://example.com", notes: "Notes", tags: ["Design"], category: "design" }));

    expect(run.saved).toEqual([["c1", { autoSummary: "About type.", autoTags: ["fonts", "layout", "a", "b"] }]]);
    const [request] = await modelServer.requests();
    expect(request!.body.messages).toEqual([
      { role: "system", content: ENRICHMENT_SYSTEM_PROMPT },
      { role: "user", content: enrichmentPrompt({ title: "Type", url: "https://example.com", notes: "Notes" }) },
    ]);

    await modelServer.setState({ answers: [{ content: "CATEGORY: research" }] });
    await run.enrichCapture(capture("c2"));
    expect(run.saved[1]).toEqual(["c2", { category: "research" }]);
  });

  it("leaves the capture unchanged when the answer does not follow the format, and logs it", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    await modelServer.setState({ answers: [{ content: "I am a tiny model and cannot do that." }] });
    const run = enrichment();
    await run.enrichCapture(capture("c1"));
    expect(run.saved).toEqual([]);
    expect(warn).toHaveBeenCalledWith("[enrichment] answer for capture c1 did not follow the format:", "I am a tiny model and cannot do that.");
  });

  it("goes on after a failed item, one request at a time, 500 ms apart", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    await modelServer.setState({
      chatDelayMs: 30,
      answers: [{ content: "SUMMARY: one" }, { status: 500 }, { content: "SUMMARY: three" }],
    });
    const run = enrichment();
    const results = await Promise.all(["a", "b", "c"].map((id) => run.queueEnrichment({ captureId: id, title: id, url: null, notes: null, existingTags: [] })));
    expect(results.map((result) => result?.summary ?? null)).toEqual(["one", null, "three"]);
    expect(error).toHaveBeenCalledWith("[enrichment] failed for capture b:", expect.objectContaining({ message: "LLM returned 500" }));
    expect(run.pauses).toEqual([500, 500]);
    expect((await modelServer.requests()).map((r) => (r.body.messages as { content: string }[])[1]!.content.split("\n")[6])).toEqual(["a", "b", "c"]);
    await modelServer.setState({ chatDelayMs: 0 });
  });

  it("settles everything with null and saves nothing when no model is available", async () => {
    const run = enrichment({ available: false });
    const results = await Promise.all([1, 2].map((n) => run.queueEnrichment({ captureId: `c${n}`, title: "t", url: null, notes: null, existingTags: [] })));
    expect(results).toEqual([null, null]);
    run.enrichCaptureInBackground(capture("c3"));
    // Queued after it, so answered once it has been dealt with.
    expect(await run.queueEnrichment({ captureId: "c4", title: "t", url: null, notes: null, existingTags: [] })).toBeNull();
    expect(run.saved).toEqual([]);
    expect(await modelServer.requests()).toEqual([]);
  });

  it("logs a failed save", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    await modelServer.setState({ answers: [{ content: "SUMMARY: s" }] });
    await enrichment({ failSave: true }).enrichCapture(capture("c1"));
    expect(error).toHaveBeenCalledWith("[enrichment] failed to save enrichment result:", expect.objectContaining({ message: "Could not save capture changes." }));
  });

  it("asks the model once for a capture created into an empty list, which the start-up batch then sees", async () => {
    const log = vi.spyOn(console, "log").mockImplementation(() => {});
    await modelServer.setState({ answers: [{ content: "SUMMARY: once" }] });
    const run = enrichment();
    const created = capture("new");
    run.enrichCaptureInBackground(created);
    await vi.waitFor(() => expect(run.saved).toHaveLength(1));
    // The provider's first list holds just that capture, still without the summary it was given.
    run.enrichCapturesAtStartup([created, capture("older")]);
    await vi.waitFor(() => expect(log).toHaveBeenCalledWith("[enrichment] batch complete: 1 enriched"));
    expect(log).toHaveBeenCalledWith("[enrichment] batch: 1 captures to enrich");
    expect(run.saved.map(([id]) => id)).toEqual(["new", "older"]);
    expect((await modelServer.requests()).map((r) => (r.body.messages as { content: string }[])[1]!.content.split("\n")[6])).toEqual(["Capture new", "Capture older"]);
    // Nor the other way round: a capture the batch has taken is not asked for again.
    run.enrichCaptureInBackground(capture("older"));
    // Queued after it, so answered once it has been dealt with.
    await run.queueEnrichment({ captureId: "probe", title: "probe", url: null, notes: null, existingTags: [] });
    expect(await modelServer.requests()).toHaveLength(3);
    expect(run.saved).toHaveLength(2);
  });

  it("skips captures already summarised or without text, and reports the batch's progress", async () => {
    const log = vi.spyOn(console, "log").mockImplementation(() => {});
    await modelServer.setState({ answers: [{ content: "SUMMARY: s" }] });
    const run = enrichment();
    const captures = [
      capture("done", { autoSummary: "Already" }),
      capture("image", { title: "  ", notes: " \n" }),
      ...Array.from({ length: 25 }, (_, n) => capture(`c${n}`)),
    ];
    run.enrichCaptureInBackground(captures[0]!);
    run.enrichCaptureInBackground(captures[1]!);
    run.enrichCapturesAtStartup(captures);
    run.enrichCapturesAtStartup(captures); // already running: ignored

    await vi.waitFor(() => expect(log).toHaveBeenCalledWith("[enrichment] batch complete: 25 enriched"), { timeout: 20_000 });
    const lines = log.mock.calls.map(([line]) => line as string).filter((line) => line.startsWith("[enrichment]"));
    expect(lines).toEqual([
      "[enrichment] batch: 25 captures to enrich",
      "[enrichment] batch progress: 10/25",
      "[enrichment] batch progress: 20/25",
      "[enrichment] batch complete: 25 enriched",
    ]);
    expect(run.saved.map(([id]) => id)).toEqual(captures.slice(2).map((c) => c.id));
    expect(run.pauses.filter((ms) => ms === 1_000)).toHaveLength(25);
  });
});
