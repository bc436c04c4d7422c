// What the icon and colour picker offers and remembers: the line-icon catalogue, the eight colours,
// the stored icon values, the recently used list in browser storage, and where the popover goes.

export const ICON_PREFIX = "lucide:";
export const DEFAULT_ICON_COLOR = "#0f766e";
export const PALETTE = ["#0f766e", "#c2410c", "#b45309", "#7c3aed", "#2563eb", "#e11d48", "#65a30d", "#475569"] as const;
export const RECENT_ICONS_KEY = "halvi-recent-icons";
export const RECENT_ICONS_MAX = 14;

export const ICON_CATEGORIES = ["Research", "Tech", "Creative", "Science", "Objects", "Misc"] as const;
export type IconCategory = (typeof ICON_CATEGORIES)[number];

export interface CatalogueIcon {
  name: string;
  label: string;
  category: IconCategory;
}

// Names with a label of their own are written "Name=Label".
const ENTRIES: Record<IconCategory, string> = {
  Research: "Book BookOpen=Book_Open Library Newspaper FileText=File_Text ScrollText=Scroll_Text GraduationCap=Graduation_Cap Search",
  Tech: "Code Terminal Cpu=CPU Globe Wifi=Wi-Fi Database Server Monitor",
  Creative: "Palette Camera Music Pen Brush Sparkles Film Mic",
  Science: "FlaskConical=Flask Microscope Atom Dna=DNA Beaker TestTube=Test_Tube",
  Objects: "Lightbulb Rocket Target Trophy Briefcase ShoppingBag=Shopping_Bag Wrench Key",
  Misc: "Heart Star Bookmark Flag Zap Coffee Mountain Compass",
};

export const ICON_CATALOGUE: readonly CatalogueIcon[] = ICON_CATEGORIES.flatMap((category) =>
  ENTRIES[category].split(" ").map((entry) => {
    const [name, label = name] = entry.split("=") as [string, string?];
    return { name, label: label.replace(/_/g, " "), category };
  }),
);

const byName = new Map(ICON_CATALOGUE.map((icon) => [icon.name, icon] as const));

/** What a stored icon value shows: a catalogue icon, text (an emoji, or a name we do not know), or nothing. */
export type IconShown = { kind: "icon"; icon: CatalogueIcon } | { kind: "text"; text: string } | { kind: "none" };

export function iconShown(value: string | null | undefined): IconShown {
  if (!value) return { kind: "none" };
  const icon = value.startsWith(ICON_PREFIX) ? byName.get(value.slice(ICON_PREFIX.length)) : undefined;
  return icon ? { kind: "icon", icon } : { kind: "text", text: value };
}

export const iconValue = (icon: CatalogueIcon): string => ICON_PREFIX + icon.name;

/** The catalogue grouped under its categories, in order, keeping the entries whose name, label or category holds the text. */
export function iconSections(search: string): { category: IconCategory; icons: CatalogueIcon[] }[] {
  const text = search.trim().toLowerCase();
  const matches = (icon: CatalogueIcon) => [icon.name, icon.label, icon.category].some((part) => part.toLowerCase().includes(text));
  return ICON_CATEGORIES.map((category) => ({
    category,
    icons: ICON_CATALOGUE.filter((icon) => icon.category === category && (text === "" || matches(icon))),
  })).filter((section) => section.icons.length > 0);
}

export const sameColor = (a: string, b: string): boolean => a.toLowerCase() === b.toLowerCase();

// ---- Recently used ----

export function readRecentIcons(storage: Pick<Storage, "getItem"> = window.localStorage): string[] {
  try {
    const parsed: unknown = JSON.parse(storage.getItem(RECENT_ICONS_KEY) ?? "[]");
    return Array.isArray(parsed) ? parsed.filter((value): value is string => typeof value === "string") : [];
  } catch {
    return [];
  }
}

export function recordRecentIcon(value: string, storage: Pick<Storage, "getItem" | "setItem"> = window.localStorage): void {
  const list = [value, ...readRecentIcons(storage).filter((entry) => entry !== value)].slice(0, RECENT_ICONS_MAX);
  try {
    storage.setItem(RECENT_ICONS_KEY, JSON.stringify(list));
  } catch {
    // A full or refused storage only forgets the list.
  }
}

/** The remembered values shown under "Recently used": catalogue icons only, emoji stay out. */
export function recentCatalogueIcons(values: readonly string[]): CatalogueIcon[] {
  return values.flatMap((value) => {
    const shown = value.startsWith(ICON_PREFIX) ? iconShown(value) : null;
    return shown?.kind === "icon" ? [shown.icon] : [];
  });
}

// ---- Placement ----

export const POPOVER_WIDTH = 320;
export const POPOVER_HEIGHT = 520;
const GAP = 8;
const EDGE = 4;

/** The popover's fixed place: right of the trigger, or left of it when there is no room; moved up to fit. */
export function popoverPlacement(
  trigger: { left: number; right: number; top: number },
  viewport: { width: number; height: number },
): { left: number; top: number } {
  let left = trigger.right + GAP;
  if (left + POPOVER_WIDTH > viewport.width) left = trigger.left - POPOVER_WIDTH - GAP;
  let top = trigger.top;
  if (top + POPOVER_HEIGHT > viewport.height) top = viewport.height - POPOVER_HEIGHT;
  return { left: Math.max(EDGE, left), top: Math.max(EDGE, top) };
}
