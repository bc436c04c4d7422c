// Captures: the list with keyset cursors, counts, create (with its file), PATCH, DELETE with
// tombstones, stored link previews, and the purge of long-archived captures.
import fsp from 'node:fs/promises';
import * as z from 'zod';
import {
  ARCHIVE_KEEP_DAYS,
  ID_PATTERN,
  LIST_LIMIT_DEFAULT,
  LIST_LIMIT_MAX,
  NOTES_MAX,
  SHORT_TEXT_MAX,
  TAGS_MAX,
  TAG_MAX,
  TITLE_MAX,
  URL_MAX,
} from '../config.js';
import { newId } from '../db/ids.js';
import { openOwnFile, openSourceFile, placeInLibrary, type PlacedFile, type SourceFile } from '../files/library.js';
import { sniffImage } from '../files/media-types.js';
import { displayFileName } from '../files/safe-path.js';
import { moveIntoUploads, removeUploadLater, type UploadedFile } from '../files/uploads.js';
import { UNSAVED_TEXT, invalid, notFound, unavailable } from './errors.js';
import { SHORT_SOURCE_COLUMNS, indexCapture, reindexLongFields, reindexShortFields, unindexCapture } from '../search/indexer.js';
import { filterConditions } from '../search/lanes.js';
import { logChange, tombstone, type DomainContext } from './context.js';
import { leaveGroup } from './groups.js';
import {
  CAPTURE_COLUMNS,
  CAPTURE_JSON,
  CAPTURE_QUERY_CODES,
  capturesJson,
  captureSources,
  captureStatuses,
  contentCategories,
  displayLayouts,
  captureFiltersQuery,
  toCapture,
  type Capture,
  type CaptureRow,
  type CaptureSource,
  type CaptureStatus,
  type JsonPieces,
} from './records.js';
import { deriveSource, normaliseUrl, notesFormatOf, titleFromFileName } from './source.js';
import { lazySchema, limitField, parseQueryString, textField } from './validate.js';
import { WORKSPACE_NOT_FOUND, findWorkspace } from './workspaces.js';

export const CAPTURE_NOT_FOUND = 'This capture no longer exists.';
export const PROJECT_GONE = 'That project no longer exists.';
export const PROJECT_ELSEWHERE = 'That project is in another workspace.';
export const BAD_CURSOR_TEXT = 'This list position is no longer valid. Reload to continue.';
export const BAD_LIMIT_TEXT = 'limit must be a whole number from 1 to 500.';
const STATUS_TEXT = 'status: must be inbox, ready or archived.';
const SOURCE_TEXT = 'source: must be one of manual, youtube, x, instagram, web or file.';

const SELECT = `SELECT ${CAPTURE_COLUMNS} FROM captures`;

// ---------------------------------------------------------------------------------------------
// Lists and counts

export interface ListQuery {
  workspaceId: string | null;
  projectId: string | null;
  status: CaptureStatus | null;
  source: CaptureSource | null;
  excludeArchived: boolean;
  after: { createdAt: string; id: string } | null;
  limit: number;
}

const ISO_TIME = /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/;

export function encodeCursor(createdAt: string, id: string): string {
  return Buffer.from(`v1|${createdAt}|${id}`, 'utf8').toString('base64url');
}

/** Only a cursor we could have written is accepted; anything else is a stale or edited one. */
export function decodeCursor(cursor: string): { createdAt: string; id: string } {
  const text = /^[A-Za-z0-9_-]{1,200}$/.test(cursor) ? Buffer.from(cursor, 'base64url').toString('utf8') : '';
  const [version, createdAt, id, ...rest] = text.split('|');
  const fits =
    version === 'v1' && rest.length === 0 && createdAt !== undefined && ISO_TIME.test(createdAt) && id !== undefined && ID_PATTERN.test(id);
  if (!fits || encodeCursor(createdAt, id) !== cursor) throw invalid(BAD_CURSOR_TEXT, 'bad_cursor');
  return { createdAt, id };
}

const listQuery = lazySchema(() =>
  z.object({
    limit: limitField(BAD_LIMIT_TEXT, LIST_LIMIT_MAX, LIST_LIMIT_DEFAULT),
    ...captureFiltersQuery().shape,
    cursor: z.string().optional(),
  }),
);

export function parseListQuery(query: URLSearchParams): ListQuery {
  const q = parseQueryString(listQuery(), query, CAPTURE_QUERY_CODES);
  return {
    workspaceId: q.workspaceId ?? null,
    projectId: q.projectId ?? null,
    status: q.status ?? null,
    source: q.source ?? null,
    excludeArchived: q.status === undefined && q.excludeArchived,
    after: q.cursor === undefined ? null : decodeCursor(q.cursor),
    limit: q.limit,
  };
}

function checkWorkspaceId(id: string): void {
  if (id.startsWith('temp-') || id.startsWith('pending-')) throw notFound(UNSAVED_TEXT, 'unsaved');
  if (!ID_PATTERN.test(id)) throw notFound(WORKSPACE_NOT_FOUND);
}

/**
 * Newest first, every status, read as a keyset: captures added above the cursor never shift it.
 * The answer is the JSON of a CapturePage in pieces, each record written by SQLite (CAPTURE_JSON).
 */
export function listCaptures(ctx: DomainContext, q: ListQuery): JsonPieces {
  let workspaceId = q.workspaceId;
  if (workspaceId !== null) {
    checkWorkspaceId(workspaceId);
    if (!findWorkspace(ctx, workspaceId)) throw notFound(WORKSPACE_NOT_FOUND);
  }
  if (q.projectId !== null) {
    const project = ID_PATTERN.test(q.projectId)
      ? ctx.db.first<{ workspace_id: string }>('SELECT workspace_id FROM projects WHERE id = ?', [q.projectId])
      : undefined;
    // A project deleted a moment ago simply has nothing in it.
    if (!project || (workspaceId !== null && project.workspace_id !== workspaceId)) return capturesJson([], { nextCursor: null });
    workspaceId = project.workspace_id; // lets the (workspace, project, created) index serve the list
  }
  const { conditions: where, params } = filterConditions({ ...q, workspaceId });
  if (q.after !== null) {
    where.push('(created_at, id) < (?, ?)');
    params.push(q.after.createdAt, q.after.id);
  }
  params.push(q.limit + 1);
  const rows = ctx.db.all<{ record: Uint8Array; created_at: string; id: string }>(
    `SELECT ${CAPTURE_JSON} AS record, created_at, id FROM captures${where.length ? ` WHERE ${where.join(' AND ')}` : ''}
     ORDER BY created_at DESC, id DESC LIMIT ?`,
    params,
  );
  const more = rows.length > q.limit;
  const page = more ? rows.slice(0, q.limit) : rows;
  const last = page[page.length - 1];
  return capturesJson(
    page.map((row) => row.record),
    { nextCursor: more && last ? encodeCursor(last.created_at, last.id) : null },
  );
}

export interface CaptureCounts {
  total: number;
  byProject: Record<string, number>;
}

/** What the sidebar shows: captures that are not archived, in all and per project. */
export function captureCounts(ctx: DomainContext, workspaceId: string): CaptureCounts {
  if (!findWorkspace(ctx, workspaceId)) throw notFound(WORKSPACE_NOT_FOUND);
  // Kept by triggers on captures (see the capture-counts migration), so this is one row per project.
  const rows = ctx.db.all<{ project_key: string; n: number }>(
    'SELECT project_key, n FROM capture_counts WHERE workspace_id = ? AND n > 0',
    [workspaceId],
  );
  const byProject: Record<string, number> = Object.create(null);
  let total = 0;
  for (const row of rows) {
    total += row.n;
    if (row.project_key !== '') byProject[row.project_key] = row.n;
  }
  return { total, byProject };
}

// ---------------------------------------------------------------------------------------------
// Create

const optionalText = (field: string, max: number) => textField(field, max).nullable().optional();

/** Text fields of a create; multipart sends every one of them as text, JSON may send null. */
export const createCaptureBody = lazySchema(() =>
  z.object({
    title: optionalText('title', 1024 * 1024),
    workspaceId: optionalText('workspaceId', 200),
    projectId: optionalText('projectId', 200),
    status: z.union([z.enum(captureStatuses), z.literal('')], { error: STATUS_TEXT }).nullable().optional(),
    url: optionalText('url', URL_MAX * 4),
    notes: optionalText('notes', NOTES_MAX),
    source: z.union([z.enum(captureSources), z.literal('')], { error: SOURCE_TEXT }).nullable().optional(),
    sourceFilePath: optionalText('sourceFilePath', 4096),
  }),
);
export type CreateCaptureInput = z.output<ReturnType<typeof createCaptureBody>>;

interface Placement {
  workspaceId: string;
  workspaceName: string;
  projectId: string | null;
  projectName: string | null;
}

function findProject(ctx: DomainContext, id: string) {
  if (id.startsWith('temp-') || id.startsWith('pending-')) throw notFound(UNSAVED_TEXT, 'unsaved');
  if (!ID_PATTERN.test(id)) return undefined;
  return ctx.db.first<{ id: string; workspace_id: string; name: string }>('SELECT id, workspace_id, name FROM projects WHERE id = ?', [id]);
}

/** The project's workspace, else the one named, else the default. */
function placementOf(ctx: DomainContext, workspaceId: string | null, projectId: string | null): Placement {
  if (projectId !== null) {
    const project = findProject(ctx, projectId);
    if (!project) throw notFound(PROJECT_GONE, 'project_gone');
    if (workspaceId !== null && workspaceId !== project.workspace_id) throw invalid(PROJECT_ELSEWHERE, 'project_elsewhere');
    const ws = findWorkspace(ctx, project.workspace_id)!;
    return { workspaceId: ws.id, workspaceName: ws.name, projectId: project.id, projectName: project.name };
  }
  if (workspaceId !== null) {
    checkWorkspaceId(workspaceId);
    const ws = findWorkspace(ctx, workspaceId);
    if (!ws) throw notFound(WORKSPACE_NOT_FOUND);
    return { workspaceId: ws.id, workspaceName: ws.name, projectId: null, projectName: null };
  }
  const ws = ctx.db.first<{ id: string; name: string }>('SELECT id, name FROM workspaces WHERE is_default = 1');
  if (!ws) throw unavailable("Halvi's database can't be opened.", 'database_unavailable');
  return { workspaceId: ws.id, workspaceName: ws.name, projectId: null, projectName: null };
}

const blankToNull = (value: string | null | undefined) => (value === undefined || value === null || value === '' ? null : value);

function cutTitle(title: string): string {
  const trimmed = title.trim();
  if (trimmed.length <= TITLE_MAX) return trimmed;
  return Array.from(trimmed).slice(0, TITLE_MAX).join('').trimEnd();
}

interface FileColumns {
  image_name: string | null;
  file_name: string | null;
  file_size: number | null;
  mime_type: string | null;
  file_path: string | null;
  content_sha256: string | null;
}

const NO_FILE: FileColumns = { image_name: null, file_name: null, file_size: null, mime_type: null, file_path: null, content_sha256: null };

/** A name shown to the user, from a client: no path, no control characters, a sane length. */
/**
 * Creates a capture. With a file, the answer waits until the file is durable under its final
 * name (the page may move the original to the Trash right after); a failure at any step leaves
 * neither the file nor the row.
 */
export async function createCapture(ctx: DomainContext, input: CreateCaptureInput, upload: UploadedFile | null): Promise<Capture> {
  const sourceFilePath = blankToNull(input.sourceFilePath);
  if (upload !== null && sourceFilePath !== null) throw invalid('Send either a file or a file path, not both.', 'two_files');
  const place = placementOf(ctx, blankToNull(input.workspaceId), blankToNull(input.projectId));
  const url = normaliseUrl(input.url);
  const hasFile = upload !== null || sourceFilePath !== null;
  const source = blankToNull(input.source) as CaptureSource | null;
  const status = (blankToNull(input.status) as CaptureStatus | null) ?? 'inbox';
  const notes = input.notes ?? '';
  const id = newId();
  const folders = [place.workspaceName, place.projectName ?? 'Inbox'];

  ctx.inFlight.add(id);
  let placed: PlacedFile | null = null;
  let uploaded: string | null = null;
  try {
    let file = NO_FILE;
    let shownName: string | null = null;
    if (sourceFilePath !== null) {
      const opened = await openSourceFile(ctx, sourceFilePath);
      try {
        placed = await placeInLibrary(ctx, id, opened, folders);
      } finally {
        await opened.handle.close();
      }
      shownName = displayFileName(opened.name) || 'File';
    } else if (upload !== null) {
      shownName = displayFileName(upload.filename) || 'File';
      const image = sniffImage(upload.head);
      if (image) {
        const name = `${id}.${image.ext}`;
        uploaded = await moveIntoUploads(ctx, upload.tmpPath, name);
        file = { ...NO_FILE, image_name: name, file_name: shownName, file_size: upload.size, mime_type: image.mime };
      } else {
        const own: SourceFile = await openOwnFile(upload.tmpPath, shownName);
        try {
          placed = await placeInLibrary(ctx, id, own, folders);
        } finally {
          await own.handle.close();
        }
      }
    }
    if (placed !== null) {
      file = {
        image_name: null,
        file_name: shownName,
        file_size: placed.fileSize,
        mime_type: placed.mimeType,
        file_path: placed.filePath,
        content_sha256: placed.sha256,
      };
    }

    let title = cutTitle(input.title ?? '');
    if (title === '' && hasFile && shownName !== null) title = cutTitle(titleFromFileName(shownName));

    let capture: Capture;
    try {
      capture = await ctx.db.sharedTransaction(() => {
        // The copy may have taken a while: the project may have gone meanwhile.
        const again = placementOf(ctx, place.workspaceId, place.projectId);
        const at = ctx.now();
        const result = ctx.db.run(
          `INSERT INTO captures (id, workspace_id, project_id, title, url, source, notes, notes_format, footnote, summary,
             tags, auto_summary, auto_tags, category, status, image_name, file_name, file_size, mime_type, display_layout,
             file_path, board_column, board_position, fi, r2_keys, link_preview, content_sha256, created_at, updated_at, archived_at)
           VALUES (?, ?, ?, ?, ?, ?, ?, ?, '', NULL, '[]', NULL, '[]', 'uncategorized', ?, ?, ?, ?, ?, 'auto',
             ?, NULL, 0, NULL, NULL, NULL, ?, ?, ?, ?)`,
          [
            id,
            again.workspaceId,
            again.projectId,
            title,
            url,
            source ?? deriveSource({ hasFile, url }),
            notes,
            notesFormatOf(notes),
            status,
            file.image_name,
            file.file_name,
            file.file_size,
            file.mime_type,
            file.file_path,
            file.content_sha256,
            at,
            at,
            status === 'archived' ? at : null,
          ],
        );
        indexCapture(ctx, Number(result.lastInsertRowid));
        logChange(ctx, 'capture', id, 'upsert', at);
        return requireCapture(ctx, id);
      });
    } catch (error) {
      await placed?.discard();
      if (uploaded !== null) await fsp.rm(uploaded, { force: true });
      throw error;
    }
    await placed?.settle().catch((error: unknown) => ctx.log.warn('library.settle-failed', { error }));
    return capture;
  } finally {
    ctx.inFlight.delete(id);
  }
}

// ---------------------------------------------------------------------------------------------
// Read, PATCH, DELETE

function captureRow(ctx: DomainContext, id: string): CaptureRow | undefined {
  return ctx.db.first<CaptureRow>(`${SELECT} WHERE id = ?`, [id]);
}

export function requireCapture(ctx: DomainContext, id: string): Capture {
  const row = captureRow(ctx, id);
  if (!row) throw notFound(CAPTURE_NOT_FOUND);
  return toCapture(row);
}

const tagList = (field: string) =>
  z
    .array(
      z
        .string({ error: `${field}: must be a list of text.` })
        .trim()
        .max(TAG_MAX, { error: `${field}: each tag can be at most ${TAG_MAX} characters.` }),
      { error: `${field}: must be a list of text.` },
    )
    .max(TAGS_MAX, { error: `${field}: at most ${TAGS_MAX} tags.` })
    .transform((tags) => [...new Set(tags.filter((t) => t !== ''))]);

export const updateCaptureBody = lazySchema(() =>
  z.object({
    title: textField('title', TITLE_MAX).optional(),
    notes: textField('notes', NOTES_MAX).optional(),
    footnote: textField('footnote', SHORT_TEXT_MAX).optional(),
    summary: textField('summary', SHORT_TEXT_MAX).nullable().optional(),
    status: z.enum(captureStatuses, { error: STATUS_TEXT }).optional(),
    projectId: z.union([z.null(), z.string()], { error: 'projectId: must be an id or null.' }).optional(),
    displayLayout: z.enum(displayLayouts, { error: 'displayLayout: must be auto, compact or hero.' }).optional(),
    category: z.enum(contentCategories, { error: 'category: must be one of the content categories.' }).optional(),
    autoSummary: textField('autoSummary', SHORT_TEXT_MAX).nullable().optional(),
    autoTags: tagList('autoTags').optional(),
    tags: tagList('tags').optional(),
  }),
);
export type CapturePatch = z.output<ReturnType<typeof updateCaptureBody>>;

/**
 * Applies only the sent fields. `updatedAt` moves only when something the user wrote actually
 * changed: a card's layout choice and background enrichment (summary, tags, category) must not
 * reshuffle the archive.
 */
export function updateCapture(ctx: DomainContext, id: string, patch: CapturePatch): Promise<Capture> {
  return ctx.db.sharedTransaction(() => {
    const row = captureRow(ctx, id);
    if (!row) throw notFound(CAPTURE_NOT_FOUND);
    let projectId = row.project_id;
    if (patch.projectId !== undefined) {
      if (patch.projectId === null || patch.projectId === '') projectId = null;
      else {
        const project = findProject(ctx, patch.projectId);
        if (!project) throw notFound(PROJECT_GONE, 'project_gone');
        if (project.workspace_id !== row.workspace_id) throw invalid(PROJECT_ELSEWHERE, 'project_elsewhere');
        projectId = project.id;
      }
    }
    const next = {
      title: patch.title ?? row.title,
      notes: patch.notes ?? row.notes,
      footnote: patch.footnote ?? row.footnote,
      summary: patch.summary === undefined ? row.summary : patch.summary,
      status: patch.status ?? row.status,
      project_id: projectId,
      tags: patch.tags === undefined ? row.tags : JSON.stringify(patch.tags),
    };
    // Only enrichment writes the category, so like the automatic summary and tags it stays quiet.
    const quiet = {
      category: patch.category ?? row.category,
      display_layout: patch.displayLayout ?? row.display_layout,
      auto_summary: patch.autoSummary === undefined ? row.auto_summary : patch.autoSummary,
      auto_tags: patch.autoTags === undefined ? row.auto_tags : JSON.stringify(patch.autoTags),
    };
    const userChanged = (Object.keys(next) as (keyof typeof next)[]).some((key) => next[key] !== row[key]);
    const quietChanged = (Object.keys(quiet) as (keyof typeof quiet)[]).some((key) => quiet[key] !== row[key]);
    if (!userChanged && !quietChanged) return toCapture(row);

    const at = ctx.now();
    let place = { archived_at: row.archived_at, board_column: row.board_column, fi: row.fi, board_position: row.board_position };
    // The inbox and the archive are off the board: a capture moved there keeps no board place, so
    // a later refetch does not put it back on the board.
    const offBoard = { board_column: null, fi: null, board_position: 0 };
    if (next.status === 'archived' && row.status !== 'archived') place = { archived_at: at, ...offBoard };
    else if (next.status === 'inbox' && row.status !== 'inbox') place = { archived_at: null, ...offBoard };
    else if (next.status !== 'archived' && row.status === 'archived') place = { ...place, archived_at: null };

    const values: Partial<Record<keyof CaptureRow, unknown>> = {
      ...next,
      notes_format: next.notes === row.notes ? row.notes_format : notesFormatOf(next.notes),
      ...quiet,
      ...place,
      updated_at: userChanged ? at : row.updated_at,
    };
    // Only the columns that change are set. Setting the status or the project, even to the value
    // it has, runs the capture counts' trigger or the foreign key check in a statement savepoint,
    // and at that savepoint the full-text index writes out what the writes before this one in the
    // shared transaction left in memory: a segment (and its merges) per write instead of one per
    // commit. Unset columns also leave their indexes alone.
    const changed = (Object.keys(values) as (keyof CaptureRow)[]).filter((column) => values[column] !== row[column]);
    ctx.db.run(`UPDATE captures SET ${changed.map((column) => `${column} = ?`).join(', ')} WHERE seq = ?`, [
      ...changed.map((column) => values[column]),
      row.seq,
    ]);
    const written = { ...next, ...quiet } as Record<string, unknown>;
    if (SHORT_SOURCE_COLUMNS.some((column) => written[column] !== row[column])) reindexShortFields(ctx, row.seq);
    if (next.notes !== row.notes) reindexLongFields(ctx, row.seq);
    logChange(ctx, 'capture', id, 'upsert', at);
    return requireCapture(ctx, id);
  });
}

/** Removes one capture inside the caller's transaction; returns the upload to delete after commit. */
function removeCaptureRow(ctx: DomainContext, row: CaptureRow, at: string): string | null {
  leaveGroup(ctx, row.id, at);
  unindexCapture(ctx, row.seq);
  // The library file stays: it is the user's. Recording it keeps a re-import from reviving it.
  if (row.file_path !== null) {
    ctx.db.run('INSERT OR REPLACE INTO library_tombstones (file_path, deleted_at) VALUES (?, ?)', [row.file_path, at]);
  }
  ctx.db.run('DELETE FROM captures WHERE seq = ?', [row.seq]);
  tombstone(ctx, 'capture', row.id, at);
  logChange(ctx, 'capture', row.id, 'delete', at);
  return row.image_name;
}

/** A repeated DELETE of the same capture succeeds; only an id never seen is a 404. */
export async function deleteCapture(ctx: DomainContext, id: string): Promise<void> {
  const image = await ctx.db.sharedTransaction(() => {
    const row = captureRow(ctx, id);
    if (!row) {
      if (ctx.db.first("SELECT 1 FROM tombstones WHERE kind = 'capture' AND id = ?", [id])) return null;
      throw notFound(CAPTURE_NOT_FOUND);
    }
    return removeCaptureRow(ctx, row, ctx.now());
  });
  if (image !== null) removeUploadLater(ctx, image);
}

/**
 * Deletes up to `limit` captures archived before `cutoff`, exactly as DELETE would; returns how
 * many went so the caller can come back for more in a later slice.
 */
export function purgeArchived(ctx: DomainContext, cutoff: string, limit: number): number {
  const images = ctx.db.transaction(() => {
    const rows = ctx.db.all<CaptureRow>(
      `${SELECT} WHERE status = 'archived' AND archived_at IS NOT NULL AND archived_at < ? ORDER BY archived_at LIMIT ?`,
      [cutoff, limit],
    );
    const at = ctx.now();
    return rows.map((row) => removeCaptureRow(ctx, row, at));
  });
  for (const image of images) if (image !== null) removeUploadLater(ctx, image);
  return images.length;
}

export const archiveCutoff = (now: Date) => new Date(now.getTime() - ARCHIVE_KEEP_DAYS * 86_400_000).toISOString();

// ---------------------------------------------------------------------------------------------
// Link previews

const previewText = (field: string, max: number) => textField(field, max).nullable().optional();
const previewSize = (field: string) =>
  z
    .number({ error: `${field}: must be a number of pixels.` })
    .finite({ error: `${field}: must be a number of pixels.` })
    .min(0, { error: `${field}: must be a number of pixels.` })
    .max(1_000_000, { error: `${field}: must be a number of pixels.` })
    .nullable()
    .optional();

export const linkPreviewBody = lazySchema(() =>
  z.object({
    title: previewText('title', 2000),
    description: previewText('description', 10_000),
    imageUrl: previewText('imageUrl', URL_MAX),
    imageWidth: previewSize('imageWidth'),
    imageHeight: previewSize('imageHeight'),
    siteName: previewText('siteName', 500),
    faviconUrl: previewText('faviconUrl', URL_MAX),
    hostname: previewText('hostname', 500),
    videoUrl: previewText('videoUrl', URL_MAX),
    authorName: previewText('authorName', 500),
    authorAvatarUrl: previewText('authorAvatarUrl', URL_MAX),
  }),
);

/** Stored per capture; it is not user content, so `updatedAt` stays. */
export function saveLinkPreview(ctx: DomainContext, id: string, preview: z.output<ReturnType<typeof linkPreviewBody>>): void {
  const kept = Object.fromEntries(Object.entries(preview).filter(([, value]) => value !== undefined && value !== null));
  ctx.db.transaction(() => {
    const row = ctx.db.first<{ seq: number }>('SELECT seq FROM captures WHERE id = ?', [id]);
    if (!row) throw notFound(CAPTURE_NOT_FOUND);
    ctx.db.run('UPDATE captures SET link_preview = ? WHERE seq = ?', [JSON.stringify(kept), row.seq]);
    reindexLongFields(ctx, row.seq);
    logChange(ctx, 'capture', id, 'upsert', ctx.now());
  });
}
