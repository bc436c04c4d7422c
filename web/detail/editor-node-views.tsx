// The block editor's own views of code blocks (language picker and Copy) and callouts (emoji palette).
import { NodeViewContent, NodeViewWrapper, ReactNodeViewRenderer, type ReactNodeViewProps } from "@tiptap/react";
import { useEffect, useRef, useState } from "react";
import { CALLOUT_TYPES, calloutTypeOf } from "./callout-node";
import { CODE_LANGUAGES } from "./note-editor-kit";

const COPIED_FOR_MS = 1_500;

function CodeBlockView({ node, updateAttributes }: ReactNodeViewProps) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);

  const copy = () => {
    void navigator.clipboard.writeText(node.textContent).then(() => {
      setCopied(true);
      clearTimeout(timer.current);
      timer.current = setTimeout(() => setCopied(false), COPIED_FOR_MS);
    });
  };

  return (
    <NodeViewWrapper className="hv-code-block">
      <div className="hv-code-block-header" contentEditable={false}>
        <select
          aria-label="Code language"
          value={(node.attrs.language as string | null) ?? ""}
          onChange={(event) => updateAttributes({ language: event.target.value || null })}
        >
          {CODE_LANGUAGES.map((language) => (
            <option key={language.value} value={language.value}>
              {language.label}
            </option>
          ))}
        </select>
        <button type="button" className="hv-code-copy" onClick={copy}>
          {copied ? "Copied!" : "Copy"}
        </button>
      </div>
      <pre>
        <NodeViewContent<"code"> as="code" />
      </pre>
    </NodeViewWrapper>
  );
}

function CalloutView({ node, updateAttributes }: ReactNodeViewProps) {
  const [open, setOpen] = useState(false);
  const rootRef = useRef<HTMLDivElement>(null);
  const type = calloutTypeOf(node.attrs.calloutType as string);
  const current = CALLOUT_TYPES.find((entry) => entry.type === type)!;

  useEffect(() => {
    if (!open) return;
    const closeOutside = (event: MouseEvent) => {
      if (!rootRef.current?.contains(event.target as Node)) setOpen(false);
    };
    const closeOnEscape = (event: KeyboardEvent) => {
      if (event.key === "Escape") setOpen(false);
    };
    document.addEventListener("mousedown", closeOutside);
    document.addEventListener("keydown", closeOnEscape);
    return () => {
      document.removeEventListener("mousedown", closeOutside);
      document.removeEventListener("keydown", closeOnEscape);
    };
  }, [open]);

  return (
    <NodeViewWrapper className="hv-callout" data-callout-type={type}>
      <div className="hv-callout-emoji" contentEditable={false} ref={rootRef}>
        <button type="button" aria-label={`${current.label} callout`} title={current.label} onClick={() => setOpen((was) => !was)}>
          {current.emoji}
        </button>
        {open && (
          <div className="hv-callout-palette" role="menu">
            {CALLOUT_TYPES.map((entry) => (
              <button
                key={entry.type}
                type="button"
                role="menuitem"
                title={entry.label}
                aria-label={entry.label}
                onClick={() => {
                  updateAttributes({ calloutType: entry.type });
                  setOpen(false);
                }}
              >
                {entry.emoji}
              </button>
            ))}
          </div>
        )}
      </div>
      <NodeViewContent className="hv-callout-content" />
    </NodeViewWrapper>
  );
}

export const codeBlockView = ReactNodeViewRenderer(CodeBlockView);
export const calloutView = ReactNodeViewRenderer(CalloutView);
