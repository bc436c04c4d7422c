// Real documents from this machine: its manual pages and package documentation, as the notes a
// user pastes in. Manual pages are turned from roff into Markdown-like text (headings, paragraphs,
// no requests or font escapes); documentation files are read as they are.
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

const MAN_ROOT = '/usr/share/man';
const DOC_ROOT = '/usr/share/doc';

function readMaybeGzipped(file) {
  const bytes = fs.readFileSync(file);
  return (file.endsWith('.gz') ? zlib.gunzipSync(bytes) : bytes).toString('utf8');
}

const ESCAPES = [
  [/\\f(?:\[[^\]]*\]|\(..|.)/g, ''], // font changes
  [/\\s[+-]?\d+/g, ''], // size changes
  [/\\\*(?:\[[^\]]*\]|\(..|.)/g, ''], // strings
  [/\\\((?:em|en)/g, '-'],
  [/\\\(lq|\\\(rq|\\\(oq|\\\(cq/g, '"'],
  [/\\\(../g, ''],
  [/\\\[[^\]]*\]/g, ''],
  [/\\[-e]/g, (m) => (m === '\\e' ? '\\' : '-')],
  [/\\[&|^~0 ]/g, ' '],
  [/\\c$/g, ''],
];

/** Roff to text: section headings become Markdown headings, other requests and escapes go. */
export function manualPageText(roff) {
  const out = [];
  let inMacro = false;
  for (const raw of roff.split('\n')) {
    if (inMacro) {
      if (/^\.\.\s*$/.test(raw)) inMacro = false;
      continue;
    }
    if (/^[.']\s*(?:de|de1|am|ig)\b/.test(raw)) {
      inMacro = true;
      continue;
    }
    if (/^[.']\s*\\"/.test(raw) || raw.startsWith('\\"')) continue;
    let line = raw;
    if (line.includes('\\')) for (const [pattern, replacement] of ESCAPES) line = line.replace(pattern, replacement);
    const request = /^[.']\s*(\S*)\s*(.*)$/.exec(line);
    if (request) {
      const [, name, rest] = request;
      const text = rest.replace(/"/g, '').trim();
      if (name === 'SH') out.push('', `## ${text}`, '');
      else if (name === 'SS') out.push('', `### ${text}`, '');
      else if (/^(PP|LP|P|TP|IP|HP|sp|br)$/.test(name)) {
        out.push('');
        if (name === 'IP' && text !== '') out.push(text);
      } else if (/^(B|I|BI|IB|BR|RB|IR|RI|SM|SB)$/.test(name)) out.push(text);
      continue;
    }
    out.push(line);
  }
  return out.join('\n').replace(/\n{3,}/g, '\n\n').trim();
}

/** The page's name and its one-line description from the NAME section ("grep - print lines…"). */
function manualPageTitle(file, text) {
  const name = path.basename(file).replace(/\.gz$/, '').replace(/\.[0-9][a-z]*$/, '');
  const line = /## NAME\s+([^\n]+)/.exec(text)?.[1]?.trim();
  return { name, title: line && line.length < 200 ? line.replace(/\s+/g, ' ') : name };
}

function* filesUnder(root, keep) {
  let entries;
  try {
    entries = fs.readdirSync(root, { withFileTypes: true });
  } catch {
    return;
  }
  for (const entry of entries.sort((a, b) => a.name.localeCompare(b.name))) {
    const full = path.join(root, entry.name);
    if (entry.isDirectory()) yield* filesUnder(full, keep);
    else if (entry.isFile() && keep(full)) yield full;
  }
}

/** English manual pages of sections 1-8, one document each: { name, title, text }. */
export function* manualPages() {
  for (let section = 1; section <= 8; section++) {
    for (const file of filesUnder(path.join(MAN_ROOT, `man${section}`), () => true)) {
      let text;
      try {
        text = manualPageText(readMaybeGzipped(file));
      } catch {
        continue;
      }
      if (text.length < 200) continue; // a page that only points at another
      yield { ...manualPageTitle(file, text), text };
    }
  }
}

const DOC_TEXT = /(?:README|NEWS|changelog|CHANGES|TODO|FAQ|\.txt|\.md)(?:\.gz)?$/i;

/** Package documentation in plain text: READMEs, change logs, FAQs. */
export function* packageDocuments() {
  for (const file of filesUnder(DOC_ROOT, (f) => DOC_TEXT.test(f))) {
    let text;
    try {
      text = readMaybeGzipped(file);
    } catch {
      continue;
    }
    if (text.length < 200 || text.includes('\u0000')) continue;
    const relative = path.relative(DOC_ROOT, file).replace(/\.gz$/, '');
    yield { name: relative, title: relative.replace(/\//g, ' '), text };
  }
}

export const machineDocuments = () => [...manualPages(), ...packageDocuments()];
