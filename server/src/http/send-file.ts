// File answers: single byte ranges (media elements need them), ETags, HEAD, and headers that keep
// a served HTML or SVG file from running script next to the API (a real PDF excepted, for its viewer).
import { constants } from 'node:fs';
import fsp, { type FileHandle } from 'node:fs/promises';
import type { IncomingMessage } from 'node:http';
import { FILE_CSP, PDF_FILE_CSP } from '../config.js';
import { HttpError } from './errors.js';
import type { Reply } from './router.js';

export interface FileAnswer {
  /** Absolute path, already checked to be where it may be served from. */
  file: string;
  contentType: string;
  cacheControl: string;
  disposition?: string;
  notFoundText: string;
}

type Range = { start: number; end: number } | 'unsatisfiable' | null;

/** One range of `bytes=a-b`, `a-` or `-n`; several ranges or a malformed header mean the whole file. */
export function parseRange(header: string | undefined, size: number): Range {
  if (header === undefined) return null;
  const match = /^\s*bytes\s*=\s*(\d*)\s*-\s*(\d*)\s*$/i.exec(header);
  if (!match) return null;
  const [, first = '', last = ''] = match;
  if (first === '' && last === '') return null;
  if (first === '') {
    const suffix = Number(last);
    if (suffix === 0 || size === 0) return 'unsatisfiable';
    return { start: Math.max(0, size - suffix), end: size - 1 };
  }
  const start = Number(first);
  if (last !== '' && Number(last) < start) return null;
  if (start >= size) return 'unsatisfiable';
  const end = last === '' ? size - 1 : Number(last);
  return { start, end: Math.min(end, size - 1) };
}

export const fileHeaders = (policy = FILE_CSP): Record<string, string> => ({
  'X-Content-Type-Options': 'nosniff',
  'Content-Security-Policy': policy,
});

const PDF_SIGNATURE = '%PDF-';

/** The policy a file goes out with: the PDF viewer's only for a PDF type whose bytes agree. */
async function policyFor(handle: FileHandle, contentType: string): Promise<string> {
  if (contentType !== 'application/pdf') return FILE_CSP;
  const head = Buffer.alloc(PDF_SIGNATURE.length);
  const { bytesRead } = await handle.read(head, 0, head.length, 0);
  return head.toString('latin1', 0, bytesRead) === PDF_SIGNATURE ? PDF_FILE_CSP : FILE_CSP;
}

export function contentDisposition(name: string): string {
  const encoded = encodeURIComponent(name).replace(/['()*]/g, (c) => `%${c.charCodeAt(0).toString(16).toUpperCase()}`);
  return `inline; filename*=UTF-8''${encoded}`;
}

export async function fileReply(req: IncomingMessage, answer: FileAnswer): Promise<Reply> {
  let handle: FileHandle;
  try {
    handle = await fsp.open(answer.file, constants.O_RDONLY | constants.O_NONBLOCK | constants.O_NOFOLLOW);
  } catch {
    throw new HttpError(404, answer.notFoundText, 'not_found', fileHeaders());
  }
  try {
    const stat = await handle.stat();
    if (!stat.isFile()) throw new HttpError(404, answer.notFoundText, 'not_found', fileHeaders());
    const size = stat.size;
    const etag = `"${size.toString(16)}-${Math.floor(stat.mtimeMs).toString(16)}"`;
    const headers: Record<string, string> = {
      ...fileHeaders(await policyFor(handle, answer.contentType)),
      'Content-Type': answer.contentType,
      'Cache-Control': answer.cacheControl,
      'Accept-Ranges': 'bytes',
      ETag: etag,
      'Last-Modified': stat.mtime.toUTCString(),
    };
    if (answer.disposition) headers['Content-Disposition'] = answer.disposition;

    const match = req.headers['if-none-match'];
    if (match !== undefined && match.split(',').some((tag) => tag.trim() === etag || tag.trim() === '*')) {
      await handle.close();
      return { status: 304, headers };
    }
    // A Range whose If-Range names another version gets the whole new file.
    const ifRange = req.headers['if-range'] as string | undefined;
    const range = ifRange !== undefined && ifRange.trim() !== etag ? null : parseRange(req.headers.range, size);
    if (range === 'unsatisfiable') {
      await handle.close();
      return { status: 416, headers: { ...headers, 'Content-Range': `bytes */${size}` } };
    }
    if (range !== null) {
      return {
        status: 206,
        headers: { ...headers, 'Content-Range': `bytes ${range.start}-${range.end}/${size}` },
        file: { handle, start: range.start, end: range.end },
      };
    }
    return { status: 200, headers, file: { handle, start: 0, end: size - 1 } };
  } catch (error) {
    await handle.close().catch(() => {});
    throw error;
  }
}
