import { describe, expect, it, vi } from "vitest";
import { createPreviewStore } from "./preview-store";

const preview = (title: string) => ({ title });

describe("preview store", () => {
  it("keeps the 200 keys added last, a key set again keeping its first place, and tells only the changed keys", () => {
    const store = createPreviewStore();
    const entries: Record<string, { title: string }> = {};
    for (let index = 0; index < 200; index += 1) entries[String(index)] = preview(`p${index}`);
    store.update(entries);
    const first = vi.fn();
    const second = vi.fn();
    const untouched = vi.fn();
    const all = vi.fn();
    store.subscribe("0", first);
    store.subscribe("1", second);
    store.subscribe("5", untouched);
    store.subscribeAll(all);

    // "1" is set again: it keeps its place. "0" is the oldest key when "new" arrives, but a card
    // listens to it, so the oldest key nobody listens to ("2") goes instead.
    store.update({ "1": preview("again"), new: preview("new") });
    const keys = Object.keys(store.getSnapshot());
    expect(keys).toHaveLength(200);
    expect(store.get("0")).toEqual(preview("p0"));
    expect(store.get("2")).toBeUndefined();
    expect(store.get("1")).toEqual(preview("again"));
    expect(store.get("new")).toEqual(preview("new"));
    expect([first.mock.calls.length, second.mock.calls.length, untouched.mock.calls.length, all.mock.calls.length]).toEqual([0, 1, 0, 1]);

    // Integer-like ids keep insertion order too: the next eviction takes "3", not "10".
    store.update({ another: null });
    expect(store.get("3")).toBeUndefined();
    expect(store.get("10")).toBeDefined();
  });

  it("keeps its snapshot and stays quiet when nothing changes, and forgets keys without listeners", () => {
    const store = createPreviewStore();
    const same = preview("a");
    store.update({ a: same, b: null });
    const snapshot = store.getSnapshot();
    const listener = vi.fn();
    const stop = store.subscribe("a", listener);
    store.update({ a: same });
    store.dispatch((current) => ({ ...current }));
    expect(store.getSnapshot()).toBe(snapshot);
    expect(listener).not.toHaveBeenCalled();

    store.update((current) => {
      const { a: _dropped, ...rest } = current;
      return rest;
    });
    expect(listener).toHaveBeenCalledTimes(1);
    expect(store.getSnapshot()).toEqual({ b: null });
    stop();
    store.update({ a: preview("back") });
    expect(listener).toHaveBeenCalledTimes(1);
  });
});
