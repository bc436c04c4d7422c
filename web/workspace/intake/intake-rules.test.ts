import { describe, expect, it } from "vitest";
import { parseClipboardData, sourceUrlFromHtml, type ClipboardSource } from "./clipboard";
import { columnUnderPointer, filePathsOf, firstUrlOf, knownPaths, pasteRequests, trashableSources } from "./intake-rules";

const file = (name: string, type: string) => new File(["x"], name, { type });

function clipboard({ files = [], items = [], data = {} }: { files?: File[]; items?: File[]; data?: Record<string, string> }): ClipboardSource {
  return {
    files: files as unknown as FileList,
    items: items.map((item) => ({ kind: "file", getAsFile: () => item })) as unknown as DataTransferItemList,
    getData: (type: string) => data[type] ?? "",
  };
}

describe("the page a pasted passage came from", () => {
  it.each([
    ["a SourceURL comment wins over the passage's links", '<a href="https://other.example/">x</a><!-- SourceURL: https://source.example/a?b=1 -->', "https://source.example/a?b=1"],
    ["the comment in any case, without blanks", "<!--sourceurl:HTTP://caps.example/-->", "HTTP://caps.example/"],
    ["a comment with another scheme is none", "<!--SourceURL:file:///etc/passwd-->", null],
    ["the first web link at the start", `<p><a href='mailto:a@b'>m</a><a href='https://first.example/'>f</a></p>`, "https://first.example/"],
    ["a link far after the fragment's start is the text's own", `<!--StartFragment-->${"w".repeat(300)}<a href="https://late.example/">x</a>`, null],
    ["a link far into HTML without a fragment marker", `${"w".repeat(2100)}<a href="https://late.example/">x</a>`, null],
  ])("%s", (_what, html, expected) => {
    expect(sourceUrlFromHtml(html)).toBe(expected);
  });

  it("files and clipboard items are sorted once each, pictures apart", () => {
    const picture = file("shot.png", "image/png");
    const pdf = file("paper.pdf", "application/pdf");
    const itemOnly = file("clip.jpg", "image/jpeg");
    const content = parseClipboardData(clipboard({ files: [picture, pdf], items: [picture, itemOnly], data: { "text/plain": "hi" } }));
    expect(content).toEqual({ images: [picture, itemOnly], files: [pdf], html: null, text: "hi", sourceUrl: null });
  });
});

describe("what a paste creates", () => {
  const keepAsIs = (html: string) => html;
  const html = '<!--SourceURL: https://page.example/--><b>Bold</b>';

  it("a short passage keeps its formatting and its page; a long one keeps only its text", () => {
    const short = { images: [], files: [], html, text: "Bold", sourceUrl: "https://page.example/" };
    expect(pasteRequests(short, 2, keepAsIs)).toEqual([{ text: "Bold", html, url: "https://page.example/", targetColumn: 2 }]);
    const long = { ...short, text: "one\ntwo\n\nthree\nfour\nfive" };
    expect(pasteRequests(long, undefined, keepAsIs)).toEqual([{ text: long.text, targetColumn: undefined }]);
  });

  it("HTML that sanitises to nothing is not kept", () => {
    const content = { images: [], files: [], html: "<script>x()</script>", text: "x()", sourceUrl: null };
    expect(pasteRequests(content, 0, () => "  ")).toEqual([{ text: "x()", targetColumn: 0 }]);
  });

  it("pictures come before other files, one capture each, and the text is left", () => {
    const picture = file("a.png", "image/png");
    const doc = file("b.txt", "text/plain");
    expect(pasteRequests({ images: [picture], files: [doc], html: null, text: "ignored", sourceUrl: null }, 1, keepAsIs)).toEqual([
      { image: picture, targetColumn: 1 },
      { image: doc, targetColumn: 1 },
    ]);
  });
});

describe("reading a drop", () => {
  it("the first link skips comments and blank lines", () => {
    expect(firstUrlOf("# dragged from a browser\r\n\r\n  https://a.example/x  \r\nhttps://b.example/")).toBe("https://a.example/x");
    expect(firstUrlOf("#only a comment")).toBeNull();
  });

  it("file paths are decoded, and only local ones count", () => {
    const list = "file:///home/me/Quarterly%20report.pdf\nfile://localhost/tmp/%C3%A9t%C3%A9.txt\nfile://server/share/x\nhttps://a.example/";
    expect(filePathsOf(list)).toEqual(["/home/me/Quarterly report.pdf", "/tmp/été.txt"]);
  });

  it("paths are known only with one for every file", () => {
    const two = [file("a", ""), file("b", "")];
    expect(knownPaths(two, ["/a", "/b"])).toEqual(["/a", "/b"]);
    expect(knownPaths(two, ["/a"])).toBeNull();
    expect(knownPaths(two, [])).toBeNull();
  });

  it.each([
    ["the second of four columns", 100 + 350, 0, 1],
    ["scrolled by one column", 100 + 50, 300, 1],
    ["left of the grid", 20, 0, 0],
    ["right of the last column", 100 + 5000, 0, 3],
  ])("column under the pointer: %s", (_what, clientX, scrollLeft, column) => {
    expect(columnUnderPointer({ left: 100, scrollLeft, scrollWidth: 1200 }, clientX, 4)).toBe(column);
  });
});

describe("the Trash step", () => {
  it("takes only imported sources outside Halvi's own folders", () => {
    const sources = ["/home/me/a.pdf", "/home/me/b.pdf", "/home/me/Documents/Halvi/W/Inbox/c.pdf", "/home/me/Documents/Halvi-old/d.pdf"];
    const created = [{ id: "1" }, null, { id: "3" }, { id: "4" }];
    expect(trashableSources(sources, created, ["/home/me/Documents/Halvi/", null])).toEqual(["/home/me/a.pdf", "/home/me/Documents/Halvi-old/d.pdf"]);
  });
});
