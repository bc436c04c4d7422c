// The rows behind the wire records and the mappings from one to the other. The records themselves
// are written once, as schemas the page shares (wire/records.ts).
import * as z from 'zod';
import type { Capture, Category, Project, Workspace } from '../../../wire/records.js';
import { lazySchema } from './validate.js';
import {
  captureSources,
  captureStatuses,
  type CaptureSource,
  type CaptureStatus,
  type ContentCategory,
  type DisplayLayout,
} from '../../../wire/values.js';

export type { Capture, Category, Project, Workspace } from '../../../wire/records.js';
export {
  captureSources,
  captureStatuses,
  contentCategories,
  displayLayouts,
  type CaptureSource,
  type CaptureStatus,
  type ContentCategory,
  type DisplayLayout,
} from '../../../wire/values.js';

export interface WorkspaceRow {
  id: string;
  name: string;
  icon: string;
  color: string;
  is_default: number;
  created_at: string;
  updated_at: string;
}

export interface ProjectRow {
  id: string;
  workspace_id: string;
  name: string;
  slug: string;
  description: string | null;
  color: string | null;
  icon: string | null;
  category_id: string | null;
  created_at: string;
  updated_at: string;
}

export interface CategoryRow {
  id: string;
  workspace_id: string;
  parent_id: string | null;
  name: string;
  sort_order: number;
  created_at: string;
  updated_at: string;
}

export const toWorkspace = (r: WorkspaceRow): Workspace => ({
  id: r.id,
  name: r.name,
  icon: r.icon,
  color: r.color,
  isDefault: r.is_default === 1,
  createdAt: r.created_at,
  updatedAt: r.updated_at,
});

export const toProject = (r: ProjectRow): Project => ({
  id: r.id,
  workspaceId: r.workspace_id,
  name: r.name,
  slug: r.slug,
  description: r.description,
  color: r.color,
  icon: r.icon,
  categoryId: r.category_id,
  createdAt: r.created_at,
  updatedAt: r.updated_at,
});

export const toCategory = (r: CategoryRow): Category => ({
  id: r.id,
  workspaceId: r.workspace_id,
  parentId: r.parent_id,
  name: r.name,
  sortOrder: r.sort_order,
  createdAt: r.created_at,
  updatedAt: r.updated_at,
});

/** The filters of a capture list or search, as its query string gives them. */
export const captureFiltersQuery = lazySchema(() =>
  z.object({
    workspaceId: z.string().optional(),
    projectId: z.string().optional(),
    status: z.enum(captureStatuses, { error: 'Unknown status filter.' }).optional(),
    source: z.enum(captureSources, { error: 'Unknown source filter.' }).optional(),
    excludeArchived: z
      .string()
      .optional()
      .transform((value) => value === '1' || value === 'true'),
  }),
);
export const CAPTURE_QUERY_CODES = { limit: 'bad_limit', status: 'bad_status', source: 'bad_source' } as const;
export interface CaptureRow {
  seq: number;
  id: string;
  workspace_id: string;
  project_id: string | null;
  title: string;
  url: string | null;
  source: CaptureSource;
  notes: string;
  notes_format: string | null;
  footnote: string;
  summary: string | null;
  tags: string;
  auto_summary: string | null;
  auto_tags: string;
  category: ContentCategory;
  status: CaptureStatus;
  image_name: string | null;
  file_name: string | null;
  file_size: number | null;
  mime_type: string | null;
  display_layout: DisplayLayout;
  file_path: string | null;
  board_column: number | null;
  board_position: number;
  fi: string | null;
  r2_keys: string | null;
  created_at: string;
  updated_at: string;
  archived_at: string | null;
}

export const CAPTURE_COLUMNS =
  'seq, id, workspace_id, project_id, title, url, source, notes, notes_format, footnote, summary, tags, auto_summary, auto_tags, ' +
  'category, status, image_name, file_name, file_size, mime_type, display_layout, file_path, board_column, board_position, fi, ' +
  'r2_keys, created_at, updated_at, archived_at';

const jsonList = (text: string): string[] => {
  if (text === '[]') return []; // most captures: skip the parse on list pages
  try {
    const value: unknown = JSON.parse(text);
    return Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : [];
  } catch {
    return [];
  }
};

/**
 * A stored JSON list of text as jsonList reads it, in SQL: anything but text items is dropped. Each
 * item is taken as the JSON it is stored as (`->`), not decoded to SQL text, so an escaped lone
 * surrogate stays an escape instead of becoming bytes the page reads as replacement characters.
 */
const textListJson = (column: string) =>
  `CASE ${column} WHEN '[]' THEN json_array() ELSE (SELECT json_group_array(json(${column} -> fullkey) ORDER BY key) FROM ` +
  `json_each(iif(json_type(${column}) = 'array', ${column}, '[]')) WHERE type = 'text') END`;

/**
 * The capture's record as SQLite writes it: the JSON text of toCapture(row) as a BLOB of UTF-8,
 * so a page of long notes goes from the file to the socket without becoming JS strings. It is
 * the same JSON up to how numbers are spelled (3.0 for 3; SQLite prints the shortest digits that
 * read back as the same double). An infinite position is null, as JSON.stringify would write it.
 */
export const CAPTURE_JSON = `CAST(json_object(
  'id', id, 'projectId', project_id, 'title', title, 'url', url, 'source', source, 'notes', notes,
  'notesFormat', notes_format, 'footnote', footnote, 'summary', summary, 'tags', ${textListJson('tags')},
  'autoSummary', auto_summary, 'autoTags', ${textListJson('auto_tags')}, 'category', category, 'status', status,
  'imageName', image_name, 'fileName', file_name, 'fileSize', file_size, 'mimeType', mime_type,
  'displayLayout', display_layout, 'filePath', file_path, 'boardColumn', board_column,
  'boardPosition', iif(abs(board_position) <= 1.7976931348623157e308, board_position, NULL), 'fi', fi,
  'r2Keys', json(r2_keys), 'createdAt', created_at, 'updatedAt', updated_at) AS BLOB)`;

/** A JSON answer as pieces to be written one after another, joined only where it is written out. */
export type JsonPieces = readonly Uint8Array[];

const ENCODER = new TextEncoder();
const COMMA = ENCODER.encode(',');

/**
 * An answer holding `captures` (records written by CAPTURE_JSON) and then the fields of `rest`
 * (at least one), as pieces of JSON: the records themselves are not copied here.
 */
export function capturesJson(records: readonly Uint8Array[], rest: Record<string, unknown>): JsonPieces {
  const pieces: Uint8Array[] = [ENCODER.encode('{"captures":[')];
  records.forEach((record, i) => {
    if (i > 0) pieces.push(COMMA);
    pieces.push(record);
  });
  pieces.push(ENCODER.encode(`],${JSON.stringify(rest).slice(1)}`)); // ],"nextCursor":null}
  return pieces;
}

export const jsonSize = (pieces: JsonPieces): number => pieces.reduce((size, piece) => size + piece.byteLength, 0);

/**
 * The pieces one after another at the start of `out`, by default a fresh buffer of their size that
 * is never a slice of Node's shared pool (a worker can hand it over). Every byte of it is written,
 * so it need not be zeroed first.
 */
export function joinJson(pieces: JsonPieces, out: Uint8Array = Buffer.allocUnsafeSlow(jsonSize(pieces))): Uint8Array {
  let at = 0;
  for (const piece of pieces) {
    out.set(piece, at);
    at += piece.byteLength;
  }
  return out.subarray(0, at);
}

export const toCapture = (r: CaptureRow): Capture => ({
  id: r.id,
  projectId: r.project_id,
  title: r.title,
  url: r.url,
  source: r.source,
  notes: r.notes,
  notesFormat: r.notes_format,
  footnote: r.footnote,
  summary: r.summary,
  tags: jsonList(r.tags),
  autoSummary: r.auto_summary,
  autoTags: jsonList(r.auto_tags),
  category: r.category,
  status: r.status,
  imageName: r.image_name,
  fileName: r.file_name,
  fileSize: r.file_size,
  mimeType: r.mime_type,
  displayLayout: r.display_layout,
  filePath: r.file_path,
  boardColumn: r.board_column,
  boardPosition: r.board_position,
  fi: r.fi,
  r2Keys: r.r2_keys === null ? null : (JSON.parse(r.r2_keys) as unknown),
  createdAt: r.created_at,
  updatedAt: r.updated_at,
});
