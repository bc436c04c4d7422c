// Requests to the cloud service. The browser's cookie for the service is tried first; a 401 is
// tried once more with the token the data server keeps, for a desktop that signed in through the
// system browser and so holds no cookie.
import { apiGetSyncSession } from "../../foundation/api-client";
import { cloudServiceOrigin } from "./cloud-origin";

export async function fetchCloud(path: string, init: RequestInit = {}): Promise<Response> {
  const origin = cloudServiceOrigin();
  if (origin === "") throw new Error("Halvi Cloud isn't available in this build.");
  const first = await fetch(origin + path, { ...init, credentials: "include" });
  if (first.status !== 401) return first;
  try {
    const { token } = await apiGetSyncSession();
    if (!token) return first;
    const headers = new Headers(init.headers);
    headers.set("Authorization", `Bearer ${token}`);
    const second = await fetch(origin + path, { ...init, headers, credentials: "omit" });
    void first.body?.cancel().catch(() => undefined);
    return second;
  } catch {
    return first;
  }
}
