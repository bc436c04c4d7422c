// What follows every successful sign-in, by e-mail or through the browser's callback link: the
// dialog closes, sync starts with the session, and every record is fetched again.
import type { QueryClient } from "@tanstack/react-query";
import { closeSignInDialog } from "./sign-in-dialog-store";
import type { SignInSession } from "./sign-in-session";
import { activateSync } from "./sync-activation";

export async function completeSignIn(session: SignInSession, queryClient: QueryClient): Promise<void> {
  closeSignInDialog();
  await activateSync(session);
  await queryClient.invalidateQueries();
}
