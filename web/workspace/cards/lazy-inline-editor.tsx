// The card editor (with the editor library and its styles) loads when a card first edits in place.
import { lazy, Suspense, useEffect, useRef, type MutableRefObject } from "react";
import type { Capture, LinkPreview } from "../../foundation/records";
import { cardKind } from "../model/capture-source";
import type { BoardCardHost } from "./board-card-host";
import type { CaptureCardInlineEditorProps } from "./capture-card-inline-editor";
import { autoTitle, displayTitle } from "./card-texts";

const CaptureCardInlineEditor = lazy(() =>
  import("./capture-card-inline-editor").then((module) => ({ default: module.CaptureCardInlineEditor })),
);

/** `CaptureCardInlineEditor`, loaded on first use; nothing shows in its place meanwhile. */
export function LazyCaptureCardInlineEditor(props: CaptureCardInlineEditorProps) {
  return (
    <Suspense fallback={null}>
      <CaptureCardInlineEditor {...props} />
    </Suspense>
  );
}

export interface BoardInlineEditorProps {
  capture: Capture;
  preview: LinkPreview | null;
  host: BoardCardHost;
  prepareForUnmountRef?: MutableRefObject<(() => void) | null>;
  editorDidMountRef?: MutableRefObject<boolean>;
}

/** The editor of a card on the board (alone or in a group), wired to the board's host. */
export function BoardInlineEditor({ capture, preview, host, prepareForUnmountRef, editorDidMountRef }: BoardInlineEditorProps) {
  const kind = cardKind(capture, preview);
  // An empty note removes itself after the editor has gone too, when another card may be editing.
  const shown = useRef(true);
  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);
  return (
    <LazyCaptureCardInlineEditor
      capture={capture}
      displayTitle={displayTitle(capture, preview, kind)}
      displayNotes={capture.notes}
      autoTitle={autoTitle(capture, preview, kind)}
      autoNotes={preview?.description ?? ""}
      showActionBar={kind !== "text"}
      onExit={host.stopEditing}
      onDelete={() => {
        if (shown.current) host.stopEditing();
        host.deleteCapture(capture.id);
      }}
      prepareForUnmountRef={prepareForUnmountRef}
      editorDidMountRef={editorDidMountRef}
    />
  );
}
