// What a page's bytes and tag values become before they are shown: decoded text, cleaned values,
// absolute links. Nothing here needs an HTML parser, so the server loads it at start.
import type { LinkPreview } from '../../../wire/records.js';

export type { LinkPreview } from '../../../wire/records.js';

export function hostnameOf(url: URL): string {
  return url.hostname.replace(/^www\./i, '');
}

export function cleanText(value: string | undefined | null, max: number): string | undefined {
  if (typeof value !== 'string') return undefined;
  const text = value.replace(/\s+/g, ' ').trim();
  if (text === '') return undefined;
  return text.length > max ? `${text.slice(0, max - 1).trimEnd()}…` : text;
}

/** A media or icon link made absolute; only http(s) survives. */
export function absoluteUrl(value: string | undefined | null, base: URL): string | undefined {
  if (typeof value !== 'string' || value.trim() === '') return undefined;
  try {
    const url = new URL(value.trim(), base);
    return url.protocol === 'http:' || url.protocol === 'https:' ? url.href : undefined;
  } catch {
    return undefined;
  }
}

/** True when a preview has something to show beyond its host name. */
export function hasContent(preview: LinkPreview | null | undefined): preview is LinkPreview {
  return !!preview && !!(preview.title || preview.description || preview.imageUrl || preview.videoUrl);
}

const BOMS: [number[], string][] = [
  [[0xef, 0xbb, 0xbf], 'utf-8'],
  [[0xfe, 0xff], 'utf-16be'],
  [[0xff, 0xfe], 'utf-16le'],
];

function decoderFor(label: string | null): InstanceType<typeof TextDecoder> | null {
  if (!label) return null;
  try {
    return new TextDecoder(label);
  } catch {
    return null;
  }
}

// Node 20's decoder for windows-1252 (which every "latin1" label means on the web) drops the bytes
// 0x80-0x9F instead of mapping them to curly quotes, dashes and the euro sign; this table does it.
const CP1252_HIGH =
  '\u20ac\u0081\u201a\u0192\u201e\u2026\u2020\u2021\u02c6\u2030\u0160\u2039\u0152\u008d\u017d\u008f' +
  '\u0090\u2018\u2019\u201c\u201d\u2022\u2013\u2014\u02dc\u2122\u0161\u203a\u0153\u009d\u017e\u0178';

function decodeWindows1252(bytes: Uint8Array): string {
  let out = '';
  for (let i = 0; i < bytes.length; i += 8192) {
    const part = bytes.subarray(i, i + 8192);
    out += String.fromCharCode(...Array.from(part, (b) => (b >= 0x80 && b <= 0x9f ? CP1252_HIGH.charCodeAt(b - 0x80) : b)));
  }
  return out;
}

/** Page bytes to text: a byte-order mark, then the header's charset, then <meta charset>, then UTF-8. */
export function decodeHtml(bytes: Uint8Array, headerCharset: string | null): string {
  for (const [mark, label] of BOMS) {
    if (mark.every((b, i) => bytes[i] === b)) return new TextDecoder(label).decode(bytes.subarray(mark.length));
  }
  const head = Buffer.from(bytes.buffer, bytes.byteOffset, Math.min(bytes.length, 4096)).toString('latin1');
  const meta =
    /<meta[^>]+charset\s*=\s*["']?\s*([A-Za-z0-9_:.-]+)/i.exec(head)?.[1] ?? null;
  const decoder = decoderFor(headerCharset) ?? decoderFor(meta) ?? new TextDecoder('utf-8');
  return decoder.encoding === 'windows-1252' ? decodeWindows1252(bytes) : decoder.decode(bytes);
}

/** Where the interesting part of an HTML text ends: `</head>` plus some room for late tags. */
export function headCut(received: Buffer, extra: number): number | null {
  const at = received.indexOf('</head', 0, 'latin1');
  if (at < 0) {
    const upper = received.indexOf('</HEAD', 0, 'latin1');
    return upper < 0 ? null : upper + extra;
  }
  return at + extra;
}
