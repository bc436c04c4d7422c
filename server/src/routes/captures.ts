import type { AppState } from '../app-state.js';
import { JSON_BODY_LIMIT, LARGE_JSON_BODY_LIMIT, FILE_LIMIT } from '../config.js';
import {
  CAPTURE_NOT_FOUND,
  captureCounts,
  createCapture,
  createCaptureBody,
  deleteCapture,
  linkPreviewBody,
  parseListQuery,
  saveLinkPreview,
  updateCapture,
  updateCaptureBody,
} from '../domain/captures.js';
import type { DomainContext } from '../domain/context.js';
import { parseBody } from '../domain/validate.js';
import { TOO_LARGE_TEXT, checkFreeSpace } from '../files/library.js';
import { readJsonObject } from '../http/body.js';
import { HttpError } from '../http/errors.js';
import { mediaType } from '../http/guard.js';
import { uploadTempDir, type UploadedFile } from '../files/uploads.js';
import { dropUpload, readMultipart } from '../http/multipart.js';
import type { Reply, RequestContext, Route } from '../http/router.js';
import { parseSearchRequest } from '../search/search.js';
import { requiredWorkspaceId } from './query.js';

async function create(ctx: DomainContext, r: RequestContext): Promise<Reply> {
  const type = mediaType(r.req);
  let fields: Record<string, unknown>;
  let upload: UploadedFile | null = null;
  if (type === 'multipart/form-data') {
    const declared = Number(r.req.headers['content-length']);
    if (Number.isFinite(declared)) await checkFreeSpace(ctx, ctx.dataDir, declared);
    const body = await readMultipart(r.req, {
      tmpDir: uploadTempDir(ctx),
      fileField: 'image',
      fileLimit: FILE_LIMIT,
      fileTooLargeText: TOO_LARGE_TEXT,
      io: ctx.io,
    });
    fields = body.fields;
    upload = body.file;
  } else if (type === 'application/json') {
    fields = await readJsonObject(r.req, LARGE_JSON_BODY_LIMIT);
  } else {
    r.req.resume();
    throw new HttpError(415, 'Send this capture as a form upload or as JSON.', 'unsupported_media_type');
  }
  try {
    const input = parseBody(createCaptureBody(), fields, 'POST /api/captures', r.log);
    return { status: 201, body: { capture: await createCapture(ctx, input, upload) } };
  } finally {
    await dropUpload(upload);
  }
}

export function captureRoutes({ ctx, reads }: AppState): Route[] {
  return [
    {
      method: 'GET',
      pattern: '/api/captures',
      handler: (r) =>
        r.query.has('query')
          ? reads.search(parseSearchRequest(r.query))
          : reads.list(parseListQuery(r.query)),
    },
    {
      method: 'GET',
      pattern: '/api/captures/counts',
      handler: (r) => ({ status: 200, body: captureCounts(ctx, requiredWorkspaceId(r.query)) }),
    },
    { method: 'POST', pattern: '/api/captures', stream: true, handler: (r) => create(ctx, r) },
    {
      method: 'PATCH',
      pattern: '/api/captures/:id',
      json: { limit: LARGE_JSON_BODY_LIMIT },
      notFoundText: CAPTURE_NOT_FOUND,
      handler: async (r) => ({
        status: 200,
        body: { capture: await updateCapture(ctx, r.params.id!, parseBody(updateCaptureBody(), r.body, 'PATCH /api/captures', r.log)) },
      }),
    },
    {
      method: 'DELETE',
      pattern: '/api/captures/:id',
      notFoundText: CAPTURE_NOT_FOUND,
      handler: async (r) => {
        await deleteCapture(ctx, r.params.id!);
        return { status: 204 };
      },
    },
    {
      method: 'PUT',
      pattern: '/api/captures/:id/link-preview',
      json: { limit: JSON_BODY_LIMIT },
      notFoundText: CAPTURE_NOT_FOUND,
      handler: (r) => {
        saveLinkPreview(ctx, r.params.id!, parseBody(linkPreviewBody(), r.body, 'PUT /api/captures/link-preview', r.log));
        return { status: 204 };
      },
    },
  ];
}
