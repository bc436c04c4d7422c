import { beforeEach, describe, expect, it } from "vitest";
import { LEGACY_STORAGE_KEYS, migrateBrowserStorage } from "./storage-migration";

const keptKeys = { "halvi-theme": "sunset", "halvi.active-workspace": "ws-1", "halvi-recent-icons": "[]" };

function seed(version: string | null) {
  localStorage.clear();
  for (const key of LEGACY_STORAGE_KEYS) localStorage.setItem(key, "old");
  for (const [key, value] of Object.entries(keptKeys)) localStorage.setItem(key, value);
  if (version !== null) localStorage.setItem("halvi-storage-version", version);
}

const legacyLeft = () => LEGACY_STORAGE_KEYS.filter((key) => localStorage.getItem(key) !== null);
const keptLeft = () => Object.fromEntries(Object.keys(keptKeys).map((key) => [key, localStorage.getItem(key)]));

describe("browser storage migration", () => {
  beforeEach(() => localStorage.clear());

  it.each([["0"], [null], ["2"], [" 1"]])("version %j drops the legacy keys and ends at 1", (version) => {
    seed(version);
    migrateBrowserStorage();
    expect(legacyLeft()).toEqual([]);
    expect(keptLeft()).toEqual(keptKeys);
    expect(localStorage.getItem("halvi-storage-version")).toBe("1");
  });

  it("version 1 leaves every key alone", () => {
    seed("1");
    migrateBrowserStorage();
    expect(legacyLeft()).toEqual([...LEGACY_STORAGE_KEYS]);
    expect(keptLeft()).toEqual(keptKeys);
  });

  it("an empty storage just gets the version", () => {
    migrateBrowserStorage();
    expect({ ...localStorage }).toEqual({ "halvi-storage-version": "1" });
  });
});
