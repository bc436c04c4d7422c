// Where the read worker writes its answers: a few buffers it uses again and again, each handed to
// the main thread with its answer and handed back once written out. A list page of long notes is
// about 1.4 MB; written into a fresh buffer each time, most of its cost was the first touch of that
// new memory (page by page), which on this kind of machine took longer than the query itself.
// The buffers move between the threads (postMessage's transfer list) instead of being shared:
// V8 copies into shared memory a word at a time, about 0.8 ms a page against 0.06 ms into memory
// of one thread.
import { joinJson, jsonSize, type JsonPieces } from './records.js';

/** As many answers as the page's requests ever have in flight at once; more wait for nothing. */
export const ANSWER_SLOTS = 4;
const SLOT_MIN = 1024 * 1024;
/** Larger answers (a search of long notes may be megabytes) go in fresh buffers, as before. */
const SLOT_MAX = 4 * 1024 * 1024;

/**
 * An answer written into a slot's buffer: the worker transfers `memory` with it, the main thread
 * writes `length` bytes of it and then transfers it back with `slot`.
 */
export interface LentAnswer {
  slot: number;
  memory: ArrayBuffer;
  length: number;
}

export class AnswerSlots {
  private readonly memory: (ArrayBuffer | null)[] = Array.from({ length: ANSWER_SLOTS }, () => null);
  // Taken from the end: the slot given back last is the one whose memory is still warm.
  private readonly free: number[] = Array.from({ length: ANSWER_SLOTS }, (_, slot) => slot);

  /** The pieces written into a free slot; null when every slot is out or the answer is too large for one. */
  lend(pieces: JsonPieces): LentAnswer | null {
    const length = jsonSize(pieces);
    if (length > SLOT_MAX || this.free.length === 0) return null;
    const slot = this.free.pop()!;
    let memory = this.memory[slot];
    if (!memory || memory.byteLength < length) memory = new ArrayBuffer(Math.min(SLOT_MAX, Math.max(SLOT_MIN, 2 ** Math.ceil(Math.log2(length)))));
    // The slot's memory leaves with the answer; it is the main thread's until given back.
    this.memory[slot] = null;
    joinJson(pieces, new Uint8Array(memory));
    return { slot, memory, length };
  }

  /** The main thread is done with the slot's answer (written out, or its client went away) and hands back its memory. */
  giveBack(slot: number, memory: ArrayBuffer): void {
    if (slot < 0 || slot >= ANSWER_SLOTS || this.free.includes(slot)) return;
    this.memory[slot] = memory;
    this.free.push(slot);
  }
}
