// How many note editors exist: made and not destroyed, and made and not yet collected. An editor
// still held after its detail closed holds its note and the panel's page with it. Read through the
// page (`window.__halviEditors`) by the soak test and benchmark.
import type { Editor } from "@tiptap/core";

export interface EditorCensus {
  /** Made and not destroyed. */
  live: number;
  /** Made and not yet collected by the garbage collector. */
  uncollected: number;
}

const census: EditorCensus = { live: 0, uncollected: 0 };
const collected = typeof FinalizationRegistry === "function" ? new FinalizationRegistry<null>(() => (census.uncollected -= 1)) : null;

if (typeof window !== "undefined") Object.defineProperty(window, "__halviEditors", { value: census, configurable: true });

/** Counts `editor` from now until it is destroyed and until it is collected. */
export function countEditor(editor: Editor): void {
  census.live += 1;
  if (collected) {
    census.uncollected += 1;
    collected.register(editor, null);
  }
  editor.on("destroy", () => (census.live -= 1));
}

export const editorCensus = (): Readonly<EditorCensus> => census;
