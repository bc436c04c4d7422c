// The records of the local API, written once for both sides: the data server's types and the
// page's come from these schemas, and the page checks the server's answers against them in
// development builds and tests. Records carry every field, in this order, with null (never
// absent) for an empty nullable field.
import * as z from "zod";
import {
  captureSources,
  captureStatuses,
  contentCategories,
  displayLayouts,
  groupViewModes,
  searchModes,
  visualLaneStatuses,
} from "./values";

export const workspaceSchema = z.object({
  id: z.string(),
  name: z.string(),
  icon: z.string(),
  color: z.string(),
  isDefault: z.boolean(),
  createdAt: z.string(),
  updatedAt: z.string(),
});
export type Workspace = z.infer<typeof workspaceSchema>;

export const projectSchema = z.object({
  id: z.string(),
  workspaceId: z.string(),
  name: z.string(),
  slug: z.string().nullable(),
  description: z.string().nullable(),
  color: z.string().nullable(),
  icon: z.string().nullable(),
  categoryId: z.string().nullable(),
  createdAt: z.string(),
  updatedAt: z.string(),
});
export type Project = z.infer<typeof projectSchema>;

export const categorySchema = z.object({
  id: z.string(),
  workspaceId: z.string(),
  parentId: z.string().nullable(),
  name: z.string(),
  sortOrder: z.number(),
  createdAt: z.string(),
  updatedAt: z.string(),
});
export type Category = z.infer<typeof categorySchema>;

export const captureSchema = z.object({
  id: z.string(),
  projectId: z.string().nullable(),
  title: z.string(),
  url: z.string().nullable(),
  source: z.enum(captureSources),
  notes: z.string(),
  notesFormat: z.string().nullable(),
  footnote: z.string(),
  summary: z.string().nullable(),
  tags: z.array(z.string()),
  autoSummary: z.string().nullable(),
  autoTags: z.array(z.string()),
  category: z.enum(contentCategories),
  status: z.enum(captureStatuses),
  imageName: z.string().nullable(),
  fileName: z.string().nullable(),
  fileSize: z.number().nullable(),
  mimeType: z.string().nullable(),
  displayLayout: z.enum(displayLayouts),
  filePath: z.string().nullable(),
  boardColumn: z.number().nullable(),
  boardPosition: z.number(),
  fi: z.string().nullable(),
  // Kept for the cloud sync's object keys; null until a sync engine writes them.
  r2Keys: z.unknown(),
  createdAt: z.string(),
  updatedAt: z.string(),
});
export type Capture = z.infer<typeof captureSchema>;

export const groupSchema = z.object({
  id: z.string(),
  workspaceId: z.string(),
  projectId: z.string().nullable(),
  title: z.string(),
  notes: z.string(),
  notesFormat: z.string().nullable(),
  sortOrder: z.number(),
  captureIds: z.array(z.string()),
  boardColumn: z.number().nullable(),
  boardPosition: z.number(),
  fi: z.string().nullable(),
  viewMode: z.enum(groupViewModes),
  createdAt: z.string(),
  updatedAt: z.string(),
});
export type Group = z.infer<typeof groupSchema>;

export const boardLayoutSchema = z.object({
  workspaceId: z.string(),
  projectId: z.string().nullable(),
  columnCount: z.number(),
  columnNames: z.array(z.string()),
  updatedAt: z.string(),
});
export type BoardLayout = z.infer<typeof boardLayoutSchema>;

/** What a page says about itself; a field the page does not name is left out. */
export const linkPreviewSchema = z.object({
  title: z.string().optional(),
  description: z.string().optional(),
  imageUrl: z.string().optional(),
  imageWidth: z.number().optional(),
  imageHeight: z.number().optional(),
  siteName: z.string().optional(),
  faviconUrl: z.string().optional(),
  hostname: z.string().optional(),
  videoUrl: z.string().optional(),
  authorName: z.string().optional(),
  authorAvatarUrl: z.string().optional(),
});
export type LinkPreview = z.infer<typeof linkPreviewSchema>;

export const contentResolutionSchema = z.object({
  preview: linkPreviewSchema.nullable(),
  reader: z.object({ title: z.string() }).nullable(),
  note: z.string().nullable(),
});
export type ContentResolution = z.infer<typeof contentResolutionSchema>;

export const capturePageSchema = z.object({
  captures: z.array(captureSchema),
  nextCursor: z.string().nullable().optional(),
});
export type CapturePage = z.infer<typeof capturePageSchema>;

export const captureCountsSchema = z.object({
  total: z.number(),
  byProject: z.record(z.string(), z.number()),
});
export type CaptureCounts = z.infer<typeof captureCountsSchema>;

// `matchedOn` and `scoreBand` stay open texts: the page shows a value it does not know as a generic
// match or the lowest band instead of failing.
export const searchHitSchema = z.object({
  matchedOn: z.string(),
  scoreBand: z.string(),
  snippet: z.string(),
});
export type SearchHit = z.infer<typeof searchHitSchema>;

export const searchMetaSchema = z.object({
  mode: z.enum(searchModes),
  totalReturned: z.number(),
  hits: z.record(z.string(), searchHitSchema),
  diagnostics: z
    .object({
      visual: z
        .object({
          laneStatus: z.enum(visualLaneStatuses),
          pendingAssets: z.number(),
          indexedAssets: z.number(),
          failedAssets: z.number(),
        })
        .optional(),
    })
    .optional(),
});
export type SearchMeta = z.infer<typeof searchMetaSchema>;

/** A search answer; `search` is absent when the server ran no search lanes. */
export const captureSearchSchema = z.object({
  captures: z.array(captureSchema),
  search: searchMetaSchema.nullable().optional(),
});

export const syncSessionSchema = z.object({
  authenticated: z.boolean(),
  token: z.string(),
  userId: z.string(),
  userName: z.string(),
  email: z.string(),
});
export type SyncSession = z.infer<typeof syncSessionSchema>;

export const syncActivationStateSchema = z.object({
  state: z.enum(["syncing", "idle", "error"]),
  error: z.string().nullable(),
});
export type SyncActivationState = z.infer<typeof syncActivationStateSchema>;

/** How far a running library re-import has got. */
export const reimportProgressSchema = z.object({
  filesChecked: z.number(),
  capturesCreated: z.number(),
});
export type ReimportProgress = z.infer<typeof reimportProgressSchema>;

export const reimportResultSchema = z.object({
  workspacesCreated: z.number(),
  projectsCreated: z.number(),
  capturesCreated: z.number(),
  errors: z.array(z.string()),
});
export type ReimportResult = z.infer<typeof reimportResultSchema>;

/** A capture in the export: the record with what a re-import needs to place it again. */
export const exportedCaptureSchema = captureSchema.extend({
  workspaceId: z.string(),
  archivedAt: z.string().nullable(),
  linkPreview: linkPreviewSchema.nullable(),
});
export type ExportedCapture = z.infer<typeof exportedCaptureSchema>;

/** The whole library as one document, oldest first; the preferences as the page stored them. */
export const exportBundleSchema = z.object({
  format: z.literal("halvi-export"),
  version: z.number(),
  exportedAt: z.string(),
  workspaces: z.array(workspaceSchema),
  projects: z.array(projectSchema),
  categories: z.array(categorySchema),
  captures: z.array(exportedCaptureSchema),
  groups: z.array(groupSchema),
  boardLayouts: z.array(boardLayoutSchema),
  preferences: z.record(z.string(), z.unknown()),
});
export type ExportBundle = z.infer<typeof exportBundleSchema>;

/**
 * Every answer the page checks. A record that comes under a key of the answer is named by that key
 * (one record under its kind, lists under the plural, and `layout`, `previews`, `resolution`,
 * `result` and `url` as the routes name them); a whole answer is named for what it is.
 */
export const answerSchemas = {
  workspace: workspaceSchema,
  workspaces: z.array(workspaceSchema),
  project: projectSchema,
  projects: z.array(projectSchema),
  category: categorySchema,
  categories: z.array(categorySchema),
  capture: captureSchema,
  group: groupSchema,
  groups: z.array(groupSchema),
  layout: boardLayoutSchema,
  previews: z.record(z.string(), linkPreviewSchema.nullable()),
  resolution: contentResolutionSchema,
  /** What a library re-import did. */
  result: reimportResultSchema,
  /** Where an uploaded board background is served. */
  url: z.string(),
  capturePage: capturePageSchema,
  captureCounts: captureCountsSchema,
  captureSearch: captureSearchSchema,
  syncSession: syncSessionSchema,
  syncActivationState: syncActivationStateSchema,
  reimportProgress: z.object({ running: z.boolean(), progress: reimportProgressSchema.nullable() }),
  exportBundle: exportBundleSchema,
};
export type AnswerName = keyof typeof answerSchemas;
export type Answer<Name extends AnswerName> = z.infer<(typeof answerSchemas)[Name]>;
