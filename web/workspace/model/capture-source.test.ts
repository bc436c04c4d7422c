import { describe, expect, test } from "vitest";
import {
  captureExcerpt,
  cardKind,
  detailKind,
  detailSnapshot,
  displayHost,
  fileExtensionLabel,
  formatFileSize,
  isJiraUrl,
  isRejectedPreviewImage,
  isXProfileUrl,
  isXUrl,
  jiraIssueKey,
  linkActionLabel,
  parseDetailForm,
  projectNameFor,
  xHandle,
  type CaptureFields,
  type PreviewFields,
} from "./capture-source";

test.each([
  ["https://www.example.com/a", "example.com"],
  ["http://WWW.Example.com:8080/x", "example.com:8080"],
  ["not a url", "not a url"],
])("displayHost %j", (url, expected) => {
  expect(displayHost(url)).toBe(expected);
});

test.each([
  ["https://acme.atlassian.net/browse/PROJ-1", true, "PROJ-1"],
  ["https://ACME.Atlassian.NET/browse/K-1?focused=1", true, "K-1"],
  ["https://acme.jira.com/browse/X-2", true, "X-2"],
  ["https://acme.atlassian.net/browse", true, null],
  ["https://acme.atlassian.net/issues/X-3", true, null],
  ["https://atlassian.net.evil.com/browse/X-1", false, null],
  ["garbage", false, null],
])("Jira: %j", (url, jira, key) => {
  expect([isJiraUrl(url), jiraIssueKey(url)]).toEqual([jira, key]);
});

test.each([
  ["https://x.com/home", true, false, null],
  ["https://x.com/jack", true, true, "@jack"],
  ["https://www.x.com/Jack", true, true, "@Jack"],
  ["https://twitter.com/jack/status/1", true, false, "@jack"],
  ["https://x.com/Settings", true, false, null],
  ["https://x.com/i/flow/login", true, false, null],
  ["https://x.com/", true, false, null],
  ["https://mobile.twitter.com/jack", false, false, null],
  ["https://notx.com/jack", false, false, null],
  [null, false, false, null],
])("X: %j", (url, isX, isProfile, handle) => {
  expect([isXUrl(url), isXProfileUrl(url), xHandle(url)]).toEqual([isX, isProfile, handle]);
});

const capture = (fields: CaptureFields): CaptureFields => ({ url: null, source: "manual", ...fields });

test.each<[CaptureFields, string]>([
  [capture({ url: "https://acme.atlassian.net/browse/A-1", source: "web" }), "View in Jira"],
  [capture({ source: "x" }), "View on X"],
  [capture({ url: "https://twitter.com/jack", source: "web" }), "View on X"],
  [capture({ url: "https://www.instagram.com/p/abc/", source: "web" }), "View on Instagram"],
  [capture({ source: "youtube" }), "Watch on YouTube"],
  [capture({ url: "https://youtu.be/abc", source: "web" }), "Watch on YouTube"],
  [capture({ url: "https://example.com/a", source: "web" }), "Open Example"],
  // a site named only in the query is not that site
  [capture({ url: "https://example.com/?ref=instagram.com", source: "web" }), "Open Example"],
  [capture({}), "Open note"],
])("linkActionLabel %j", (fields, expected) => {
  expect(linkActionLabel(fields, "Example")).toBe(expected);
});

describe("cardKind and detailKind", () => {
  const titled: PreviewFields = { title: "A page" };
  test.each<[string, CaptureFields, PreviewFields | null, string, string]>([
    ["uploaded image with a titled link", capture({ imageName: "a.png", url: "https://e.com" }), titled, "link", "image"],
    ["uploaded image without a preview", capture({ imageName: "a.png", url: "https://e.com" }), null, "image", "image"],
    ["uploaded image, preview but no URL", capture({ imageName: "a.png" }), { description: "d" }, "image", "image"],
    ["library image", capture({ filePath: "a.jpg", mimeType: "image/jpeg" }), null, "image", "image"],
    ["local PDF", capture({ filePath: "a.pdf", mimeType: "application/pdf", source: "file" }), null, "file", "file"],
    ["file of unknown type", capture({ filePath: "a.bin", mimeType: null, source: "file" }), null, "file", "file"],
    ["local video without a URL", capture({ filePath: "a.mp4", mimeType: "video/mp4", source: "file" }), null, "text", "file"],
    ["local audio from YouTube", capture({ filePath: "a.mp3", mimeType: "audio/mpeg", source: "youtube" }), null, "video", "file"],
    ["YouTube link", capture({ url: "https://m.youtube.com/watch?v=1", source: "web" }), titled, "video", "link"],
    ["Instagram post", capture({ url: "https://instagram.com/p/1", source: "instagram" }), titled, "social", "link"],
    ["X post", capture({ url: "https://x.com/jack/status/1", source: "web" }), null, "social", "link"],
    ["Jira issue with a preview", capture({ url: "https://a.atlassian.net/browse/A-1" }), titled, "text", "link"],
    ["web page with a preview image", capture({ url: "https://e.com" }), { imageUrl: "https://e.com/i.png" }, "link", "link"],
    ["web page with an empty preview", capture({ url: "https://e.com" }), { title: "  " }, "text", "link"],
    ["note", capture({}), null, "text", "text"],
  ])("%s", (_name, fields, preview, card, detail) => {
    expect([cardKind(fields, preview), detailKind(fields)]).toEqual([card, detail]);
  });
});

test.each<[string | null, PreviewFields | null, boolean]>([
  [null, null, true],
  ["https://e.com/favicon.png", null, true],
  ["https://e.com/static/FAVICON.ICO", null, true],
  ["https://e.com/favicon.png.jpg", null, false],
  ["https://github.githubassets.com/images/modules/logos_page/GitHub-Mark.png", null, true],
  ["https://opengraph.githubassets.com/1/owner/repo", { imageWidth: 1200, imageHeight: 600 }, false],
  ["https://opengraph.githubassets.com/1/owner/repo", { imageWidth: 400, imageHeight: 400 }, true],
  ["https://opengraph.githubassets.com/1/owner/repo", { imageWidth: 0, imageHeight: 400 }, false],
  ["https://opengraph.githubassets.com/1/owner/repo", null, false],
  ["not a url/favicon.ico", null, false],
  ["https://e.com/a.png", null, false],
])("isRejectedPreviewImage %j %j", (imageUrl, preview, rejected) => {
  expect(isRejectedPreviewImage(imageUrl, preview)).toBe(rejected);
});

test.each([
  [{ summary: "**Bold** summary", notes: "other" }, "Bold summary"],
  [{ summary: null, notes: "# Title\n\nbody with [a link](https://e.com)" }, "Title body with a link"],
  [{ summary: "  ", notes: "from notes" }, "from notes"],
  [{ notes: "x".repeat(300) }, "x".repeat(240)],
  [{ notes: "" }, ""],
])("captureExcerpt %j", (fields, expected) => {
  expect(captureExcerpt(fields)).toBe(expected);
});

test.each([
  [null, ""],
  [-1, ""],
  [0, "0 B"],
  [1023, "1023 B"],
  [1024, "1 KB"],
  [1536, "2 KB"],
  [1_572_864, "1.5 MB"],
  [1_610_612_736, "1.5 GB"],
])("formatFileSize %j", (bytes, expected) => {
  expect(formatFileSize(bytes)).toBe(expected);
});

test.each([
  [null, ""],
  ["report", ""],
  ["report.final.pdf", "PDF"],
  ["archive.tar.gz", "GZ"],
  [".env", "ENV"],
])("fileExtensionLabel %j", (name, expected) => {
  expect(fileExtensionLabel(name)).toBe(expected);
});

test.each([
  [null, "Unassigned"],
  ["", "Unassigned"],
  ["p1", "Alpha"],
  ["p9", "Unknown"],
])("projectNameFor %j", (projectId, expected) => {
  expect(projectNameFor([{ id: "p1", name: "Alpha" }, { id: "p2", name: "Beta" }], projectId)).toBe(expected);
});

describe("detail autosave snapshots", () => {
  const open = { title: "  Hello  ", notes: "body", footnote: "fn", summary: undefined, projectId: "p1" };
  const form = (fields: Record<string, string>) => {
    const data = new FormData();
    for (const [name, value] of Object.entries(fields)) data.append(name, value);
    return data;
  };

  test("the snapshot's JSON keeps the key order the comparison relies on", () => {
    expect(JSON.stringify(detailSnapshot(open))).toBe(
      '{"title":"Hello","notes":"body","footnote":"fn","summary":null,"projectId":"p1"}',
    );
  });

  test.each<[string, Record<string, string>, string]>([
    [
      "every field",
      { projectId: " p2 ", status: " archived ", summary: "", footnote: "f", notes: " n ", title: " T " },
      '{"title":"T","notes":" n ","footnote":"f","summary":null,"status":"archived","projectId":"p2"}',
    ],
    [
      "an unknown status",
      { title: "T", status: "deleted", summary: "S" },
      '{"title":"T","notes":"","footnote":"","summary":"S","projectId":""}',
    ],
    ["an empty form", {}, '{"title":"","notes":"","footnote":"","summary":null,"projectId":""}'],
  ])("form with %s", (_name, fields, json) => {
    expect(JSON.stringify(parseDetailForm(form(fields)))).toBe(json);
  });

  test("a form holding only the title compares equal to the open capture until the title changes", () => {
    const snapshot = detailSnapshot(open);
    expect(JSON.stringify(parseDetailForm(form({ title: "Hello " }), snapshot))).toBe(JSON.stringify(snapshot));
    expect(parseDetailForm(form({ title: "Hello again" }), snapshot)).toEqual({ ...snapshot, title: "Hello again" });
  });
});
