// Browser storage carries a layout version; an older layout's board keys are dropped once, and
// everything else (theme, workspace, later keys) stays.

export const STORAGE_VERSION_KEY = "halvi-storage-version";
export const STORAGE_VERSION = "1";

// The layout before versioning kept board state under the short "hv." prefix.
export const LEGACY_STORAGE_KEYS = [
  "hv.active-workspace",
  "hv.board-stacks.v1",
  "hv.board-slots.v2",
  "hv.board-order.v1",
  "hv.board-grid-stacks.v1",
  "hv.board-compact-stacks.v1",
  "board-state-migrated",
] as const;

export function migrateBrowserStorage(storage: Storage = window.localStorage): void {
  if (storage.getItem(STORAGE_VERSION_KEY) === STORAGE_VERSION) return;
  for (const key of LEGACY_STORAGE_KEYS) storage.removeItem(key);
  storage.setItem(STORAGE_VERSION_KEY, STORAGE_VERSION);
}
