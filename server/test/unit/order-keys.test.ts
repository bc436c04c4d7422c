import { describe, expect, it } from 'vitest';
import { isOrderKey } from '../../src/domain/board.js';

// Expected answers are those of the page's fractional-indexing library (generateKeyBetween(key, null)).
describe('order keys of a position save', () => {
  it.each([
    ['a0', true],
    ['Zz', true],
    ['a0V', true],
    ['b00', true],
    ['c000', true],
    [`A${'0'.repeat(25)}1`, true],
    ['z'.repeat(27), true],
    [`A${'0'.repeat(26)}`, false], // the smallest integer: nothing can go before it
    ['a', false], // integer part cut short
    ['b0', false],
    ['z'.repeat(26), false],
    ['a00', false], // a fraction may not end in 0
    ['a0a0', false],
    ['0a', false], // no head letter
    ['a0_', false], // outside the key alphabet
    ['', false],
    [`a1${'V'.repeat(63)}`, false], // longer than 64
  ])('%j is %s', (key, valid) => {
    expect(isOrderKey(key)).toBe(valid);
  });
});
