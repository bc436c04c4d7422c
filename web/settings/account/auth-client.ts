// The sign-in library's client (`authClient`), made once per page when the entry module runs. Of
// its operations the desktop application uses the sign-out (and, in browser builds, the session
// check of the routes). A build without a cloud origin makes no client and sends nothing.
import type { createAuthClient } from "better-auth/client";
import { cloudServiceOrigin } from "./cloud-origin";

type AuthClient = ReturnType<typeof createAuthClient>;

// The library's visitor-identification plugin is on only when the build names its service; the
// shell's content security policy admits no such host, so even then its requests are refused.
function identifyUrl(): string {
  return ((import.meta.env.VITE_HALVI_AUTH_IDENTIFY_URL as string | undefined) ?? "").trim();
}

let authClient: Promise<AuthClient | null> | null = null;

async function makeAuthClient(origin: string): Promise<AuthClient> {
  const { createAuthClient: create } = await import("better-auth/client");
  const identify = identifyUrl();
  if (identify === "") return create({ baseURL: origin });
  const { sentinelClient } = await import("@better-auth/infra/client");
  return create({ baseURL: origin, plugins: [sentinelClient({ identifyUrl: identify })] }) as unknown as AuthClient;
}

/** Makes the client on the first call; null when the build has no cloud service. */
export function startAuthClient(): Promise<AuthClient | null> {
  if (!authClient) {
    const origin = cloudServiceOrigin();
    authClient = origin === "" ? Promise.resolve(null) : makeAuthClient(origin).catch(() => null);
  }
  return authClient;
}

/**
 * Ends the session at the cloud service. The token goes along as a bearer header, so the session
 * ends even where the browser holds no cookie for it. Never rejects: signing out on this device
 * must not wait for the cloud.
 */
export async function signOutOfCloud(token: string): Promise<void> {
  try {
    const client = await startAuthClient();
    if (!client) return;
    const headers: Record<string, string> = token === "" ? {} : { Authorization: `Bearer ${token}` };
    await client.signOut({ fetchOptions: { headers } });
  } catch {
    // An unreachable cloud leaves its session to expire there.
  }
}

/** Whether the browser holds a cloud session (browser builds; the desktop asks its data server). */
export async function hasCloudCookieSession(): Promise<boolean> {
  try {
    const client = await startAuthClient();
    if (!client) return false;
    const answer = await client.getSession();
    return Boolean(answer.data?.session);
  } catch {
    return false;
  }
}
