import fsp from 'node:fs/promises';
import path from 'node:path';
import type { AppState } from '../app.js';
import { BOARD_BG_LIMIT } from '../config.js';
import { newId } from '../db/ids.js';
import type { DomainContext } from '../domain/context.js';
import { WORKSPACE_NOT_FOUND, findWorkspace } from '../domain/workspaces.js';
import { OUTSIDE_LIBRARY_TEXT } from '../files/library.js';
import { BACKGROUND_TYPES, sniffImage, typeFromExtension } from '../files/media-types.js';
import { decodeLibraryPath, isInside } from '../files/safe-path.js';
import { UPLOAD_NAME, moveIntoUploads, uploadsDir } from '../files/uploads.js';
import { HttpError, badRequest, notFound } from '../http/errors.js';
import { mediaType } from '../http/guard.js';
import { dropUpload, readMultipart } from '../http/multipart.js';
import type { Reply, RequestContext, Route } from '../http/router.js';
import { contentDisposition, fileHeaders, fileReply } from '../http/send-file.js';

const IMAGE_NOT_FOUND = 'Image not found.';
const LIBRARY_NOT_FOUND = 'File not found in your library.';
const BACKGROUND_TYPE_TEXT = 'Choose a JPEG, PNG, WebP, GIF or AVIF image.';

/** Every answer of a file address, errors too, carries the sandbox headers. */
function withFileHeaders(handler: (r: RequestContext) => Promise<Reply>) {
  return async (r: RequestContext): Promise<Reply> => {
    try {
      return await handler(r);
    } catch (error) {
      if (error instanceof HttpError) throw new HttpError(error.status, error.message, error.code, { ...error.headers, ...fileHeaders() });
      throw error;
    }
  };
}

async function resolveInside(root: string, relative: string, missing: string): Promise<string> {
  const realRoot = await fsp.realpath(root);
  let real: string;
  try {
    real = await fsp.realpath(path.join(realRoot, relative));
  } catch {
    throw notFound(missing);
  }
  if (!isInside(realRoot, real)) throw new HttpError(403, OUTSIDE_LIBRARY_TEXT, 'outside_library');
  return real;
}

async function serveUpload(ctx: DomainContext, r: RequestContext): Promise<Reply> {
  const name = r.params['*'] ?? '';
  if (!UPLOAD_NAME.test(name)) throw notFound(IMAGE_NOT_FOUND);
  let file: string;
  try {
    file = await resolveInside(uploadsDir(ctx), name, IMAGE_NOT_FOUND);
  } catch (error) {
    throw error instanceof HttpError && error.status === 403 ? notFound(IMAGE_NOT_FOUND) : error;
  }
  const row = ctx.db.first<{ mime_type: string | null }>('SELECT mime_type FROM captures WHERE image_name = ?', [name]);
  return fileReply(r.req, {
    file,
    contentType: row?.mime_type ?? typeFromExtension(name) ?? 'application/octet-stream',
    // Names are never reused, so a browser may keep them for good.
    cacheControl: 'private, max-age=31536000, immutable',
    notFoundText: IMAGE_NOT_FOUND,
  });
}

/** Only a capture's own file is served, and only if it really lies inside the library folder. */
async function serveLibraryFile(ctx: DomainContext, r: RequestContext): Promise<Reply> {
  const relative = decodeLibraryPath(r.params['*'] ?? '');
  const row = ctx.db.first<{ file_name: string | null; mime_type: string | null }>(
    'SELECT file_name, mime_type FROM captures WHERE file_path = ?',
    [relative],
  );
  if (!row) throw notFound(LIBRARY_NOT_FOUND);
  const file = await resolveInside(ctx.libraryDir, relative, LIBRARY_NOT_FOUND);
  const shown = row.file_name ?? path.basename(relative);
  return fileReply(r.req, {
    file,
    contentType: row.mime_type ?? typeFromExtension(shown) ?? 'application/octet-stream',
    // Files may change outside Halvi, so the browser asks again each time (the ETag keeps it cheap).
    cacheControl: 'private, no-cache',
    disposition: contentDisposition(shown),
    notFoundText: LIBRARY_NOT_FOUND,
  });
}

async function uploadBackground(ctx: DomainContext, r: RequestContext): Promise<Reply> {
  if (mediaType(r.req) !== 'multipart/form-data') {
    r.req.resume();
    throw new HttpError(415, 'Send the image as a form upload.', 'unsupported_media_type');
  }
  const declared = Number(r.req.headers['content-length']);
  if (Number.isFinite(declared) && declared > BOARD_BG_LIMIT + 64 * 1024) {
    throw new HttpError(413, 'Board backgrounds can be at most 25 MB.', 'body_too_large', { Connection: 'close' });
  }
  const body = await readMultipart(r.req, {
    tmpDir: path.join(uploadsDir(ctx), '.tmp'),
    fileField: 'image',
    fileLimit: BOARD_BG_LIMIT,
    fileTooLargeText: 'Board backgrounds can be at most 25 MB.',
    io: ctx.io,
  });
  try {
    const workspaceId = body.fields.workspaceId ?? '';
    if (workspaceId === '') throw badRequest('workspaceId is required.');
    if (!findWorkspace(ctx, workspaceId)) throw notFound(WORKSPACE_NOT_FOUND);
    const image = body.file ? sniffImage(body.file.head) : null;
    if (!body.file || !image || !BACKGROUND_TYPES.has(image.mime)) throw badRequest(BACKGROUND_TYPE_TEXT, 'not_an_image');
    const name = `bg-${newId()}.${image.ext}`;
    await moveIntoUploads(ctx, body.file.tmpPath, name);
    return { status: 201, body: { url: `/api/uploads/${name}` } };
  } finally {
    await dropUpload(body.file);
  }
}

export function fileRoutes({ ctx }: AppState): Route[] {
  const upload = withFileHeaders((r) => serveUpload(ctx, r));
  const library = withFileHeaders((r) => serveLibraryFile(ctx, r));
  return [
    { method: 'GET', pattern: '/api/uploads/*', crossSite: 'media', handler: upload },
    { method: 'HEAD', pattern: '/api/uploads/*', crossSite: 'media', handler: upload },
    { method: 'GET', pattern: '/api/library/*', crossSite: 'media', handler: library },
    { method: 'HEAD', pattern: '/api/library/*', crossSite: 'media', handler: library },
    { method: 'POST', pattern: '/api/settings/board-bg', stream: true, handler: (r) => uploadBackground(ctx, r) },
  ];
}
