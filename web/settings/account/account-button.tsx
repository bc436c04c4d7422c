// The sidebar's account button: "Sign in" while signed out, else the user with the sync label.
import { ChevronRight, Cloud } from "lucide-react";
import { useShallow } from "zustand/react/shallow";
import { useAppStore } from "../../foundation/app-store";
import { initialsOf, syncLabel, type SyncTone } from "./account-format";
import { openSignInDialog } from "./sign-in-dialog-store";

const toneClass: Record<SyncTone, string> = {
  green: "text-hv-success",
  muted: "text-hv-muted",
  amber: "text-hv-warning",
  faint: "text-hv-subtle",
};

export function AccountButton({ onOpenAccount }: { onOpenAccount: () => void }) {
  const { isSignedIn, name, syncState } = useAppStore(
    useShallow((s) => ({ isSignedIn: s.isSignedIn, name: s.authUserName, syncState: s.syncState })),
  );
  const row = "flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-left hover:bg-hv-highlight";
  if (!isSignedIn) {
    return (
      <button type="button" className={row} onClick={openSignInDialog}>
        <Cloud aria-hidden className="h-7 w-7 shrink-0 rounded-md bg-hv-surface p-1.5 text-hv-muted" />
        <span className="flex min-w-0 flex-1 flex-col">
          <span className="text-[13px] font-medium text-hv-fg">Sign in</span>
          <span className="truncate text-[11px] text-hv-muted">Sync with Halvi Cloud</span>
        </span>
        <ChevronRight aria-hidden className="h-3.5 w-3.5 text-hv-muted" />
      </button>
    );
  }
  const label = syncLabel(syncState);
  return (
    <button type="button" className={row} onClick={onOpenAccount} data-testid="account-button">
      <span aria-hidden className="flex h-7 w-7 shrink-0 items-center justify-center rounded-md bg-hv-accent text-[11px] font-semibold text-hv-accent-fg">
        {initialsOf(name)}
      </span>
      <span className="flex min-w-0 flex-1 flex-col">
        <span className="truncate text-[13px] font-medium text-hv-fg">{name || "User"}</span>
        <span className={`text-[11px] ${toneClass[label.tone]}`}>{label.text}</span>
      </span>
      <ChevronRight aria-hidden className="h-3.5 w-3.5 text-hv-muted" />
    </button>
  );
}
