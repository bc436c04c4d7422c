// The page's HTTP client for the local data server: the one place that knows paths, methods,
// bodies and error conventions. Every function throws an Error whose message is a text for users.
import type { Answer, AnswerName } from "../../wire/records";
import { apiFetch } from "./api-origin";
import { logger } from "./logger";
import type {
  BoardLayout,
  Capture,
  CaptureCounts,
  CapturePage,
  CaptureSearchResult,
  CaptureSource,
  CaptureStatus,
  CaptureUpdate,
  Category,
  CategoryUpdate,
  ContentResolution,
  Group,
  GroupUpdate,
  LinkPreview,
  PositionAssignment,
  Preferences,
  Project,
  ProjectUpdate,
  ReimportProgress,
  ReimportResult,
  SyncActivationState,
  SyncSession,
  Workspace,
  WorkspaceUpdate,
} from "./records";

export { captureSources, captureStatuses, contentCategories } from "./records";

/** A failed answer of the data server; `message` is the text to show. */
export class ApiError extends Error {
  readonly status: number;
  readonly payload: unknown;

  constructor(message: string, status: number, payload: unknown) {
    super(message);
    this.name = "ApiError";
    this.status = status;
    this.payload = payload;
  }
}

export interface ApiAnswer {
  response: Response;
  payload: unknown;
}

/** The operation's own text for a failure; `null` when no answer came at all. */
export type Fallback = string | ((response: Response | null) => string);

function rateLimitText(response: Response): string {
  const retryAfter = response.headers.get("retry-after");
  return retryAfter !== null && retryAfter.trim() !== ""
    ? `Rate limited. Try again in ${retryAfter}s.`
    : "Too many requests. Please slow down.";
}

// Sends the request and turns 429 into its own text before anything else looks at the answer.
async function send(path: string, init?: RequestInit): Promise<Response> {
  const response = await apiFetch(path, init);
  if (response.status === 429) {
    discardBody(response);
    throw new ApiError(rateLimitText(response), 429, null);
  }
  return response;
}

async function readPayload(response: Response): Promise<unknown> {
  const contentType = (response.headers.get("content-type") ?? "").toLowerCase();
  if (!contentType.includes("application/json")) {
    discardBody(response);
    return null;
  }
  const text = await response.text();
  if (text.trim() === "") return null;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return null;
  }
}

function discardBody(response: Response): void {
  response.body?.cancel().catch(() => undefined);
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export async function apiRequest(path: string, init?: RequestInit): Promise<ApiAnswer> {
  const response = await send(path, init);
  return { response, payload: await readPayload(response) };
}

function isAbort(error: unknown): boolean {
  return error instanceof DOMException && error.name === "AbortError";
}

/**
 * `send` for an operation with a text of its own. A request that no server answered (the data
 * server has ended, say) fails in the engine's words ("Load failed", "Failed to fetch"), which are
 * no text for users: it fails with the operation's text instead. Aborts stay aborts.
 */
async function sendFor(path: string, init: RequestInit | undefined, fallback: Fallback): Promise<Response> {
  try {
    return await send(path, init);
  } catch (error) {
    if (error instanceof ApiError || isAbort(error)) throw error;
    logger.warn("api-client.unreachable", { url: path, error });
    throw new ApiError(typeof fallback === "function" ? fallback(null) : fallback, 0, null);
  }
}

async function requestFor(path: string, init: RequestInit | undefined, fallback: Fallback): Promise<ApiAnswer> {
  const response = await sendFor(path, init, fallback);
  return { response, payload: await readPayload(response) };
}

export function apiErrorText(payload: unknown, fallback: string): string {
  if (isObject(payload) && typeof payload.error === "string") {
    const text = payload.error.trim();
    if (text !== "") return text;
  }
  return fallback;
}

function fallbackText(fallback: Fallback, response: Response | null): string {
  return typeof fallback === "function" ? fallback(response) : fallback;
}

/**
 * The answer as the shared wire record `name`. Development builds and tests check it against the
 * record's schema and fail with the fields that differ; production trusts the data server and
 * carries no schema code (the branch and its import fall away in the build).
 */
export async function checkedAnswer<Name extends AnswerName>(name: Name, path: string, value: unknown): Promise<Answer<Name>> {
  if (import.meta.env.DEV || import.meta.env.MODE === "test") {
    const { checkAnswer } = await import("./answer-check");
    checkAnswer(name, path, value);
  }
  return value as Answer<Name>;
}

export async function apiRequestJson<T>(path: string, init: RequestInit | undefined, fallback: Fallback): Promise<T> {
  const { response, payload } = await requestFor(path, init, fallback);
  if (!response.ok || payload === null) {
    throw new ApiError(apiErrorText(payload, fallbackText(fallback, response)), response.status, payload);
  }
  return payload as T;
}

/** A whole answer that is the wire record `answer`. */
async function apiRequestAnswer<Name extends AnswerName>(
  path: string,
  init: RequestInit | undefined,
  fallback: Fallback,
  answer: Name,
): Promise<Answer<Name>> {
  return checkedAnswer(answer, path, await apiRequestJson<unknown>(path, init, fallback));
}

/** The wire record under `key` of the answer. */
export async function apiRequestRecord<Key extends AnswerName>(
  path: string,
  init: RequestInit | undefined,
  key: Key,
  fallback: Fallback,
): Promise<Answer<Key>> {
  const { response, payload } = await requestFor(path, init, fallback);
  const picked = response.ok && isObject(payload) ? payload[key] : undefined;
  if (picked === undefined || picked === null) {
    throw new ApiError(apiErrorText(payload, fallbackText(fallback, response)), response.status, payload);
  }
  return checkedAnswer(key, path, picked);
}

export async function apiRequestVoid(path: string, init: RequestInit | undefined, fallback: Fallback): Promise<void> {
  const response = await sendFor(path, init, fallback);
  if (response.ok) {
    discardBody(response);
    return;
  }
  const payload = await readPayload(response);
  logger.error("api-client.request-failed", { status: response.status, url: path, payload });
  throw new ApiError(apiErrorText(payload, fallbackText(fallback, response)), response.status, payload);
}

type QueryValue = string | number | null | undefined;

// Values are URL-encoded one by one; an empty optional parameter is left out.
function withQuery(path: string, params: [string, QueryValue][]): string {
  const parts = params
    .filter((entry): entry is [string, string | number] => entry[1] !== undefined && entry[1] !== null && entry[1] !== "")
    .map(([name, value]) => `${encodeURIComponent(name)}=${encodeURIComponent(String(value))}`);
  return parts.length > 0 ? `${path}?${parts.join("&")}` : path;
}

// Ids are opaque: encoded so that no id can reach another path or add a query.
function idSegment(id: string): string {
  return encodeURIComponent(id);
}

function jsonInit(method: string, body: unknown, signal?: AbortSignal): RequestInit {
  const init: RequestInit = { method, headers: { "content-type": "application/json" }, body: JSON.stringify(body) };
  if (signal) init.signal = signal;
  return init;
}

function getInit(signal?: AbortSignal): RequestInit | undefined {
  return signal ? { signal } : undefined;
}

const deletedFallback = (kind: string) => (response: Response | null) =>
  response ? `Failed to delete ${kind}: ${response.status}` : `Failed to delete ${kind}`;

// ---- Captures ----

export interface ListCapturesParams {
  workspaceId: string;
  cursor?: string | null;
  limit?: number;
  projectId?: string | null;
  status?: CaptureStatus | null;
}

export function apiListCaptures(params: ListCapturesParams, signal?: AbortSignal): Promise<CapturePage> {
  const path = withQuery("/api/captures", [
    ["workspaceId", params.workspaceId],
    ["cursor", params.cursor],
    ["limit", params.limit],
    ["projectId", params.projectId],
    ["status", params.status],
  ]);
  return apiRequestAnswer(path, getInit(signal), "Failed to fetch captures.", "capturePage");
}

/** The data server's largest page, so a whole list comes in as few requests as it can. */
const LARGEST_CAPTURE_PAGE = 500;

/** Reads every page of a list, so the result is whole or the read fails. */
export async function apiListEveryCapture(params: Omit<ListCapturesParams, "cursor" | "limit">, signal?: AbortSignal): Promise<Capture[]> {
  const captures: Capture[] = [];
  let cursor: string | undefined;
  do {
    const page = await apiListCaptures({ ...params, cursor, limit: LARGEST_CAPTURE_PAGE }, signal);
    captures.push(...page.captures);
    cursor = page.nextCursor ?? undefined;
  } while (cursor !== undefined);
  return captures;
}

export interface SearchCapturesParams {
  query: string;
  limit?: number;
  workspaceId?: string | null;
  projectId?: string | null;
  status?: CaptureStatus | null;
  source?: CaptureSource | null;
  excludeArchived?: boolean;
}

export async function apiSearchCaptures(params: SearchCapturesParams, signal?: AbortSignal): Promise<CaptureSearchResult> {
  const path = withQuery("/api/captures", [
    ["query", params.query],
    ["limit", params.limit],
    ["workspaceId", params.workspaceId],
    ["projectId", params.projectId],
    ["status", params.status],
    ["source", params.source],
    ["excludeArchived", params.excludeArchived ? 1 : undefined],
  ]);
  const fallback = "Search failed.";
  const { response, payload } = await requestFor(path, getInit(signal), fallback);
  if (!response.ok || !isObject(payload) || !Array.isArray(payload.captures)) {
    throw new ApiError(apiErrorText(payload, fallback), response.status, payload);
  }
  const answer = await checkedAnswer("captureSearch", path, payload);
  return { captures: answer.captures, search: answer.search ?? null };
}

export function apiGetCaptureCounts(workspaceId: string, signal?: AbortSignal): Promise<CaptureCounts> {
  return apiRequestAnswer(
    withQuery("/api/captures/counts", [["workspaceId", workspaceId]]),
    getInit(signal),
    "Failed to fetch capture counts.",
    "captureCounts",
  );
}

/** Text fields of a new capture; a `File` goes in `image`, a path on this computer in `sourceFilePath`. */
export interface NewCaptureFields {
  title: string;
  workspaceId?: string | null;
  projectId?: string | null;
  status?: CaptureStatus | null;
  url?: string | null;
  notes?: string | null;
  image?: Blob | null;
  imageName?: string;
  sourceFilePath?: string | null;
  source?: CaptureSource | null;
}

export function captureForm(fields: NewCaptureFields): FormData {
  const form = new FormData();
  form.append("title", fields.title);
  const text: [string, string | null | undefined][] = [
    ["workspaceId", fields.workspaceId],
    ["projectId", fields.projectId],
    ["status", fields.status],
    ["url", fields.url],
    ["notes", fields.notes],
    ["sourceFilePath", fields.sourceFilePath],
    ["source", fields.source],
  ];
  for (const [name, value] of text) if (value !== undefined && value !== null && value !== "") form.append(name, value);
  if (fields.image) {
    if (fields.imageName !== undefined) form.append("image", fields.image, fields.imageName);
    else form.append("image", fields.image);
  }
  return form;
}

// Multipart: the HTTP layer writes the content type with its boundary.
export function apiCreateCapture(form: FormData | NewCaptureFields): Promise<Capture> {
  const body = form instanceof FormData ? form : captureForm(form);
  return apiRequestRecord("/api/captures", { method: "POST", body }, "capture", "Capture failed.");
}

/** Uploads a board background image for a workspace; answers the stored image's address. */
export function apiUploadBoardBackground(image: File, workspaceId: string): Promise<string> {
  const body = new FormData();
  body.append("image", image);
  body.append("workspaceId", workspaceId);
  return apiRequestRecord("/api/settings/board-bg", { method: "POST", body }, "url", "Upload failed");
}

export function apiUpdateCapture(captureId: string, data: CaptureUpdate, signal?: AbortSignal): Promise<Capture> {
  return apiRequestRecord(
    `/api/captures/${idSegment(captureId)}`,
    jsonInit("PATCH", data, signal),
    "capture",
    "Could not save capture changes.",
  );
}

export function apiDeleteCapture(captureId: string): Promise<void> {
  return apiRequestVoid(`/api/captures/${idSegment(captureId)}`, { method: "DELETE" }, deletedFallback("capture"));
}

export function apiSaveLinkPreview(captureId: string, preview: LinkPreview): Promise<void> {
  return apiRequestVoid(
    `/api/captures/${idSegment(captureId)}/link-preview`,
    jsonInit("PUT", preview),
    "Could not save link preview.",
  );
}

/** Never fails for a refused batch: a card without a preview is not an error. 429 and network failures pass. */
export async function apiFetchLinkPreviews(
  urls: string[],
  signal?: AbortSignal,
): Promise<Record<string, LinkPreview | null>> {
  const { response, payload } = await apiRequest("/api/link-previews", jsonInit("POST", { urls }, signal));
  if (!response.ok || !isObject(payload) || !isObject(payload.previews)) return {};
  return checkedAnswer("previews", "/api/link-previews", payload.previews);
}

export function apiResolveContent(url: string, signal?: AbortSignal): Promise<ContentResolution> {
  return apiRequestRecord(
    withQuery("/api/content-resolve", [["url", url]]),
    getInit(signal),
    "resolution",
    "Source resolution unavailable.",
  );
}

// ---- Projects ----

export function apiListProjects(workspaceId: string, signal?: AbortSignal): Promise<Project[]> {
  return apiRequestRecord(
    withQuery("/api/projects", [["workspaceId", workspaceId]]),
    getInit(signal),
    "projects",
    "Failed to fetch projects.",
  );
}

export function apiCreateProject(workspaceId: string, name: string): Promise<Project> {
  return apiRequestRecord(
    "/api/projects",
    jsonInit("POST", { workspaceId, name }),
    "project",
    "Could not create project.",
  );
}

export function apiUpdateProject(projectId: string, data: ProjectUpdate): Promise<Project> {
  return apiRequestRecord(
    `/api/projects/${idSegment(projectId)}`,
    jsonInit("PATCH", data),
    "project",
    "Could not update project.",
  );
}

export function apiDeleteProject(projectId: string): Promise<void> {
  return apiRequestVoid(`/api/projects/${idSegment(projectId)}`, { method: "DELETE" }, deletedFallback("project"));
}

// ---- Workspaces ----

export function apiListWorkspaces(signal?: AbortSignal): Promise<Workspace[]> {
  return apiRequestRecord("/api/workspaces", getInit(signal), "workspaces", "Failed to fetch workspaces.");
}

export function apiCreateWorkspace(name: string): Promise<Workspace> {
  return apiRequestRecord("/api/workspaces", jsonInit("POST", { name }), "workspace", "Could not create workspace.");
}

export function apiUpdateWorkspace(workspaceId: string, data: WorkspaceUpdate): Promise<Workspace> {
  return apiRequestRecord(
    `/api/workspaces/${idSegment(workspaceId)}`,
    jsonInit("PATCH", data),
    "workspace",
    "Could not update workspace.",
  );
}

export function apiDeleteWorkspace(workspaceId: string): Promise<void> {
  return apiRequestVoid(`/api/workspaces/${idSegment(workspaceId)}`, { method: "DELETE" }, deletedFallback("workspace"));
}

// ---- Categories ----

export function apiListCategories(workspaceId: string, signal?: AbortSignal): Promise<Category[]> {
  return apiRequestRecord(
    withQuery("/api/categories", [["workspaceId", workspaceId]]),
    getInit(signal),
    "categories",
    "Failed to fetch categories.",
  );
}

export function apiCreateCategory(workspaceId: string, name: string, parentId?: string | null): Promise<Category> {
  const body: Record<string, string> = { workspaceId, name };
  if (parentId) body.parentId = parentId;
  return apiRequestRecord("/api/categories", jsonInit("POST", body), "category", "Could not create category.");
}

export function apiUpdateCategory(categoryId: string, data: CategoryUpdate): Promise<Category> {
  return apiRequestRecord(
    `/api/categories/${idSegment(categoryId)}`,
    jsonInit("PATCH", data),
    "category",
    "Could not update category.",
  );
}

export function apiDeleteCategory(categoryId: string): Promise<void> {
  return apiRequestVoid(`/api/categories/${idSegment(categoryId)}`, { method: "DELETE" }, deletedFallback("category"));
}

// ---- Groups ----

export function apiListGroups(workspaceId: string, projectId?: string | null, signal?: AbortSignal): Promise<Group[]> {
  return apiRequestRecord(
    withQuery("/api/groups", [
      ["workspaceId", workspaceId],
      ["projectId", projectId],
    ]),
    getInit(signal),
    "groups",
    "Failed to fetch groups.",
  );
}

export interface NewGroupFields {
  workspaceId: string;
  projectId: string | null;
  captureIds: string[];
}

export function apiCreateGroup(fields: NewGroupFields): Promise<Group> {
  return apiRequestRecord("/api/groups", jsonInit("POST", fields), "group", "Could not create group.");
}

export function apiUpdateGroup(groupId: string, data: GroupUpdate): Promise<Group> {
  return apiRequestRecord(`/api/groups/${idSegment(groupId)}`, jsonInit("PATCH", data), "group", "Could not update group.");
}

export function apiDeleteGroup(groupId: string): Promise<void> {
  return apiRequestVoid(`/api/groups/${idSegment(groupId)}`, { method: "DELETE" }, deletedFallback("group"));
}

export function apiAddCaptureToGroup(groupId: string, captureId: string): Promise<Group> {
  return apiRequestRecord(
    `/api/groups/${idSegment(groupId)}/captures`,
    jsonInit("POST", { captureId }),
    "group",
    "Could not add capture to group.",
  );
}

/** `group` is null when the group dissolved or was already gone. */
export async function apiRemoveCaptureFromGroup(groupId: string, captureId: string): Promise<{ group: Group | null }> {
  const path = withQuery(`/api/groups/${idSegment(groupId)}/captures`, [["captureId", captureId]]);
  const fallback = "Could not remove capture from group.";
  const { response, payload } = await requestFor(path, { method: "DELETE" }, fallback);
  if (!response.ok) {
    throw new ApiError(apiErrorText(payload, fallback), response.status, payload);
  }
  const group = isObject(payload) && isObject(payload.group) ? await checkedAnswer("group", path, payload.group) : null;
  return { group };
}

export function apiReorderGroupCaptures(groupId: string, captureIds: string[]): Promise<void> {
  return apiRequestVoid(
    `/api/groups/${idSegment(groupId)}/captures/reorder`,
    jsonInit("PUT", { captureIds }),
    "Could not reorder group captures.",
  );
}

// ---- Board ----

export function apiGetBoardLayout(workspaceId: string, projectId?: string | null, signal?: AbortSignal): Promise<BoardLayout> {
  return apiRequestRecord(
    withQuery("/api/board-layout", [
      ["workspaceId", workspaceId],
      ["projectId", projectId],
    ]),
    getInit(signal),
    "layout",
    "Failed to fetch board layout.",
  );
}

export interface BoardLayoutSave {
  workspaceId: string;
  projectId: string | null;
  columnCount: number;
  columnNames: string[];
}

export function apiSaveBoardLayout(layout: BoardLayoutSave): Promise<void> {
  return apiRequestVoid("/api/board-layout", jsonInit("PUT", layout), "Could not save board layout.");
}

// Browsers refuse keep-alive bodies over 64 KiB; a larger batch goes as a plain request.
const KEEPALIVE_BODY_LIMIT = 60_000;

/** `keepalive` lets the request outlive the page, for a save sent as the page goes away. */
export function apiSaveBoardPositions(assignments: PositionAssignment[], options: { keepalive?: boolean } = {}): Promise<void> {
  const init = jsonInit("PUT", { assignments });
  if (options.keepalive && String(init.body).length < KEEPALIVE_BODY_LIMIT) init.keepalive = true;
  return apiRequestVoid("/api/board-positions", init, "Could not save board positions.");
}

// ---- Preferences ----

const PREFERENCES_PATH = "/api/settings/preferences";

/** The stored preference document as the data server has it (keys it does not know included). */
export function apiGetPreferences(): Promise<Record<string, unknown>> {
  return apiRequestJson<Record<string, unknown>>(PREFERENCES_PATH, undefined, "Could not load preferences.");
}

/** Saves the keys given; the data server keeps the others. */
export function apiSavePreferences(partial: Preferences): Promise<void> {
  return apiRequestVoid(PREFERENCES_PATH, jsonInit("PATCH", partial), "Could not save preferences.");
}

// ---- Library ----

/** Imports the library folder's files that have no capture yet. */
export function apiReimportLibrary(): Promise<ReimportResult> {
  return apiRequestRecord(
    "/api/library-reimport",
    { method: "POST" },
    "result",
    (response) => (response ? `Request failed (${response.status})` : "Request failed"),
  );
}

/** The running re-import's progress, null when none runs. */
export async function apiReimportProgress(): Promise<ReimportProgress | null> {
  const answer = await apiRequestAnswer("/api/library-reimport", undefined, "Could not read the re-import's progress.", "reimportProgress");
  return answer.progress;
}

// ---- Cloud sync ----
// The session the page hands over after signing in. Its token is a secret: it goes in bodies only
// and never into a log line or an error text.

const SYNC_SESSION_PATH = "/api/sync/session";
const SYNC_ACTIVATE_PATH = "/api/sync/activate";

export function apiGetSyncSession(): Promise<SyncSession> {
  return apiRequestAnswer(SYNC_SESSION_PATH, undefined, "Could not read the sync session.", "syncSession");
}

export interface SyncActivation {
  token: string;
  userId: string;
  userName: string;
  email: string;
}

export async function apiActivateSync(session: SyncActivation): Promise<void> {
  const { response, payload } = await apiRequest(SYNC_ACTIVATE_PATH, jsonInit("POST", session));
  if (!response.ok) throw new ApiError(apiErrorText(payload, "Sync activation failed"), response.status, payload);
}

export function apiGetSyncActivation(): Promise<SyncActivationState> {
  return apiRequestAnswer(SYNC_ACTIVATE_PATH, undefined, "Could not read the sync state.", "syncActivationState");
}

export function apiDeactivateSync(): Promise<void> {
  return apiRequestVoid(SYNC_ACTIVATE_PATH, { method: "DELETE" }, "Could not stop sync.");
}

// ---- Health ----

/** One look at the health route: rejects when no answer came, else says whether it was a JSON 2xx. */
export async function apiCheckHealth(): Promise<{ ok: boolean; json: boolean }> {
  const response = await apiFetch("/api/health");
  const json = (response.headers.get("content-type") ?? "").includes("application/json");
  discardBody(response);
  return { ok: response.ok, json };
}

// ---- URL test ----

/** True for anything that must not go through the image proxy: local, private or not http(s). */
export function isPrivateNetworkUrl(text: string): boolean {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return true;
  }
  if (url.protocol !== "http:" && url.protocol !== "https:") return true;
  const host = url.hostname.toLowerCase();
  if (host === "localhost" || host === "[::1]" || host.endsWith(".local")) return true;
  if (/^172\.(1[6-9]|2\d|3[01])\./.test(host)) return true;
  return ["127.", "10.", "192.168.", "169.254.", "0.", "[fc", "[fd", "[fe80"].some((prefix) => host.startsWith(prefix));
}
