// The small icon and colour picker at the left of every workspace and project row: a trigger that
// shows the icon in its colour, and a popover with the line-icon catalogue, the emoji picker, the
// eight colours and "Remove icon".
import { lazy, Suspense, useEffect, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { useCoversEmbeddedPage } from "../../detail/covering-dialogs";
import {
  DEFAULT_ICON_COLOR,
  iconSections,
  iconShown,
  iconValue,
  PALETTE,
  popoverPlacement,
  POPOVER_WIDTH,
  readRecentIcons,
  recentCatalogueIcons,
  recordRecentIcon,
  sameColor,
  type CatalogueIcon,
} from "./icon-catalogue";
import { IconGlyph } from "./catalogue-icon";

const EmojiPicker = lazy(() => import("./emoji-picker").then((m) => ({ default: m.EmojiPicker })));

export interface IconPickerProps {
  currentIcon: string | null;
  currentColor: string;
  onIconChange: (icon: string | null) => void;
  onColorChange: (color: string) => void;
}

type Tab = "icons" | "emojis";

export function IconPicker({ currentIcon, currentColor, onIconChange, onColorChange }: IconPickerProps) {
  const color = currentColor || DEFAULT_ICON_COLOR;
  const trigger = useRef<HTMLButtonElement>(null);
  const popover = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState<{ left: number; top: number } | null>(null);
  const [tab, setTab] = useState<Tab>("icons");
  const [search, setSearch] = useState("");
  const open = place !== null;
  useCoversEmbeddedPage(open);

  const close = () => setPlace(null);
  const toggle = () => {
    setSearch("");
    if (open) return close();
    const rect = trigger.current!.getBoundingClientRect();
    setTab("icons");
    setPlace(popoverPlacement(rect, { width: window.innerWidth, height: window.innerHeight }));
  };

  useEffect(() => {
    if (!open) return;
    const onPointerDown = (event: PointerEvent) => {
      const target = event.target as Node;
      if (!trigger.current?.contains(target) && !popover.current?.contains(target)) close();
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      close();
    };
    document.addEventListener("pointerdown", onPointerDown, true);
    // Captured before the emoji picker's search field, which keeps its own keys from bubbling.
    document.addEventListener("keydown", onKeyDown, true);
    return () => {
      document.removeEventListener("pointerdown", onPointerDown, true);
      document.removeEventListener("keydown", onKeyDown, true);
    };
  }, [open]);

  const chooseIcon = (value: string) => {
    onIconChange(value);
    recordRecentIcon(value);
    close();
  };

  return (
    <>
      <button
        ref={trigger}
        type="button"
        aria-label="Choose icon"
        aria-expanded={open}
        data-icon-picker-trigger
        className="flex h-5 w-5 shrink-0 items-center justify-center rounded hover:bg-hv-highlight"
        // The press stays with the picker: it never starts the row's drag or selection.
        draggable
        onDragStart={(event) => event.preventDefault()}
        onPointerDown={(event) => event.stopPropagation()}
        onClick={(event) => {
          event.stopPropagation();
          toggle();
        }}
      >
        <TriggerFace icon={currentIcon} color={color} />
      </button>
      {open
        ? createPortal(
            <div
              ref={popover}
              role="dialog"
              aria-label="Icon and colour"
              className="hv-icon-picker flex flex-col rounded-lg border border-hv-border bg-hv-surface-raised text-hv-fg shadow-lg"
              style={{ position: "fixed", zIndex: 60, left: place.left, top: place.top, width: tab === "icons" ? POPOVER_WIDTH : undefined }}
              onClick={(event) => event.stopPropagation()}
              onContextMenu={(event) => event.stopPropagation()}
            >
              <div role="tablist" className="flex gap-1 border-b border-hv-border-subtle p-1 text-xs">
                {(["icons", "emojis"] as const).map((name) => (
                  <button
                    key={name}
                    type="button"
                    role="tab"
                    aria-selected={tab === name}
                    className="rounded px-2 py-1 aria-selected:bg-hv-highlight aria-selected:font-medium"
                    onClick={() => {
                      setTab(name);
                      setSearch("");
                    }}
                  >
                    {name === "icons" ? "Icons" : "Emojis"}
                  </button>
                ))}
              </div>
              {tab === "icons" ? (
                <IconsTab search={search} setSearch={setSearch} current={currentIcon} color={color} onChoose={chooseIcon} />
              ) : (
                <Suspense fallback={<div className="h-[360px] w-[300px]" />}>
                  <EmojiPicker onPick={chooseIcon} />
                </Suspense>
              )}
              <div className="flex items-center gap-1.5 border-t border-hv-border-subtle p-2">
                {PALETTE.map((hex) => (
                  <button
                    key={hex}
                    type="button"
                    data-tooltip={hex}
                    aria-label={`Colour ${hex}`}
                    aria-pressed={sameColor(hex, color)}
                    className="h-4 w-4 rounded-full aria-pressed:ring-2 aria-pressed:ring-hv-fg aria-pressed:ring-offset-1 aria-pressed:ring-offset-hv-surface-raised"
                    style={{ background: hex }}
                    onClick={() => onColorChange(hex)}
                  />
                ))}
                {currentIcon ? (
                  <button
                    type="button"
                    className="ml-auto text-xs text-hv-muted hover:text-hv-fg"
                    onClick={() => {
                      onIconChange(null);
                      close();
                    }}
                  >
                    Remove icon
                  </button>
                ) : null}
              </div>
            </div>,
            document.body,
          )
        : null}
    </>
  );
}

function TriggerFace({ icon, color }: { icon: string | null; color: string }) {
  const shown = iconShown(icon);
  if (shown.kind === "icon") return <IconGlyph name={shown.icon.name} size={14} color={color} />;
  if (shown.kind === "text") return <span className="leading-none" style={{ fontSize: 14 }}>{shown.text}</span>;
  return <span aria-hidden className="block h-[7px] w-[7px] rounded-full" style={{ background: color }} />;
}

interface IconsTabProps {
  search: string;
  setSearch: (text: string) => void;
  current: string | null;
  color: string;
  onChoose: (value: string) => void;
}

function IconsTab({ search, setSearch, current, color, onChoose }: IconsTabProps) {
  const sections = iconSections(search);
  const recent = search.trim() === "" ? recentCatalogueIcons(readRecentIcons()) : [];
  const grid = (icons: CatalogueIcon[]) => (
    <div className="grid grid-cols-8 gap-0.5">
      {icons.map((icon) => {
        const value = iconValue(icon);
        return (
          <button
            key={icon.name}
            type="button"
            data-tooltip={icon.label}
            aria-label={icon.label}
            aria-pressed={value === current}
            data-icon-value={value}
            className="flex h-8 w-8 items-center justify-center rounded hover:bg-hv-highlight aria-pressed:bg-hv-accent/15"
            onClick={() => onChoose(value)}
          >
            <IconGlyph name={icon.name} size={18} color={color} />
          </button>
        );
      })}
    </div>
  );
  return (
    <div className="flex max-h-[min(460px,70vh)] flex-col gap-2 overflow-y-auto p-2">
      <input
        autoFocus
        type="search"
        placeholder="Search..."
        aria-label="Search icons"
        value={search}
        className="rounded border border-hv-border bg-hv-surface px-2 py-1 text-sm"
        onChange={(event) => setSearch(event.target.value)}
      />
      {recent.length > 0 ? <Section title="Recently used">{grid(recent)}</Section> : null}
      {sections.map((section) => (
        <Section key={section.category} title={section.category}>
          {grid(section.icons)}
        </Section>
      ))}
      {sections.length === 0 ? <p className="py-4 text-center text-xs text-hv-muted">No icons found</p> : null}
    </div>
  );
}

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section aria-label={title} className="flex flex-col gap-1">
      <h3 className="text-[11px] font-medium uppercase text-hv-muted">{title}</h3>
      {children}
    </section>
  );
}
