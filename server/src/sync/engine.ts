// The sync engine behind /api/sync/activate. The cloud service's sync protocol is not something
// this build can speak, so the default engine says so plainly instead of pretending to be in sync.
export type SyncStateName = 'syncing' | 'idle' | 'error' | 'offline';

export interface SyncActivationState {
  state: SyncStateName;
  error: string | null;
}

export interface SyncSession {
  token: string;
  userId: string;
  userName: string;
  email: string;
}

export interface SyncEngine {
  activate(session: SyncSession): SyncActivationState;
  status(): SyncActivationState;
  deactivate(): void;
}

export const SYNC_UNAVAILABLE_TEXT = "Cloud sync isn't available in this version of Halvi yet.";

/** Never "idle": the page would show that as "Synced", a failure reported as success. */
export class UnavailableSyncEngine implements SyncEngine {
  private readonly answer: SyncActivationState = { state: 'error', error: SYNC_UNAVAILABLE_TEXT };

  activate(): SyncActivationState {
    return { ...this.answer };
  }

  status(): SyncActivationState {
    return { ...this.answer };
  }

  deactivate(): void {}
}
