// Library re-import: turns files found in the library folder back into captures, taking the
// workspace and project from the folder layout we write (<Workspace>/<Project or Inbox>/<file>).
// Files already captured, and files whose capture was deleted, are left alone, so running it
// again creates nothing. Work goes in batches with a turn of the event loop between them.
import { constants } from 'node:fs';
import fsp from 'node:fs/promises';
import path from 'node:path';
import { FILE_LIMIT, NAME_MAX, TITLE_MAX } from '../config.js';
import { newId } from '../db/ids.js';
import { logChange, type DomainContext } from '../domain/context.js';
import { createProject } from '../domain/projects.js';
import { notesFormatOf, titleFromFileName } from '../domain/source.js';
import { createWorkspace } from '../domain/workspaces.js';
import { conflict } from '../domain/errors.js';
import { indexCapture } from '../search/indexer.js';
import { fileType } from './media-types.js';
import { displayFileName, isValidFilePath, sanitizeName } from './safe-path.js';

export const REIMPORT_RUNNING_TEXT = 'A library re-import is already running.';
/** Files per transaction: few enough that one commit never holds other requests up for long. */
export const REIMPORT_BATCH = 50;
export const REIMPORT_DEPTH = 6;
const ERRORS_KEPT = 1000;
const HEAD_BYTES = 64;
const INBOX = 'inbox';

export interface ReimportResult {
  workspacesCreated: number;
  projectsCreated: number;
  capturesCreated: number;
  errors: string[];
}

/** How far the running re-import has got, for the page to show while it waits. */
export interface ReimportProgress {
  filesChecked: number;
  capturesCreated: number;
}

interface Found {
  /** Relative to the library, '/'-separated, as the names are on disk. */
  relative: string;
  size: number;
  mimeType: string;
}

const running = new WeakMap<DomainContext, ReimportProgress>();
const turn = () => new Promise<void>((resolve) => setImmediate(resolve));

/** Regular files up to REIMPORT_DEPTH levels down; dot entries, links and special files are passed over. */
async function* walk(root: string, skip: string): AsyncGenerator<{ relative: string; absolute: string }> {
  const stack: { folder: string; relative: string[] }[] = [{ folder: root, relative: [] }];
  while (stack.length > 0) {
    const { folder, relative } = stack.pop()!;
    let entries;
    try {
      entries = await fsp.readdir(folder, { withFileTypes: true });
    } catch {
      continue;
    }
    entries.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
    const subfolders: { folder: string; relative: string[] }[] = [];
    for (const entry of entries) {
      if (entry.name.startsWith('.')) continue;
      // Dirent types come from the directory itself (lstat semantics): a link is never followed.
      const segments = [...relative, entry.name];
      if (entry.isFile()) yield { relative: segments.join('/'), absolute: path.join(folder, entry.name) };
      else if (entry.isDirectory() && segments.length < REIMPORT_DEPTH && path.join(folder, entry.name) !== skip) {
        subfolders.push({ folder: path.join(folder, entry.name), relative: segments });
      }
    }
    stack.push(...subfolders.reverse());
  }
}

/** Opens without following links or blocking on a FIFO, and checks what it opened. */
async function inspect(absolute: string): Promise<{ size: number; head: Buffer } | string> {
  let handle;
  try {
    handle = await fsp.open(absolute, constants.O_RDONLY | constants.O_NOFOLLOW | constants.O_NONBLOCK);
  } catch {
    return "couldn't be read";
  }
  try {
    const stat = await handle.stat();
    if (!stat.isFile()) return 'is not a regular file';
    if (stat.size > FILE_LIMIT) return "is larger than Halvi's 2 GB limit";
    const head = Buffer.alloc(Math.min(HEAD_BYTES, stat.size));
    if (head.length > 0) await handle.read(head, 0, head.length, 0);
    return { size: stat.size, head };
  } catch {
    return "couldn't be read";
  } finally {
    await handle.close().catch(() => {});
  }
}

const lower = (name: string) => name.normalize('NFC').toLowerCase();

/** Folder names are matched against record names as they are and as we would write them. */
function nameKeys(name: string): string[] {
  return [...new Set([lower(name), lower(sanitizeName(name))])];
}

/** A record name from a folder name: trimmed, within the name limit, never empty. */
function nameFromFolder(folder: string): string {
  const trimmed = folder.normalize('NFC').trim();
  const cut = Array.from(trimmed).slice(0, NAME_MAX).join('').trim();
  return cut === '' ? '_' : cut;
}

interface Placement {
  workspaceId: string;
  projectId: string | null;
}

/** Looks up (or creates) the workspace and project that a file's folders name. Runs inside a batch. */
class Placer {
  private readonly workspaces = new Map<string, string>();
  private readonly projects = new Map<string, string>();
  private defaultWorkspace = '';
  workspacesCreated = 0;
  projectsCreated = 0;

  constructor(private readonly ctx: DomainContext) {}

  /** Reloaded for every batch: records may have changed between batches. */
  reload(): void {
    this.workspaces.clear();
    this.projects.clear();
    const workspaces = this.ctx.db.all<{ id: string; name: string; is_default: number }>(
      'SELECT id, name, is_default FROM workspaces ORDER BY created_at, id',
    );
    for (const ws of workspaces) {
      if (ws.is_default === 1) this.defaultWorkspace = ws.id;
      for (const key of nameKeys(ws.name)) if (!this.workspaces.has(key)) this.workspaces.set(key, ws.id);
    }
    for (const p of this.ctx.db.all<{ id: string; workspace_id: string; name: string }>(
      'SELECT id, workspace_id, name FROM projects ORDER BY created_at, id',
    )) {
      for (const key of nameKeys(p.name)) if (!this.projects.has(`${p.workspace_id}/${key}`)) this.projects.set(`${p.workspace_id}/${key}`, p.id);
    }
  }

  place(relative: string): Placement {
    const segments = relative.split('/');
    if (segments.length < 3) return { workspaceId: this.defaultWorkspace, projectId: null };
    const workspaceId = this.workspace(segments[0]!);
    const folder = segments[1]!;
    if (lower(folder) === INBOX) return { workspaceId, projectId: null };
    return { workspaceId, projectId: this.project(workspaceId, folder) };
  }

  private workspace(folder: string): string {
    const found = this.workspaces.get(lower(folder));
    if (found) return found;
    const created = createWorkspace(this.ctx, { name: nameFromFolder(folder) });
    this.workspacesCreated += 1;
    for (const key of [lower(folder), ...nameKeys(created.name)]) this.workspaces.set(key, created.id);
    return created.id;
  }

  private project(workspaceId: string, folder: string): string {
    const found = this.projects.get(`${workspaceId}/${lower(folder)}`);
    if (found) return found;
    const created = createProject(this.ctx, { workspaceId, name: nameFromFolder(folder) });
    this.projectsCreated += 1;
    for (const key of [lower(folder), ...nameKeys(created.name)]) this.projects.set(`${workspaceId}/${key}`, created.id);
    return created.id;
  }
}

function known(ctx: DomainContext, filePath: string): boolean {
  return (
    ctx.db.first('SELECT 1 FROM captures WHERE file_path = ?', [filePath]) !== undefined ||
    ctx.db.first('SELECT 1 FROM library_tombstones WHERE file_path = ?', [filePath]) !== undefined
  );
}

function cutTitle(title: string): string {
  return Array.from(title).slice(0, TITLE_MAX).join('').trim();
}

/** One transaction: the batch's folders and captures land together or not at all. */
function commitBatch(ctx: DomainContext, placer: Placer, batch: readonly Found[]): number {
  return ctx.db.transaction(() => {
    placer.reload();
    let created = 0;
    for (const file of batch) {
      if (known(ctx, file.relative)) continue; // captured meanwhile by a request
      const { workspaceId, projectId } = placer.place(file.relative);
      const name = displayFileName(file.relative.slice(file.relative.lastIndexOf('/') + 1)) || '_';
      const at = ctx.now();
      const id = newId();
      const result = ctx.db.run(
        `INSERT INTO captures (id, workspace_id, project_id, title, url, source, notes, notes_format, footnote, summary,
           tags, auto_summary, auto_tags, category, status, image_name, file_name, file_size, mime_type, display_layout,
           file_path, board_column, board_position, fi, r2_keys, link_preview, content_sha256, created_at, updated_at, archived_at)
         VALUES (?, ?, ?, ?, NULL, 'file', '', ?, '', NULL, '[]', NULL, '[]', 'uncategorized', 'inbox', NULL, ?, ?, ?, 'auto',
           ?, NULL, 0, NULL, NULL, NULL, NULL, ?, ?, NULL)`,
        [id, workspaceId, projectId, cutTitle(titleFromFileName(name)), notesFormatOf(''), name, file.size, file.mimeType, file.relative, at, at],
      );
      indexCapture(ctx, Number(result.lastInsertRowid));
      logChange(ctx, 'capture', id, 'upsert', at);
      created += 1;
    }
    return created;
  });
}

/** The running re-import's progress, or null when none runs. */
export function reimportProgress(ctx: DomainContext): ReimportProgress | null {
  const progress = running.get(ctx);
  return progress ? { ...progress } : null;
}

/** One run at a time per server; a second caller gets 409 while the first is still walking. */
export async function reimportLibrary(ctx: DomainContext): Promise<ReimportResult> {
  if (running.has(ctx)) throw conflict(REIMPORT_RUNNING_TEXT, 'reimport_running');
  const progress: ReimportProgress = { filesChecked: 0, capturesCreated: 0 };
  running.set(ctx, progress);
  try {
    const result: ReimportResult = { workspacesCreated: 0, projectsCreated: 0, capturesCreated: 0, errors: [] };
    let dropped = 0;
    const fail = (relative: string, reason: string) => {
      if (result.errors.length < ERRORS_KEPT) result.errors.push(`${relative}: ${reason}`);
      else dropped += 1;
    };
    let root: string;
    try {
      root = await fsp.realpath(ctx.libraryDir);
    } catch {
      return result; // no library folder yet: nothing to bring back
    }
    // A library chosen around Halvi's own data folder must not swallow the database and uploads.
    const data = await fsp.realpath(ctx.dataDir).catch(() => path.resolve(ctx.dataDir));
    const placer = new Placer(ctx);
    let batch: Found[] = [];
    const flush = async () => {
      if (batch.length === 0) return;
      const counts = [placer.workspacesCreated, placer.projectsCreated] as const;
      try {
        result.capturesCreated += commitBatch(ctx, placer, batch);
        progress.capturesCreated = result.capturesCreated;
      } catch (error) {
        [placer.workspacesCreated, placer.projectsCreated] = counts; // rolled back with the batch
        ctx.log.warn('reimport.batch-failed', { files: batch.length, error });
        for (const file of batch) fail(file.relative, "couldn't be saved");
      }
      batch = [];
      await turn();
    };

    for await (const entry of walk(root, data)) {
      progress.filesChecked += 1;
      const relative = entry.relative.normalize('NFC');
      if (relative !== entry.relative || !isValidFilePath(relative)) {
        fail(entry.relative, "has a name Halvi can't keep track of");
        continue;
      }
      if (known(ctx, relative)) continue;
      const inspected = await inspect(entry.absolute);
      if (typeof inspected === 'string') {
        fail(relative, inspected);
        continue;
      }
      const name = relative.slice(relative.lastIndexOf('/') + 1);
      batch.push({ relative, size: inspected.size, mimeType: fileType(name, inspected.head) });
      if (batch.length >= REIMPORT_BATCH) await flush();
    }
    await flush();
    result.workspacesCreated = placer.workspacesCreated;
    result.projectsCreated = placer.projectsCreated;
    if (dropped > 0) result.errors.push(`… and ${dropped} more files couldn't be imported.`);
    return result;
  } finally {
    running.delete(ctx);
  }
}
