// The readable export: one Markdown document per capture, under its workspace and group headings,
// with the capture's fields as front matter. Captures without a project are in the JSON export only.
import type { Capture, Group, Project, Workspace } from "../foundation/records";

export interface ExportBundle {
  workspaces: Workspace[];
  projects: Project[];
  captures: Capture[];
  groups: Group[];
}

type ExportedCapture = Pick<Capture, "title" | "status" | "source" | "category" | "url" | "tags" | "createdAt" | "updatedAt" | "summary" | "notes">;

/** "halvi-export-YYYY-MM-DD.<extension>", the date taken in UTC. */
export function exportFileName(extension: "md" | "json", now: Date = new Date()): string {
  return `halvi-export-${now.toISOString().slice(0, 10)}.${extension}`;
}

export function captureDocument(capture: ExportedCapture, projectName: string): string {
  const title = capture.title || "Untitled";
  const lines = ["---", `title: ${JSON.stringify(title)}`, `group: ${JSON.stringify(projectName)}`, `status: ${capture.status}`, `source: ${capture.source}`];
  if (capture.category !== "uncategorized") lines.push(`category: ${capture.category}`);
  if (capture.url) lines.push(`url: ${JSON.stringify(capture.url)}`);
  if (capture.tags.length > 0) lines.push(`tags: [${capture.tags.map((tag) => JSON.stringify(tag)).join(", ")}]`);
  lines.push(`created: ${capture.createdAt}`, `updated: ${capture.updatedAt}`, "---", "", `# ${title}`, "");
  if (capture.url) lines.push(`> Source: ${capture.url}`, "");
  if (capture.summary) lines.push(`**Summary:** ${capture.summary}`, "");
  if (capture.notes) lines.push(capture.notes, "");
  return lines.join("\n");
}

export function exportMarkdown({ workspaces, projects, captures, groups }: ExportBundle): string {
  const count = workspaces.length;
  const pieces = [
    "# Halvi Export\n",
    `Exported ${captures.length} captures across ${count} ${count === 1 ? "workspace" : "workspaces"} and ${projects.length} groups.\n`,
    "---\n",
  ];
  for (const workspace of workspaces) {
    const ownProjects = projects.filter((project) => project.workspaceId === workspace.id);
    const projectIds = new Set(ownProjects.map((project) => project.id));
    const ownCaptures = captures.filter((capture) => capture.projectId !== null && projectIds.has(capture.projectId));
    if (ownProjects.length === 0 && ownCaptures.length === 0) continue;
    pieces.push(`\n# ${workspace.name}\n`);
    for (const project of ownProjects) {
      const projectCaptures = ownCaptures.filter((capture) => capture.projectId === project.id);
      if (projectCaptures.length === 0) continue;
      pieces.push(`\n## ${project.name}\n`);
      for (const group of groups.filter((candidate) => candidate.projectId === project.id)) {
        if (group.title) pieces.push(`### ${group.title}\n`);
        if (group.notes) pieces.push(`${group.notes}\n`);
      }
      pieces.push("---\n");
      for (const capture of projectCaptures) pieces.push(captureDocument(capture, project.name), "---\n");
    }
  }
  return pieces.join("\n");
}
