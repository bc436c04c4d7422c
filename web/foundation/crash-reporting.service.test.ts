// The real crash-report SDK against a stand-in ingestion endpoint on loopback.
import * as Sentry from "@sentry/browser";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { reportErrorOnce, startCrashReporting } from "./crash-reporting";

let server: Server;
const envelopes: string[] = [];

beforeAll(async () => {
  server = createServer((req, res) => {
    const chunks: Buffer[] = [];
    req.on("data", (chunk: Buffer) => chunks.push(chunk));
    req.on("end", () => {
      envelopes.push(Buffer.concat(chunks).toString("utf8"));
      res.writeHead(200, { "Access-Control-Allow-Origin": "*" }).end("{}");
    });
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
});

afterAll(async () => {
  await Sentry.close(2000);
  await new Promise((resolve) => server.close(resolve));
});

describe("crash reporting with a configured DSN", () => {
  it("sends real faults with the React context and production environment, never ResizeObserver noise", async () => {
    const { port } = server.address() as AddressInfo;
    expect(startCrashReporting(`  http://0123456789abcdef0123456789abcdef@127.0.0.1:${port}/42\\n`)).toBe(true);

    reportErrorOnce(new Error("ResizeObserver loop completed with undelivered notifications."));
    reportErrorOnce(new Error("the board failed to load"));
    reportErrorOnce({ code: "board_unavailable" });
    await Sentry.flush(5000);

    const events = envelopes.filter((envelope) => envelope.includes('{"type":"event"'));
    expect(events).toHaveLength(2);
    expect(events.some((event) => event.includes("ResizeObserver"))).toBe(false);
    expect(events[0]).toContain("the board failed to load");
    expect(events[1]).toContain('{\\"code\\":\\"board_unavailable\\"}');
    for (const event of events) {
      expect(event).toContain('"environment":"production"');
      expect(event).toContain('"sentry.javascript.react"');
      expect(event).toMatch(/"react":\{"version":"19\./);
    }
  });
});
