// The data server's settings and export operations the settings panel uses.
import { apiErrorText, apiRequestJson } from "../foundation/api-client";
import { apiFetch } from "../foundation/api-origin";
import type { ExportBundle } from "./export-markdown";

export interface ImageSearchSettings {
  enabled: boolean;
  modelTier?: string;
}

export interface ImageSearchDiagnostics {
  laneStatus: string;
  indexedAssets: number;
  totalAssets: number;
  pendingAssets: number;
  failedAssets: number;
  sampleMissingCaptures: { captureId: string; title: string; reason: string }[];
}

export interface ModelDownload {
  status: string;
  file?: string | null;
  progress?: number;
}

export interface ImageSearchStatus {
  diagnostics: ImageSearchDiagnostics | null;
  download: ModelDownload | null;
}

const JSON_HEADERS = { "Content-Type": "application/json" };

export function apiGetImageSearch(): Promise<ImageSearchSettings> {
  return apiRequestJson("/api/settings/image-search", undefined, "Could not read image search settings");
}

export function apiSetImageSearch(enabled: boolean): Promise<ImageSearchSettings> {
  const init = { method: "PATCH", headers: JSON_HEADERS, body: JSON.stringify({ enabled }) };
  return apiRequestJson("/api/settings/image-search", init, "Could not save image search settings");
}

export function apiGetImageSearchStatus(): Promise<ImageSearchStatus> {
  return apiRequestJson("/api/settings/image-search/diagnostics", undefined, "Status unavailable.");
}

export function apiClearModelCache(): Promise<{ cleared?: number }> {
  return apiRequestJson("/api/settings/image-search/clear-model-cache", { method: "POST" }, "Could not clear cache.");
}

export function apiReprocessAllImages(): Promise<{ queued?: number }> {
  return apiRequestJson("/api/settings/image-search/reprocess-all", { method: "POST" }, "Could not start re-processing.");
}

async function exportFailureText(response: Response): Promise<string> {
  let body: string;
  try {
    body = await response.text();
  } catch {
    return "Unknown error";
  }
  if (body.trim() === "") return `Export failed (${response.status})`;
  // The server answers failures as {error}; a body that is not JSON is shown as it came.
  try {
    return apiErrorText(JSON.parse(body) as unknown, body);
  } catch {
    return body;
  }
}

/** Reads the whole export, telling how many bytes have arrived so far. */
export async function apiExportAll(onProgress: (receivedBytes: number) => void): Promise<ExportBundle> {
  const response = await apiFetch("/api/export");
  if (!response.ok) throw new Error(await exportFailureText(response));
  if (!response.body) return (await response.json()) as ExportBundle;
  const reader = response.body.getReader();
  const chunks: Uint8Array[] = [];
  let received = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    chunks.push(value);
    received += value.byteLength;
    onProgress(received);
  }
  return JSON.parse(await new Blob(chunks as BlobPart[]).text()) as ExportBundle;
}
