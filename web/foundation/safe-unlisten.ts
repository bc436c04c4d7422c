// Listener removers are called from clean-ups, where a throw would abort the rest of the clean-up.

export function safeUnlisten(unlisten: (() => unknown) | null | undefined): void {
  if (!unlisten) return;
  try {
    unlisten();
  } catch {
    // The listener is gone either way (the page or the bridge went first).
  }
}
