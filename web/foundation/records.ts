// The records and value sets the page exchanges with the local data server. Fields typed as
// nullable may also be absent on the wire; the page treats absent and null alike.

export const captureStatuses = ["inbox", "ready", "archived"] as const;
export type CaptureStatus = (typeof captureStatuses)[number];

export const captureSources = ["manual", "youtube", "x", "instagram", "web", "file"] as const;
export type CaptureSource = (typeof captureSources)[number];

export const contentCategories = [
  "uncategorized",
  "ideation",
  "design",
  "research",
  "customer",
  "competitor",
  "content",
  "product",
  "market",
  "finance",
  "operations",
] as const;
export type ContentCategory = (typeof contentCategories)[number];

export const displayLayouts = ["auto", "compact", "hero"] as const;
export type DisplayLayout = (typeof displayLayouts)[number];

export const groupViewModes = ["compact", "grid"] as const;
export type GroupViewMode = (typeof groupViewModes)[number];

export const searchModes = ["hybrid", "fts", "vector", "fuzzy"] as const;
export type SearchMode = (typeof searchModes)[number];

// Unknown values from the server are kept as strings: the page shows them as a generic match or
// the lowest band instead of failing.
export type SearchMatchedOn =
  | "title"
  | "summary"
  | "tags"
  | "notes"
  | "footnote"
  | "ocr"
  | "image"
  | "semantic"
  | "body"
  | "preview"
  | (string & {});
export type SearchScoreBand = "strong" | "good" | (string & {});
export type VisualLaneStatus = "ready" | "warming" | "unavailable";

export type FileDropAction = "move" | "copy";
export type SyncState = "syncing" | "idle" | "error";

export function isCaptureStatus(value: unknown): value is CaptureStatus {
  return typeof value === "string" && (captureStatuses as readonly string[]).includes(value);
}

export function isCaptureSource(value: unknown): value is CaptureSource {
  return typeof value === "string" && (captureSources as readonly string[]).includes(value);
}

export function isContentCategory(value: unknown): value is ContentCategory {
  return typeof value === "string" && (contentCategories as readonly string[]).includes(value);
}

export interface Capture {
  id: string;
  projectId: string | null;
  title: string;
  url: string | null;
  source: CaptureSource;
  notes: string;
  notesFormat: string | null;
  footnote: string;
  summary: string | null;
  tags: string[];
  autoSummary: string | null;
  autoTags: string[];
  category: ContentCategory;
  status: CaptureStatus;
  imageName: string | null;
  fileName: string | null;
  fileSize: number | null;
  mimeType: string | null;
  displayLayout: DisplayLayout;
  filePath: string | null;
  boardColumn: number | null;
  boardPosition: number;
  fi: string | null;
  r2Keys: unknown;
  createdAt: string;
  updatedAt: string;
}

/** The fields a capture PATCH may carry; `projectId` "" or null takes it out of its project. */
export interface CaptureUpdate {
  title?: string;
  notes?: string;
  footnote?: string;
  summary?: string | null;
  status?: CaptureStatus;
  projectId?: string | null;
  displayLayout?: DisplayLayout;
  autoSummary?: string | null;
  autoTags?: string[];
  category?: ContentCategory;
  tags?: string[];
}

export interface Project {
  id: string;
  workspaceId: string;
  name: string;
  slug: string | null;
  description: string | null;
  color: string | null;
  icon: string | null;
  categoryId: string | null;
  createdAt: string;
  updatedAt: string;
}

export type ProjectUpdate = Partial<Pick<Project, "name" | "icon" | "color" | "categoryId" | "description">>;

export interface Workspace {
  id: string;
  name: string;
  icon: string;
  color: string;
  isDefault: boolean;
  createdAt: string;
  updatedAt: string;
}

export type WorkspaceUpdate = Partial<Pick<Workspace, "name" | "icon" | "color">>;

export interface Category {
  id: string;
  workspaceId: string;
  parentId: string | null;
  name: string;
  sortOrder: number;
  createdAt: string;
  updatedAt: string;
}

export type CategoryUpdate = Partial<Pick<Category, "name" | "parentId" | "sortOrder">>;

export interface Group {
  id: string;
  workspaceId: string;
  projectId: string | null;
  title: string;
  notes: string;
  notesFormat: string | null;
  sortOrder: number;
  captureIds: string[];
  boardColumn: number | null;
  boardPosition: number;
  fi: string | null;
  viewMode: GroupViewMode;
  createdAt: string;
  updatedAt: string;
}

export type GroupUpdate = Partial<Pick<Group, "title" | "notes" | "projectId" | "viewMode">>;

export interface BoardLayout {
  workspaceId: string;
  projectId: string | null;
  columnCount: number;
  columnNames: string[];
  updatedAt: string;
}

export interface PositionAssignment {
  type: "capture" | "group";
  id: string;
  column: number;
  fi: string;
}

export type BoardBackground = { type: "landing" } | { type: "custom"; customUrl: string };

export interface Preferences {
  projectOrder?: Record<string, string[]>;
  categoryOrder?: Record<string, string[]>;
  projectsByCategory?: Record<string, Record<string, string[]>>;
  collapsedCategories?: Record<string, string[]>;
  boardBgByWorkspace?: Record<string, BoardBackground>;
  fileDropAction?: FileDropAction;
}

export interface LinkPreview {
  title?: string;
  description?: string;
  imageUrl?: string;
  imageWidth?: number;
  imageHeight?: number;
  siteName?: string;
  faviconUrl?: string;
  hostname?: string;
  videoUrl?: string;
  authorName?: string;
  authorAvatarUrl?: string;
}

export interface ContentResolution {
  preview: LinkPreview | null;
  reader: { title: string } | null;
  note: string | null;
}

export interface CapturePage {
  captures: Capture[];
  nextCursor?: string | null;
}

export interface CaptureCounts {
  total: number;
  byProject: Record<string, number>;
}

export interface SearchHit {
  matchedOn: SearchMatchedOn;
  scoreBand: SearchScoreBand;
  snippet: string;
}

export interface SearchMeta {
  mode: SearchMode;
  totalReturned: number;
  hits: Record<string, SearchHit>;
  diagnostics?: {
    visual?: {
      laneStatus: VisualLaneStatus;
      pendingAssets: number;
      indexedAssets: number;
      failedAssets: number;
    };
  };
}

export interface CaptureSearchResult {
  captures: Capture[];
  search: SearchMeta | null;
}

export interface SyncSession {
  authenticated: boolean;
  token: string;
  userId: string;
  userName: string;
  email: string;
}

export interface SyncActivationState {
  state: SyncState;
  error: string | null;
}

export interface ImageSearchSettings {
  enabled: boolean;
  modelTier: string;
}

export interface ImageSearchDiagnostics {
  diagnostics: {
    laneStatus: VisualLaneStatus;
    indexedAssets: number;
    totalAssets: number;
    pendingAssets: number;
    failedAssets: number;
    sampleMissingCaptures: { captureId: string; title: string; reason: string }[];
  } | null;
  download: { status: string; file: string; progress: number } | null;
}

export interface ExportBundle {
  workspaces: Workspace[];
  projects: Project[];
  captures: Capture[];
  groups: Group[];
}

/** How far a running library re-import has got. */
export interface ReimportProgress {
  filesChecked: number;
  capturesCreated: number;
}

export interface ReimportResult {
  workspacesCreated: number;
  projectsCreated: number;
  capturesCreated: number;
  errors: string[];
}
