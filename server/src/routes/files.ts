import type { AppState } from '../app-state.js';
import { BOARD_BG_LIMIT } from '../config.js';
import type { DomainContext } from '../domain/context.js';
import { findLibraryFile, findUpload, storeBoardBackground, type ServedFile } from '../files/serving.js';
import { uploadTempDir } from '../files/uploads.js';
import { HttpError, toHttpError } from '../http/errors.js';
import { mediaType } from '../http/guard.js';
import { dropUpload, readMultipart } from '../http/multipart.js';
import type { Reply, RequestContext, Route } from '../http/router.js';
import { contentDisposition, fileHeaders, fileReply } from '../http/send-file.js';

const BACKGROUND_TOO_LARGE = 'Board backgrounds can be at most 25 MB.';

/** Every answer of a file address, errors too, carries the sandbox headers. */
function serveFile(find: (r: RequestContext) => Promise<ServedFile>) {
  return async (r: RequestContext): Promise<Reply> => {
    try {
      const { shownName, ...served } = await find(r);
      return await fileReply(r.req, { ...served, ...(shownName === undefined ? {} : { disposition: contentDisposition(shownName) }) });
    } catch (error) {
      const mapped = toHttpError(error);
      if (mapped.status >= 500) throw error;
      throw new HttpError(mapped.status, mapped.message, mapped.code, { ...mapped.headers, ...fileHeaders() });
    }
  };
}

async function uploadBackground(ctx: DomainContext, r: RequestContext): Promise<Reply> {
  if (mediaType(r.req) !== 'multipart/form-data') {
    r.req.resume();
    throw new HttpError(415, 'Send the image as a form upload.', 'unsupported_media_type');
  }
  const declared = Number(r.req.headers['content-length']);
  if (Number.isFinite(declared) && declared > BOARD_BG_LIMIT + 64 * 1024) {
    throw new HttpError(413, BACKGROUND_TOO_LARGE, 'body_too_large', { Connection: 'close' });
  }
  const body = await readMultipart(r.req, {
    tmpDir: uploadTempDir(ctx),
    fileField: 'image',
    fileLimit: BOARD_BG_LIMIT,
    fileTooLargeText: BACKGROUND_TOO_LARGE,
    io: ctx.io,
  });
  try {
    return { status: 201, body: { url: await storeBoardBackground(ctx, body.fields.workspaceId ?? '', body.file) } };
  } finally {
    await dropUpload(body.file);
  }
}

export function fileRoutes({ ctx }: AppState): Route[] {
  const upload = serveFile((r) => findUpload(ctx, r.params['*'] ?? ''));
  const library = serveFile((r) => findLibraryFile(ctx, r.params['*'] ?? ''));
  return [
    { method: 'GET', pattern: '/api/uploads/*', crossSite: 'media', handler: upload },
    { method: 'HEAD', pattern: '/api/uploads/*', crossSite: 'media', handler: upload },
    { method: 'GET', pattern: '/api/library/*', crossSite: 'media', handler: library },
    { method: 'HEAD', pattern: '/api/library/*', crossSite: 'media', handler: library },
    { method: 'POST', pattern: '/api/settings/board-bg', stream: true, handler: (r) => uploadBackground(ctx, r) },
  ];
}
