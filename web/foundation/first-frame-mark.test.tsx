import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FIRST_BOARD_CARDS_MARK, FIRST_BOARD_FRAME_MARK, FirstBoardFrameMark } from "./first-frame-mark";

const marked = (name: string) => performance.getEntriesByName(name).length > 0;

describe("start-up marks", () => {
  let frames: FrameRequestCallback[] = [];
  const nextFrame = () => act(() => frames.splice(0).forEach((callback) => callback(performance.now())));

  beforeEach(() => {
    performance.clearMarks();
    frames = [];
    vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => frames.push(callback));
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    document.body.innerHTML = "";
  });

  it("marks the frame two frames after it shows, and the cards two frames after the first card comes", async () => {
    render(<FirstBoardFrameMark />);
    await nextFrame();
    expect(marked(FIRST_BOARD_FRAME_MARK)).toBe(false);
    await nextFrame();
    expect(marked(FIRST_BOARD_FRAME_MARK)).toBe(true);
    expect(marked(FIRST_BOARD_CARDS_MARK)).toBe(false);

    const card = document.createElement("div");
    card.dataset.cardWrapperId = "c1";
    await act(async () => document.body.append(card));
    await nextFrame();
    expect(marked(FIRST_BOARD_CARDS_MARK)).toBe(false);
    await nextFrame();
    expect(marked(FIRST_BOARD_CARDS_MARK)).toBe(true);
    expect(performance.getEntriesByName(FIRST_BOARD_CARDS_MARK)).toHaveLength(1);
  });

  it("marks the cards at once when they are in the page before it mounts", async () => {
    const card = document.createElement("div");
    card.dataset.cardWrapperId = "c1";
    document.body.append(card);
    render(<FirstBoardFrameMark />);
    await nextFrame();
    await nextFrame();
    expect(marked(FIRST_BOARD_CARDS_MARK)).toBe(true);
  });
});
