import { describe, expect, it } from "vitest";
import { parseSearch, stringifySearch, windowParameter } from "./routes";

describe("route search strings", () => {
  it("reads the window parameter from the raw query", () => {
    expect(windowParameter("?window=quick-capture&view=feed")).toBe("quick-capture");
    expect(windowParameter("?view=feed")).toBeNull();
  });

  it.each([
    [{ project: "p-1", capture: "123", q: "a & b = c" }, "?project=p-1&capture=123&q=a+%26+b+%3D+c"],
    [{ project: undefined, q: "" }, "?q="],
    [{}, ""],
  ])("plain query values round-trip: %o", (search, query) => {
    expect(stringifySearch(search)).toBe(query);
    const back = Object.fromEntries(Object.entries(search).filter(([, value]) => value !== undefined));
    expect(parseSearch(query)).toEqual(back);
  });
});
