// The four routes of a record kind that is listed, created, changed and deleted by id
// (workspaces, projects, categories, groups): one table, so they parse, wrap and answer alike.
import type * as z from 'zod';
import { JSON_BODY_LIMIT } from '../config.js';
import { parseBody } from '../domain/validate.js';
import type { RequestContext, Route } from '../http/router.js';

export interface RecordRoutes<Create extends z.ZodObject, Update extends z.ZodObject> {
  /** The collection's path, for example "/api/projects"; one record is at <path>/:id. */
  path: string;
  /** The keys the answers wrap records in: `{project}` and `{projects}`. */
  one: string;
  many: string;
  notFoundText: string;
  /** Bodies larger than the usual 1 MiB (groups carry notes). */
  bodyLimit?: number;
  list(r: RequestContext): unknown[];
  createBody: () => Create;
  create(input: z.output<Create>): unknown;
  updateBody: () => Update;
  update(id: string, input: z.output<Update>): unknown;
  remove(id: string): void;
}

export function recordRoutes<Create extends z.ZodObject, Update extends z.ZodObject>(kind: RecordRoutes<Create, Update>): Route[] {
  const json = { limit: kind.bodyLimit ?? JSON_BODY_LIMIT };
  const item = `${kind.path}/:id`;
  return [
    { method: 'GET', pattern: kind.path, handler: (r) => ({ status: 200, body: { [kind.many]: kind.list(r) } }) },
    {
      method: 'POST',
      pattern: kind.path,
      json,
      handler: (r) => ({ status: 201, body: { [kind.one]: kind.create(parseBody(kind.createBody(), r.body, `POST ${kind.path}`, r.log)) } }),
    },
    {
      method: 'PATCH',
      pattern: item,
      json,
      notFoundText: kind.notFoundText,
      handler: (r) => ({
        status: 200,
        body: { [kind.one]: kind.update(r.params.id!, parseBody(kind.updateBody(), r.body, `PATCH ${kind.path}`, r.log)) },
      }),
    },
    {
      method: 'DELETE',
      pattern: item,
      notFoundText: kind.notFoundText,
      handler: (r) => {
        kind.remove(r.params.id!);
        return { status: 204 };
      },
    },
  ];
}
