// The desktop sign-in with Google: a fresh state, registered as pending, goes with the cloud
// service's start page to the system browser, which comes back through the app's callback link.
import { openExternal } from "../../foundation/shell-utils";
import { cloudServiceOrigin } from "./cloud-origin";
import { registerOAuthState } from "./oauth-state";

export async function startGoogleSignIn(): Promise<void> {
  const state = crypto.randomUUID();
  await registerOAuthState(state);
  const opened = await openExternal(`${cloudServiceOrigin()}/auth/desktop-start?oauth_state=${encodeURIComponent(state)}`);
  if (!opened) throw new Error("Google sign-in failed");
}
