// The value sets of the local API's records. Plain arrays with no schema code, so the page's
// production build can use them without carrying the schemas.

export const captureStatuses = ["inbox", "ready", "archived"] as const;
export type CaptureStatus = (typeof captureStatuses)[number];

export const captureSources = ["manual", "youtube", "x", "instagram", "web", "file"] as const;
export type CaptureSource = (typeof captureSources)[number];

export const contentCategories = [
  "uncategorized",
  "ideation",
  "design",
  "research",
  "customer",
  "competitor",
  "content",
  "product",
  "market",
  "finance",
  "operations",
] as const;
export type ContentCategory = (typeof contentCategories)[number];

export const displayLayouts = ["auto", "compact", "hero"] as const;
export type DisplayLayout = (typeof displayLayouts)[number];

export const groupViewModes = ["compact", "grid"] as const;
export type GroupViewMode = (typeof groupViewModes)[number];

export const searchModes = ["hybrid", "fts", "vector", "fuzzy"] as const;
export type SearchMode = (typeof searchModes)[number];

export const visualLaneStatuses = ["ready", "warming", "unavailable"] as const;
export type VisualLaneStatus = (typeof visualLaneStatuses)[number];
