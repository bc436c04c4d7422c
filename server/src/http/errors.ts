import { DomainError, STORAGE_FULL_TEXT, type ErrorKind } from '../domain/errors.js';

export class HttpError extends Error {
  constructor(
    readonly status: number,
    message: string,
    readonly code: string,
    readonly headers: Record<string, string> = {},
  ) {
    super(message);
  }
}

export const badRequest = (message: string, code = 'invalid_input') => new HttpError(400, message, code);
export const notFound = (message: string, code = 'not_found') => new HttpError(404, message, code);

export const INTERNAL_ERROR_TEXT = "Something went wrong in Halvi's local service. Please try again.";

const STATUS_OF_KIND: Record<ErrorKind, number> = {
  invalid: 400,
  'outside-library': 403,
  'not-found': 404,
  conflict: 409,
  'too-large': 413,
  unavailable: 503,
  'storage-full': 507,
};

// A full disk closes the connection: the rest of an upload need not be read first.
const storageFull = () => new HttpError(507, STORAGE_FULL_TEXT, 'storage_full', { Connection: 'close' });

/** Turns what a handler threw into an answer the page can show; raw SQLite texts never leave. */
export function toHttpError(error: unknown): HttpError {
  if (error instanceof HttpError) return error;
  if (error instanceof DomainError) {
    return error.kind === 'storage-full' ? storageFull() : new HttpError(STATUS_OF_KIND[error.kind], error.message, error.code);
  }
  const code = typeof error === 'object' && error !== null ? String((error as { code?: unknown }).code ?? '') : '';
  if (code === 'SQLITE_FULL' || code === 'ENOSPC' || code === 'EDQUOT') return storageFull();
  if (code.startsWith('SQLITE_BUSY') || code.startsWith('SQLITE_LOCKED')) {
    return new HttpError(503, 'Halvi is busy. Try again.', 'busy');
  }
  if (code.startsWith('SQLITE_CONSTRAINT')) {
    return new HttpError(409, 'That change conflicts with data Halvi already has.', 'constraint');
  }
  if (code === 'SQLITE_CORRUPT' || code === 'SQLITE_NOTADB' || code.startsWith('SQLITE_IOERR') || code === 'SQLITE_CANTOPEN') {
    return new HttpError(503, "Halvi's database can't be opened.", 'database_unavailable');
  }
  return new HttpError(500, INTERNAL_ERROR_TEXT, 'internal');
}
