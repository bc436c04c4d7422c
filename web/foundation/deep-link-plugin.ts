// The page's side of the shell's deep-link plugin: the links of the application's URL scheme that
// it was opened with, and those handed to it while it runs.
import { invokePlugin, listen, type UnlistenFn } from "./shell-bridge";

/** The event the plugin sends with each later list of links. */
export const DEEP_LINK_EVENT = "deep-link://new-url";

function urlTexts(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((url): url is string => typeof url === "string") : [];
}

/** The links of the last opening, or null when the application was never opened with one. */
export async function getCurrent(): Promise<string[] | null> {
  const current = await invokePlugin<unknown>("deep-link", "get_current");
  return current === null || current === undefined ? null : urlTexts(current);
}

export function onOpenUrl(handler: (urls: string[]) => void): Promise<UnlistenFn> {
  return listen<unknown>(DEEP_LINK_EVENT, (event) => handler(urlTexts(event.payload)));
}
