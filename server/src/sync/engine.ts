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

/**
 * For browser tests of the page's sync display (HALVI_SYNC_ENGINE=test): each activation syncs
 * until the next status check, which reports it idle. It talks to no cloud.
 */
export class TestSyncEngine implements SyncEngine {
  private state: SyncActivationState = { state: 'idle', error: null };
  private firstCheckDone = true;

  activate(): SyncActivationState {
    this.state = { state: 'syncing', error: null };
    this.firstCheckDone = false;
    return { ...this.state };
  }

  status(): SyncActivationState {
    const answer = { ...this.state };
    if (!this.firstCheckDone) {
      this.firstCheckDone = true;
      this.state = { state: 'idle', error: null };
    }
    return answer;
  }

  deactivate(): void {
    this.state = { state: 'idle', error: null };
  }
}

/** The engine the environment names; anything but "test" is the default one. */
export function syncEngineNamed(name: string | undefined): SyncEngine {
  return name === 'test' ? new TestSyncEngine() : new UnavailableSyncEngine();
}
