// The search of the main window: the text takes effect 200 ms after the last letter (a blank text at
// once), an earlier answer stays on screen while a text that continues it loads, and the visual
// lane is asked again while it reports images still being indexed.
import { useEffect, useMemo, useRef, useState } from "react";
import { useCaptureSearch } from "./data-hooks";
import { continuesSearch, sameScope, searchScopeOf, type SearchScope } from "./navigation-derive";
import type { MainSearch } from "./navigation-url";
import type { CaptureSearchResult, SearchMeta } from "./records";

export const SEARCH_DEBOUNCE_MS = 200;
export const VISUAL_WARMING_RETRY_MS = 2_000;
export const VISUAL_PENDING_RETRY_MS = 1_200;
export const VISUAL_RETRY_LIMIT = 3;

interface RetainedSearch {
  text: string;
  scope: SearchScope;
  answer: CaptureSearchResult;
}

export interface NavigationSearch {
  /** The text searched for now, trimmed; empty without a search. */
  searchText: string;
  /** The answer shown: the current one, or the retained earlier one while it loads. */
  answer: CaptureSearchResult | undefined;
  searchMeta: SearchMeta | null;
  searchLoading: boolean;
}

export function useNavigationSearch(activeWorkspaceId: string, search: MainSearch): NavigationSearch {
  const [debouncedQuery, setDebouncedQuery] = useState(search.q);
  useEffect(() => {
    if (search.q.trim() === "") {
      setDebouncedQuery("");
      return;
    }
    const timer = setTimeout(() => setDebouncedQuery(search.q), SEARCH_DEBOUNCE_MS);
    return () => clearTimeout(timer);
  }, [search.q]);
  // A blank text takes effect at once, without waiting for the timer.
  const searchText = search.q.trim() === "" ? "" : debouncedQuery.trim();
  const scope = useMemo(
    () => searchScopeOf(search.project, search.status, search.source),
    [search.project, search.status, search.source],
  );
  const searchQuery = useCaptureSearch(activeWorkspaceId, searchText, {
    projectId: scope.projectId,
    status: scope.status,
    source: scope.source,
    excludeArchived: scope.excludeArchived,
  });
  const currentAnswer = searchText !== "" ? searchQuery.data : undefined;

  const [retained, setRetained] = useState<RetainedSearch | null>(null);
  useEffect(() => {
    if (searchText === "") setRetained(null);
    else if (searchQuery.data) setRetained({ text: searchText, scope, answer: searchQuery.data });
  }, [searchText, scope, searchQuery.data]);
  const retainedAnswer =
    searchText !== "" &&
    currentAnswer === undefined &&
    retained !== null &&
    sameScope(retained.scope, scope) &&
    continuesSearch(retained.text, searchText)
      ? retained.answer
      : undefined;
  const answer = currentAnswer ?? retainedAnswer;
  const searchMeta = searchText === "" ? null : (currentAnswer?.search ?? retainedAnswer?.search ?? null);
  const searchLoading = searchText !== "" && searchQuery.isFetching && searchQuery.data === undefined;

  // The visual lane indexes images in the background: ask again while it reports work left,
  // a few times per text and only when its figures moved since the last try.
  const retryRef = useRef({ query: "", attempts: 0, signature: "" });
  const { refetch: refetchSearch, isFetching: searchFetching } = searchQuery;
  useEffect(() => {
    const visual = searchQuery.data?.search?.diagnostics?.visual;
    if (searchText === "" || !visual || searchFetching) return;
    const warming = visual.laneStatus === "warming";
    if (!warming && !(visual.pendingAssets > 0)) return;
    const retry = retryRef.current;
    if (retry.query !== searchText) Object.assign(retry, { query: searchText, attempts: 0, signature: "" });
    const signature = [visual.laneStatus, visual.pendingAssets, visual.indexedAssets, visual.failedAssets].join("|");
    if (retry.attempts >= VISUAL_RETRY_LIMIT || signature === retry.signature) return;
    retry.attempts += 1;
    retry.signature = signature;
    const timer = setTimeout(() => void refetchSearch(), warming ? VISUAL_WARMING_RETRY_MS : VISUAL_PENDING_RETRY_MS);
    return () => clearTimeout(timer);
  }, [searchText, searchQuery.data, searchFetching, refetchSearch]);

  return { searchText, answer, searchMeta, searchLoading };
}
