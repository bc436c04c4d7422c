import { describe, expect, it } from "vitest";
import { formatDateTime, formatSourceLabel, hostnameLabel, localDateKey, relativeDayLabel } from "./format";

describe("formatters", () => {
  it.each([
    [new Date(2026, 0, 5, 0, 5), "Jan 5, 12:05 AM"],
    [new Date(2026, 0, 5, 12, 5), "Jan 5, 12:05 PM"],
    [new Date(2026, 0, 5, 15, 7), "Jan 5, 3:07 PM"],
    [new Date(2026, 11, 31, 11, 59), "Dec 31, 11:59 AM"],
  ])("formatDateTime %s", (time, expected) => expect(formatDateTime(time)).toBe(expected));

  it.each([
    ["", "Source"],
    [null, "Source"],
    ["x", "X"],
    ["X", "X"],
    ["youtube", "Youtube"],
    ["instaGram", "InstaGram"],
  ])("formatSourceLabel %s", (source, expected) => expect(formatSourceLabel(source)).toBe(expected));

  it.each([
    ["https://www.example.com/a", "example.com"],
    ["https://WWW.Example.com/a", "example.com"],
    ["http://news.example.org:8080/x?y", "news.example.org"],
    ["https://wwwx.example.com", "wwwx.example.com"],
    ["not a url", "Source"],
    ["", "Source"],
  ])("hostnameLabel %s", (url, expected) => expect(hostnameLabel(url)).toBe(expected));

  it("localDateKey pads month and day", () => {
    expect(localDateKey(new Date(2026, 2, 4, 23, 59))).toBe("2026-03-04");
  });

  it("relativeDayLabel counts local days, not 24-hour spans", () => {
    const justAfterMidnight = new Date(2026, 0, 6, 0, 1);
    expect(relativeDayLabel(new Date(2026, 0, 5, 23, 59), justAfterMidnight)).toBe("Yesterday");
    expect(relativeDayLabel(new Date(2026, 0, 6, 23, 0), justAfterMidnight)).toBe("Today");
    expect(relativeDayLabel(new Date(2026, 0, 7, 9, 0), justAfterMidnight)).toBe("Wed, Jan 7");
    expect(relativeDayLabel(new Date(2026, 0, 4, 9, 0), justAfterMidnight)).toBe("Sun, Jan 4");
  });
});
