// Whether the sign-in dialog is open. It lives outside the sidebar frame, which draws the dialog,
// so that the account button, the settings and the sign-in callback link can all open it.
import { create } from "zustand";

interface SignInDialogState {
  open: boolean;
}

export const useSignInDialogStore = create<SignInDialogState>(() => ({ open: false }));

export function openSignInDialog(): void {
  useSignInDialogStore.setState({ open: true });
}

export function closeSignInDialog(): void {
  useSignInDialogStore.setState({ open: false });
}

export const useSignInDialogOpen = () => useSignInDialogStore((state) => state.open);
