// The palette's own search: the typed text waits 300 ms after the last key, then one request asks
// for 20 captures of the whole workspace, archived ones included. A newer text, filter or workspace
// aborts the running request, whose answer is then dropped.
import { useEffect, useState } from "react";
import { apiSearchCaptures } from "../../foundation/api-client";
import type { CaptureSearchResult } from "../../foundation/records";
import { searchesFor, type PaletteSource, type PaletteStatus } from "./palette-items";

export const PALETTE_SEARCH_DELAY_MS = 300;
export const PALETTE_SEARCH_LIMIT = 20;

export interface PaletteSearchInput {
  open: boolean;
  query: string;
  workspaceId: string;
  source: PaletteSource | null;
  status: PaletteStatus | null;
}

export interface PaletteSearch {
  answer: CaptureSearchResult | null;
  loading: boolean;
}

const NOTHING_FOUND: PaletteSearch = { answer: null, loading: false };

export function usePaletteSearch({ open, query, workspaceId, source, status }: PaletteSearchInput): PaletteSearch {
  const [debounced, setDebounced] = useState("");
  const [search, setSearch] = useState<PaletteSearch>(NOTHING_FOUND);

  useEffect(() => {
    if (!open) {
      setDebounced("");
      return;
    }
    const timer = setTimeout(() => setDebounced(query), PALETTE_SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [open, query]);

  useEffect(() => {
    const text = debounced.trim();
    if (!open || !searchesFor(text)) {
      setSearch(NOTHING_FOUND);
      return;
    }
    const controller = new AbortController();
    setSearch((previous) => ({ ...previous, loading: true }));
    apiSearchCaptures(
      {
        query: text,
        limit: PALETTE_SEARCH_LIMIT,
        workspaceId: workspaceId || undefined,
        source: source ?? undefined,
        status: status ?? undefined,
      },
      controller.signal,
    ).then(
      (answer) => {
        if (!controller.signal.aborted) setSearch({ answer, loading: false });
      },
      () => {
        // A failed search shows no results and no error; an aborted one changes nothing.
        if (!controller.signal.aborted) setSearch(NOTHING_FOUND);
      },
    );
    return () => controller.abort();
  }, [open, debounced, workspaceId, source, status]);

  return search;
}
