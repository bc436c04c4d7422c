import { describe, expect, it } from 'vitest';
import { decodeCursor, encodeCursor } from '../../src/domain/captures.js';
import { deriveSource, normaliseUrl, notesFormatOf, titleFromFileName } from '../../src/domain/source.js';
import { countedName, decodeLibraryPath, sanitizeName } from '../../src/files/safe-path.js';
import { parseRange } from '../../src/http/send-file.js';

describe('source of a new capture', () => {
  it.each([
    [true, 'https://youtube.com/watch?v=1', 'file'],
    [false, 'https://www.youtube.com/watch?v=1', 'youtube'],
    [false, 'https://m.youtube.com/watch?v=1', 'youtube'],
    [false, 'https://youtu.be/abc', 'youtube'],
    [false, 'https://notyoutube.com/x', 'web'],
    [false, 'https://x.com/someone/status/1', 'x'],
    [false, 'https://mobile.twitter.com/someone', 'x'],
    [false, 'https://www.instagram.com/p/abc', 'instagram'],
    [false, 'https://example.com/', 'web'],
    [false, null, 'manual'],
  ])('file=%s url=%s -> %s', (hasFile, url, source) => {
    expect(deriveSource({ hasFile, url })).toBe(source);
  });
});

describe('links', () => {
  it.each([
    ['  https://example.com/a?b=1  ', 'https://example.com/a?b=1'],
    ['example.com/path', 'https://example.com/path'],
    ['HTTP://Example.com', 'HTTP://Example.com'],
    ['', null],
    ['   ', null],
  ])('keeps %j as %j', (input, output) => expect(normaliseUrl(input)).toBe(output));

  it.each(['javascript:alert(1)', 'ftp://example.com/file', 'mailto:a@example.com', 'not a link', 'file:///etc/passwd', 'https://'])(
    'refuses %j',
    (input) => expect(() => normaliseUrl(input)).toThrow('Links must start with http:// or https://.'),
  );
});

describe('notes and titles', () => {
  it.each([
    ['<p>hi</p>', 'html'],
    ['  \n<!DOCTYPE html><html>', 'html'],
    ['<div class="x">', 'html'],
    ['# Title', 'markdown'],
    ['a < b and <3', 'markdown'],
    ['<https://autolink.example>', 'markdown'],
    ['', 'markdown'],
  ])('notes %j are %s', (notes, format) => expect(notesFormatOf(notes)).toBe(format));

  it.each([
    ['q3-report_final.pdf', 'q3 report final'],
    ['archive.tar.gz', 'archive.tar'],
    ['README', 'README'],
    ['---.txt', 'File'],
  ])('file %j is titled %j', (name, title) => expect(titleFromFileName(name)).toBe(title));
});

describe('library names', () => {
  it.each([
    ['report.pdf', 'report.pdf'],
    ['a/b\\c\u0000d.txt', 'a_b_c_d.txt'],
    ['.hidden', '_hidden'],
    ['..', '_'],
    ['   ', '_'],
    ['Cafe\u0301', 'Café'],
    ['invoice\u202Efdp.exe', 'invoicefdp.exe'],
    ['\u2066\u202Atxt.\u2069\u202C\u2067\u2068\u202B\u202Dx', 'txt.x'],
    ['\u202E', '_'],
  ])('%j becomes %j', (name, safe) => expect(sanitizeName(name)).toBe(safe));

  it('cuts long names to 200 bytes at a character boundary and keeps the extension', () => {
    const name = sanitizeName(`${'é'.repeat(150)}.pdf`);
    expect(Buffer.byteLength(name)).toBeLessThanOrEqual(200);
    expect(name.endsWith('é.pdf')).toBe(true);
  });

  it('counts clashing names before the extension', () => {
    expect([1, 2, 3].map((n) => countedName('report.pdf', n))).toEqual(['report.pdf', 'report 2.pdf', 'report 3.pdf']);
    expect(countedName('notes', 2)).toBe('notes 2');
  });

  it.each([
    ['Work/Inbox/a%20b.pdf', 'Work/Inbox/a b.pdf'],
    ['Work/Inbox/%252e%252e', 'Work/Inbox/%2e%2e'],
  ])('decodes %j once to %j', (raw, decoded) => expect(decodeLibraryPath(raw)).toBe(decoded));

  it.each(['..', 'a/../b', 'a/%2e%2e/b', 'a%2Fb', 'a%5Cb', '/etc/passwd', 'a//b', 'a/./b', 'a%00b', 'a/%zz', ''])('refuses %j', (raw) =>
    expect(() => decodeLibraryPath(raw)).toThrow("That file address isn't valid."),
  );
});

describe('byte ranges', () => {
  it.each([
    ['bytes=0-99', 1000, { start: 0, end: 99 }],
    ['bytes=900-', 1000, { start: 900, end: 999 }],
    ['bytes=-100', 1000, { start: 900, end: 999 }],
    ['bytes=-5000', 1000, { start: 0, end: 999 }],
    ['bytes=990-5000', 1000, { start: 990, end: 999 }],
    ['bytes=1000-', 1000, 'unsatisfiable'],
    ['bytes=-0', 1000, 'unsatisfiable'],
    ['bytes=0-1,5-9', 1000, null],
    ['bytes=9-1', 1000, null],
    ['items=0-1', 1000, null],
  ])('%s of %i bytes', (header, size, range) => expect(parseRange(header, size)).toEqual(range));
});

describe('list cursors', () => {
  it('reads back what it wrote and refuses anything else', () => {
    const cursor = encodeCursor('2026-01-02T03:04:05.678Z', '01890000-0000-7000-8000-000000000000');
    expect(decodeCursor(cursor)).toEqual({ createdAt: '2026-01-02T03:04:05.678Z', id: '01890000-0000-7000-8000-000000000000' });
    const tampered = [
      `${cursor.slice(0, -2)}!!`,
      `${cursor}=`,
      Buffer.from("v1|2026-01-02T03:04:05.678Z|x' OR 1=1 --").toString('base64url'),
      Buffer.from('v2|2026-01-02T03:04:05.678Z|abc').toString('base64url'),
      Buffer.from('v1|yesterday|abc').toString('base64url'),
      Buffer.from('v1|2026-01-02T03:04:05.678Z|abc|more').toString('base64url'),
    ];
    for (const bad of tampered) expect(() => decodeCursor(bad), bad).toThrow('This list position is no longer valid. Reload to continue.');
  });
});
