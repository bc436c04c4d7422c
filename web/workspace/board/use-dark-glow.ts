// Whether a group's glow is dark enough that its header needs light text: the mean brightness of
// its glow images, measured once per list of sources and kept across runs.
import { useEffect, useState, type RefObject } from "react";
import { persistentLruMap } from "../cards/persistent-lru-map";

const CACHE_LIMIT = 300;
export const GLOW_CONTRAST_STORAGE_KEY = "halvi.glow-contrast-cache.v1";
const SAMPLE_SIZE = 16;

const memory = new Map<string, number>();
const stored = persistentLruMap<number>(GLOW_CONTRAST_STORAGE_KEY, CACHE_LIMIT);
let canvas: HTMLCanvasElement | null = null;

function remember(key: string, contrast: number) {
  memory.delete(key);
  memory.set(key, contrast);
  if (memory.size > CACHE_LIMIT) memory.delete(memory.keys().next().value!);
}

function cachedContrast(key: string): number | undefined {
  const inMemory = memory.get(key);
  if (inMemory !== undefined) return inMemory;
  const kept = stored.get(key);
  if (kept !== undefined) remember(key, kept);
  return kept;
}

const loaded = (image: HTMLImageElement) =>
  image.complete
    ? Promise.resolve()
    : new Promise<void>((resolve) => {
        image.addEventListener("load", () => resolve(), { once: true });
        image.addEventListener("error", () => resolve(), { once: true });
      });

/** Mean of 0.299 R + 0.587 G + 0.114 B over a 16 × 16 drawing of the image, 0 to 1; null when unreadable. */
export function meanLuma(image: HTMLImageElement): number | null {
  if (!image.naturalWidth || !image.naturalHeight) return null;
  try {
    canvas ??= Object.assign(document.createElement("canvas"), { width: SAMPLE_SIZE, height: SAMPLE_SIZE });
    const context = canvas.getContext("2d", { willReadFrequently: true });
    if (!context) return null;
    context.clearRect(0, 0, SAMPLE_SIZE, SAMPLE_SIZE);
    context.drawImage(image, 0, 0, SAMPLE_SIZE, SAMPLE_SIZE);
    const { data } = context.getImageData(0, 0, SAMPLE_SIZE, SAMPLE_SIZE);
    let sum = 0;
    for (let index = 0; index < data.length; index += 4) sum += 0.299 * data[index]! + 0.587 * data[index + 1]! + 0.114 * data[index + 2]!;
    return sum / (data.length / 4) / 255;
  } catch {
    return null;
  }
}

export function useDarkGlow(container: RefObject<HTMLElement | null>, sources: readonly string[], threshold = 0.35): boolean {
  const key = sources.join("|");
  const [measured, setMeasured] = useState<{ key: string; contrast: number } | null>(null);
  const known = key ? cachedContrast(key) : undefined;

  useEffect(() => {
    if (!key || cachedContrast(key) !== undefined) return;
    let live = true;
    const frame = requestAnimationFrame(() => {
      const images = [...(container.current?.querySelectorAll<HTMLImageElement>("img[data-group-glow]") ?? [])];
      if (images.length === 0) return;
      void Promise.all(images.map(loaded)).then(() => {
        if (!live) return;
        const values = images.map(meanLuma).filter((value): value is number => value !== null);
        if (values.length === 0) return;
        const contrast = values.reduce((sum, value) => sum + value, 0) / values.length;
        remember(key, contrast);
        stored.set(key, contrast);
        setMeasured({ key, contrast });
      });
    });
    return () => {
      live = false;
      cancelAnimationFrame(frame);
    };
    // The glow images appear after their sources load; a new list of them measures again.
  }, [container, key, measured?.key]);

  const contrast = known ?? (measured?.key === key ? measured.contrast : undefined);
  return contrast !== undefined && contrast < threshold;
}
