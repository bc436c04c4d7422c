import { expect, test } from "vitest";
import { edgeScroll } from "./card-drag-auto-scroll";

const FRAME_MS = 1000 / 60;

// An area 400 px long has bands of 100 px at both ends, at full speed (15 px a frame) in their outer 50 px.
test.each([
  { case: "the middle", pointer: 200, engagedMs: 1000, expected: 0 },
  { case: "just outside the start band", pointer: 100, engagedMs: 1000, expected: 0 },
  { case: "just inside the start band, at least a pixel", pointer: 99, engagedMs: 1000, expected: -1 },
  { case: "halfway to full speed", pointer: 75, engagedMs: 1000, expected: -7.5 },
  { case: "the outer half of the start band", pointer: 25, engagedMs: 1000, expected: -15 },
  { case: "the very start", pointer: 0, engagedMs: 1000, expected: -15 },
  { case: "the outer half of the end band", pointer: 390, engagedMs: 1000, expected: 15 },
  { case: "halfway into the end band", pointer: 325, engagedMs: 1000, expected: 7.5 },
  { case: "outside the area", pointer: 420, engagedMs: 1000, expected: 0 },
  { case: "the moment the pointer arrives", pointer: 10, engagedMs: 0, expected: -1 },
  { case: "halfway through the ramp-up", pointer: 10, engagedMs: 200, expected: -7.5 },
])("an area of 400 px, pointer at $case: $expected px", ({ pointer, engagedMs, expected }) => {
  expect(edgeScroll(pointer, 0, 400, engagedMs, FRAME_MS)).toBeCloseTo(expected);
});

test.each([
  { case: "a long area's band stops at 180 px", start: 0, end: 2000, pointer: 1000, frameMs: FRAME_MS, expected: 0 },
  { case: "inside the 180 px band of a long area", start: 0, end: 2000, pointer: 1910, frameMs: FRAME_MS, expected: 15 },
  { case: "an area off the origin", start: 300, end: 700, pointer: 310, frameMs: FRAME_MS, expected: -15 },
  { case: "a short frame scrolls less", start: 0, end: 400, pointer: 10, frameMs: 8, expected: -8 },
  { case: "a long frame scrolls no more than a frame at 60 a second", start: 0, end: 400, pointer: 10, frameMs: 100, expected: -15 },
  { case: "an empty area", start: 50, end: 50, pointer: 50, frameMs: FRAME_MS, expected: 0 },
])("$case", ({ start, end, pointer, frameMs, expected }) => {
  expect(edgeScroll(pointer, start, end, 1000, frameMs)).toBeCloseTo(expected);
});
