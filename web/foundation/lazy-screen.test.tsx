import { act, render, screen } from "@testing-library/react";
import { Suspense, type ReactElement } from "react";
import { describe, expect, it } from "vitest";
import { lazyScreen } from "./lazy-screen";

const Board = ({ title }: { title: string }) => <p>{title}</p>;

function renderInBoundary(Screen: (props: { title: string }) => ReactElement) {
  return render(
    <Suspense fallback={<p>waiting</p>}>
      <Screen title="board" />
    </Suspense>,
  );
}

describe("lazyScreen", () => {
  it("renders a preloaded screen in its first commit, without the boundary's fallback", async () => {
    const Screen = lazyScreen(async () => ({ default: Board }));
    await Screen.preload();
    renderInBoundary(Screen);
    expect(screen.getByText("board")).toBeTruthy();
    expect(screen.queryByText("waiting")).toBeNull();
  });

  it("suspends a screen rendered before its code is there, and loads it once", async () => {
    let loads = 0;
    let arrive: () => void = () => {};
    const Screen = lazyScreen(() => {
      loads += 1;
      return new Promise<{ default: typeof Board }>((resolve) => (arrive = () => resolve({ default: Board })));
    });
    renderInBoundary(Screen);
    expect(screen.getByText("waiting")).toBeTruthy();
    const preloaded = Screen.preload();
    await act(async () => {
      arrive();
      await preloaded;
    });
    expect(await screen.findByText("board")).toBeTruthy();
    expect(loads).toBe(1);
  });
});
