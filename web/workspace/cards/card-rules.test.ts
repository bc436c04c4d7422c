// The pure rules behind a card: its layout decision, its texts, its links and its caches.
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import type { Capture, LinkPreview } from "../../foundation/records";
import { makeCapture } from "../../foundation/test-records";
import { openableLink } from "./card-links";
import { cardPicture, displayTitle, footerLabel, isXProfileImageOnPost } from "./card-texts";
import { needsLayoutDecision, resolveAutoLayout } from "./display-layout";
import { masonryColumnCount } from "./masonry-columns";
import { persistentLruMap } from "./persistent-lru-map";

describe("the auto layout", () => {
  const sized = (imageWidth: number, imageHeight: number): LinkPreview => ({ imageUrl: "https://a.example/p.png", imageWidth, imageHeight });
  test.each([
    ["a tall preview picture", true, sized(600, 800), null, "compact"],
    ["a wide preview picture with sizes", true, sized(1200, 630), "wide", null],
    ["a square preview picture with sizes", true, sized(500, 500), null, "compact"],
    ["no sizes, not measured yet", true, {}, null, null],
    ["no sizes, measured wide", true, {}, "wide", "hero"],
    ["no sizes, measured square", true, {}, "square", "compact"],
    ["no decision needed", false, null, null, "hero"],
  ] as const)("%s", (_, needs, preview, shape, expected) => {
    expect(resolveAutoLayout(needs, preview, shape)).toBe(expected);
  });

  test("only a remote picture on a card that is not an image, nor a post unless a profile, needs one", () => {
    expect(needsLayoutDecision("link", true, "https://a.example")).toBe(true);
    expect(needsLayoutDecision("link", false, "https://a.example")).toBe(false);
    expect(needsLayoutDecision("image", true, null)).toBe(false);
    expect(needsLayoutDecision("social", true, "https://x.com/someone/status/1")).toBe(false);
    expect(needsLayoutDecision("social", true, "https://x.com/someone")).toBe(true);
  });
});

describe("card texts", () => {
  const capture = (fields: Partial<Capture>) => makeCapture("c1", { createdAt: "2026-01-05T15:07:00", ...fields });

  test("a title equal to the preview's shows once; a leading heading mark goes", () => {
    expect(displayTitle(capture({ title: "Same" }), { title: "Same" }, "link")).toBe("Same");
    expect(displayTitle(capture({ title: "" }), { title: "From the page" }, "link")).toBe("From the page");
    expect(displayTitle(capture({ title: "## Plan &amp; notes" }), null, "text")).toBe("Plan & notes");
    expect(displayTitle(capture({ title: "#hashtag" }), null, "text")).toBe("#hashtag");
  });

  test("the footer names the site or the X handle, then the date", () => {
    const date = new Date("2026-01-05T15:07:00");
    const stamp = `Jan 5, ${date.getHours() % 12 || 12}:07 ${date.getHours() < 12 ? "AM" : "PM"}`;
    expect(footerLabel(capture({ url: "https://www.example.com/a" }), null)).toBe(`Open example.com · ${stamp}`);
    expect(footerLabel(capture({ url: "https://x.com/someone/status/1", source: "x" }), null)).toBe(`@someone · ${stamp}`);
    expect(footerLabel(capture({ url: null, source: "manual" }), null)).toBe(`Open note · ${stamp}`);
  });

  test("a profile picture on an X post is not the post's picture", () => {
    const post = capture({ url: "https://x.com/someone/status/1" });
    const avatar = "https://pbs.twimg.com/profile_images/1/a.jpg";
    expect(isXProfileImageOnPost(post.url, avatar)).toBe(true);
    expect(isXProfileImageOnPost("https://x.com/someone", avatar)).toBe(false);
    expect(cardPicture(post, { imageUrl: avatar })).toBeNull();
    expect(cardPicture(post, { imageUrl: "https://pbs.twimg.com/media/b.jpg" })).toEqual({ url: "https://pbs.twimg.com/media/b.jpg", own: false });
  });
});

describe("links inside cards", () => {
  test.each([
    ["https://example.com/a", "https://example.com/a"],
    ["http://example.com", "http://example.com/"],
    ["mailto:someone@example.com", "mailto:someone@example.com"],
    ["javascript:alert(1)", null],
    ["file:///etc/passwd", null],
    ["/relative/path", null],
    ["#section", null],
    ["", null],
  ])("%s", (href, expected) => expect(openableLink(href)).toBe(expected));
});

test.each([
  [900, 3],
  [1500, 5],
  [2000, 6],
  [100, 1],
])("a masonry %i px wide has %i columns", (width, columns) => expect(masonryColumnCount(width)).toBe(columns));

describe("persistentLruMap", () => {
  beforeEach(() => {
    localStorage.clear();
    vi.useFakeTimers();
  });
  afterEach(() => vi.useRealTimers());

  test("keeps the most recently used entries and writes them once, 400 ms after the first change", () => {
    const map = persistentLruMap<string>("test.lru", 2);
    map.set("a", "1");
    map.set("b", "2");
    map.get("a");
    vi.advanceTimersByTime(200);
    map.set("c", "3");
    expect(localStorage.getItem("test.lru")).toBeNull();
    vi.advanceTimersByTime(200);
    expect(JSON.parse(localStorage.getItem("test.lru")!)).toEqual([
      ["a", "1"],
      ["c", "3"],
    ]);
    const again = persistentLruMap<string>("test.lru", 2);
    expect(again.has("b")).toBe(false);
    expect(again.get("a")).toBe("1");
  });

  test("unreadable storage starts empty", () => {
    localStorage.setItem("test.broken", "{not json");
    expect(persistentLruMap("test.broken", 5).has("a")).toBe(false);
  });
});
