// How a group's captures are shared between the two tile columns: by weight, so that pictures,
// which are tall, spread out, and neither column is left empty while the other holds more than one.

const PICTURE_WEIGHT = 150;
const TEXT_WEIGHT = 40;
const FOOTNOTE_WEIGHT = 30;

export interface TileContent {
  hasPicture: boolean;
  hasText: boolean;
  hasFootnote: boolean;
}

export function tileWeight({ hasPicture, hasText, hasFootnote }: TileContent): number {
  const weight = (hasPicture ? PICTURE_WEIGHT : 0) + (hasText ? TEXT_WEIGHT : 0) + (hasFootnote ? FOOTNOTE_WEIGHT : 0);
  return weight === 0 ? TEXT_WEIGHT : weight;
}

/** The indexes of the tiles in the left and the right column, each in group order. */
export function balancedTiles(weights: readonly number[]): { left: number[]; right: number[] } {
  const half = weights.reduce((sum, weight) => sum + weight, 0) / 2;
  const left: number[] = [];
  const right: number[] = [];
  let running = 0;
  weights.forEach((weight, index) => {
    if (running + weight / 2 <= half) {
      left.push(index);
      running += weight;
    } else right.push(index);
  });
  if (right.length === 0 && left.length > 1) right.push(left.pop()!);
  else if (left.length === 0 && right.length > 1) left.push(right.shift()!);
  return { left, right };
}
