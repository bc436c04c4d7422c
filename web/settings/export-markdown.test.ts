import { describe, expect, it } from "vitest";
import { captureDocument, exportFileName, exportMarkdown, type ExportBundle } from "./export-markdown";

const stamp = "2026-03-01T10:00:00.000Z";
const workspace = (id: string, name: string) => ({ id, name, createdAt: stamp, updatedAt: stamp }) as ExportBundle["workspaces"][number];
const project = (id: string, workspaceId: string, name: string) => ({ id, workspaceId, name, createdAt: stamp, updatedAt: stamp }) as ExportBundle["projects"][number];
const group = (projectId: string, title: string, notes: string) => ({ id: `g-${title}`, workspaceId: "w1", projectId, title, notes }) as ExportBundle["groups"][number];
const capture = (projectId: string | null, fields: Partial<ExportBundle["captures"][number]> = {}) =>
  ({
    id: `c-${Math.random()}`,
    projectId,
    title: "A note",
    url: null,
    source: "manual",
    notes: "",
    summary: null,
    tags: [],
    category: "uncategorized",
    status: "inbox",
    createdAt: stamp,
    updatedAt: stamp,
    ...fields,
  }) as ExportBundle["captures"][number];

describe("export file name", () => {
  it("takes the date in UTC", () => {
    expect(exportFileName("md", new Date("2026-12-31T23:30:00-05:00"))).toBe("halvi-export-2027-01-01.md");
    expect(exportFileName("json", new Date("2026-01-01T00:30:00+02:00"))).toBe("halvi-export-2025-12-31.json");
  });
});

describe("capture document", () => {
  it("escapes the front matter and leaves out what the capture lacks", () => {
    const plain = captureDocument(capture("p1", { title: "" }), "Reading");
    expect(plain).toBe(
      ["---", 'title: "Untitled"', 'group: "Reading"', "status: inbox", "source: manual", `created: ${stamp}`, `updated: ${stamp}`, "---", "", "# Untitled", ""].join("\n"),
    );
    const full = captureDocument(
      capture("p1", { title: 'Say "hi"\nthere', url: "https://a.example/?q=\"x\"", tags: ["one", 'tw"o'], category: "research", summary: "Short.", notes: "Body text" }),
      'My "group"',
    );
    expect(full.split("\n").slice(0, 9)).toEqual([
      "---",
      'title: "Say \\"hi\\"\\nthere"',
      'group: "My \\"group\\""',
      "status: inbox",
      "source: manual",
      "category: research",
      'url: "https://a.example/?q=\\"x\\""',
      'tags: ["one", "tw\\"o"]',
      `created: ${stamp}`,
    ]);
    expect(full.endsWith('> Source: https://a.example/?q="x"\n\n**Summary:** Short.\n\nBody text\n')).toBe(true);
  });
});

describe("markdown export", () => {
  it("writes workspaces, their groups with captures, and skips the empty ones", () => {
    const bundle: ExportBundle = {
      workspaces: [workspace("w1", "Research"), workspace("w2", "Empty"), workspace("w3", "Headings only")],
      projects: [project("p1", "w1", "Reading"), project("p2", "w1", "No captures"), project("p3", "w3", "Idle")],
      groups: [group("p1", "Chapter", "Group notes"), group("p2", "Hidden", "Never shown")],
      captures: [capture("p1", { title: "First" }), capture(null, { title: "Loose" })],
    };
    const text = exportMarkdown(bundle);
    expect(text.startsWith("# Halvi Export\n\nExported 2 captures across 3 workspaces and 3 groups.\n\n---\n\n\n# Research\n\n\n## Reading\n\n### Chapter\n\nGroup notes\n\n---\n\n---")).toBe(true);
    expect(text).toContain("# First");
    expect(text).not.toContain("Loose");
    expect(text).not.toContain("No captures");
    expect(text).not.toContain("Hidden");
    expect(text).not.toContain("# Empty");
    expect(text.endsWith("\n# Headings only\n")).toBe(true);
  });

  it("says workspace for one", () => {
    const text = exportMarkdown({ workspaces: [workspace("w1", "Solo")], projects: [], groups: [], captures: [] });
    expect(text).toBe("# Halvi Export\n\nExported 0 captures across 1 workspace and 0 groups.\n\n---\n");
  });
});
