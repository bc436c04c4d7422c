// Pieces the detail panel and the group document viewer share.
import { lazy, Suspense } from "react";
import type { NotionEditorProps } from "./editor";

// The editor (with its extensions, highlighter and styles) loads only when a note is first shown.
const NotionEditor = lazy(() => import("./editor").then((module) => ({ default: module.NotionEditor })));

/** `NotionEditor`, loaded on first use; a pulsing block holds its place meanwhile. */
export function LazyNotionEditor(props: NotionEditorProps) {
  return (
    <Suspense fallback={<div className="min-h-[120px] animate-pulse rounded-lg bg-[var(--hv-surface)]" aria-busy="true" />}>
      <NotionEditor {...props} />
    </Suspense>
  );
}
