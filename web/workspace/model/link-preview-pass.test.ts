import { act, renderHook, waitFor } from "@testing-library/react";
import { createElement, type ReactNode } from "react";
import { describe, expect, test } from "vitest";
import { CacheContext, type HalviCache } from "../../foundation/data-context";
import { createPreviewStore } from "../../foundation/preview-store";
import type { Capture, LinkPreview } from "../../foundation/records";
import { makeCapture } from "../../foundation/test-records";
import type { StubAnswer } from "../../foundation/test-stub-server";
import { stubbedApi } from "../../foundation/test-stubbed-api";
import { planPreviewPass, useLinkPreviewPass } from "./link-preview-pass";

const empty = { settled: new Set<string>(), inFlight: new Set<string>(), byUrl: new Map() };
const captures = (urls: (string | null)[]) => urls.map((url, index) => ({ id: `c${index}`, url }));

describe("preview pass plan", () => {
  test("13 distinct links go in requests of 6, 6 and 1; captures sharing a link share its place", () => {
    const links = Array.from({ length: 13 }, (_, i) => `https://site.example/${i}`);
    const plan = planPreviewPass(captures([...links, " https://site.example/0 "]), empty);
    expect(plan.requests.map((request) => request.length)).toEqual([6, 6, 1]);
    expect(plan.requests[0]![0]).toEqual({ url: "https://site.example/0", captureIds: ["c0", "c13"] });
  });

  test("blank and known links settle without a request; settled and in-flight captures are skipped", () => {
    const plan = planPreviewPass(captures(["  ", "https://known.example", "https://a.example", "https://b.example", null]), {
      settled: new Set(["c2"]),
      inFlight: new Set(["c3"]),
      byUrl: new Map([["https://known.example", { title: "Known" }]]),
    });
    expect(plan.settle).toEqual([
      ["c0", null],
      ["c1", { title: "Known" }],
    ]);
    expect(plan.requests).toEqual([]);
  });

  test("a poor preview of an X post is fetched once more, and only once", () => {
    const post = "https://x.com/someone/status/123";
    const stored = new Map([
      ["poor", { title: "Only a title" }],
      ["rich", { title: "Post", description: "Words" }],
    ]);
    const book = { ...empty, settled: new Set(["poor", "rich"]), byUrl: new Map([[post, { title: "Only a title" }]]), stored: (id: string) => stored.get(id) };
    const list = [
      { id: "poor", url: post },
      { id: "rich", url: "https://x.com/other/status/9" },
    ];
    const first = planPreviewPass(list, book);
    expect(first.refetch).toEqual([post]);
    expect(first.requests.flat()).toEqual([{ url: post, captureIds: ["poor"] }]);
    expect(planPreviewPass(list, { ...book, refetched: new Set([post]) }).requests).toEqual([]);
  });

  test("a pass takes the first 60 captures still waiting, so later passes reach the rest", () => {
    const links = Array.from({ length: 130 }, (_, i) => `https://site.example/${i}`);
    const settled = new Set(Array.from({ length: 60 }, (_, i) => `c${i}`));
    const plan = planPreviewPass(captures(links), { ...empty, settled });
    const urls = plan.requests.flat().map((entry) => entry.url);
    expect(urls).toHaveLength(60);
    expect(urls[0]).toBe("https://site.example/60");
  });
});

describe("preview passes on the page", () => {
  const api = stubbedApi();

  function pageCache(): HalviCache {
    const previewStore = createPreviewStore();
    return {
      capturePreviews: {},
      setCapturePreviews: previewStore.update,
      previewStore,
      capturePreviewByUrlRef: { current: new Map() },
      capturePreviewInFlightRef: { current: new Set() },
      capturePreviewResolvedRef: { current: new Set() },
    };
  }

  const alpha = makeCapture("alpha", { url: "https://alpha.example/" });
  const beta = makeCapture("beta", { url: "https://beta.example/" });

  /** The pass over `shown`; `answer` answers each preview request, given its URLs, and `asked` lists them. */
  function mountPass(shown: Capture[], answer: (urls: string[]) => StubAnswer | Promise<StubAnswer>) {
    const asked: string[][] = [];
    api.connect((request) => {
      if (!request.url.startsWith("/api/link-previews")) return { status: 204 };
      const urls = (JSON.parse(request.body) as { urls: string[] }).urls;
      asked.push(urls);
      return answer(urls);
    });
    const cache = pageCache();
    const wrapper = ({ children }: { children: ReactNode }) => createElement(CacheContext.Provider, { value: cache }, children);
    const { rerender } = renderHook(({ shown }: { shown: Capture[] }) => useLinkPreviewPass(shown), { wrapper, initialProps: { shown } });
    return { asked, cache, rerender };
  }
  const previewsOf = (urls: string[], preview: (url: string) => LinkPreview): StubAnswer => ({
    status: 200,
    json: { previews: Object.fromEntries(urls.map((url) => [url, preview(url)])) },
  });

  test("a failed link is asked for again when the links shown change, not when another field of a card does", async () => {
    // Rate limited: the request throws, so each link counts a failure and waits for the next pass.
    const { asked, cache, rerender } = mountPass([alpha, beta], () => ({ status: 429 }));
    await waitFor(() => expect(asked.length === 1 && cache.capturePreviewInFlightRef.current.size === 0).toBe(true));

    // A new list with the same links, as a title edit makes: no pass.
    act(() => rerender({ shown: [{ ...alpha, title: "Edited" }, { ...beta, displayLayout: "compact" }] }));
    // Another set of links: a pass for the one still shown.
    act(() => rerender({ shown: [alpha] }));
    await waitFor(() => expect(asked.length).toBe(2));
    expect(asked).toEqual([["https://alpha.example/", "https://beta.example/"], ["https://alpha.example/"]]);
    await waitFor(() => expect(cache.capturePreviewInFlightRef.current.size).toBe(0));
  });

  test("a request still running when the links change is neither aborted nor sent again", async () => {
    let release = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    const { asked, cache, rerender } = mountPass([alpha], async (urls) => {
      if (urls.includes(alpha.url!)) await held;
      return previewsOf(urls, (url) => ({ title: `Page ${url}` }));
    });
    await waitFor(() => expect(asked).toHaveLength(1));
    act(() => rerender({ shown: [alpha, beta] }));
    await waitFor(() => expect(cache.previewStore.get("beta")).toEqual({ title: "Page https://beta.example/" }));
    release();
    await waitFor(() => expect(cache.previewStore.get("alpha")).toEqual({ title: "Page https://alpha.example/" }));
    expect(asked).toEqual([["https://alpha.example/"], ["https://beta.example/"]]);
  });

  test("a poor preview of an X post is fetched once more as soon as it arrives, with no change of the links", async () => {
    const post = makeCapture("post", { url: "https://x.com/someone/status/123" });
    const answers: LinkPreview[] = [{ title: "Only a title" }, { title: "Post", description: "Words" }];
    let served = 0;
    const { asked, cache } = mountPass([post], (urls) => previewsOf(urls, () => answers[served++]!));
    await waitFor(() => expect(cache.previewStore.get("post")).toEqual({ title: "Post", description: "Words" }));
    expect(asked).toEqual([[post.url], [post.url]]);
  });
});
