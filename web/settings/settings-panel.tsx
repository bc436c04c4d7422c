// The settings panel: a modal dialog with the sections listed on the left and the chosen one on the
// right. It keeps its state while closed, so it opens again where it was left.
import { Database, Image, Info, type LucideIcon, Palette, HardDrive, Sparkles, User, X } from "lucide-react";
import { useState } from "react";
import { AiSection } from "../assistant/ai-section";
import { StorageSection } from "../library/storage-section";
import { AboutSection } from "../updates/about-section";
import { useFocusTrap } from "../foundation/use-focus-trap";
import { isDesktopShell } from "../foundation/use-shell-browser";
import { AccountSection } from "./account/account-section";
import { AppearanceSection } from "./appearance-section";
import { DataSection } from "./data-section";
import { ImageSearchSection } from "./image-search-section";
import { SectionHeader } from "./section-header";
import { useWindowEscape } from "./use-window-escape";

export type SettingsSectionId = "appearance" | "storage" | "image-search" | "ai-enrichment" | "data" | "account" | "about";

interface SettingsSection {
  id: SettingsSectionId;
  label: string;
  icon: LucideIcon;
  desktopOnly: boolean;
}

const SECTIONS: SettingsSection[] = [
  { id: "appearance", label: "Appearance", icon: Palette, desktopOnly: false },
  { id: "storage", label: "Storage", icon: HardDrive, desktopOnly: true },
  { id: "image-search", label: "Image Search", icon: Image, desktopOnly: true },
  { id: "ai-enrichment", label: "AI", icon: Sparkles, desktopOnly: true },
  { id: "data", label: "Data", icon: Database, desktopOnly: false },
  { id: "account", label: "Account", icon: User, desktopOnly: false },
  { id: "about", label: "About", icon: Info, desktopOnly: true },
];

export interface SettingsPanelProps {
  open: boolean;
  onClose: () => void;
  /** "account" from the sidebar's account button; anything else opens Appearance. */
  defaultTab?: string;
  onOpenSignIn?: () => void;
  pendingUpdateVersion?: string | null;
}

const sectionFor = (defaultTab: string | undefined): SettingsSectionId => (defaultTab === "account" ? "account" : "appearance");

export default function SettingsPanel({ open, onClose, defaultTab = "general", onOpenSignIn, pendingUpdateVersion = null }: SettingsPanelProps) {
  const [chosen, setChosen] = useState<SettingsSectionId>(() => sectionFor(defaultTab));
  const [askedTab, setAskedTab] = useState(defaultTab);
  if (askedTab !== defaultTab) {
    setAskedTab(defaultTab);
    setChosen(sectionFor(defaultTab));
  }

  useWindowEscape(open, onClose);

  const trapRef = useFocusTrap<HTMLDivElement>(open);
  if (!open) return null;

  const shown = SECTIONS.filter((section) => !section.desktopOnly || isDesktopShell());
  return (
    <div className="hv-settings-backdrop fixed inset-0 z-[60] flex items-center justify-center" onClick={onClose}>
      <div
        ref={trapRef}
        role="dialog"
        aria-modal="true"
        aria-labelledby="settings-dialog-title"
        className="flex h-[560px] max-h-[80vh] w-[640px] max-w-[calc(100vw-2rem)] flex-col overflow-hidden rounded-lg bg-hv-surface-raised shadow-lg"
        onClick={(event) => event.stopPropagation()}
      >
        <header className="flex items-center border-b border-hv-border px-4 py-3">
          <h1 id="settings-dialog-title" className="flex-1 text-base font-semibold text-hv-fg">
            Settings
          </h1>
          <button type="button" aria-label="Close settings" className="rounded p-1 hover:bg-hv-surface" onClick={onClose}>
            <X aria-hidden className="h-4 w-4" />
          </button>
        </header>
        <div className="flex min-h-0 flex-1">
          <nav aria-label="Settings sections" className="flex w-[176px] shrink-0 flex-col gap-0.5 border-r border-hv-border p-2">
            {shown.map(({ id, label, icon: Icon }) => (
              <button
                key={id}
                type="button"
                data-settings-section={id}
                aria-current={chosen === id ? "page" : undefined}
                className={`flex items-center gap-2 rounded-md px-2 py-1.5 text-left text-sm ${chosen === id ? "bg-hv-accent-subtle text-hv-fg" : "text-hv-muted hover:bg-hv-surface"}`}
                onClick={() => setChosen(id)}
              >
                <Icon aria-hidden className="h-4 w-4 shrink-0" />
                {label}
              </button>
            ))}
          </nav>
          {/* It scrolls, so it takes the focus: the keyboard can scroll a section with no control in it. */}
          <div className="min-w-0 flex-1 overflow-y-auto p-5" tabIndex={0}>
            <ChosenSection id={chosen} open={open} onClose={onClose} onOpenSignIn={onOpenSignIn} pendingUpdateVersion={pendingUpdateVersion} />
          </div>
        </div>
      </div>
    </div>
  );
}

interface ChosenSectionProps {
  id: SettingsSectionId;
  open: boolean;
  onClose: () => void;
  onOpenSignIn: (() => void) | undefined;
  pendingUpdateVersion: string | null;
}

function ChosenSection({ id, open, onClose, onOpenSignIn, pendingUpdateVersion }: ChosenSectionProps) {
  switch (id) {
    case "appearance":
      return <AppearanceSection />;
    case "storage":
      return <StorageSection open={open} />;
    case "image-search":
      return <ImageSearchSection />;
    case "ai-enrichment":
      return (
        <div>
          <SectionHeader title="AI" line="Local LLM auto-summaries and tags for your captures" />
          <AiSection />
        </div>
      );
    case "data":
      return <DataSection />;
    case "account":
      return <AccountSection onClose={onClose} onOpenSignIn={onOpenSignIn} />;
    case "about":
      return <AboutSection open={open} pendingUpdateVersion={pendingUpdateVersion} />;
  }
}
