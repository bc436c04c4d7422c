// Files taken in the quick-capture window become inbox captures at once, one upload per file.
import { apiRequest, ApiError } from "../foundation/api-client";
import { ensureApiOrigin } from "../foundation/api-origin";
import type { Capture } from "../foundation/records";

/** A file's name without its last extension; empty for a name that is only an extension (".env"). */
export function fileCaptureTitle(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot === -1 ? name : name.slice(0, dot);
}

/** A picked or dropped file goes up itself; a file dropped natively is named by its path. */
export function fileCaptureForm(file: File | string): FormData {
  const form = new FormData();
  const name = typeof file === "string" ? (file.split("/").pop() ?? "") : file.name;
  if (typeof file === "string") form.append("sourceFilePath", file);
  else form.append("image", file, file.name);
  form.append("source", "file");
  form.append("status", "inbox");
  const title = fileCaptureTitle(name);
  if (title !== "") form.append("title", title);
  return form;
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null;
}

/**
 * Uploads the files in order and answers the captures made. A file the data server refuses is left
 * out; a request that fails on the way throws and ends the batch.
 */
export async function captureFiles(files: readonly (File | string)[]): Promise<Capture[]> {
  const captures: Capture[] = [];
  for (const file of files) {
    await ensureApiOrigin().catch(() => undefined);
    try {
      const { response, payload } = await apiRequest("/api/captures", { method: "POST", body: fileCaptureForm(file) });
      if (response.ok && isObject(payload) && isObject(payload.capture)) captures.push(payload.capture as unknown as Capture);
    } catch (error) {
      if (error instanceof ApiError) continue; // refused (rate-limited): skipped like any refusal
      throw error;
    }
  }
  return captures;
}
