// Stand-ins for the screens that have not been written yet. Each holds its place in the layout and
// says plainly that it is not there, so the frame's wiring (shortcuts, page events) can be used and
// checked before the screens exist.
import { type ReactNode } from "react";
import { StorageSection } from "../library/storage-section";
import { useFocusTrap } from "./use-focus-trap";
import { isDesktopShell } from "./use-shell-browser";

function PlaceholderRegion({ name, className = "", children }: { name: string; className?: string; children?: ReactNode }) {
  return (
    <section
      aria-label={name}
      data-placeholder={name}
      className={`flex min-w-0 flex-col gap-2 rounded-md border border-dashed border-hv-border p-4 text-sm text-hv-muted ${className}`}
    >
      <p className="font-medium text-hv-fg">{name}</p>
      <p>Not built yet.</p>
      {children}
    </section>
  );
}

function DialogPlaceholder({ name, onClose, children }: { name: string; onClose: () => void; children?: ReactNode }) {
  const trapRef = useFocusTrap<HTMLDivElement>(true);
  return (
    <div className="hv-command-overlay fixed inset-0 z-50 flex items-start justify-center pt-24">
      <div ref={trapRef} role="dialog" aria-label={name} className="w-[420px] rounded-lg bg-hv-surface-raised shadow-lg">
        <PlaceholderRegion name={name}>
          {children}
          <button type="button" className="self-start rounded border border-hv-border px-2 py-1 text-xs" onClick={onClose}>
            Close
          </button>
        </PlaceholderRegion>
      </div>
    </div>
  );
}

// The sections that are built already sit in the stand-in until the panel itself exists.
export function SettingsPanelPlaceholder({ onClose }: { onClose: () => void }) {
  return (
    <DialogPlaceholder name="Settings" onClose={onClose}>
      {isDesktopShell() ? <StorageSection /> : null}
    </DialogPlaceholder>
  );
}

export function SignInPlaceholder({ name }: { name: string }) {
  return <PlaceholderRegion name={name} className="w-80" />;
}
