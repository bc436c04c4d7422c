import { describe, expect, it, vi } from "vitest";
import { renderHook } from "@testing-library/react";
import { guardKey, useInputGuard } from "./input-guard";
import { isEditableTarget } from "./editable-target";
import { keyboardActions, mouseActions, runShortcut, type LayoutCommands, type ShortcutState } from "./shortcuts";

const board: ShortcutState = {
  paletteOpen: false,
  view: "board",
  inboxOpen: false,
  inboxSelectionSize: 0,
  hasOpenCapture: false,
};

function commands(): LayoutCommands & Record<string, ReturnType<typeof vi.fn>> {
  const names = [
    "askHalvi", "togglePalette", "closePalette", "openSearch", "selectAllInbox", "clearInboxSelection",
    "clearOpenCapture", "archiveInboxSelection", "focusCaptureBar", "closePanel", "navigateBack",
    "navigateForward", "navigatePrev", "navigateNext",
  ];
  return Object.fromEntries(names.map((name) => [name, vi.fn()])) as never;
}

function element(html: string, selector: string): Element {
  const host = document.createElement("div");
  host.innerHTML = html;
  document.body.append(host);
  return host.querySelector(selector)!;
}

type KeyInit = Partial<Pick<KeyboardEvent, "key" | "code" | "metaKey" | "ctrlKey" | "altKey" | "shiftKey">>;

function press(init: KeyInit, state: Partial<ShortcutState> = {}, target: EventTarget | null = document.body) {
  const event = new KeyboardEvent("keydown", { cancelable: true, ...init });
  Object.defineProperty(event, "target", { value: target });
  const called = commands();
  const action = runShortcut(keyboardActions, event, { ...board, ...state }, called);
  const performed = Object.entries(called).filter(([, fn]) => fn.mock.calls.length > 0).map(([name]) => name);
  return { action: action?.name ?? null, performed, prevented: event.defaultPrevented };
}

describe("keyboard shortcuts", () => {
  const editor = () => element('<div data-notion-editor="true"><p>text</p></div>', "p");
  const input = () => element("<input>", "input");
  const capture = { view: "capture" as const, hasOpenCapture: true };
  const inbox = { inboxOpen: true };

  it.each<[string, KeyInit, Partial<ShortcutState>, (() => Element) | null, string[]]>([
    ["Ctrl+Alt+K asks Halvi", { key: "k", ctrlKey: true, altKey: true }, {}, null, ["askHalvi"]],
    ["Ctrl+K toggles the palette", { key: "K", ctrlKey: true, shiftKey: true }, {}, null, ["togglePalette"]],
    ["Cmd+K too", { key: "k", metaKey: true }, {}, null, ["togglePalette"]],
    ["Ctrl+K inside the editor is the editor's", { key: "k", ctrlKey: true }, {}, editor, []],
    ["Escape with the palette open closes only the palette", { key: "Escape" }, { ...capture, paletteOpen: true }, null, ["closePalette"]],
    ["Escape in the capture view is the detail overlay's", { key: "Escape" }, capture, null, []],
    ["even with the inbox open", { key: "Escape" }, { ...inbox, ...capture }, null, []],
    ["Escape in a group goes back", { key: "Escape" }, { view: "group" }, null, ["navigateBack"]],
    ["Escape on the board does nothing", { key: "Escape" }, {}, null, []],
    ["Escape in the inbox clears the selection and the capture", { key: "Escape" }, { ...inbox, hasOpenCapture: true, inboxSelectionSize: 2 }, null, ["clearInboxSelection", "clearOpenCapture"]],
    ["Escape in the inbox without a selection closes the capture once", { key: "Escape" }, { ...inbox, hasOpenCapture: true }, null, ["clearOpenCapture"]],
    ["Ctrl+F opens the search", { key: "f", ctrlKey: true }, capture, null, ["openSearch"]],
    ["Ctrl+A selects the inbox", { key: "a", ctrlKey: true }, inbox, null, ["selectAllInbox"]],
    ["Ctrl+A in a field selects its text", { key: "a", ctrlKey: true }, inbox, input, []],
    ["Ctrl+A with the inbox closed", { key: "a", ctrlKey: true }, {}, null, []],
    ["Delete archives the selection", { key: "Delete" }, { ...inbox, inboxSelectionSize: 1 }, null, ["archiveInboxSelection"]],
    ["Backspace too", { key: "Backspace" }, { ...inbox, inboxSelectionSize: 1 }, null, ["archiveInboxSelection"]],
    ["Backspace in a field deletes a character", { key: "Backspace" }, { ...inbox, inboxSelectionSize: 1 }, input, []],
    ["/ focuses the capture bar", { key: "/" }, {}, null, ["focusCaptureBar"]],
    ["/ in a field is typed", { key: "/" }, {}, input, []],
    ["/ with the palette open", { key: "/" }, { paletteOpen: true }, null, []],
    ["Ctrl+[ in the capture view closes the panel", { key: "[", ctrlKey: true }, capture, null, ["closePanel"]],
    ["Ctrl+[ in the archive goes back", { key: "[", ctrlKey: true }, { view: "archive" }, null, ["navigateBack"]],
    ["Ctrl+[ on the board does nothing", { key: "[", ctrlKey: true }, {}, null, []],
    ["Ctrl+] goes forward", { key: "]", ctrlKey: true }, {}, null, ["navigateForward"]],
    ["Left steps to the previous capture", { key: "ArrowLeft" }, capture, null, ["navigatePrev"]],
    ["Right steps to the next capture", { key: "ArrowRight" }, capture, null, ["navigateNext"]],
    ["Right in a field moves the caret", { key: "ArrowRight" }, capture, input, []],
    ["Right on the board", { key: "ArrowRight" }, {}, null, []],
  ])("%s", (_name, init, state, target, expected) => {
    const result = press(init, state, target ? target() : document.body);
    expect(result.performed).toEqual(expected);
    expect(result.prevented).toBe(expected.length > 0);
  });

  it("mouse buttons 3 and 4 step back and forward", () => {
    const run = (button: number, view: ShortcutState["view"]) => {
      const called = commands();
      const event = new MouseEvent("mouseup", { button, cancelable: true });
      runShortcut(mouseActions, event, { ...board, view }, called);
      return Object.entries(called).filter(([, fn]) => fn.mock.calls.length > 0).map(([name]) => name);
    };
    expect(run(3, "capture")).toEqual(["closePanel"]);
    expect(run(3, "board")).toEqual(["navigateBack"]);
    expect(run(4, "board")).toEqual(["navigateForward"]);
    expect(run(0, "capture")).toEqual([]);
  });
});

describe("input guard", () => {
  const field = () => element("<textarea></textarea>", "textarea");
  it.each<[string, KeyInit, (() => Element) | null, string]>([
    ["Ctrl+R reloads", { key: "r", ctrlKey: true }, null, "reload"],
    ["Cmd+Shift+R reloads", { key: "R", metaKey: true, shiftKey: true }, null, "reload"],
    ["Ctrl+R in a field reloads too", { key: "r", ctrlKey: true }, field, "reload"],
    ["Ctrl+P prints nothing", { key: "p", ctrlKey: true }, null, "block"],
    ["Ctrl+= does not zoom", { key: "=", ctrlKey: true }, null, "block"],
    ["Ctrl+S in a field saves nothing", { key: "S", ctrlKey: true }, field, "block"],
    ["a letter on the board", { key: "j" }, null, "block"],
    ["a letter in a field", { key: "j" }, field, "pass"],
    ["Shift+letter on the board", { key: "J", shiftKey: true }, null, "block"],
    ["Alt+letter is left alone", { key: "j", altKey: true }, null, "pass"],
    ["Ctrl+C is left alone", { key: "c", ctrlKey: true }, null, "pass"],
    ["F11 reaches the menu", { key: "F11" }, null, "pass"],
    ["F10 opens the menu bar", { key: "F10" }, null, "pass"],
    ["another function key stays blocked", { key: "F9" }, null, "block"],
    ["Ctrl+Shift+Z with the shifted letter reaches the menu", { key: "Z", ctrlKey: true, shiftKey: true }, null, "pass"],
    ["Cmd+Alt+H reaches the menu", { key: "h", metaKey: true, altKey: true }, null, "pass"],
    ...(["Tab", " ", "Enter", "Escape", "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "Delete", "Backspace", "/"].map(
      (key) => [`${key} passes`, { key }, null, "pass"] as [string, KeyInit, null, string],
    )),
  ])("%s", (_name, init, target, expected) => {
    const event = new KeyboardEvent("keydown", init);
    Object.defineProperty(event, "target", { value: target ? target() : document.body });
    expect(guardKey(event)).toBe(expected);
  });

  it("keeps its key listener in place across renders", () => {
    // A listener added after the guard's must see what the guard decided, whatever renders since.
    const added = vi.spyOn(window, "addEventListener");
    const { rerender, unmount } = renderHook(() => useInputGuard());
    rerender();
    rerender();
    expect(added.mock.calls.filter(([type]) => type === "keydown")).toHaveLength(1);
    unmount();
    added.mockRestore();
  });
});

describe("isEditableTarget", () => {
  it.each<[string, string, string, boolean]>([
    ["input", "<input>", "input", true],
    ["text area", "<textarea></textarea>", "textarea", true],
    ["select", "<select></select>", "select", true],
    ["inside an editable region", '<div contenteditable="true"><b>x</b></div>', "b", true],
    ["contenteditable present without a value", "<div contenteditable><b>x</b></div>", "b", true],
    ["contenteditable false", '<div contenteditable="false"><b>x</b></div>', "b", false],
    ["inside a capture form", "<form data-capture-form><span>x</span></form>", "span", true],
    ["a button", "<button>x</button>", "button", false],
  ])("%s", (_name, html, selector, expected) => {
    expect(isEditableTarget(element(html, selector))).toBe(expected);
  });

  it("a text node counts by its parent; window and nothing are not elements", () => {
    expect(isEditableTarget(element('<div contenteditable="true">x</div>', "div").firstChild)).toBe(true);
    expect(isEditableTarget(window)).toBe(false);
    expect(isEditableTarget(null)).toBe(false);
  });
});
