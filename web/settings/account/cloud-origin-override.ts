// A build without a cloud service may be pointed at a stand-in of it on this machine, for
// development and the end-to-end tests: the origin stored under `halvi.cloud-origin-override`.
// Only plain HTTP on loopback counts, and a build that names its own service never reads it, so no
// stored value can send a sign-in anywhere but this machine.
export const CLOUD_ORIGIN_OVERRIDE_KEY = "halvi.cloud-origin-override";

const LOOPBACK_HOSTS = new Set(["127.0.0.1", "localhost"]);

export function loopbackCloudOrigin(): string {
  let text: string | null;
  try {
    text = window.localStorage.getItem(CLOUD_ORIGIN_OVERRIDE_KEY);
  } catch {
    return "";
  }
  if (!text) return "";
  try {
    const url = new URL(text.trim());
    const bare = url.pathname === "/" && url.search === "" && url.hash === "" && url.username === "" && url.password === "";
    return url.protocol === "http:" && LOOPBACK_HOSTS.has(url.hostname) && bare ? url.origin : "";
  } catch {
    return "";
  }
}
