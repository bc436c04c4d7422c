// Small record fixtures for tests: a complete record with the fields a test cares about laid over.
import type { Capture, Group, Project, Workspace } from "./records";

const time = "2025-01-01T00:00:00.000Z";

export function makeCapture(id: string, fields: Partial<Capture> = {}): Capture {
  return {
    id,
    projectId: null,
    title: `Capture ${id}`,
    url: null,
    source: "manual",
    notes: "",
    notesFormat: "markdown",
    footnote: "",
    summary: null,
    tags: [],
    autoSummary: null,
    autoTags: [],
    category: "uncategorized",
    status: "ready",
    imageName: null,
    fileName: null,
    fileSize: null,
    mimeType: null,
    displayLayout: "auto",
    filePath: null,
    boardColumn: null,
    boardPosition: 0,
    fi: null,
    r2Keys: null,
    createdAt: time,
    updatedAt: time,
    ...fields,
  };
}

export function makeProject(id: string, fields: Partial<Project> = {}): Project {
  return {
    id,
    workspaceId: "w1",
    name: `Project ${id}`,
    slug: id,
    description: null,
    color: "#6366f1",
    icon: null,
    categoryId: null,
    createdAt: time,
    updatedAt: time,
    ...fields,
  };
}

export function makeWorkspace(id: string, fields: Partial<Workspace> = {}): Workspace {
  return { id, name: `Workspace ${id}`, icon: "", color: "#6366f1", isDefault: false, createdAt: time, updatedAt: time, ...fields };
}

export function makeGroup(id: string, captureIds: string[], fields: Partial<Group> = {}): Group {
  return {
    id,
    workspaceId: "w1",
    projectId: "p1",
    title: "",
    notes: "",
    notesFormat: null,
    sortOrder: 0,
    captureIds,
    boardColumn: 0,
    boardPosition: 0,
    fi: null,
    viewMode: "compact",
    createdAt: time,
    updatedAt: time,
    ...fields,
  };
}
