// Image search settings and what the visual lane can honestly say about itself. No image model
// can be downloaded or run on this device, so the lane is "unavailable" and nothing is indexed;
// the settings are still kept, so turning the switch off hides the visual diagnostics.
import fs from 'node:fs/promises';
import path from 'node:path';
import * as z from 'zod';
import type { DomainContext } from '../domain/context.js';
import type { Logger } from '../log.js';
import { lazySchema, parseBody } from '../domain/validate.js';

export interface ImageSearchSettings {
  enabled: boolean;
  modelTier: string;
}

const KEY = 'imageSearch';
const DEFAULTS: ImageSearchSettings = { enabled: true, modelTier: 'standard' };
export const MODEL_MISSING_REASON = "Image search model isn't installed on this device.";
export const MODEL_CACHE = '.model-cache';

export const imageSearchPatchBody = lazySchema(() =>
  z.object({
    enabled: z.boolean({ error: 'enabled: must be true or false.' }).optional(),
    modelTier: z
      .string({ error: 'modelTier: must be text.' })
      .trim()
      .min(1, { error: 'modelTier: must not be empty.' })
      .max(40, { error: 'modelTier: must be at most 40 characters.' })
      .regex(/^[A-Za-z0-9._-]+$/, { error: 'modelTier: must be a short name.' })
      .optional(),
  }),
);

export function imageSearchSettings(ctx: DomainContext): ImageSearchSettings {
  const row = ctx.db.first<{ value: string }>('SELECT value FROM settings WHERE key = ?', [KEY]);
  if (!row) return { ...DEFAULTS };
  try {
    const stored = JSON.parse(row.value) as Partial<ImageSearchSettings>;
    return {
      enabled: typeof stored.enabled === 'boolean' ? stored.enabled : DEFAULTS.enabled,
      modelTier: typeof stored.modelTier === 'string' ? stored.modelTier : DEFAULTS.modelTier,
    };
  } catch {
    return { ...DEFAULTS };
  }
}

export function patchImageSearchSettings(ctx: DomainContext, body: Record<string, unknown>, log: Logger): ImageSearchSettings {
  const patch = parseBody(imageSearchPatchBody(), body, 'PATCH /api/settings/image-search', log);
  return ctx.db.transaction(() => {
    const next = { ...imageSearchSettings(ctx) };
    if (patch.enabled !== undefined) next.enabled = patch.enabled;
    if (patch.modelTier !== undefined) next.modelTier = patch.modelTier;
    ctx.db.run(
      'INSERT INTO settings (key, value, updated_at) VALUES (?, ?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at',
      [KEY, JSON.stringify(next), ctx.now()],
    );
    return next;
  });
}

/** Captures with a picture: an uploaded image, or a library file of an image type. */
const IMAGE_CAPTURES = "image_name IS NOT NULL OR (file_path IS NOT NULL AND mime_type LIKE 'image/%')";

export interface ImageSearchDiagnostics {
  diagnostics: {
    laneStatus: 'unavailable';
    indexedAssets: number;
    totalAssets: number;
    pendingAssets: number;
    failedAssets: number;
    sampleMissingCaptures: { captureId: string; title: string; reason: string }[];
  };
  download: null;
}

export function imageSearchDiagnostics(ctx: DomainContext): ImageSearchDiagnostics {
  const total = ctx.db.first<{ n: number }>(`SELECT count(*) AS n FROM captures WHERE ${IMAGE_CAPTURES}`)?.n ?? 0;
  const sample = ctx.db.all<{ id: string; title: string }>(
    `SELECT id, title FROM captures WHERE ${IMAGE_CAPTURES} ORDER BY created_at DESC, id DESC LIMIT 3`,
  );
  return {
    diagnostics: {
      laneStatus: 'unavailable',
      indexedAssets: 0,
      totalAssets: total,
      pendingAssets: 0,
      failedAssets: 0,
      sampleMissingCaptures: sample.map((r) => ({ captureId: r.id, title: r.title, reason: MODEL_MISSING_REASON })),
    },
    download: null,
  };
}

/** What a search answer says of the visual lane while image search is switched on. */
export const UNAVAILABLE_VISUAL = { laneStatus: 'unavailable', pendingAssets: 0, indexedAssets: 0, failedAssets: 0 } as const;

async function removeCounting(entry: string): Promise<number> {
  const stat = await fs.lstat(entry).catch(() => null);
  if (!stat) return 0;
  let removed = 0;
  // A link is removed as a link: whatever it points at is not ours to delete.
  if (stat.isDirectory()) {
    for (const name of await fs.readdir(entry).catch(() => [] as string[])) removed += await removeCounting(path.join(entry, name));
    await fs.rmdir(entry).catch(() => {});
    return removed;
  }
  await fs.rm(entry, { force: true });
  return removed + 1;
}

/** Empties `<data>/.model-cache` (the folder itself stays) and counts the files removed. */
export async function clearModelCache(ctx: DomainContext): Promise<number> {
  const folder = path.join(ctx.dataDir, MODEL_CACHE);
  const stat = await fs.lstat(folder).catch(() => null);
  if (!stat) return 0;
  if (!stat.isDirectory()) {
    await fs.rm(folder, { force: true });
    return 1;
  }
  let removed = 0;
  for (const name of await fs.readdir(folder)) removed += await removeCounting(path.join(folder, name));
  return removed;
}
