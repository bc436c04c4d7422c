// Read and write hooks over the API client. Reads live in the query cache under `queryKeys`;
// writes change the cached records first where the user expects an instant answer, and put back
// exactly what they saved when the request fails.
import {
  infiniteQueryOptions,
  keepPreviousData,
  queryOptions,
  useInfiniteQuery,
  useMutation,
  useQuery,
  useQueryClient,
  type QueryClient,
  type QueryKey,
} from "@tanstack/react-query";
import {
  apiCreateCapture,
  apiCreateProject,
  apiCreateWorkspace,
  apiDeleteCapture,
  apiDeleteProject,
  apiDeleteWorkspace,
  apiGetBoardLayout,
  apiGetCaptureCounts,
  apiListCaptures,
  apiListEveryCapture,
  apiListGroups,
  apiListProjects,
  apiListWorkspaces,
  apiSearchCaptures,
  apiUpdateCapture,
  apiUpdateProject,
  apiUpdateWorkspace,
  type NewCaptureFields,
} from "./api-client";
import { mapCapturePages, otherCaptureLists, queryKeys, type CapturePages, type CaptureSearchOptions } from "./query-cache";
import type { Capture, CapturePage, CaptureUpdate, Project, ProjectUpdate, Workspace, WorkspaceUpdate } from "./records";

const CAPTURE_PAGE_SIZE = 100;

function hasText(value: string | null | undefined): value is string {
  return typeof value === "string" && value.trim() !== "";
}

// ---- Reads ----

// The reads a workspace's screens begin with, as options their hooks and the start-up reads
// (first-reads.ts) share: an answer fetched ahead is the one the hook then finds in the cache.
export function captureListQuery(workspace: string, projectId?: string | null) {
  return infiniteQueryOptions<CapturePage, Error, CapturePages, QueryKey, string | undefined>({
    queryKey: queryKeys.captures(workspace, projectId),
    queryFn: ({ pageParam, signal }) =>
      apiListCaptures({ workspaceId: workspace, cursor: pageParam, limit: CAPTURE_PAGE_SIZE, projectId }, signal),
    initialPageParam: undefined,
    getNextPageParam: (last) => last.nextCursor ?? undefined,
    staleTime: 30_000,
  });
}

export function workspaceInboxQuery(workspace: string) {
  return queryOptions({
    queryKey: queryKeys.inboxCaptures(workspace),
    queryFn: ({ signal }) => apiListEveryCapture({ workspaceId: workspace, status: "inbox" }, signal),
  });
}

export function captureCountsQuery(workspace: string) {
  return queryOptions({
    queryKey: queryKeys.captureCounts(workspace),
    queryFn: ({ signal }) => apiGetCaptureCounts(workspace, signal),
    staleTime: 5_000,
  });
}

export function groupsQuery(workspace: string, projectId?: string | null) {
  return queryOptions({
    queryKey: queryKeys.groups(workspace, projectId),
    queryFn: ({ signal }) => apiListGroups(workspace, projectId, signal),
    staleTime: 30_000,
  });
}

export function projectsQuery(workspace: string) {
  return queryOptions({
    queryKey: queryKeys.projects(workspace),
    queryFn: ({ signal }) => apiListProjects(workspace, signal),
    staleTime: 30_000,
  });
}

export function boardLayoutQuery(workspace: string, projectId?: string | null) {
  return queryOptions({
    queryKey: queryKeys.boardLayout(workspace, projectId),
    queryFn: ({ signal }) => apiGetBoardLayout(workspace, projectId, signal),
  });
}

export function workspacesQuery() {
  return queryOptions({
    queryKey: queryKeys.workspaces(),
    queryFn: ({ signal }) => apiListWorkspaces(signal),
    staleTime: 30_000,
  });
}

export function useCaptureList(workspaceId: string | null | undefined, projectId?: string | null) {
  return useInfiniteQuery({
    ...captureListQuery(workspaceId ?? "", projectId),
    enabled: hasText(workspaceId),
    // Switching project filters keeps the old list on screen instead of flashing empty.
    placeholderData: keepPreviousData,
  });
}

export function useArchivedCaptures(workspaceId: string | null | undefined, projectId?: string | null) {
  const workspace = workspaceId ?? "";
  return useInfiniteQuery<CapturePage, Error, CapturePages, QueryKey, string | undefined>({
    queryKey: queryKeys.archivedCaptures(workspace, projectId),
    queryFn: ({ pageParam, signal }) =>
      apiListCaptures({ workspaceId: workspace, cursor: pageParam, limit: CAPTURE_PAGE_SIZE, projectId, status: "archived" }, signal),
    initialPageParam: undefined,
    getNextPageParam: (last) => last.nextCursor ?? undefined,
    enabled: hasText(workspaceId),
    // Captures are archived from every other view: opening the archive asks again.
    staleTime: 0,
  });
}

export function useWorkspaceInbox(workspaceId: string | null | undefined) {
  return useQuery({ ...workspaceInboxQuery(workspaceId ?? ""), enabled: hasText(workspaceId) });
}

export function useCaptureCounts(workspaceId: string | null | undefined) {
  return useQuery({ ...captureCountsQuery(workspaceId ?? ""), enabled: hasText(workspaceId), refetchOnWindowFocus: "always" });
}

export function useCaptureSearch(workspaceId: string | null | undefined, text: string, options: CaptureSearchOptions = {}) {
  const query = text.trim();
  return useQuery({
    queryKey: queryKeys.captureSearch(workspaceId, query, options),
    queryFn: ({ signal }) =>
      apiSearchCaptures(
        {
          query,
          workspaceId,
          projectId: options.projectId,
          status: options.status,
          source: options.source,
          excludeArchived: options.excludeArchived,
        },
        signal,
      ),
    enabled: query !== "",
    staleTime: 10_000,
  });
}

export function useGroups(workspaceId: string | null | undefined, projectId?: string | null) {
  return useQuery({ ...groupsQuery(workspaceId ?? "", projectId), enabled: hasText(workspaceId) });
}

export function useProjects(workspaceId: string | null | undefined) {
  return useQuery({ ...projectsQuery(workspaceId ?? ""), enabled: hasText(workspaceId) });
}

export function useWorkspaces() {
  return useQuery(workspacesQuery());
}

// ---- Optimistic list changes ----

let lastTempStamp = 0;

/**
 * "temp-" and the time in milliseconds, never the same twice in a page: two creations started in
 * one millisecond must not share a placeholder id, or the first answer would replace both.
 */
export function nextTempId(): string {
  lastTempStamp = Math.max(Date.now(), lastTempStamp + 1);
  return `temp-${lastTempStamp}`;
}

export interface ListSnapshot<T> {
  key: QueryKey;
  saved: T[] | undefined;
}

/** Cancels reads of `key` in flight (an older answer must not overwrite the change), saves the list, changes it. */
export async function beginListChange<T>(
  client: QueryClient,
  key: QueryKey,
  change: (list: T[]) => T[],
): Promise<ListSnapshot<T>> {
  await client.cancelQueries({ queryKey: key, exact: true });
  const saved = client.getQueryData<T[]>(key);
  if (saved) client.setQueryData<T[]>(key, change(saved));
  return { key, saved };
}

export function rollbackListChange<T>(client: QueryClient, snapshot: ListSnapshot<T> | undefined): void {
  if (snapshot?.saved) client.setQueryData<T[]>(snapshot.key, snapshot.saved);
}

/** Puts the answer in place of its own placeholder; when a refetch or roll-back dropped that placeholder, the answer still shows. */
export function replacePlaceholder<T extends { id: string }>(list: T[] | undefined, tempId: string, record: T): T[] | undefined {
  if (!list) return list;
  const replaced = list.map((item) => (item.id === tempId ? record : item));
  const seen = new Set<string>();
  const unique = replaced.filter((item) => (seen.has(item.id) ? false : (seen.add(item.id), true)));
  return seen.has(record.id) ? unique : [record, ...unique];
}

function replaceRecord<T extends { id: string }>(list: T[] | undefined, record: T): T[] | undefined {
  return list?.map((item) => (item.id === record.id ? record : item));
}

function staleAfterCaptureChange(client: QueryClient, workspaceId: string, projectId?: string | null): void {
  void client.invalidateQueries({ queryKey: queryKeys.captureCounts(workspaceId), exact: true });
  void client.invalidateQueries({ predicate: otherCaptureLists(workspaceId, projectId) });
}

// ---- Capture writes ----

export function useCreateCapture(workspaceId: string, projectId?: string | null) {
  const client = useQueryClient();
  const key = queryKeys.captures(workspaceId, projectId);
  return useMutation({
    mutationFn: (form: FormData | NewCaptureFields) => apiCreateCapture(form),
    onSuccess: (capture) => {
      const wasCached = client.getQueryData<CapturePages>(key) !== undefined;
      client.setQueryData<CapturePages>(key, (old) => {
        if (!old || old.pages.length === 0) return { pages: [{ captures: [capture], nextCursor: null }], pageParams: [undefined] };
        const [first, ...rest] = old.pages;
        const others = first!.captures.filter((item) => item.id !== capture.id);
        return { ...old, pages: [{ ...first!, captures: [capture, ...others] }, ...rest] };
      });
      // A list made of the new capture alone must not pass for the whole list when it is next shown.
      if (!wasCached) void client.invalidateQueries({ queryKey: key, exact: true, refetchType: "none" });
      staleAfterCaptureChange(client, workspaceId, projectId);
    },
  });
}

export interface CaptureUpdateVariables {
  captureId: string;
  data: CaptureUpdate;
  signal?: AbortSignal;
}

/** Takes from the answer only the fields that were sent, so concurrent edits of other fields survive. */
export function applySentFields(cached: Capture, answer: Capture, data: CaptureUpdate): Capture {
  const next: Record<string, unknown> = { ...cached };
  for (const name of Object.keys(data)) next[name] = answer[name as keyof Capture];
  if ("notes" in data || "notesFormat" in data) next.notesFormat = answer.notesFormat;
  return next as unknown as Capture;
}

export function useUpdateCapture(workspaceId: string, projectId?: string | null) {
  const client = useQueryClient();
  const key = queryKeys.captures(workspaceId, projectId);
  return useMutation({
    mutationFn: ({ captureId, data, signal }: CaptureUpdateVariables) => apiUpdateCapture(captureId, data, signal),
    onSuccess: (answer, { data }) => {
      const withAnswer = (captures: Capture[]) =>
        captures.map((capture) => (capture.id === answer.id ? applySentFields(capture, answer, data) : capture));
      client.setQueryData<CapturePages>(key, (old) => mapCapturePages(old, withAnswer));
      client.setQueryData<Capture[]>(queryKeys.inboxCaptures(workspaceId), (old) => old && withAnswer(old));
      if ("status" in data || "projectId" in data) staleAfterCaptureChange(client, workspaceId, projectId);
    },
  });
}

export function useDeleteCapture(workspaceId: string, projectId?: string | null) {
  const client = useQueryClient();
  const key = queryKeys.captures(workspaceId, projectId);
  return useMutation({
    mutationFn: (captureId: string) => apiDeleteCapture(captureId),
    onMutate: async (captureId) => {
      await client.cancelQueries({ queryKey: key, exact: true });
      const saved = client.getQueryData<CapturePages>(key);
      const others = (captures: Capture[]) => captures.filter((c) => c.id !== captureId);
      if (saved) client.setQueryData(key, mapCapturePages(saved, others));
      client.setQueryData<Capture[]>(queryKeys.inboxCaptures(workspaceId), (old) => old && others(old));
      return { saved };
    },
    onError: (_error, _captureId, snapshot) => {
      if (snapshot?.saved) client.setQueryData<CapturePages>(key, snapshot.saved);
      void client.invalidateQueries({ queryKey: key, exact: true });
      void client.invalidateQueries({ queryKey: queryKeys.inboxCaptures(workspaceId), exact: true });
    },
    onSettled: () => staleAfterCaptureChange(client, workspaceId, projectId),
  });
}

// ---- Project writes ----

export function useCreateProject(workspaceId: string) {
  const client = useQueryClient();
  const key = queryKeys.projects(workspaceId);
  return useMutation({
    mutationFn: (name: string) => apiCreateProject(workspaceId, name),
    onMutate: async (name) => {
      const tempId = nextTempId();
      const now = new Date().toISOString();
      const placeholder: Project = {
        id: tempId,
        name,
        workspaceId,
        slug: null,
        description: null,
        icon: null,
        categoryId: null,
        color: "#6366f1",
        createdAt: now,
        updatedAt: now,
      };
      return { tempId, ...(await beginListChange<Project>(client, key, (list) => [placeholder, ...list])) };
    },
    onSuccess: (project, _name, change) => {
      if (change) client.setQueryData<Project[]>(key, (list) => replacePlaceholder(list, change.tempId, project));
    },
    onError: (_error, _name, change) => {
      rollbackListChange(client, change);
      void client.invalidateQueries({ queryKey: key, exact: true });
    },
  });
}

export interface ProjectUpdateVariables {
  projectId: string;
  data: ProjectUpdate;
}

export function useUpdateProject(workspaceId: string) {
  const client = useQueryClient();
  const key = queryKeys.projects(workspaceId);
  return useMutation({
    mutationFn: ({ projectId, data }: ProjectUpdateVariables) => apiUpdateProject(projectId, data),
    onMutate: ({ projectId, data }) =>
      beginListChange<Project>(client, key, (list) =>
        list.map((project) => (project.id === projectId ? { ...project, ...data, updatedAt: new Date().toISOString() } : project)),
      ),
    onSuccess: (project) => client.setQueryData<Project[]>(key, (list) => replaceRecord(list, project)),
    onError: (_error, _variables, change) => {
      rollbackListChange(client, change);
      void client.invalidateQueries({ queryKey: key, exact: true });
    },
  });
}

export function useDeleteProject(workspaceId: string) {
  const client = useQueryClient();
  const key = queryKeys.projects(workspaceId);
  return useMutation({
    mutationFn: (projectId: string) => apiDeleteProject(projectId),
    onMutate: (projectId) => beginListChange<Project>(client, key, (list) => list.filter((p) => p.id !== projectId)),
    onError: (_error, _projectId, change) => {
      rollbackListChange(client, change);
      void client.invalidateQueries({ queryKey: key, exact: true });
    },
    // The server moves the project's captures out of it; only the unfiltered list shows that.
    onSettled: () => client.invalidateQueries({ queryKey: queryKeys.captures(workspaceId), exact: true }),
  });
}

// ---- Workspace writes ----

export function useCreateWorkspace() {
  const client = useQueryClient();
  const key = queryKeys.workspaces();
  return useMutation({
    mutationFn: (name: string) => apiCreateWorkspace(name),
    onMutate: async (name) => {
      const tempId = nextTempId();
      const now = new Date().toISOString();
      const placeholder: Workspace = {
        id: tempId,
        name,
        icon: "",
        color: "#6366f1",
        isDefault: false,
        createdAt: now,
        updatedAt: now,
      };
      return { tempId, ...(await beginListChange<Workspace>(client, key, (list) => [placeholder, ...list])) };
    },
    onSuccess: (workspace, _name, change) => {
      if (change) client.setQueryData<Workspace[]>(key, (list) => replacePlaceholder(list, change.tempId, workspace));
    },
    onError: (_error, _name, change) => {
      rollbackListChange(client, change);
      void client.invalidateQueries({ queryKey: key, exact: true });
    },
  });
}

export interface WorkspaceUpdateVariables {
  workspaceId: string;
  data: WorkspaceUpdate;
}

export function useUpdateWorkspace() {
  const client = useQueryClient();
  const key = queryKeys.workspaces();
  return useMutation({
    mutationFn: ({ workspaceId, data }: WorkspaceUpdateVariables) => apiUpdateWorkspace(workspaceId, data),
    onMutate: ({ workspaceId, data }) =>
      beginListChange<Workspace>(client, key, (list) =>
        list.map((w) => (w.id === workspaceId ? { ...w, ...data, updatedAt: new Date().toISOString() } : w)),
      ),
    onSuccess: (workspace) => client.setQueryData<Workspace[]>(key, (list) => replaceRecord(list, workspace)),
    onError: (_error, _variables, change) => {
      rollbackListChange(client, change);
      void client.invalidateQueries({ queryKey: key, exact: true });
    },
  });
}

export function useDeleteWorkspace() {
  const client = useQueryClient();
  const key = queryKeys.workspaces();
  return useMutation({
    mutationFn: (workspaceId: string) => apiDeleteWorkspace(workspaceId),
    onMutate: (workspaceId) => beginListChange<Workspace>(client, key, (list) => list.filter((w) => w.id !== workspaceId)),
    onError: (_error, _workspaceId, change) => {
      rollbackListChange(client, change);
      void client.invalidateQueries({ queryKey: key, exact: true });
    },
  });
}
