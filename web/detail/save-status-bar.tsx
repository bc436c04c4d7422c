// Pieces the detail panel and the group document viewer share: the autosave's status bar, the
// project select and the lazily loaded editor.
import { Check, ChevronDown, Loader2 } from "lucide-react";
import { lazy, Suspense, useEffect, useRef, useState } from "react";
import type { DetailSaveState } from "../foundation/app-store";
import { useHalviEntity } from "../foundation/data-context";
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

/** Idle and saved say nothing on screen; the other states show a bar, read out politely. */
export function SaveStatusBar({ state, error }: { state: DetailSaveState; error: string | null }) {
  if (state === "idle" || state === "saved") {
    return <div className="sr-only" role="status" aria-live="polite" data-save-state={state} />;
  }
  return (
    <div
      role="status"
      aria-live="polite"
      data-save-state={state}
      className="flex shrink-0 items-center gap-2 border-t border-hv-border-subtle px-5 py-2 text-xs text-hv-fg-muted"
    >
      {state === "typing" ? (
        <>
          <span aria-hidden className="h-1.5 w-1.5 rounded-full bg-hv-accent" />
          Unsaved changes
        </>
      ) : state === "saving" ? (
        <>
          <Loader2 aria-hidden size={12} className="animate-spin" />
          Saving...
        </>
      ) : (
        <>
          <span aria-hidden className="h-1.5 w-1.5 rounded-full bg-[var(--hv-error)]" />
          <span className="text-[var(--hv-error)]">{error || "Autosave failed"}</span>
        </>
      )}
    </div>
  );
}

export interface FormSelectOption {
  value: string;
  label: string;
  dot?: string | null;
}

export interface FormSelectProps {
  name: string;
  value: string;
  options: readonly FormSelectOption[];
  onChange?: (value: string) => void;
}

/** A select drawn by the page that takes part in a form through a hidden input. */
export function FormSelect({ name, value: given, options, onChange }: FormSelectProps) {
  const [value, setValue] = useState(given);
  const [open, setOpen] = useState(false);
  const rootRef = useRef<HTMLDivElement>(null);
  useEffect(() => setValue(given), [given]);

  useEffect(() => {
    if (!open) return;
    const onPress = (event: MouseEvent) => {
      if (!rootRef.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", onPress);
    return () => document.removeEventListener("mousedown", onPress);
  }, [open]);

  const shown = options.find((option) => option.value === value) ?? options[0];
  const pick = (next: string) => {
    setValue(next);
    setOpen(false);
    onChange?.(next);
  };

  return (
    <div ref={rootRef} className="relative inline-block" data-form-select={name}>
      <input type="hidden" name={name} value={value} />
      <button
        type="button"
        aria-haspopup="listbox"
        aria-expanded={open}
        onClick={() => setOpen((was) => !was)}
        className="flex items-center gap-1.5 rounded-md border border-hv-border-subtle px-2 py-1 text-xs text-hv-fg hover:bg-[var(--hv-surface)]"
      >
        {shown?.dot ? <span aria-hidden className="h-2 w-2 rounded-full" style={{ background: shown.dot }} /> : null}
        <span>{shown?.label ?? ""}</span>
        <ChevronDown aria-hidden size={12} className="text-hv-fg-muted" />
      </button>
      {open ? (
        <ul role="listbox" className="absolute left-0 top-full z-20 mt-1 min-w-[10rem] rounded-lg border border-hv-border-subtle bg-hv-surface py-1 shadow-lg">
          {options.map((option) => (
            <li key={option.value} role="option" aria-selected={option.value === value}>
              <button
                type="button"
                onClick={() => pick(option.value)}
                className={`flex w-full items-center gap-1.5 px-3 py-1.5 text-left text-xs text-hv-fg hover:bg-[var(--hv-surface-hover,var(--hv-border-subtle))] ${option.value === value ? "font-medium" : ""}`}
              >
                {option.dot ? <span aria-hidden className="h-2 w-2 rounded-full" style={{ background: option.dot }} /> : null}
                <span className="flex-1">{option.label}</span>
                {option.value === value ? <Check aria-hidden size={12} /> : null}
              </button>
            </li>
          ))}
        </ul>
      ) : null}
    </div>
  );
}

/** The capture's project as a form field named "projectId", offering the workspace's projects. */
export function CaptureProjectSelect({ captureId, onChange }: { captureId: string; onChange?: (projectId: string) => void }) {
  const { captures, projects } = useHalviEntity();
  const capture = captures.find((c) => c.id === captureId);
  if (!capture) return null;
  const options = projects.map((project) => ({ value: project.id, label: project.name, dot: project.color ?? null }));
  return <FormSelect name="projectId" value={capture.projectId ?? ""} options={options} onChange={onChange} />;
}
