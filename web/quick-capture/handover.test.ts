import { afterEach, describe, expect, it, vi } from "vitest";
import { createReceipts, returnedSubmission, submissionFor } from "./handover";
import { fileCaptureForm, fileCaptureTitle } from "./file-captures";

describe("what submitting the typed text sends", () => {
  it.each([
    ["https://example.com/a?b=1", { url: "https://example.com/a?b=1" }],
    ["  HTTPS://EXAMPLE.COM/Page  ", { url: "HTTPS://EXAMPLE.COM/Page" }],
    ["https://example.com look at this", { text: "https://example.com look at this" }],
    ["ftp://example.com/file", { text: "ftp://example.com/file" }],
    ["http://", { text: "http://" }],
    ["  a note\nwith two lines ", { text: "a note\nwith two lines" }],
    ["   ", null],
  ])("%j", (typed, expected) => {
    expect(submissionFor(typed)).toEqual(expected);
  });
});

describe("a submission the main window hands back", () => {
  it.each([
    [{ url: "https://example.com/a" }, { url: "https://example.com/a" }],
    [{ text: "a note" }, { text: "a note" }],
    [{ text: "  " }, null],
    [{ url: 7 }, null],
    [{ captures: [] }, null],
    ["a note", null],
    [null, null],
  ])("%j is taken back as %j", (payload, expected) => {
    expect(returnedSubmission(payload)).toEqual(expected);
  });
});

describe("a file's capture request", () => {
  it.each([
    ["Quarterly report.pdf", "Quarterly report"],
    ["archive.tar.gz", "archive.tar"],
    ["README", "README"],
    [".env", ""],
  ])("%s is titled %j", (name, title) => {
    expect(fileCaptureTitle(name)).toBe(title);
  });

  it("sends the file itself or its path, as a file capture for the inbox, titled only when a title is left", () => {
    const picked = fileCaptureForm(new File(["x"], "notes.v2.md"));
    expect((picked.get("image") as File).name).toBe("notes.v2.md");
    expect([picked.get("source"), picked.get("status"), picked.get("title")]).toEqual(["file", "inbox", "notes.v2"]);
    const dropped = fileCaptureForm("/home/me/.env");
    expect(dropped.get("sourceFilePath")).toBe("/home/me/.env");
    expect(dropped.has("image") || dropped.has("title") || dropped.has("projectId")).toBe(false);
  });
});

describe("the main window's receipts", () => {
  afterEach(() => vi.useRealTimers());

  it("answer each submission they carry once, oldest first; one left without a receipt settles false", async () => {
    vi.useFakeTimers();
    const receipts = createReceipts(2000);
    const first = receipts.wait({ text: "same" });
    const second = receipts.wait({ text: "same" });
    const link = receipts.wait({ url: "https://example.com" });
    receipts.received({ text: "same" });
    receipts.received({ text: "something never sent" });
    await vi.advanceTimersByTimeAsync(1999);
    receipts.received({ url: "https://example.com" });
    await vi.advanceTimersByTimeAsync(1);
    await expect(first).resolves.toBe(true);
    await expect(second).resolves.toBe(false);
    await expect(link).resolves.toBe(true);
  });
});
