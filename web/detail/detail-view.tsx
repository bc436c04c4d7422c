// The open capture over the capture list: the detail overlay holding, for now, a plain panel with
// the capture's title and the box its web page is laid over (outside the shell, a link instead).
import type { RefObject } from "react";
import { useAppLayout } from "../foundation/app-layout-context";
import { useNavigationActions, useNavigationSelection } from "../foundation/navigation-context";
import type { Capture } from "../foundation/records";
import { capturePageUrl } from "./embedded-page";
import { DetailOverlay } from "./detail-overlay";

export default function DetailView() {
  const { selected } = useNavigationSelection();
  const { closePanel } = useNavigationActions();
  const { mainSectionRef, shellBrowser } = useAppLayout();
  if (!selected) return null;
  return (
    <DetailOverlay
      onClose={closePanel}
      portalTarget={(mainSectionRef as RefObject<HTMLElement | null>).current}
      closeEmbeddedPage={shellBrowser.closeNow}
    >
      <DetailPanelStandIn capture={selected} />
    </DetailOverlay>
  );
}

function DetailPanelStandIn({ capture }: { capture: Capture }) {
  const { shellBrowser } = useAppLayout();
  const page = capturePageUrl(capture);
  return (
    <article aria-label="Capture detail" className="flex min-h-0 flex-1 flex-col">
      <h2 className="shrink-0 truncate border-b border-hv-border-subtle px-5 py-3 text-base font-semibold text-hv-fg" data-detail-title>
        {capture.title || "Untitled"}
      </h2>
      {page === null ? null : shellBrowser.isDesktopShell ? (
        <div ref={shellBrowser.placeholderRef} className="m-3 min-h-0 flex-1 rounded-2xl" data-embedded-page-placeholder />
      ) : (
        <a href={page} target="_blank" rel="noreferrer" className="m-5 self-start text-sm text-hv-accent underline">
          Open in browser
        </a>
      )}
    </article>
  );
}
