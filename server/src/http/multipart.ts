// multipart/form-data with limits: text fields into memory, the one file part streamed into a
// temp file (synced, so it can be renamed into place durably), never held in memory.
import { Busboy, type BusboyHeaders, type BusboyInstance } from '@fastify/busboy';
import { randomBytes } from 'node:crypto';
import fsp, { type FileHandle } from 'node:fs/promises';
import type { IncomingMessage } from 'node:http';
import path from 'node:path';
import type { Readable } from 'node:stream';
import { MULTIPART_FIELD_LIMIT, MULTIPART_FIELDS_MAX } from '../config.js';
import type { FileIo } from '../files/io.js';
import type { UploadedFile } from '../files/uploads.js';
import { HttpError, badRequest, toHttpError } from './errors.js';

const HEAD_BYTES = 64;

export interface MultipartBody {
  fields: Record<string, string>;
  file: UploadedFile | null;
}

export interface MultipartOptions {
  tmpDir: string;
  /** The part name that carries the file; other file parts are skipped. */
  fileField: string;
  fileLimit: number;
  fileTooLargeText: string;
  io: FileIo;
}

const cutOff = () => badRequest('The upload was cut off. Try again.', 'body_incomplete');
const tooLarge = (text: string) => new HttpError(413, text, 'body_too_large', { Connection: 'close' });

export function readMultipart(req: IncomingMessage, options: MultipartOptions): Promise<MultipartBody> {
  return new Promise((resolve, reject) => {
    let parser: BusboyInstance;
    try {
      parser = new Busboy({
        // Busboy checks the content type itself and throws for anything but a form.
        headers: req.headers as BusboyHeaders,
        defCharset: 'utf8',
        limits: {
          fieldSize: MULTIPART_FIELD_LIMIT,
          fields: MULTIPART_FIELDS_MAX,
          files: 1,
          fileSize: options.fileLimit,
          parts: MULTIPART_FIELDS_MAX + 1,
        },
      });
    } catch {
      req.resume();
      reject(badRequest('This upload is not valid form data.', 'bad_multipart'));
      return;
    }

    const fields: Record<string, string> = Object.create(null);
    let file: UploadedFile | null = null;
    let fileStream: Readable | null = null;
    let writing: Promise<void> = Promise.resolve();
    let failed = false;

    const fail = (error: HttpError) => {
      if (failed) return;
      failed = true;
      req.unpipe(parser);
      req.resume();
      fileStream?.destroy();
      // Answer only once the writer has stopped and its temp file is gone.
      void writing
        .catch(() => {})
        .then(() => (file ? fsp.rm(file.tmpPath, { force: true }) : undefined))
        .catch(() => {})
        .then(() => reject(error));
    };

    parser.on('field', (name, value, nameTruncated, valueTruncated) => {
      if (nameTruncated || valueTruncated) return fail(tooLarge('A text field of this request is too large.'));
      if (!(name in fields)) fields[name] = value;
    });

    parser.on('file', (name, stream, filename) => {
      // A body that ends inside a part fails its stream as well as the parser. The parser's error
      // answers; the writer below reads the stream's own, but unheard it would end the process.
      stream.on('error', () => {});
      if (name !== options.fileField || file !== null || failed) {
        stream.resume();
        return;
      }
      const uploaded: UploadedFile = {
        tmpPath: path.join(options.tmpDir, `${randomBytes(12).toString('hex')}.part`),
        size: 0,
        filename: filename ?? '',
        head: Buffer.alloc(0),
      };
      file = uploaded;
      fileStream = stream;
      stream.on('limit', () => fail(tooLarge(options.fileTooLargeText)));
      writing = (async () => {
        let out: FileHandle | null = null;
        try {
          out = await fsp.open(uploaded.tmpPath, 'wx', 0o600);
          for await (const chunk of stream as AsyncIterable<Buffer>) {
            if (uploaded.head.length < HEAD_BYTES) uploaded.head = Buffer.concat([uploaded.head, chunk.subarray(0, HEAD_BYTES - uploaded.head.length)]);
            uploaded.size += chunk.length;
            await options.io.writeChunk(out, chunk);
          }
          await out.sync();
        } finally {
          await out?.close();
        }
      })();
      writing.catch((error: unknown) => fail(failed ? cutOff() : error instanceof HttpError ? error : mapWriteError(error)));
    });

    parser.on('filesLimit', () => fail(badRequest('Send one file per capture.', 'too_many_files')));
    parser.on('fieldsLimit', () => fail(badRequest('This request has too many fields.', 'too_many_fields')));
    parser.on('partsLimit', () => fail(badRequest('This request has too many fields.', 'too_many_fields')));
    parser.on('error', () => fail(cutOff()));
    parser.on('finish', () => {
      writing.then(
        () => {
          if (!failed) resolve({ fields, file });
        },
        () => {},
      );
    });
    req.on('close', () => {
      if (!req.complete) fail(cutOff());
    });
    req.pipe(parser);
  });
}

/** A failed file-system call is ours (a full disk is a 507); a broken stream is the client's. */
function mapWriteError(error: unknown): HttpError {
  const syscall = typeof error === 'object' && error !== null && 'syscall' in error;
  return syscall ? toHttpError(error) : cutOff();
}

/** Removes an upload's temp file once it has been moved, copied or refused. */
export async function dropUpload(file: UploadedFile | null): Promise<void> {
  if (file) await fsp.rm(file.tmpPath, { force: true });
}
