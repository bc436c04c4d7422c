// @vitest-environment node
// The client's main operations against the real bundled data server on a free loopback port.
import fs from "node:fs";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import {
  apiCreateCapture,
  apiCreateCategory,
  apiCreateProject,
  apiCreateWorkspace,
  apiDeleteCategory,
  apiDeleteProject,
  apiDeleteWorkspace,
  apiListCategories,
  apiListEveryCapture,
  apiListProjects,
  apiListWorkspaces,
  apiReimportLibrary,
  apiUpdateCategory,
  apiUpdateProject,
  apiUpdateWorkspace,
  ApiError,
} from "./api-client";
import { setApiOrigin } from "./api-origin";
import { useAppStore, whenPreferencesSaved } from "./app-store";
import { DATA_SERVER, startDataServer, type DataServer } from "./test-data-server";

const built = fs.existsSync(DATA_SERVER);
if (!built) console.warn(`Skipping the data server tests: ${DATA_SERVER} is not built (run \`make server\`).`);

describe.skipIf(!built)("api client against the real data server", () => {
  let server: DataServer;

  beforeAll(async () => {
    server = await startDataServer();
    setApiOrigin(server.origin);
  }, 20_000);

  afterAll(async () => {
    setApiOrigin("");
    await server?.stop();
  });

  async function failure(promise: Promise<unknown>): Promise<ApiError> {
    const error = await promise.then(
      () => null,
      (reason: unknown) => reason,
    );
    expect(error).toBeInstanceOf(ApiError);
    return error as ApiError;
  }

  it("keeps workspaces, projects and categories through their whole life", async () => {
    const [first] = await apiListWorkspaces();
    expect(first).toMatchObject({ name: "My Workspace", isDefault: true });

    const workspace = await apiCreateWorkspace("Research");
    expect(workspace).toMatchObject({ name: "Research", icon: "", color: "#6366f1", isDefault: false });
    expect(await apiUpdateWorkspace(workspace.id, { name: "Reading", color: "#0f766e" })).toMatchObject({
      id: workspace.id,
      name: "Reading",
      color: "#0f766e",
    });

    const project = await apiCreateProject(workspace.id, "Papers");
    expect(project).toMatchObject({ workspaceId: workspace.id, name: "Papers", color: "#6366f1", categoryId: null });

    const category = await apiCreateCategory(workspace.id, "Reading list");
    const child = await apiCreateCategory(workspace.id, "Later", category.id);
    expect(child.parentId).toBe(category.id);
    expect(await apiUpdateCategory(child.id, { name: "Someday" })).toMatchObject({ id: child.id, name: "Someday" });
    expect(await apiUpdateProject(project.id, { categoryId: category.id, icon: "book" })).toMatchObject({
      categoryId: category.id,
      icon: "book",
    });
    expect((await apiListCategories(workspace.id)).map((c) => c.name)).toEqual(["Reading list", "Someday"]);

    await apiDeleteCategory(category.id);
    expect((await apiListProjects(workspace.id)).map((p) => [p.name, p.categoryId])).toEqual([["Papers", null]]);
    await apiDeleteProject(project.id);
    expect(await apiListProjects(workspace.id)).toEqual([]);
    await apiDeleteWorkspace(workspace.id);
    expect((await apiListWorkspaces()).map((w) => w.id)).toEqual([first?.id]);
  });

  it("shows the server's own texts and logs failed deletes", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
    try {
      const [only] = await apiListWorkspaces();
      expect((await failure(apiCreateProject(only!.id, "   "))).message).toBe("Project name is required.");
      expect((await failure(apiUpdateWorkspace(only!.id, { color: "not a colour" }))).message).toBe(
        "That colour isn't valid.",
      );

      const refused = await failure(apiDeleteWorkspace(only!.id));
      expect([refused.status, refused.message]).toEqual([409, "You can't delete your only workspace."]);
      expect(errors.mock.calls.map((args) => String(args[0]))).toEqual([
        expect.stringMatching(/^\[api-client\.request-failed\] status=409 url=\/api\/workspaces\/\S+ payload=\{"error":"You can't delete/),
      ]);

      // An id that is not a server id stays in its segment and is simply not found.
      expect((await failure(apiUpdateProject("../workspaces", { name: "x" }))).status).toBe(404);
    } finally {
      errors.mockRestore();
    }
  });

  it("reads a list longer than the largest page whole, newest first, within its filters", async () => {
    const workspace = await apiCreateWorkspace("Paged");
    const [project, other] = [await apiCreateProject(workspace.id, "Long"), await apiCreateProject(workspace.id, "Other")];
    const created: string[] = [];
    for (let i = 0; i < 502; i++) {
      const status = i % 2 ? "ready" : "inbox";
      created.push((await apiCreateCapture({ workspaceId: workspace.id, projectId: project.id, title: `c${i}`, status })).id);
    }
    await apiCreateCapture({ workspaceId: workspace.id, projectId: other.id, title: "elsewhere" });

    const listed = await apiListEveryCapture({ workspaceId: workspace.id, projectId: project.id });
    expect(listed.map((c) => c.id)).toEqual([...created].reverse());
    const inbox = await apiListEveryCapture({ workspaceId: workspace.id, projectId: project.id, status: "inbox" });
    expect(inbox.map((c) => c.id)).toEqual(created.filter((_id, i) => i % 2 === 0).reverse());
  }, 60_000);

  it("saves preferences and reads them back from a fresh store", async () => {
    const [workspace] = await apiListWorkspaces();
    const id = workspace!.id;
    const store = () => useAppStore.getState();
    store().setProjectOrder(id, ["a", "b", "c"]);
    store().setProjectsByCategory(id, "k1", ["b"]);
    store().toggleCategoryCollapsed(id, "k1");
    store().setBoardBg(id, { type: "landing" });
    store().setFileDropAction("copy");
    await whenPreferencesSaved();

    useAppStore.setState(useAppStore.getInitialState(), true);
    await store().hydratePreferences();
    expect(store()).toMatchObject({
      projectOrder: { [id]: ["a", "c"] },
      projectsByCategory: { [id]: { k1: ["b"] } },
      collapsedCategories: { [id]: ["k1"] },
      boardBgByWorkspace: { [id]: { type: "landing" } },
      fileDropAction: "copy",
    });
  });

  it("re-imports the library folder's files once, taking workspace and project from their folders", async () => {
    const folder = path.join(server.libraryDir, "Field Notes", "Birds");
    fs.mkdirSync(folder, { recursive: true });
    fs.writeFileSync(path.join(folder, "heron.txt"), "grey heron");
    expect(await apiReimportLibrary()).toEqual({ workspacesCreated: 1, projectsCreated: 1, capturesCreated: 1, errors: [] });
    expect(await apiReimportLibrary()).toEqual({ workspacesCreated: 0, projectsCreated: 0, capturesCreated: 0, errors: [] });
    expect((await apiListWorkspaces()).map((workspace) => workspace.name)).toContain("Field Notes");
  });
});
