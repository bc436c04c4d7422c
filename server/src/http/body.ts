import type { IncomingMessage } from 'node:http';
import { HttpError, badRequest } from './errors.js';

export const INVALID_JSON_TEXT = "The request body isn't valid JSON.";

function tooLarge(): HttpError {
  return new HttpError(413, 'This request is too large.', 'body_too_large', { Connection: 'close' });
}

/** Reads a JSON object body within `limit` bytes; anything else is refused before any work is done. */
export async function readJsonObject(req: IncomingMessage, limit: number): Promise<Record<string, unknown>> {
  const declared = Number(req.headers['content-length']);
  if (Number.isFinite(declared) && declared > limit) {
    req.resume();
    throw tooLarge();
  }
  const chunks: Buffer[] = [];
  let size = 0;
  try {
    for await (const chunk of req as AsyncIterable<Buffer>) {
      size += chunk.length;
      if (size > limit) throw tooLarge();
      chunks.push(chunk);
    }
  } catch (error) {
    req.resume();
    // A client that hangs up mid-body is not our failure: nothing was read, nothing changes.
    throw error instanceof HttpError ? error : badRequest('The request body was cut off.', 'body_incomplete');
  }
  let value: unknown;
  try {
    const text = new TextDecoder('utf-8', { fatal: true }).decode(Buffer.concat(chunks, size));
    value = JSON.parse(text);
  } catch {
    throw badRequest(INVALID_JSON_TEXT, 'invalid_json');
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) {
    throw badRequest('The request body must be a JSON object.', 'invalid_body');
  }
  return value as Record<string, unknown>;
}
