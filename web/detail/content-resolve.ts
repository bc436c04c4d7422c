// What the data server makes of the open capture's address: its preview (shown on the capture's
// card, titled as the reader view names the page) and a note when it has none.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useEffect, useMemo } from "react";
import { apiResolveContent } from "../foundation/api-client";
import type { PreviewUpdate } from "../foundation/preview-store";
import { queryKeys } from "../foundation/query-cache";
import type { Capture, ContentResolution, LinkPreview } from "../foundation/records";

export const CONTENT_RESOLVE_FRESH_MS = 900_000;
const UNAVAILABLE = "Source resolution unavailable.";

export interface ContentResolveState {
  contentResolution: ContentResolution | null;
  contentResolutionError: string | null;
  loading: boolean;
}

const errorText = (error: unknown) => (error instanceof Error && error.message ? error.message : UNAVAILABLE);

export function useContentResolve(url: string | null): ContentResolveState {
  const client = useQueryClient();
  const address = url?.trim() || null;
  const query = useQuery({
    queryKey: queryKeys.contentResolve(address ?? ""),
    queryFn: async ({ signal }) => {
      const answer = await apiResolveContent(address!, signal);
      if (answer.preview) client.setQueryData(["link-preview", address], answer.preview);
      return answer;
    },
    enabled: address !== null,
    staleTime: CONTENT_RESOLVE_FRESH_MS,
  });
  return {
    contentResolution: address !== null ? (query.data ?? null) : null,
    contentResolutionError: address !== null && query.error ? errorText(query.error) : null,
    loading: address !== null && query.isPending,
  };
}

export interface DetailLinkPreview {
  linkPreview: LinkPreview | null;
  linkPreviewLoading: boolean;
  linkPreviewError: string | null;
  contentResolution: ContentResolution | null;
  contentResolutionError: string | null;
}

/** The answer's preview, titled by the reader view when that names the page otherwise. */
export function previewOf(answer: ContentResolution): LinkPreview | null {
  if (!answer.preview) return null;
  const readerTitle = answer.reader?.title;
  return readerTitle && readerTitle !== answer.preview.title ? { ...answer.preview, title: readerTitle } : answer.preview;
}

export function useDetailLinkPreview(open: Capture | null, setCapturePreviews: (change: PreviewUpdate) => void): DetailLinkPreview {
  const { contentResolution, contentResolutionError, loading } = useContentResolve(open?.url ?? null);
  const linkPreview = useMemo(() => (contentResolution ? previewOf(contentResolution) : null), [contentResolution]);
  const openId = open?.id ?? null;
  useEffect(() => {
    if (openId !== null && linkPreview) setCapturePreviews({ [openId]: linkPreview });
  }, [openId, linkPreview, setCapturePreviews]);
  const linkPreviewError = contentResolutionError ?? (contentResolution && !contentResolution.preview ? contentResolution.note : null);
  // The same object while nothing in it changes: navigation's detail value is made from it, and a
  // new one at every render would render every reader of the frame's layout with it.
  return useMemo(
    () => ({ linkPreview, linkPreviewLoading: loading, linkPreviewError, contentResolution, contentResolutionError }),
    [linkPreview, loading, linkPreviewError, contentResolution, contentResolutionError],
  );
}
