#!/usr/bin/env node
// Puts a file, or a folder's files, in place for a build that may run while the application does:
//   put-files.mjs [--prune] SOURCE DEST
// Each file is copied beside its destination under a temporary name and renamed over it, so a
// running process keeps the file it opened or mapped (the data server's node-server, better-sqlite3's
// module, node-llama-cpp's libraries) and nothing ever sees a half-written one. Writing into the old
// file instead fails for a running executable ("Text file busy") and can crash a process that maps
// it. With --prune, what DEST holds and SOURCE does not is removed.
import { copyFileSync, lstatSync, mkdirSync, readdirSync, readlinkSync, renameSync, rmSync, symlinkSync } from "node:fs";
import { basename, dirname, join } from "node:path";

const args = process.argv.slice(2);
const prune = args[0] === "--prune";
const [source, dest] = prune ? args.slice(1) : args;
if (!source || !dest) {
  console.error("usage: put-files.mjs [--prune] SOURCE DEST");
  process.exit(2);
}

function kind(path) {
  try {
    const stat = lstatSync(path);
    return stat.isSymbolicLink() ? "link" : stat.isDirectory() ? "folder" : "file";
  } catch {
    return null;
  }
}

function putOne(from, to) {
  const temporary = join(dirname(to), `.${basename(to)}.${process.pid}.new`);
  if (kind(from) === "link") symlinkSync(readlinkSync(from), temporary);
  else copyFileSync(from, temporary);
  if (kind(to) === "folder") rmSync(to, { recursive: true });
  renameSync(temporary, to);
}

function put(from, to) {
  if (kind(from) !== "folder") {
    putOne(from, to);
    return;
  }
  if (kind(to) !== "folder") {
    rmSync(to, { force: true });
    mkdirSync(to);
  }
  const names = new Set(readdirSync(from));
  for (const name of names) put(join(from, name), join(to, name));
  if (prune) for (const name of readdirSync(to)) if (!names.has(name)) rmSync(join(to, name), { recursive: true });
}

mkdirSync(dirname(dest), { recursive: true });
put(source, dest);
