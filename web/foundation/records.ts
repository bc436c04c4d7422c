// The records and value sets the page exchanges with the local data server. The records the server
// answers with are written once, as schemas both sides share (wire/); this module adds the page's
// own request shapes and documents. The server always sends a nullable field; the page still reads
// an absent one as null.
export {
  captureSources,
  captureStatuses,
  contentCategories,
  displayLayouts,
  groupViewModes,
  searchModes,
} from "../../wire/values";
export type {
  CaptureSource,
  CaptureStatus,
  ContentCategory,
  DisplayLayout,
  GroupViewMode,
  SearchMode,
  VisualLaneStatus,
} from "../../wire/values";
export type {
  BoardLayout,
  Capture,
  CaptureCounts,
  CapturePage,
  Category,
  ContentResolution,
  ExportBundle,
  Group,
  LinkPreview,
  Project,
  ReimportProgress,
  ReimportResult,
  SearchHit,
  SearchMeta,
  SyncActivationState,
  SyncSession,
  Workspace,
} from "../../wire/records";
import { captureSources, captureStatuses, contentCategories } from "../../wire/values";
import type { CaptureSource, CaptureStatus, ContentCategory, DisplayLayout, VisualLaneStatus } from "../../wire/values";
import type { Capture, Category, Group, Project, SearchMeta, Workspace } from "../../wire/records";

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

export type ProjectUpdate = Partial<Pick<Project, "name" | "icon" | "color" | "categoryId" | "description">>;

export type WorkspaceUpdate = Partial<Pick<Workspace, "name" | "icon" | "color">>;

export type CategoryUpdate = Partial<Pick<Category, "name" | "parentId" | "sortOrder">>;

export type GroupUpdate = Partial<Pick<Group, "title" | "notes" | "projectId" | "viewMode">>;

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

export interface CaptureSearchResult {
  captures: Capture[];
  search: SearchMeta | null;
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

