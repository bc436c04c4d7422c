// The file-system calls whose failure we must be able to show in tests (a full disk, a write that
// fails halfway). createApp takes them as a parameter; nothing in the environment can swap them.
import fs from 'node:fs/promises';
import type { FileHandle } from 'node:fs/promises';

export interface FileIo {
  /** Bytes this process may still write on the volume that holds `folder`. */
  freeBytes(folder: string): Promise<number>;
  /** Writes all of `chunk` at the handle's position. */
  writeChunk(handle: FileHandle, chunk: Uint8Array): Promise<void>;
}

export const realFileIo: FileIo = {
  async freeBytes(folder) {
    const stats = await fs.statfs(folder);
    return Number(stats.bavail) * Number(stats.bsize);
  },
  async writeChunk(handle, chunk) {
    let offset = 0;
    while (offset < chunk.length) {
      const { bytesWritten } = await handle.write(chunk, offset, chunk.length - offset);
      offset += bytesWritten;
    }
  },
};

/** fsync of a folder, so a rename or link in it survives a power cut. */
export async function syncFolder(folder: string): Promise<void> {
  const handle = await fs.open(folder, 'r');
  try {
    await handle.sync();
  } finally {
    await handle.close();
  }
}
