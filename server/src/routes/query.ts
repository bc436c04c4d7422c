import { ID_PATTERN } from '../config.js';
import { badRequest, notFound } from '../http/errors.js';
import { UNSAVED_TEXT } from '../domain/errors.js';
import { WORKSPACE_NOT_FOUND } from '../domain/workspaces.js';

/** The `workspaceId` a list needs: missing is the caller's fault, a malformed one cannot exist. */
export function requiredWorkspaceId(query: URLSearchParams): string {
  const value = query.get('workspaceId');
  if (value === null || value === '') throw badRequest('workspaceId is required.');
  if (value.startsWith('temp-') || value.startsWith('pending-')) throw notFound(UNSAVED_TEXT, 'unsaved');
  if (!ID_PATTERN.test(value)) throw notFound(WORKSPACE_NOT_FOUND);
  return value;
}
