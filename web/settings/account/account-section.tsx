// The settings panel's Account section: the sign-in offer while signed out; else the profile, the
// cloud storage use, the sync state and signing out.
import { LogOut, Mail } from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";
import { useShallow } from "zustand/react/shallow";
import { useAppStore } from "../../foundation/app-store";
import { useHalviEntity } from "../../foundation/data-provider";
import { SectionHeader } from "../section-header";
import { accountBadge, formatBytes, initialsOf, storageFill, syncStatusText, timeSince, type StorageUse } from "./account-format";
import { CLOUD_UNAVAILABLE_TEXT, isCloudAvailable } from "./cloud-origin";
import { fetchCloudStorage } from "./cloud-storage";
import { openSignInDialog } from "./sign-in-dialog-store";
import { signOut } from "./sync-activation";

export interface AccountSectionProps {
  /** Closes the settings panel. */
  onClose: () => void;
  onOpenSignIn?: () => void;
}

export function AccountSection({ onClose, onOpenSignIn = openSignInDialog }: AccountSectionProps) {
  const account = useAppStore(
    useShallow((s) => ({
      isSignedIn: s.isSignedIn,
      name: s.authUserName,
      email: s.authUserEmail,
      syncState: s.syncState,
      lastSyncAt: s.lastSyncAt,
    })),
  );
  const { captures, projects } = useHalviEntity();
  const [storage, setStorage] = useState<StorageUse | null>(null);

  useEffect(() => {
    if (!account.isSignedIn) return;
    let current = true;
    void fetchCloudStorage().then((use) => {
      if (current) setStorage(use);
    });
    return () => {
      current = false;
    };
  }, [account.isSignedIn]);

  if (!account.isSignedIn) {
    return (
      <section aria-label="Account">
        <SectionHeader title="Account" line={isCloudAvailable() ? "Sign in to sync your collections across devices" : CLOUD_UNAVAILABLE_TEXT} />
        {isCloudAvailable() ? (
          <button
            type="button"
            className="rounded-md bg-hv-accent px-3 py-1.5 text-sm font-medium text-hv-accent-fg"
            onClick={() => {
              onClose();
              onOpenSignIn();
            }}
          >
            Sign in
          </button>
        ) : null}
      </section>
    );
  }

  const badge = accountBadge(account.email);
  const fill = storage ? storageFill(storage) : null;
  return (
    <section aria-label="Account" className="flex flex-col gap-5">
      <div>
        <h3 className="mb-2 text-xs font-semibold uppercase tracking-wide text-hv-muted">Profile</h3>
        <div className="flex items-center gap-3">
          <span aria-hidden className="flex h-10 w-10 shrink-0 items-center justify-center rounded-full bg-hv-accent text-sm font-semibold text-hv-accent-fg">
            {initialsOf(account.name)}
          </span>
          <div className="min-w-0 flex-1">
            <p className="truncate text-sm font-medium text-hv-fg">{account.name || "User"}</p>
            {account.email ? <p className="truncate text-xs text-hv-muted">{account.email}</p> : null}
          </div>
          {badge ? (
            <span className="flex items-center gap-1 rounded-full border border-hv-border px-2 py-0.5 text-xs text-hv-muted">
              {badge === "Email" ? <Mail aria-hidden className="h-3 w-3" /> : <span aria-hidden className="font-semibold text-[#4285F4]">G</span>}
              {badge}
            </span>
          ) : null}
        </div>
      </div>

      {storage && fill ? (
        <div>
          <h3 className="mb-2 text-xs font-semibold uppercase tracking-wide text-hv-muted">Storage</h3>
          <div className="flex justify-between text-sm">
            <span className="text-hv-fg">Cloud storage</span>
            <span className="text-hv-muted" data-testid="cloud-storage-use">
              {formatBytes(storage.used)} / {formatBytes(storage.limit)}
            </span>
          </div>
          <div className="mt-2 h-1.5 overflow-hidden rounded-full bg-hv-surface">
            <div className={`h-full rounded-full ${fill.almostFull ? "bg-hv-warning" : "bg-hv-accent"}`} style={{ width: `${fill.percent}%` }} />
          </div>
          {fill.almostFull ? <p className="mt-2 text-xs text-hv-warning">Storage almost full. Delete captures to free up space.</p> : null}
        </div>
      ) : null}

      <div>
        <h3 className="mb-2 text-xs font-semibold uppercase tracking-wide text-hv-muted">Sync</h3>
        <dl className="flex flex-col gap-1.5 text-sm">
          <Row label="Status">
            <span className={`mr-1.5 inline-block h-2 w-2 rounded-full ${account.syncState === "error" ? "bg-hv-warning" : "bg-hv-success"}`} />
            {syncStatusText(account.syncState)}
          </Row>
          {account.lastSyncAt ? <Row label="Last synced">{timeSince(account.lastSyncAt)}</Row> : null}
          <Row label="Items">{`${captures.length} captures, ${projects.length} projects`}</Row>
        </dl>
      </div>

      <button
        type="button"
        className="flex items-center gap-2 self-start rounded-md px-2 py-1.5 text-sm font-medium text-hv-error hover:bg-hv-surface"
        onClick={() => void signOut().then(onClose)}
      >
        <LogOut aria-hidden className="h-4 w-4" />
        Sign out
      </button>
    </section>
  );
}

function Row({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="flex justify-between">
      <dt className="text-hv-muted">{label}</dt>
      <dd className="flex items-center text-hv-fg">{children}</dd>
    </div>
  );
}
