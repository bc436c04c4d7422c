// Where the cloud account and sync service lives: a setting of the build. A build without it has
// no cloud account, and the account pieces say so instead of sending anything anywhere.
import { loopbackCloudOrigin } from "./cloud-origin-override";

export const CLOUD_UNAVAILABLE_TEXT = "Sign-in to Halvi Cloud isn't available in this build.";

/** The origin only: a setting with a path, a query or another scheme than http(s) counts as none. */
export function normaliseCloudOrigin(text: string | undefined): string {
  const trimmed = (text ?? "").trim();
  if (trimmed === "") return "";
  try {
    const url = new URL(trimmed);
    if (url.protocol !== "https:" && url.protocol !== "http:") return "";
    return url.origin;
  } catch {
    return "";
  }
}

/** The cloud service origin ("https://…"), or the empty text when this build has none. */
export function cloudServiceOrigin(): string {
  return normaliseCloudOrigin(import.meta.env.VITE_HALVI_CLOUD_ORIGIN as string | undefined) || loopbackCloudOrigin();
}

export function isCloudAvailable(): boolean {
  return cloudServiceOrigin() !== "";
}
