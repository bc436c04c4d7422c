// The blurred glow behind a card: its picture drawn into 16 x 16 pixels, kept in memory and, for
// pictures that worked, in browser storage across runs.
import { useEffect, useState } from "react";
import { withoutApiOrigin } from "./capture-media-urls";
import { displayMediaUrl } from "./media-urls";
import { persistentLruMap } from "./persistent-lru-map";

const GLOW_SIZE = 16;
const MEMORY_LIMIT = 500;
const STORED_LIMIT = 300;
export const GLOW_STORAGE_KEY = "halvi.glow-cache.v1";

const memory = new Map<string, string | null>();
const stored = persistentLruMap<string>(GLOW_STORAGE_KEY, STORED_LIMIT);
const loading = new Map<string, Promise<string | null>>();
let canvas: HTMLCanvasElement | null = null;

// Keys leave out the data server's origin, so a capture's own image hits after a restart too.
const keyOf = (url: string) => withoutApiOrigin(url);

function remember(key: string, value: string | null): void {
  memory.delete(key);
  memory.set(key, value);
  if (memory.size > MEMORY_LIMIT) memory.delete(memory.keys().next().value!);
  if (value !== null) stored.set(key, value);
}

/** The cached glow of a URL: a data URL, null for a picture that failed, undefined when unknown. */
function cached(url: string): string | null | undefined {
  const key = keyOf(url);
  if (memory.has(key)) {
    const value = memory.get(key)!;
    remember(key, value);
    if (value !== null) stored.get(key);
    return value;
  }
  const kept = stored.get(key);
  if (kept !== undefined) {
    remember(key, kept);
    return kept;
  }
  return undefined;
}

export function hasGlowImage(url: string | null | undefined): boolean {
  if (!url) return false;
  const key = keyOf(url);
  return memory.has(key) || stored.has(key);
}

function draw(image: HTMLImageElement): string | null {
  if (!image.naturalWidth || !image.naturalHeight) return null;
  canvas ??= document.createElement("canvas");
  canvas.width = GLOW_SIZE;
  canvas.height = GLOW_SIZE;
  const context = canvas.getContext("2d");
  if (!context) return null;
  context.clearRect(0, 0, GLOW_SIZE, GLOW_SIZE);
  context.drawImage(image, 0, 0, GLOW_SIZE, GLOW_SIZE);
  try {
    return canvas.toDataURL("image/png");
  } catch {
    return null; // a picture the page may not read back
  }
}

export function loadGlow(url: string): Promise<string | null> {
  const known = cached(url);
  if (known !== undefined) return Promise.resolve(known);
  const key = keyOf(url);
  const running = loading.get(key);
  if (running) return running;
  const promise = new Promise<string | null>((settle) => {
    const image = new Image();
    image.crossOrigin = "anonymous";
    image.decoding = "async";
    image.onload = () => settle(draw(image));
    image.onerror = () => settle(null);
    image.src = displayMediaUrl(url) ?? url;
  }).then((value) => {
    loading.delete(key);
    remember(key, value);
    return value;
  });
  loading.set(key, promise);
  return promise;
}

export function useGlowImage(url: string | null | undefined): string | null {
  const [glow, setGlow] = useState<{ url: string; value: string | null } | null>(() =>
    url ? { url, value: cached(url) ?? null } : null,
  );
  useEffect(() => {
    if (!url) return;
    let live = true;
    void loadGlow(url).then((value) => {
      if (live) setGlow((last) => (last?.url === url && last.value === value ? last : { url, value }));
    });
    return () => {
      live = false;
    };
  }, [url]);
  return url && glow?.url === url ? glow.value : null;
}

export function useGlowImages(urls: readonly string[]): string[] {
  const signature = urls.join("\n");
  const [glows, setGlows] = useState<string[]>(() => urls.map((url) => cached(url)).filter((value): value is string => !!value));
  useEffect(() => {
    let live = true;
    const list = signature ? signature.split("\n") : [];
    void Promise.all(list.map(loadGlow)).then((values) => {
      if (live) setGlows(values.filter((value): value is string => value !== null));
    });
    return () => {
      live = false;
    };
  }, [signature]);
  return glows;
}
