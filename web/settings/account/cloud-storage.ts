// The account's cloud storage use, as the service reports it; null when it cannot be known.
import type { StorageUse } from "./account-format";
import { fetchCloud } from "./cloud-fetch";

export async function fetchCloudStorage(): Promise<StorageUse | null> {
  try {
    const response = await fetchCloud("/api/storage");
    if (!response.ok) return null;
    const body = (await response.json()) as Partial<StorageUse> | null;
    return typeof body?.used === "number" && typeof body.limit === "number" ? { used: body.used, limit: body.limit } : null;
  } catch {
    return null;
  }
}
