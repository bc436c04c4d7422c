// The URL the page loads for a remote picture or icon: local and private addresses directly, any
// other host through the data server's image proxy (the page cannot reach the web by itself).
import { isPrivateNetworkUrl } from "../../foundation/api-client";
import { getApiOrigin } from "../../foundation/api-origin";

const CACHE_LIMIT = 600;
const cache = new Map<string, string>();

function resolve(url: string): string {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return url;
  }
  if (parsed.protocol !== "http:" && parsed.protocol !== "https:") return url;
  if (isPrivateNetworkUrl(url)) return url;
  const origin = getApiOrigin();
  if ((origin && parsed.origin === origin) || parsed.origin === window.location.origin) return url;
  return `${origin}/api/image-proxy?url=${encodeURIComponent(url)}`;
}

export function displayMediaUrl(url: string | null | undefined): string | null {
  if (!url) return null;
  if (url.startsWith("/") || url.startsWith("data:") || url.startsWith("blob:")) return url;
  const known = cache.get(url);
  if (known !== undefined) return known;
  const answer = resolve(url);
  if (cache.size >= CACHE_LIMIT) cache.delete(cache.keys().next().value!);
  cache.set(url, answer);
  return answer;
}
