// Body validation: a known key with a bad value refuses the whole request, naming the field;
// unknown keys are dropped and logged once per key, so one stray key never loses an autosave.
import * as z from 'zod';
import { invalid } from './errors.js';
import type { Logger } from '../log.js';

const reported = new Set<string>();
const REPORT_LIMIT = 500;

export function noteUnknownKeys(body: Record<string, unknown>, known: readonly string[], where: string, log: Logger): void {
  for (const key of Object.keys(body)) {
    if (known.includes(key)) continue;
    const tag = `${where}\u0000${key}`;
    if (reported.has(tag) || reported.size >= REPORT_LIMIT) continue;
    reported.add(tag);
    log.info('request.unknown-key', { route: where, key: key.slice(0, 64) });
  }
}

const unmade: (() => unknown)[] = [];

/**
 * A schema made on its first use (or by `makeSchemas`), then kept. Each zod schema binds its
 * methods as it is made, and making all of them as the modules loaded was a tenth of the server's
 * start before it listens.
 */
export function lazySchema<S extends z.ZodType>(make: () => S): () => S {
  let schema: S | undefined;
  const get = () => (schema ??= make());
  unmade.push(get);
  return get;
}

/**
 * Makes the schemas not yet made, one per turn of the event loop, so a request that comes
 * meanwhile waits for one schema at most. Run once the server answers: left to their first use,
 * they made the page's first requests wait (10-20 ms in all).
 */
export function makeSchemas(): void {
  const next = unmade.shift();
  if (!next) return;
  next();
  setImmediate(makeSchemas);
}

export function parseBody<S extends z.ZodObject>(schema: S, body: Record<string, unknown>, where: string, log: Logger): z.output<S> {
  noteUnknownKeys(body, Object.keys(schema.shape), where, log);
  const result = schema.safeParse(body);
  if (result.success) return result.data;
  const issue = result.error.issues[0];
  const field = issue?.path.map(String).join('.') ?? '';
  const message = issue?.message ?? 'is not valid.';
  // Our own messages name their field already; zod's generic ones get it in front.
  const named = field === '' || /^[A-Z]/.test(message) || message.startsWith(field);
  throw invalid(named ? message : `${field}: ${message}`);
}

/**
 * A query string read like a body: the first value of each key the schema knows, a blank value
 * taken as not given. A bad value refuses the request with the schema's text; `codes` names the
 * machine code per field.
 */
export function parseQueryString<S extends z.ZodObject>(schema: S, query: URLSearchParams, codes: Readonly<Record<string, string>> = {}): z.output<S> {
  const values: Record<string, string> = {};
  for (const key of Object.keys(schema.shape)) {
    const value = query.get(key);
    if (value !== null && value !== '') values[key] = value;
  }
  const result = schema.safeParse(values);
  if (result.success) return result.data;
  const issue = result.error.issues[0];
  const field = String(issue?.path[0] ?? '');
  throw invalid(issue?.message ?? `${field}: is not valid.`, codes[field] ?? 'invalid_input');
}

/** A page size in a query: a whole number from 1 to `max`, `fallback` when not given. */
export function limitField(text: string, max: number, fallback: number) {
  return z
    .string()
    .regex(/^\d{1,4}$/, { error: text })
    .transform(Number)
    .pipe(z.number().min(1, { error: text }).max(max, { error: text }))
    .default(fallback);
}

/** Optional text that is trimmed; `required` is the text for a blank value. */
export function nameField(required: string, tooLong: string, max: number) {
  return z
    .string({ error: required })
    .trim()
    .min(1, { error: required })
    .max(max, { error: tooLong });
}

export function textField(field: string, max: number) {
  return z.string({ error: `${field}: must be text.` }).max(max, { error: `${field}: must be at most ${max} characters.` });
}

const HEX = /^#(?:[0-9a-fA-F]{3,4}|[0-9a-fA-F]{6}|[0-9a-fA-F]{8})$/;
const FUNCTIONAL = /^(?:rgb|rgba|hsl|hsla)\(\s*[0-9.%\s,/+-]{1,60}\)$/i;
export const COLOUR_TEXT = "That colour isn't valid.";

export function colourField() {
  return z
    .string({ error: COLOUR_TEXT })
    .trim()
    .max(80, { error: COLOUR_TEXT })
    .refine((value) => HEX.test(value) || FUNCTIONAL.test(value), { error: COLOUR_TEXT });
}

export function idField(field: string) {
  return z
    .string({ error: `${field}: must be an id.` })
    .regex(/^[A-Za-z0-9_-]{1,64}$/, { error: `${field}: must be an id.` });
}
