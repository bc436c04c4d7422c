// The routes' question whether the page holds a cloud session: signed in on this page, or (in a
// browser build, where no data server keeps one) a session cookie the cloud service accepts.
import { useAppStore } from "../../foundation/app-store";
import { hasCloudCookieSession } from "./auth-client";

export async function hasCloudSession(): Promise<boolean> {
  if (useAppStore.getState().isSignedIn) return true;
  return hasCloudCookieSession();
}
