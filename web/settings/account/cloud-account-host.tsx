// What the sidebar frame hosts for the cloud account: the sign-in dialog, the first-sync bar, and
// at mount the restoring of a session the data server kept from an earlier sign-in.
import { useQueryClient, type QueryClient } from "@tanstack/react-query";
import { useEffect } from "react";
import { completeSignIn } from "./complete-sign-in";
import { isCloudAvailable } from "./cloud-origin";
import { FirstSyncBar } from "./first-sync-bar";
import { SignInDialog } from "./sign-in-dialog";
import { closeSignInDialog, useSignInDialogOpen } from "./sign-in-dialog-store";
import { activateSync, fetchSyncSession } from "./sync-activation";

let restoreStarted = false;

/** Every start of a signed-in application activates sync again with the kept session, once per page. */
async function restoreCloudSession(queryClient: QueryClient): Promise<void> {
  if (restoreStarted || !isCloudAvailable()) return;
  restoreStarted = true;
  const session = await fetchSyncSession();
  if (!session) return;
  await activateSync(session);
  await queryClient.invalidateQueries();
}

export function CloudAccountHost() {
  const queryClient = useQueryClient();
  const signInOpen = useSignInDialogOpen();

  useEffect(() => {
    void restoreCloudSession(queryClient);
  }, [queryClient]);

  return (
    <>
      <FirstSyncBar />
      <SignInDialog open={signInOpen} onClose={closeSignInDialog} onAuthComplete={(session) => void completeSignIn(session, queryClient)} />
    </>
  );
}
