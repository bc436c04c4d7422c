// The read worker's answers are written into memory it lends to the main thread: a slot must never
// be written again while lent, an answer must read whole out of whichever slot it got, and memory
// handed back is used again.
import { describe, expect, it } from 'vitest';
import { ANSWER_SLOTS, AnswerSlots, type LentAnswer } from '../../src/domain/answer-slots.js';

const text = (lent: LentAnswer) => Buffer.from(lent.memory, 0, lent.length).toString('utf8');
const pieces = (...parts: string[]) => parts.map((part) => new TextEncoder().encode(part));

describe('answer slots', () => {
  it('lend each slot to one answer at a time, and reuse a given-back slot for a larger answer', () => {
    const slots = new AnswerSlots();
    const lent = Array.from({ length: ANSWER_SLOTS }, (_, i) => slots.lend(pieces('{"n":', String(i), '}'))!);
    expect(new Set(lent.map((l) => l.slot)).size).toBe(ANSWER_SLOTS);
    // Every slot is out: the answer goes in a buffer of its own, and the lent ones stay as they were.
    expect(slots.lend(pieces('{}'))).toBeNull();
    const written = lent.map((_, i) => `{"n":${i}}`);
    expect(lent.map(text)).toEqual(written);

    slots.giveBack(lent[1]!.slot, lent[1]!.memory);
    slots.giveBack(lent[1]!.slot, lent[1]!.memory); // a second give-back of the same slot lends it once
    const big = 'x'.repeat(3 * 1024 * 1024);
    const again = slots.lend(pieces('"', big, '"'))!;
    expect([again.slot, again.length, text(again) === `"${big}"`]).toEqual([lent[1]!.slot, big.length + 2, true]);
    expect(slots.lend(pieces('{}'))).toBeNull();
    expect(lent.map(text).filter((_, i) => i !== 1)).toEqual(written.filter((_, i) => i !== 1));
  });

  it('write the next answer of a given-back slot into the memory handed back', () => {
    const slots = new AnswerSlots();
    const first = slots.lend(pieces('{"n":1}'))!;
    slots.giveBack(first.slot, first.memory);
    const second = slots.lend(pieces('{"n":22}'))!;
    expect([second.slot, second.memory === first.memory, text(second)]).toEqual([first.slot, true, '{"n":22}']);
  });

  it('leave answers larger than a slot to a buffer of their own', () => {
    expect(new AnswerSlots().lend(pieces('"', 'y'.repeat(5 * 1024 * 1024), '"'))).toBeNull();
  });
});
