// The URL the page loads for a remote picture or icon: local and private addresses directly, any
// other host through the data server's image proxy (the page cannot reach the web by itself).
import { isPrivateNetworkUrl } from "../../foundation/api-client";
import { getApiOrigin } from "../../foundation/api-origin";
import { youtubeEmbedHost } from "../../foundation/build-settings";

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

// X serves its videos, pictures and static files from these hosts; its videos play only through
// the data server's video proxy.
const X_MEDIA_HOSTS = ["video.twimg.com", "pbs.twimg.com", "abs.twimg.com"];
const onHost = (host: string, base: string) => host === base || host.endsWith(`.${base}`);

export function videoProxyUrl(url: string): string {
  try {
    const host = new URL(url).hostname.toLowerCase();
    if (!X_MEDIA_HOSTS.some((base) => onHost(host, base))) return url;
  } catch {
    return url;
  }
  return `${getApiOrigin()}/api/video-proxy?url=${encodeURIComponent(url)}`;
}

export function isXVideo(url: string | null | undefined): boolean {
  if (!url) return false;
  try {
    const parsed = new URL(url);
    const host = parsed.hostname.toLowerCase();
    if (onHost(host, "video.twimg.com")) return true;
    return onHost(host, "pbs.twimg.com") && /\/(ext_tw_video|amplify_video)/.test(parsed.pathname);
  } catch {
    return false;
  }
}

const FAVICON_SERVICE = "https://www.google.com/s2/favicons";

/** Only absolute web addresses from a preview are used as such. */
export function webUrlOrNull(url: string | null | undefined): string | null {
  if (!url) return null;
  try {
    const parsed = new URL(url);
    return parsed.protocol === "http:" || parsed.protocol === "https:" ? url : null;
  } catch {
    return null;
  }
}

export function faviconUrlFor(preview: { faviconUrl?: string; hostname?: string } | null | undefined): string | null {
  const own = webUrlOrNull(preview?.faviconUrl);
  if (own) return own;
  if (preview?.hostname) return `${FAVICON_SERVICE}?domain=${encodeURIComponent(preview.hostname)}&sz=32`;
  return null;
}

// YouTube's embedded player, rebuilt from a parsed URL on the privacy-mode host; anything that only
// looks like one is not an embed.
const YOUTUBE_HOSTS = new Set(["youtube.com", "www.youtube.com"]);
export function youtubeEmbedUrl(videoUrl: string | null | undefined, embedHost: string = youtubeEmbedHost): string | null {
  if (!videoUrl || !embedHost) return null;
  let parsed: URL;
  try {
    parsed = new URL(videoUrl);
  } catch {
    return null;
  }
  const id = /^\/embed\/([A-Za-z0-9_-]{1,64})\/?$/.exec(parsed.pathname)?.[1];
  if (parsed.protocol !== "https:" || !YOUTUBE_HOSTS.has(parsed.hostname.toLowerCase()) || !id) return null;
  const embed = new URL(`https://${embedHost}/embed/${id}`);
  for (const [key, value] of parsed.searchParams) if (key !== "autoplay") embed.searchParams.set(key, value);
  embed.searchParams.set("autoplay", "1");
  return embed.href;
}
