// The web UI's console logger: one line per entry, "[context] field=value field=value".

export type LogFields = Record<string, unknown>;

function formatValue(value: unknown): string {
  if (typeof value === "string") return value;
  if (value instanceof Error) return JSON.stringify({ message: value.message, name: value.name, stack: value.stack });
  if (value === undefined) return "undefined";
  try {
    return JSON.stringify(value) ?? String(value);
  } catch {
    // A cycle or a BigInt must not turn a log call into a crash.
    return String(value);
  }
}

export function formatLogLine(context: string, fields?: LogFields): string {
  const pairs = fields ? Object.entries(fields).map(([name, value]) => `${name}=${formatValue(value)}`) : [];
  return pairs.length > 0 ? `[${context}] ${pairs.join(" ")}` : `[${context}]`;
}

export const logger = {
  info(context: string, fields?: LogFields): void {
    console.log(formatLogLine(context, fields));
  },
  warn(context: string, fields?: LogFields): void {
    console.warn(formatLogLine(context, fields));
  },
  error(context: string, fields?: LogFields): void {
    console.error(formatLogLine(context, fields));
  },
};
