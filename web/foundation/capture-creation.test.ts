import { describe, expect, it } from "vitest";
import { planCapture, type CaptureInput } from "./capture-creation";

const lines = (count: number) => Array.from({ length: count }, (_, index) => `line ${index + 1}`);

describe("planCapture", () => {
  const cases: { name: string; input: CaptureInput; expected: Record<string, unknown> }[] = [
    {
      name: "five non-blank lines with a URL are a text capture",
      input: { text: [...lines(4), "see https://example.com/a"].join("\n\n") },
      expected: { url: null, notes: [...lines(4), "see https://example.com/a"].join("\n\n"), title: "line 1" },
    },
    {
      name: "four lines with a URL are a link capture whose notes lack the URL",
      input: { text: [...lines(3), "see https://example.com/a"].join("\n") },
      expected: { url: "https://example.com/a", notes: [...lines(3), "see"].join("\n") },
    },
    {
      name: "a bare www link gets a scheme; a lone link has no notes",
      input: { text: "  www.example.com/page  " },
      expected: { url: "https://www.example.com/page", notes: null },
    },
    {
      name: "a given url without scheme is normalised; html wins as notes",
      input: { url: "example.org/x", text: "hello", html: "<p>hi</p>" },
      expected: { url: "https://example.org/x", notes: "<p>hi</p>" },
    },
    {
      name: "a given url keeps its scheme in any case",
      input: { url: "HTTP://example.org" },
      expected: { url: "HTTP://example.org" },
    },
    {
      name: "a dropped file is titled by its name",
      input: { image: new File(["x"], "my-report_final.pdf") },
      expected: { title: "my report final", url: null, notes: null, imageName: "my-report_final.pdf" },
    },
    {
      name: "a file whose whole name is an extension is titled File",
      input: { sourceFilePath: "/home/me/.pdf" },
      expected: { title: "File", sourceFilePath: "/home/me/.pdf" },
    },
    {
      name: "a file with text takes the text's title",
      input: { sourceFilePath: "/tmp/a.png", text: "Whiteboard" },
      expected: { title: "Whiteboard" },
    },
  ];
  for (const { name, input, expected } of cases) {
    it(name, () => {
      expect(planCapture("w1", null, input).fields).toMatchObject(expected);
    });
  }

  it("sends the workspace, the project, ready by default, and notes cut to 40,000 characters", () => {
    const { fields } = planCapture("w1", "p1", { text: `Title\n${"n".repeat(50_000)}` });
    expect(fields).toMatchObject({ workspaceId: "w1", projectId: "p1", status: "ready", title: "Title" });
    expect(fields.notes).toHaveLength(40_000);
    expect(planCapture("w1", null, { text: "x", status: "inbox" }).fields.status).toBe("inbox");
  });
});
