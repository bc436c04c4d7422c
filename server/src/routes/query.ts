import * as z from 'zod';
import { ID_PATTERN } from '../config.js';
import { UNSAVED_TEXT, notFound } from '../domain/errors.js';
import { lazySchema, parseQueryString } from '../domain/validate.js';
import { WORKSPACE_NOT_FOUND } from '../domain/workspaces.js';

const workspaceQuery = lazySchema(() =>
  z.object({
    workspaceId: z.string({ error: 'workspaceId is required.' }),
    projectId: z.string().optional(),
  }),
);

/**
 * The workspace a list is of, and the project when one is named: a missing workspace is the
 * caller's fault, a malformed id one that cannot exist.
 */
export function workspaceScope(query: URLSearchParams): { workspaceId: string; projectId: string | null } {
  const { workspaceId, projectId } = parseQueryString(workspaceQuery(), query);
  if (workspaceId.startsWith('temp-') || workspaceId.startsWith('pending-')) throw notFound(UNSAVED_TEXT, 'unsaved');
  if (!ID_PATTERN.test(workspaceId)) throw notFound(WORKSPACE_NOT_FOUND);
  return { workspaceId, projectId: projectId ?? null };
}

export const requiredWorkspaceId = (query: URLSearchParams): string => workspaceScope(query).workspaceId;

const captureQuery = lazySchema(() => z.object({ captureId: z.string({ error: 'captureId is required.' }) }));
export const requiredCaptureId = (query: URLSearchParams): string => parseQueryString(captureQuery(), query).captureId;

const webLinkQuery = lazySchema(() => z.object({ url: z.string().default('') }));
/** The `url` a proxy or resolver is asked for, as sent (blank when missing). */
export const sentUrl = (query: URLSearchParams): string => parseQueryString(webLinkQuery(), query).url;
