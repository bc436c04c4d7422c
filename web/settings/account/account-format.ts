// How the account and its sync state read on screen: initials, byte sizes, the time since the last
// sync and the sync labels of the sidebar and the settings.
import type { SyncStoreState } from "../../foundation/app-store";

/** Up to two letters: the first of each word of the name, upper-cased; "?" for no name. */
export function initialsOf(name: string | null | undefined): string {
  const words = (name || "?").split(" ").filter((word) => word !== "");
  return words
    .map((word) => [...word][0] ?? "")
    .join("")
    .toUpperCase()
    .slice(0, 2);
}

export function formatBytes(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 ** 2) return `${(bytes / 1024).toFixed(1)} KB`;
  if (bytes < 1024 ** 3) return `${(bytes / 1024 ** 2).toFixed(1)} MB`;
  return `${(bytes / 1024 ** 3).toFixed(2)} GB`;
}

export function timeSince(then: string, now: number = Date.now()): string {
  const minutes = Math.floor((now - Date.parse(then)) / 60_000);
  if (minutes < 1) return "Just now";
  if (minutes < 60) return `${minutes}m ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h ago`;
  return `${Math.floor(hours / 24)}d ago`;
}

export type SyncTone = "green" | "muted" | "amber" | "faint";

/** The sidebar's label under the user's name. */
export function syncLabel(state: SyncStoreState): { text: string; tone: SyncTone } {
  switch (state) {
    case "syncing":
      return { text: "Syncing...", tone: "muted" };
    case "error":
      return { text: "Sync error", tone: "amber" };
    case "offline":
      return { text: "Offline", tone: "faint" };
    default:
      return { text: "Synced", tone: "green" };
  }
}

/** The settings' status row, which reads anything unknown as offline. */
export function syncStatusText(state: SyncStoreState): string {
  switch (state) {
    case "idle":
      return "Synced";
    case "syncing":
      return "Syncing...";
    case "error":
      return "Error";
    default:
      return "Offline";
  }
}

export interface StorageUse {
  used: number;
  limit: number;
}

/** The bar's fill in percent, at most 100; and whether the storage is almost full. */
export function storageFill({ used, limit }: StorageUse): { percent: number; almostFull: boolean } {
  const share = limit > 0 ? used / limit : 1;
  return { percent: Math.min(100, share * 100), almostFull: share > 0.9 };
}

const GOOGLE_MAIL_DOMAIN = "gmail.com";

export function accountBadge(email: string | null | undefined): "Google" | "Email" | null {
  if (!email) return null;
  return email.toLowerCase().endsWith(`@${GOOGLE_MAIL_DOMAIN}`) ? "Google" : "Email";
}
