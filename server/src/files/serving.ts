// Which file an address of the uploads or the library names, if any may be served: the lookup by
// name or `filePath`, the real-path containment check, and the type and caching it goes out with.
// Board backgrounds are stored here too, under names of our own.
import fsp from 'node:fs/promises';
import path from 'node:path';
import { newId } from '../db/ids.js';
import type { DomainContext } from '../domain/context.js';
import { DomainError, invalid, notFound, outsideLibrary } from '../domain/errors.js';
import { WORKSPACE_NOT_FOUND, findWorkspace } from '../domain/workspaces.js';
import { OUTSIDE_LIBRARY_TEXT } from './library.js';
import { BACKGROUND_TYPES, sniffImage, typeFromExtension } from './media-types.js';
import { decodeLibraryPath, isInside } from './safe-path.js';
import { UPLOAD_NAME, moveIntoUploads, uploadsDir, type UploadedFile } from './uploads.js';

export const IMAGE_NOT_FOUND = 'Image not found.';
export const LIBRARY_NOT_FOUND = 'File not found in your library.';
export const BACKGROUND_TYPE_TEXT = 'Choose a JPEG, PNG, WebP, GIF or AVIF image.';

export interface ServedFile {
  /** Absolute and real: checked to lie inside its folder. */
  file: string;
  contentType: string;
  cacheControl: string;
  /** The name the user knows it by, for a download. */
  shownName?: string;
  /** Said when the file is gone by the time it is opened. */
  notFoundText: string;
}

async function resolveInside(root: string, relative: string, missing: string): Promise<string> {
  const realRoot = await fsp.realpath(root);
  let real: string;
  try {
    real = await fsp.realpath(path.join(realRoot, relative));
  } catch {
    throw notFound(missing);
  }
  if (!isInside(realRoot, real)) throw outsideLibrary(OUTSIDE_LIBRARY_TEXT);
  return real;
}

/** An uploaded image by its name; anything that is not one of ours is simply not found. */
export async function findUpload(ctx: DomainContext, name: string): Promise<ServedFile> {
  if (!UPLOAD_NAME.test(name)) throw notFound(IMAGE_NOT_FOUND);
  let file: string;
  try {
    file = await resolveInside(uploadsDir(ctx), name, IMAGE_NOT_FOUND);
  } catch (error) {
    // A name leading out of uploads/ is no upload of ours.
    throw error instanceof DomainError && error.kind === 'outside-library' ? notFound(IMAGE_NOT_FOUND) : error;
  }
  const row = ctx.db.first<{ mime_type: string | null }>('SELECT mime_type FROM captures WHERE image_name = ?', [name]);
  return {
    file,
    contentType: row?.mime_type ?? typeFromExtension(name) ?? 'application/octet-stream',
    // Names are never reused, so a browser may keep them for good.
    cacheControl: 'private, max-age=31536000, immutable',
    notFoundText: IMAGE_NOT_FOUND,
  };
}

/** Only a capture's own file is served, and only if it really lies inside the library folder. */
export async function findLibraryFile(ctx: DomainContext, rawPath: string): Promise<ServedFile> {
  const relative = decodeLibraryPath(rawPath);
  const row = ctx.db.first<{ file_name: string | null; mime_type: string | null }>(
    'SELECT file_name, mime_type FROM captures WHERE file_path = ?',
    [relative],
  );
  if (!row) throw notFound(LIBRARY_NOT_FOUND);
  const file = await resolveInside(ctx.libraryDir, relative, LIBRARY_NOT_FOUND);
  const shownName = row.file_name ?? path.basename(relative);
  return {
    file,
    contentType: row.mime_type ?? typeFromExtension(shownName) ?? 'application/octet-stream',
    // Files may change outside Halvi, so the browser asks again each time (the ETag keeps it cheap).
    cacheControl: 'private, no-cache',
    shownName,
    notFoundText: LIBRARY_NOT_FOUND,
  };
}

/** Moves an uploaded image into place as a workspace's board background; answers its address. */
export async function storeBoardBackground(ctx: DomainContext, workspaceId: string, upload: UploadedFile | null): Promise<string> {
  if (workspaceId === '') throw invalid('workspaceId is required.');
  if (!findWorkspace(ctx, workspaceId)) throw notFound(WORKSPACE_NOT_FOUND);
  const image = upload ? sniffImage(upload.head) : null;
  if (!upload || !image || !BACKGROUND_TYPES.has(image.mime)) throw invalid(BACKGROUND_TYPE_TEXT, 'not_an_image');
  const name = `bg-${newId()}.${image.ext}`;
  await moveIntoUploads(ctx, upload.tmpPath, name);
  return `/api/uploads/${name}`;
}
