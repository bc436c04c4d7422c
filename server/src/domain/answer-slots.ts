// Where the read worker writes its answers: a few buffers of memory it shares with the main thread
// and uses again and again. A list page of long notes is about 1.4 MB; written into a fresh buffer
// each time, most of its cost was the first touch of that new memory (page by page), which on
// this kind of machine took longer than the query itself. The main thread writes an answer out of
// its slot and then gives the slot back.
import { joinJson, jsonSize, type JsonPieces } from './records.js';

/** As many answers as the page's requests ever have in flight at once; more wait for nothing. */
export const ANSWER_SLOTS = 4;
const SLOT_MIN = 1024 * 1024;
/** Larger answers (a search of long notes may be megabytes) go in fresh buffers, as before. */
const SLOT_MAX = 4 * 1024 * 1024;

/** An answer written into a slot: the main thread writes `length` bytes of `memory`, then gives `slot` back. */
export interface LentAnswer {
  slot: number;
  memory: SharedArrayBuffer;
  length: number;
}

export class AnswerSlots {
  private readonly memory: (SharedArrayBuffer | null)[] = Array.from({ length: ANSWER_SLOTS }, () => null);
  // Taken from the end: the slot given back last is the one whose memory is still warm.
  private readonly free: number[] = Array.from({ length: ANSWER_SLOTS }, (_, slot) => slot);

  /** The pieces written into a free slot; null when every slot is out or the answer is too large for one. */
  lend(pieces: JsonPieces): LentAnswer | null {
    const length = jsonSize(pieces);
    if (length > SLOT_MAX || this.free.length === 0) return null;
    const slot = this.free.pop()!;
    let memory = this.memory[slot];
    if (!memory || memory.byteLength < length) {
      memory = new SharedArrayBuffer(Math.min(SLOT_MAX, Math.max(SLOT_MIN, 2 ** Math.ceil(Math.log2(length)))));
      this.memory[slot] = memory;
    }
    joinJson(pieces, new Uint8Array(memory));
    return { slot, memory, length };
  }

  /** The main thread is done with the slot's answer: written out, or its client went away. */
  giveBack(slot: number): void {
    if (slot >= 0 && slot < ANSWER_SLOTS && !this.free.includes(slot)) this.free.push(slot);
  }
}
