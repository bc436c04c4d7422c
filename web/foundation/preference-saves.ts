// Preference saves: each change sends its keys whole in one PATCH. Saves that share a key go out
// one after another, as mutations of one scope of the query library, so an older value can never
// reach the data server after a newer one; saves of other keys go at once. Answers and failures
// are ignored: the store already holds what was sent. The query library loads with the first save,
// so the entry page does not carry it.
import type { QueryClient } from "@tanstack/react-query";
import { apiSavePreferences } from "./api-client";
import type { Preferences } from "./records";

export type PreferenceKey = keyof Preferences;

// Keys saved together share a scope, so a save of both waits for the earlier saves of each.
const SAVE_SCOPES: Record<PreferenceKey, string> = {
  projectOrder: "projects",
  projectsByCategory: "projects",
  categoryOrder: "categoryOrder",
  collapsedCategories: "collapsedCategories",
  boardBgByWorkspace: "boardBgByWorkspace",
  fileDropAction: "fileDropAction",
};

export const preferenceKeys = Object.keys(SAVE_SCOPES) as readonly PreferenceKey[];

// Saves outlive any one screen, so they have a client of their own; offline they fail at once
// instead of waiting, as a plain request would.
type Library = typeof import("@tanstack/react-query");
interface Save {
  partial: Preferences;
  scope: string;
}

let saves: { library: Library; client: QueryClient } | null = null;
let loading: Promise<QueryClient | null> | null = null;
// Saves asked for while the library loads, started in the order they were asked for.
const waiting: Save[] = [];

function start({ partial, scope }: Save): void {
  if (!saves) return;
  const observer = new saves.library.MutationObserver(saves.client, {
    mutationFn: (body: Preferences) => apiSavePreferences(body),
    scope: { id: scope },
  });
  observer.mutate(partial).catch(() => undefined);
}

function loadSaves(): Promise<QueryClient | null> {
  loading ??= import("@tanstack/react-query").then(
    (library) => {
      const client = new library.QueryClient({
        defaultOptions: { mutations: { networkMode: "always", retry: false, gcTime: 0 } },
      });
      saves = { library, client };
      waiting.splice(0).forEach(start);
      return client;
    },
    // A library that fails to load drops the waiting saves, as a failed request would; the next
    // save tries again.
    () => {
      waiting.length = 0;
      loading = null;
      return null;
    },
  );
  return loading;
}

/** Sends the partial document as it is now; not awaited by callers. */
export function savePreferences(partial: Preferences): void {
  const keys = (Object.keys(partial) as PreferenceKey[]).filter((key) => key in SAVE_SCOPES);
  if (keys.length === 0) return;
  const save = { partial, scope: SAVE_SCOPES[keys[0]!] };
  if (saves) {
    start(save);
    return;
  }
  waiting.push(save);
  void loadSaves();
}

/** A save of the key is on its way or waiting for an earlier one. */
export function isPreferenceSavePending(key: PreferenceKey): boolean {
  if (waiting.some(({ partial }) => key in partial)) return true;
  return (saves?.client.getMutationCache().findAll({ status: "pending" }) ?? []).some(
    (mutation) => typeof mutation.state.variables === "object" && key in (mutation.state.variables as object),
  );
}

/** Resolves once every preference save started so far has been answered or has failed. */
export async function whenPreferencesSaved(): Promise<void> {
  if (!loading) return;
  const client = await loading;
  while (client && client.isMutating() > 0) {
    await new Promise<void>((resolve) => {
      const stop = client.getMutationCache().subscribe(() => {
        if (client.isMutating() > 0) return;
        stop();
        resolve();
      });
    });
  }
}
