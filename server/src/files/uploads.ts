// Uploaded images live in <data>/uploads under names we make: "<capture id>.<ext>" for a capture's
// image, "bg-<id>.<ext>" for a board background. Their temp files sit in uploads/.tmp (same volume),
// so moving one into place is a rename.
import fsp from 'node:fs/promises';
import path from 'node:path';
import { UNREFERENCED_BACKGROUND_GRACE_MS } from '../config.js';
import type { DomainContext } from '../domain/context.js';
import { syncFolder } from './io.js';

export const UPLOAD_NAME = /^[A-Za-z0-9][A-Za-z0-9._-]{0,199}$/;
const CAPTURE_UPLOAD = /^([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})\.[a-z0-9]{1,8}$/;
const BACKGROUND_UPLOAD = /^bg-[A-Za-z0-9_-]{1,64}\.[a-z0-9]{1,8}$/;

/** A file part of a form, streamed into a synced temp file under uploads/.tmp. */
export interface UploadedFile {
  tmpPath: string;
  size: number;
  /** The client's name for it: only ever shown, never used as a path. */
  filename: string;
  head: Buffer;
}

export const uploadsDir = (ctx: DomainContext) => path.join(ctx.dataDir, 'uploads');
/** Where an upload streams in before it is moved, copied or refused: the same volume as uploads/. */
export const uploadTempDir = (ctx: DomainContext) => path.join(uploadsDir(ctx), '.tmp');

/** Moves a synced temp file to uploads/<name>; the answer may go out once this resolves. */
export async function moveIntoUploads(ctx: DomainContext, tmpPath: string, name: string): Promise<string> {
  const final = path.join(uploadsDir(ctx), name);
  await fsp.rename(tmpPath, final);
  await syncFolder(uploadsDir(ctx));
  return final;
}

export function removeUploadLater(ctx: DomainContext, name: string): void {
  if (!UPLOAD_NAME.test(name)) return;
  fsp.rm(path.join(uploadsDir(ctx), name), { force: true }).catch((error: unknown) => {
    ctx.log.warn('uploads.delete-failed', { file: name, error });
  });
}

function referencedBackgrounds(ctx: DomainContext): Set<string> {
  const row = ctx.db.first<{ value: string }>("SELECT value FROM preferences WHERE key = 'boardBgByWorkspace'");
  const names = new Set<string>();
  if (!row) return names;
  try {
    const map = JSON.parse(row.value) as Record<string, { customUrl?: unknown }>;
    for (const entry of Object.values(map)) {
      const url = typeof entry?.customUrl === 'string' ? entry.customUrl : '';
      const match = /\/api\/uploads\/([^/?#]+)/.exec(url);
      if (match) names.add(decodeURIComponent(match[1]!));
    }
  } catch {
    // an unreadable preference refers to nothing
  }
  return names;
}

/** The sweep gives requests a turn after this many names, so a library of many images never stalls them. */
const SWEEP_SLICE = 64;
const yieldToRequests = () => new Promise<void>((resolve) => setImmediate(resolve));

/**
 * The capture images among `names` that must stay: those a capture refers to, or whose capture
 * is being created (its row is not committed yet). One lookup for the lot, checked in the same
 * instant as the captures in flight, so a capture committed later was in flight at the check.
 */
function captureImagesKept(ctx: DomainContext, names: string[]): Set<string> {
  const kept = new Set(names.filter((name) => ctx.inFlight.has(CAPTURE_UPLOAD.exec(name)![1]!)));
  const referenced = ctx.db.all<{ image_name: string }>(
    'SELECT image_name FROM captures WHERE image_name IN (SELECT value FROM json_each(?))',
    [JSON.stringify(names)],
  );
  for (const row of referenced) kept.add(row.image_name);
  return kept;
}

/**
 * Capture images whose row never committed (a kill between the rename and the commit) and board
 * backgrounds nobody uses any more. Only names of our own making are ever touched.
 */
export async function sweepUploads(ctx: DomainContext, nowMs: number, stopped: () => boolean = () => false): Promise<number> {
  const dir = uploadsDir(ctx);
  const names = await fsp.readdir(dir).catch(() => [] as string[]);
  const backgrounds = referencedBackgrounds(ctx);
  let removed = 0;
  for (let from = 0; from < names.length; from += SWEEP_SLICE) {
    if (from > 0) await yieldToRequests();
    if (stopped()) return removed;
    const slice = names.slice(from, from + SWEEP_SLICE);
    const kept = captureImagesKept(ctx, slice.filter((name) => CAPTURE_UPLOAD.test(name)));
    for (const name of slice) {
      if (CAPTURE_UPLOAD.test(name)) {
        if (kept.has(name)) continue;
      } else if (BACKGROUND_UPLOAD.test(name)) {
        if (backgrounds.has(name)) continue;
        const stat = await fsp.stat(path.join(dir, name)).catch(() => null);
        if (!stat || nowMs - stat.mtimeMs < UNREFERENCED_BACKGROUND_GRACE_MS) continue;
      } else {
        continue;
      }
      await fsp.rm(path.join(dir, name), { force: true });
      removed += 1;
    }
  }
  return removed;
}
