// One line per event: `[data-server] level=info event=server.listening port=1234`.
// Values are quoted when they hold blanks or quotes; secret-bearing keys never reach the output.

type Level = 'info' | 'warn' | 'error';
export type LogFields = Record<string, unknown>;

const REDACTED = new Set(['token', 'authorization', 'cookie']);
const MAX_VALUE = 300;

function formatValue(value: unknown): string {
  let text: string;
  if (value instanceof Error) text = `${value.name}: ${value.message}`;
  else if (typeof value === 'string') text = value;
  else text = JSON.stringify(value) ?? String(value);
  if (text.length > MAX_VALUE) text = `${text.slice(0, MAX_VALUE)}…`;
  return /^[^\s"=\\\u0000-\u001f\u007f]*$/.test(text) && text !== '' ? text : JSON.stringify(text);
}

export function formatLine(level: Level, event: string, fields: LogFields = {}): string {
  const parts = [`[data-server] level=${level} event=${event}`];
  for (const [key, value] of Object.entries(fields)) {
    if (value === undefined) continue;
    parts.push(`${key}=${REDACTED.has(key.toLowerCase()) ? '[redacted]' : formatValue(value)}`);
  }
  return parts.join(' ');
}

export interface Logger {
  info(event: string, fields?: LogFields): void;
  warn(event: string, fields?: LogFields): void;
  error(event: string, fields?: LogFields): void;
}

export const consoleLogger: Logger = {
  info: (event, fields) => process.stdout.write(`${formatLine('info', event, fields)}\n`),
  warn: (event, fields) => process.stderr.write(`${formatLine('warn', event, fields)}\n`),
  error: (event, fields) => process.stderr.write(`${formatLine('error', event, fields)}\n`),
};
