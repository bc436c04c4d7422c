// Files the user captures are copied into the library folder as
// <library>/<Workspace>/<Project or Inbox>/<name>. The copy is written under a temp name that
// carries the capture id, synced, and then hard-linked to its final name: link() fails on a taken
// name, so clashes are found atomically ("report 2.pdf"), and a start-up sweep can always tell
// from the temp file whether a final name was made and whether its row was committed.
import { createHash } from 'node:crypto';
import fs, { constants } from 'node:fs';
import fsp, { type FileHandle } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { COPY_CHUNK, FILE_LIMIT, FREE_SPACE_RESERVE, LARGE_IMPORT } from '../config.js';
import type { DomainContext } from '../domain/context.js';
import { conflict, invalid, notFound, outsideLibrary, storageFull, tooLarge } from '../domain/errors.js';
import { syncFolder } from './io.js';
import { fileType } from './media-types.js';
import { countedName, isInside, isValidFilePath, sanitizeName } from './safe-path.js';

export const PARTIAL_PREFIX = '.halvi-partial-';
export const OUTSIDE_LIBRARY_TEXT = 'This file is outside your library folder.';
export const TOO_LARGE_TEXT = "This file is larger than Halvi's 2 GB limit.";
const CLASH_TRIES = 10_000;
const HEAD_BYTES = 64;

/** An open file we are about to copy, checked through its descriptor. */
export interface SourceFile {
  handle: FileHandle;
  size: number;
  /** The name the user knows it by. */
  name: string;
  /** Its permission bits, which the copy never widens; absent for an upload, which has none. */
  mode?: number;
}

/** What a library copy may be readable and writable by: the source's bits at most. */
const COPY_MODE = 0o644;

export interface PlacedFile {
  filePath: string;
  fileSize: number;
  mimeType: string;
  sha256: string;
  /** After the row is committed: drop the temp name. */
  settle(): Promise<void>;
  /** The row was not committed: remove every name we made. */
  discard(): Promise<void>;
}

/** Folders whose files are secrets or not files at all; captures never read from them. */
function refusedFolders(): string[] {
  const home = os.homedir();
  return ['/proc', '/sys', '/dev', path.join(home, '.ssh'), path.join(home, '.gnupg')];
}

async function realOrSelf(folder: string): Promise<string> {
  try {
    return await fsp.realpath(folder);
  } catch {
    return path.resolve(folder);
  }
}

async function refuseProtected(ctx: DomainContext, real: string): Promise<void> {
  const data = await realOrSelf(ctx.dataDir);
  if (real === data || isInside(data, real)) {
    throw invalid("Files from Halvi's own data folder can't be captured.", 'data_folder');
  }
  for (const folder of refusedFolders()) {
    const resolved = await realOrSelf(folder);
    if (real === resolved || isInside(resolved, real)) throw invalid("Files from this folder can't be captured.", 'protected_folder');
  }
}

/** The path the kernel has for an open descriptor, where the system tells it (Linux). */
async function pathOfHandle(handle: FileHandle): Promise<string | null> {
  try {
    return await fsp.readlink(`/proc/self/fd/${handle.fd}`);
  } catch {
    return null;
  }
}

/**
 * Opens a file named by an absolute path for import. The checks that matter are made on the open
 * descriptor, so a path swapped after the check, a FIFO (opened without blocking) or a folder
 * cannot slip through.
 */
export async function openSourceFile(ctx: DomainContext, given: string): Promise<SourceFile> {
  if (given.includes('\u0000') || !path.isAbsolute(given)) throw invalid('sourceFilePath: must be an absolute path.', 'relative_path');
  let real: string;
  try {
    real = await fsp.realpath(given);
  } catch (error) {
    const code = (error as NodeJS.ErrnoException).code;
    if (code === 'EACCES') throw invalid("Halvi isn't allowed to read that file.", 'unreadable');
    throw notFound("That file doesn't exist anymore.", 'source_missing');
  }
  await refuseProtected(ctx, real);

  let handle: FileHandle;
  try {
    handle = await fsp.open(real, constants.O_RDONLY | constants.O_NONBLOCK | constants.O_NOFOLLOW);
  } catch (error) {
    const code = (error as NodeJS.ErrnoException).code;
    if (code === 'ENOENT') throw notFound("That file doesn't exist anymore.", 'source_missing');
    if (code === 'EACCES' || code === 'EPERM') throw invalid("Halvi isn't allowed to read that file.", 'unreadable');
    throw invalid('That file changed while Halvi was opening it. Try again.', 'source_changed');
  }
  try {
    const stat = await handle.stat();
    if (stat.isDirectory()) throw invalid('Folders can\'t be captured. Drop the files inside instead.', 'folder');
    if (!stat.isFile()) throw invalid('Only regular files can be captured.', 'not_a_file');
    const opened = (await pathOfHandle(handle)) ?? real;
    if (opened !== real) await refuseProtected(ctx, opened);
    if (stat.size > FILE_LIMIT) throw tooLarge(TOO_LARGE_TEXT, 'file_too_large');

    const library = await realOrSelf(ctx.libraryDir);
    if (isInside(library, opened)) {
      const relative = path.relative(library, opened).split(path.sep).join('/').normalize('NFC');
      if (ctx.db.first('SELECT 1 FROM captures WHERE file_path = ?', [relative])) {
        throw conflict('This file already belongs to a capture in Halvi.', 'already_captured');
      }
    }
    return { handle, size: stat.size, name: path.basename(given), mode: stat.mode & 0o777 };
  } catch (error) {
    await handle.close();
    throw error;
  }
}

/** Refuses a large import up front when it would leave the volume nearly full. */
export async function checkFreeSpace(ctx: DomainContext, folder: string, bytes: number): Promise<void> {
  if (bytes < LARGE_IMPORT) return;
  let free: number;
  try {
    free = await ctx.io.freeBytes(folder);
  } catch {
    return; // a volume that cannot tell its free space still reports ENOSPC when it fills
  }
  if (free < bytes + FREE_SPACE_RESERVE) throw storageFull();
}

async function libraryFolder(ctx: DomainContext, folders: readonly string[]): Promise<{ dir: string; relative: string[] }> {
  const names = folders.map(sanitizeName);
  const root = await realOrSelf(ctx.libraryDir);
  const dir = path.join(root, ...names);
  // Workspace and project folders are no more open than the library folder itself.
  const { mode } = await fsp.stat(root);
  await fsp.mkdir(dir, { recursive: true, mode: mode & 0o777 });
  // A workspace folder that is a symbolic link must not carry our writes out of the library.
  const real = await fsp.realpath(dir);
  if (!isInside(root, real)) throw outsideLibrary(OUTSIDE_LIBRARY_TEXT);
  return { dir: real, relative: path.relative(root, real).split(path.sep) };
}

async function copyFromHandle(ctx: DomainContext, source: SourceFile, target: FileHandle) {
  const hash = createHash('sha256');
  const buffer = Buffer.allocUnsafe(Math.min(COPY_CHUNK, Math.max(source.size, 1)));
  let head: Buffer = Buffer.alloc(0);
  let position = 0;
  for (;;) {
    const { bytesRead } = await source.handle.read(buffer, 0, buffer.length, position);
    if (bytesRead === 0) break;
    const chunk = buffer.subarray(0, bytesRead);
    if (head.length < HEAD_BYTES) head = Buffer.concat([head, chunk.subarray(0, HEAD_BYTES - head.length)]);
    hash.update(chunk);
    await ctx.io.writeChunk(target, chunk);
    position += bytesRead;
    if (position > source.size) break;
  }
  if (position !== source.size) throw conflict('That file changed while Halvi was copying it. Try again.', 'source_changed');
  await target.sync();
  return { sha256: hash.digest('hex'), head };
}

const LINK_UNSUPPORTED = new Set(['EPERM', 'ENOTSUP', 'EOPNOTSUPP', 'EXDEV', 'EMLINK', 'ENOSYS']);

/** Gives the synced temp file its final name; returns the name taken and whether the temp remains. */
async function claimName(dir: string, temp: string, wanted: string): Promise<{ name: string; linked: boolean }> {
  for (let n = 1; n <= CLASH_TRIES; n++) {
    const name = countedName(wanted, n);
    const final = path.join(dir, name);
    try {
      await fsp.link(temp, final);
      return { name, linked: true };
    } catch (error) {
      const code = (error as NodeJS.ErrnoException).code ?? '';
      if (code === 'EEXIST') continue;
      if (!LINK_UNSUPPORTED.has(code)) throw error;
    }
    // No hard links here (some external drives): reserve the name, then rename over it.
    try {
      await (await fsp.open(final, 'wx')).close();
    } catch (error) {
      if ((error as NodeJS.ErrnoException).code === 'EEXIST') continue;
      throw error;
    }
    try {
      await fsp.rename(temp, final);
    } catch (error) {
      await fsp.rm(final, { force: true });
      throw error;
    }
    return { name, linked: false };
  }
  throw conflict('Too many files with this name in the library folder.', 'name_clash');
}

/**
 * Copies an open file into the library for capture `id`. When this resolves the bytes are durable
 * under their final name; nothing is left behind when it throws.
 */
export async function placeInLibrary(
  ctx: DomainContext,
  id: string,
  source: SourceFile,
  folders: readonly string[],
): Promise<PlacedFile> {
  await checkFreeSpace(ctx, ctx.libraryDir, source.size);
  const { dir, relative } = await libraryFolder(ctx, folders);
  const temp = path.join(dir, `${PARTIAL_PREFIX}${id}`);
  const target = await fsp.open(temp, 'wx', COPY_MODE & (source.mode ?? COPY_MODE));
  let copied: { sha256: string; head: Buffer };
  try {
    copied = await copyFromHandle(ctx, source, target);
  } catch (error) {
    await target.close().catch(() => {});
    await fsp.rm(temp, { force: true });
    throw error;
  }
  await target.close();

  let claimed: { name: string; linked: boolean };
  try {
    claimed = await claimName(dir, temp, sanitizeName(source.name));
    await syncFolder(dir);
  } catch (error) {
    await fsp.rm(temp, { force: true });
    throw error;
  }
  const final = path.join(dir, claimed.name);
  const filePath = [...relative, claimed.name].join('/').normalize('NFC');
  if (!isValidFilePath(filePath)) {
    await Promise.all([fsp.rm(final, { force: true }), fsp.rm(temp, { force: true })]);
    throw invalid('That file name is too long for the library folder.', 'bad_file_path');
  }
  return {
    filePath,
    fileSize: source.size,
    mimeType: fileType(claimed.name, copied.head),
    sha256: copied.sha256,
    async settle() {
      if (!claimed.linked) return;
      await fsp.rm(temp, { force: true });
      await syncFolder(dir).catch(() => {});
    },
    async discard() {
      await fsp.rm(final, { force: true });
      if (claimed.linked) await fsp.rm(temp, { force: true });
    },
  };
}

/** Opens a file of our own (an upload in flight) as a copy source. */
export async function openOwnFile(file: string, name: string): Promise<SourceFile> {
  const handle = await fsp.open(file, 'r');
  const { size } = await handle.stat();
  return { handle, size, name };
}

/**
 * Temp files a killed server left in the library's workspace and project folders. A temp whose
 * capture was committed only loses its extra name; one whose capture never was takes its final
 * name (the other link to the same inode) with it.
 */
export async function sweepLibraryPartials(ctx: DomainContext): Promise<number> {
  const root = await realOrSelf(ctx.libraryDir);
  const folders = [root];
  let level = [root];
  for (let depth = 0; depth < 2; depth++) {
    const next: string[] = [];
    for (const folder of level) {
      const entries = await fsp.readdir(folder, { withFileTypes: true }).catch(() => [] as fs.Dirent[]);
      // Dirent types come from lstat, so a symbolic link to a folder is not followed.
      for (const entry of entries) if (entry.isDirectory() && !entry.name.startsWith('.')) next.push(path.join(folder, entry.name));
    }
    folders.push(...next);
    level = next;
  }

  let removed = 0;
  for (const folder of folders) {
    let names: string[];
    try {
      names = await fsp.readdir(folder);
    } catch {
      continue;
    }
    for (const name of names) {
      if (!name.startsWith(PARTIAL_PREFIX)) continue;
      const id = name.slice(PARTIAL_PREFIX.length);
      if (ctx.inFlight.has(id)) continue;
      const temp = path.join(folder, name);
      const stat = await fsp.lstat(temp).catch(() => null);
      if (!stat || !stat.isFile()) continue;
      const committed = ctx.db.first('SELECT 1 FROM captures WHERE id = ?', [id]) !== undefined;
      if (!committed && stat.nlink > 1) {
        for (const sibling of names) {
          if (sibling.startsWith(PARTIAL_PREFIX)) continue;
          const other = path.join(folder, sibling);
          const s = await fsp.lstat(other).catch(() => null);
          if (!s || s.ino !== stat.ino || s.dev !== stat.dev) continue;
          const relative = path.relative(root, other).split(path.sep).join('/').normalize('NFC');
          if (!ctx.db.first('SELECT 1 FROM captures WHERE file_path = ?', [relative])) await fsp.rm(other, { force: true });
        }
      }
      await fsp.rm(temp, { force: true });
      removed += 1;
    }
  }
  return removed;
}
