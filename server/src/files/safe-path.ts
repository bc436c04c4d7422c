// Names and paths inside the library folder: what we write is sanitised, what we are asked to
// serve is decoded once and checked segment by segment, and every stored `filePath` is re-checked.
import path from 'node:path';
import { invalid } from '../domain/errors.js';

export const NAME_BYTES_MAX = 200;
export const FILE_PATH_BYTES_MAX = 1024;
const EXTENSION_BYTES_MAX = 32;
export const BAD_ADDRESS_TEXT = "That file address isn't valid.";

const utf8Length = (text: string) => Buffer.byteLength(text, 'utf8');

/** Cuts at a code point boundary so the result is at most `max` UTF-8 bytes. */
export function cutToBytes(text: string, max: number): string {
  if (utf8Length(text) <= max) return text;
  let out = '';
  let bytes = 0;
  for (const ch of text) {
    const size = utf8Length(ch);
    if (bytes + size > max) break;
    out += ch;
    bytes += size;
  }
  return out;
}

/** "report.pdf" -> ["report", ".pdf"]; a dot-file or an absurdly long suffix has no extension. */
export function splitExtension(name: string): [string, string] {
  const dot = name.lastIndexOf('.');
  if (dot <= 0 || dot === name.length - 1) return [name, ''];
  const ext = name.slice(dot);
  if (utf8Length(ext) > EXTENSION_BYTES_MAX || /\s/.test(ext)) return [name, ''];
  return [name.slice(0, dot), ext];
}

function fitName(base: string, ext: string, max = NAME_BYTES_MAX): string {
  const room = max - utf8Length(ext);
  const fitted = cutToBytes(base, room);
  const cut = fitted === base ? base : fitted.trimEnd();
  return `${cut === '' ? '_' : cut}${ext}`;
}

// Bidirectional controls can make "invoice\u202Efdp.exe" read as "invoiceexe.pdf".
const BIDI_CONTROLS = /[\u202a-\u202e\u2066-\u2069]/g;

/** A file name as the user is shown it: the last path segment, without control characters. */
export function displayFileName(name: string): string {
  const base = name.split(/[/\\]/).pop() ?? '';
  return Array.from(base.replace(/[\u0000-\u001f\u007f]/g, '').replace(BIDI_CONTROLS, '').trim())
    .slice(0, 255)
    .join('');
}

/** One folder or file name we create in the library, safe on every desktop file system we know. */
export function sanitizeName(name: string): string {
  let clean = name
    .normalize('NFC')
    .replace(BIDI_CONTROLS, '')
    .replace(/[/\\\u0000-\u001f\u007f]/g, '_')
    .trim();
  if (clean === '' || clean === '.' || clean === '..') return '_';
  if (clean.startsWith('.')) clean = `_${clean.slice(1)}`;
  const [base, ext] = splitExtension(clean);
  return fitName(base, ext);
}

/** The n-th name tried on a clash: "report.pdf", "report 2.pdf", "report 3.pdf"... */
export function countedName(name: string, n: number): string {
  if (n <= 1) return name;
  const [base, ext] = splitExtension(name);
  const suffix = ` ${n}`;
  return fitName(cutToBytes(base, NAME_BYTES_MAX - utf8Length(ext) - suffix.length).trimEnd() + suffix, ext);
}

/** A stored `filePath`: relative, "/"-separated, NFC, no "." or ".." segments, no NUL or backslash. */
export function isValidFilePath(value: string): boolean {
  if (value === '' || utf8Length(value) > FILE_PATH_BYTES_MAX) return false;
  if (value !== value.normalize('NFC')) return false;
  if (/[\u0000\\]/.test(value) || value.startsWith('/')) return false;
  return value.split('/').every((segment) => segment !== '' && segment !== '.' && segment !== '..');
}

/**
 * The raw path after /api/library/, percent-decoded exactly once per segment. Anything that could
 * climb, hide a separator or a NUL, or fail to decode is refused before the database is asked.
 */
export function decodeLibraryPath(raw: string): string {
  const segments = raw.split('/');
  const decoded: string[] = [];
  for (const segment of segments) {
    let value: string;
    try {
      value = decodeURIComponent(segment);
    } catch {
      throw invalid(BAD_ADDRESS_TEXT, 'bad_path');
    }
    if (value === '' || value === '.' || value === '..' || /[/\\\u0000]/.test(value)) throw invalid(BAD_ADDRESS_TEXT, 'bad_path');
    decoded.push(value);
  }
  const joined = decoded.join('/').normalize('NFC');
  if (!isValidFilePath(joined)) throw invalid(BAD_ADDRESS_TEXT, 'bad_path');
  return joined;
}

/** True when `candidate` (already resolved) lies strictly inside the resolved `root`. */
export function isInside(root: string, candidate: string): boolean {
  const prefix = root.endsWith(path.sep) ? root : root + path.sep;
  return candidate.startsWith(prefix);
}
