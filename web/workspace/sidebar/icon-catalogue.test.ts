import { describe, expect, test } from "vitest";
import {
  ICON_CATALOGUE,
  iconSections,
  iconShown,
  popoverPlacement,
  readRecentIcons,
  recentCatalogueIcons,
  recordRecentIcon,
  RECENT_ICONS_KEY,
} from "./icon-catalogue";
import { isHelpLinkAllowed, platformKeys } from "./help-row";

function memoryStorage(initial: Record<string, string> = {}) {
  const items = new Map(Object.entries(initial));
  return {
    getItem: (key: string) => items.get(key) ?? null,
    setItem: (key: string, value: string) => void items.set(key, value),
    items,
  };
}

describe("icon catalogue", () => {
  test("46 icons in six categories, with their own labels where they differ", () => {
    expect(ICON_CATALOGUE).toHaveLength(46);
    expect(ICON_CATALOGUE.find((icon) => icon.name === "FlaskConical")).toEqual({ name: "FlaskConical", label: "Flask", category: "Science" });
    expect(ICON_CATALOGUE.find((icon) => icon.name === "ShoppingBag")?.label).toBe("Shopping Bag");
  });

  test.each([
    ["tech", ["Tech"], 8],
    ["TECH", ["Tech"], 8],
    ["book", ["Research", "Misc"], 3],
    ["wi-fi", ["Tech"], 1],
    ["zzz", [], 0],
  ])("a search for %j lists %j with %i icons", (search, categories, count) => {
    const sections = iconSections(search);
    expect(sections.map((section) => section.category)).toEqual(categories);
    expect(sections.flatMap((section) => section.icons)).toHaveLength(count);
  });

  test.each([
    ["lucide:Rocket", "icon"],
    ["🚀", "text"],
    ["lucide:NotAnIcon", "text"],
    ["", "none"],
    [null, "none"],
  ])("the stored value %j shows as %s", (value, kind) => {
    expect(iconShown(value).kind).toBe(kind);
  });
});

describe("recently used icons", () => {
  test("newest first, no duplicates, at most 14, emoji kept but not shown", () => {
    const storage = memoryStorage();
    for (let i = 0; i < 15; i += 1) recordRecentIcon(`lucide:${ICON_CATALOGUE[i]!.name}`, storage);
    recordRecentIcon("lucide:Book", storage);
    recordRecentIcon("🙂", storage);
    const list = readRecentIcons(storage);
    expect(list).toHaveLength(14);
    expect(list.slice(0, 2)).toEqual(["🙂", "lucide:Book"]);
    expect(list.filter((value) => value === "lucide:Book")).toHaveLength(1);
    // The sixteenth and seventeenth records pushed out the then oldest two.
    expect(list).not.toContain(`lucide:${ICON_CATALOGUE[1]!.name}`);
    expect(recentCatalogueIcons(list)[0]?.name).toBe("Book");
    expect(recentCatalogueIcons(list)).toHaveLength(13);
  });

  test("an unreadable entry counts as empty, and a refused write is ignored", () => {
    expect(readRecentIcons(memoryStorage({ [RECENT_ICONS_KEY]: "{not json" }))).toEqual([]);
    expect(readRecentIcons(memoryStorage({ [RECENT_ICONS_KEY]: '{"a":1}' }))).toEqual([]);
    const refusing = {
      getItem: () => null,
      setItem: () => {
        throw new Error("full");
      },
    };
    expect(() => recordRecentIcon("lucide:Star", refusing)).not.toThrow();
  });
});

describe("popover placement", () => {
  const viewport = { width: 1200, height: 800 };
  test.each([
    ["beside the trigger", { left: 10, right: 30, top: 100 }, { left: 38, top: 100 }],
    ["left of a trigger near the right edge", { left: 1000, right: 1020, top: 100 }, { left: 672, top: 100 }],
    ["moved up near the bottom", { left: 10, right: 30, top: 700 }, { left: 38, top: 280 }],
    ["never off the left or top edge", { left: 100, right: 1190, top: 0 }, { left: 4, top: 4 }],
  ])("%s", (_case, trigger, expected) => {
    expect(popoverPlacement(trigger, viewport)).toEqual(expected);
  });

  test("a window shorter than the popover keeps it at the top edge", () => {
    expect(popoverPlacement({ left: 10, right: 30, top: 200 }, { width: 1200, height: 300 }).top).toBe(4);
  });
});

describe("help menu", () => {
  test.each([
    ["⌘K", "Ctrl+K"],
    ["⌘⇧␣", "Ctrl+Shift+Space"],
    ["⌘[", "Ctrl+["],
    ["/", "/"],
    ["Esc", "Esc"],
  ])("%s is shown as %s", (keys, shown) => {
    expect(platformKeys(keys)).toBe(shown);
  });

  test.each([
    ["https://halvi.app/changelog", true],
    ["http://example.com", true],
    ["mailto:hello@halvi.app", true],
    ["javascript:alert(1)", false],
    ["file:///etc/passwd", false],
    ["tel:+123", false],
  ])("the link %s leaves the application: %s", (url, allowed) => {
    expect(isHelpLinkAllowed(url)).toBe(allowed);
  });
});
