import { act, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { ThemeProvider, useTheme, type ThemeChoice } from "./theme";

// A system appearance the test can switch, delivered the way the browser does: change events on
// the dark-scheme query.
function fakeSystemAppearance(dark: boolean) {
  const listeners = new Set<(event: MediaQueryListEvent) => void>();
  const query = {
    get matches() {
      return dark;
    },
    media: "(prefers-color-scheme: dark)",
    addEventListener: (_: string, listener: (event: MediaQueryListEvent) => void) => listeners.add(listener),
    removeEventListener: (_: string, listener: (event: MediaQueryListEvent) => void) => listeners.delete(listener),
  };
  window.matchMedia = (() => query) as unknown as typeof window.matchMedia;
  return {
    set(next: boolean) {
      dark = next;
      act(() => listeners.forEach((listener) => listener({ matches: next } as MediaQueryListEvent)));
    },
  };
}

let setTheme: (choice: ThemeChoice) => void = () => {};
function Probe() {
  const state = useTheme();
  setTheme = state.setTheme;
  return <p data-testid="theme">{`${state.theme}/${state.resolved}`}</p>;
}

const shown = () => screen.getByTestId("theme").textContent;
const attribute = () => document.documentElement.getAttribute("data-theme");

describe("theme provider", () => {
  const realMatchMedia = window.matchMedia;
  beforeEach(() => {
    localStorage.clear();
    document.documentElement.removeAttribute("data-theme");
  });
  afterEach(() => {
    window.matchMedia = realMatchMedia;
  });

  it("follows the system while the choice is system, and stops once a theme is chosen", () => {
    const system = fakeSystemAppearance(true);
    render(
      <ThemeProvider>
        <Probe />
      </ThemeProvider>,
    );
    expect([shown(), attribute()]).toEqual(["system/sunset", "sunset"]);

    system.set(false);
    expect([shown(), attribute()]).toEqual(["system/sunrise", "sunrise"]);

    act(() => setTheme("sunset"));
    expect([shown(), attribute(), localStorage.getItem("halvi-theme")]).toEqual(["sunset/sunset", "sunset", "sunset"]);
    system.set(true);
    system.set(false);
    expect(attribute()).toBe("sunset");

    act(() => setTheme("system"));
    expect([shown(), attribute(), localStorage.getItem("halvi-theme")]).toEqual(["system/sunrise", "sunrise", null]);
    system.set(true);
    expect(attribute()).toBe("sunset");
  });

  it.each([
    ["sunrise", true, "sunrise/sunrise"],
    ["sunset", false, "sunset/sunset"],
    ["system", true, "system/sunset"],
    ["purple", false, "system/sunrise"],
  ])("a stored %j with a dark system %s starts as %s", (stored, dark, expected) => {
    fakeSystemAppearance(dark);
    localStorage.setItem("halvi-theme", stored);
    render(
      <ThemeProvider>
        <Probe />
      </ThemeProvider>,
    );
    expect(shown()).toBe(expected);
    expect(attribute()).toBe(expected.split("/")[1]);
  });

  it("outside a provider offers the initial state and a harmless setter", () => {
    render(<Probe />);
    expect(shown()).toBe("system/sunrise");
    expect(() => setTheme("sunset")).not.toThrow();
    expect(localStorage.getItem("halvi-theme")).toBeNull();
  });
});
