// The sidebar's help row: Archive, Help (a menu with the keyboard shortcuts and the maker's two
// links) and Settings.
import * as Popover from "@radix-ui/react-popover";
import { useState, type MouseEvent } from "react";
import { changelogUrl, feedbackUrl } from "../../foundation/build-settings";
import { openExternal } from "../../foundation/shell-utils";

/** The keys as written on a Mac; shown with this platform's names (Ctrl for Cmd). */
export const SHORTCUT_TABLE: readonly { keys: string; label: string }[] = [
  { keys: "/", label: "Quick capture" },
  { keys: "⌘K", label: "Command palette" },
  { keys: "⌘F", label: "Filter projects" },
  { keys: "⌘⇧␣", label: "Quick capture window" },
  { keys: "⌘[", label: "Navigate back" },
  { keys: "⌘]", label: "Navigate forward" },
  { keys: "Esc", label: "Dismiss / clear" },
];

const KEY_NAMES: Record<string, string> = { "⌘": "Ctrl", "⇧": "Shift", "⌥": "Alt", "␣": "Space" };

/** "⌘⇧␣" becomes "Ctrl+Shift+Space"; keys without a modifier stay as they are. */
export function platformKeys(keys: string): string {
  if (!/^[⌘⇧⌥]/.test(keys)) return keys;
  return [...keys].map((key) => KEY_NAMES[key] ?? key).join("+");
}

/** Only web and mail links leave the application from the help menu. */
export function isHelpLinkAllowed(url: string): boolean {
  return /^(https?:\/\/|mailto:)/i.test(url.trim());
}

interface HelpRowProps {
  onOpenSettings: () => void;
  onOpenArchive: () => void;
}

export function HelpRow({ onOpenSettings, onOpenArchive }: HelpRowProps) {
  const [open, setOpen] = useState(false);
  const [page, setPage] = useState<"list" | "shortcuts">("list");
  const setMenuOpen = (next: boolean) => {
    setOpen(next);
    if (!next) setPage("list");
  };
  const followLink = (event: MouseEvent<HTMLAnchorElement>, url: string) => {
    event.preventDefault();
    setMenuOpen(false);
    if (isHelpLinkAllowed(url)) void openExternal(url);
  };
  const rowButton = "flex-1 rounded px-2 py-1 text-xs text-hv-muted hover:bg-hv-highlight hover:text-hv-fg";
  const item = "block w-full rounded px-2 py-1.5 text-left text-sm hover:bg-hv-highlight";

  return (
    <div className="flex items-center gap-1" data-help-row>
      <button type="button" className={rowButton} onClick={onOpenArchive}>
        Archive
      </button>
      <Popover.Root open={open} onOpenChange={setMenuOpen}>
        <Popover.Trigger asChild>
          <button type="button" className={rowButton}>
            Help
          </button>
        </Popover.Trigger>
        <Popover.Portal>
          <Popover.Content
            side="top"
            align="start"
            sideOffset={8}
            aria-label="Help"
            className="z-50 w-[208px] rounded-lg border border-hv-border bg-hv-surface-raised p-1 text-hv-fg shadow-lg"
          >
            {page === "list" ? (
              <nav aria-label="Help menu">
                <button type="button" className={item} onClick={() => setPage("shortcuts")}>
                  Keyboard shortcuts
                </button>
                <a className={item} href={changelogUrl} target="_blank" rel="noopener noreferrer" onClick={(event) => followLink(event, changelogUrl)}>
                  What's new
                </a>
                <a className={item} href={feedbackUrl} target="_blank" rel="noopener noreferrer" onClick={(event) => followLink(event, feedbackUrl)}>
                  Send feedback
                </a>
              </nav>
            ) : (
              <div className="flex flex-col gap-1 p-1">
                <button type="button" className="self-start text-xs text-hv-muted hover:text-hv-fg" onClick={() => setPage("list")}>
                  ← Back
                </button>
                <ul aria-label="Keyboard shortcuts" className="flex flex-col text-xs">
                  {SHORTCUT_TABLE.map((row) => (
                    <li key={row.label} className="flex items-center justify-between gap-2 py-1" data-shortcut>
                      <span className="min-w-0">{row.label}</span>
                      <kbd className="shrink-0 whitespace-nowrap rounded border border-hv-border px-1 font-mono text-[10px]">{platformKeys(row.keys)}</kbd>
                    </li>
                  ))}
                </ul>
              </div>
            )}
          </Popover.Content>
        </Popover.Portal>
      </Popover.Root>
      <button type="button" className={rowButton} onClick={onOpenSettings}>
        Settings
      </button>
    </div>
  );
}
