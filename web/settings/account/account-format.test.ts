import { describe, expect, test } from "vitest";
import { accountBadge, formatBytes, initialsOf, storageFill, timeSince } from "./account-format";

describe("account display", () => {
  test.each([
    ["Ada", "A"],
    ["ada lovelace byron", "AL"],
    ["  Grace   Hopper ", "GH"],
    ["", "?"],
    [null, "?"],
    ["User", "U"],
  ])("initials of %j are %s", (name, initials) => {
    expect(initialsOf(name)).toBe(initials);
  });

  test.each([
    [950, "950 B"],
    [1023, "1023 B"],
    [1536, "1.5 KB"],
    [5 * 1024 ** 2 + 1024 ** 2 / 2, "5.5 MB"],
    [2.5 * 1024 ** 3, "2.50 GB"],
  ])("%d bytes read as %s", (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });

  test("storage use near its limit fills the bar and warns; over the limit the bar stops at 100", () => {
    expect(storageFill({ used: 950, limit: 1000 })).toEqual({ percent: 95, almostFull: true });
    expect(storageFill({ used: 900, limit: 1000 })).toEqual({ percent: 90, almostFull: false });
    expect(storageFill({ used: 3000, limit: 1000 })).toEqual({ percent: 100, almostFull: true });
  });

  test.each([
    [30_000, "Just now"],
    [59 * 60_000, "59m ago"],
    [60 * 60_000, "1h ago"],
    [47 * 3_600_000, "1d ago"],
  ])("%d ms ago reads %s", (ago, text) => {
    const now = Date.parse("2026-03-01T12:00:00Z");
    expect(timeSince(new Date(now - ago).toISOString(), now)).toBe(text);
  });

  test("the profile badge follows the address's domain", () => {
    expect(accountBadge("someone@GMAIL.com")).toBe("Google");
    expect(accountBadge("ada@example.com")).toBe("Email");
    expect(accountBadge("")).toBeNull();
  });
});
