// The picture behind the capture list: the bundled scenery or an uploaded image, per workspace.
import type { ThemeName } from "../../foundation/theme";

export interface BoardBackgroundChoice {
  type: string;
  customUrl?: string | null;
}

/** Where the background is loaded from, or null for none. An uploaded image always comes from the
 *  data server, whatever host its stored address names; its query (the cache-buster) is kept. */
export function boardBackgroundUrl(choice: BoardBackgroundChoice | null | undefined, theme: ThemeName, apiOrigin: string): string | null {
  if (!choice) return null;
  if (choice.type === "landing") return theme === "sunset" ? "/landing-bg-dark.webp" : "/landing-bg-light.webp";
  if (choice.type !== "custom" || !choice.customUrl) return null;
  const stored = choice.customUrl;
  if (stored.startsWith("/")) return apiOrigin + stored;
  try {
    const parsed = new URL(stored);
    return apiOrigin + parsed.pathname + parsed.search;
  } catch {
    return null;
  }
}

/** A CSS `url("…")` that holds any address: quotes, backslashes and line breaks are escaped. */
export function cssUrl(url: string): string {
  const escaped = url.replace(/["\\\n\r\f]/g, (character) => `\\${character.charCodeAt(0).toString(16)} `);
  return `url("${escaped}")`;
}

/** The uploaded image's address with the time appended, so the new picture replaces a cached one. */
export function withCacheBuster(url: string, now: number): string {
  return `${url}${url.includes("?") ? "&" : "?"}t=${now}`;
}
