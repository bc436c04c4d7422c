// A small HTTP server of the test's own on 127.0.0.1 that answers from a table and records
// every request it saw. Answers carry permissive CORS headers so happy-dom's fetch accepts them.
import http from "node:http";
import type { AddressInfo } from "node:net";

export interface StubRequest {
  method: string;
  url: string;
  headers: http.IncomingHttpHeaders;
  body: string;
}

export interface StubAnswer {
  status: number;
  headers?: Record<string, string>;
  body?: string;
  /** Sent as JSON with `application/json`. */
  json?: unknown;
  /** Holds the answer back until this promise settles. */
  delay?: Promise<unknown>;
  /** Drops the connection instead of answering, as a crashed server would. */
  drop?: boolean;
}

export type StubHandler = (request: StubRequest) => StubAnswer | Promise<StubAnswer>;

export interface StubServer {
  origin: string;
  requests: StubRequest[];
  /** Replaces the handler for the following requests. */
  handle(handler: StubHandler): void;
  /**
   * Starts a new session and answers the API origin to use for it. Requests of an earlier session
   * that arrive late (a busy machine delays them past their test) are answered by that session's
   * handler and kept out of `requests`.
   */
  session(): string;
  close(): Promise<void>;
}

const SESSION_PATH = /^\/~(\d+)(\/.*)$/;

// Every answer closes its connection: a kept-alive socket that the server drops just as the client
// reuses it is a "socket hang up" that no test asked for, and a busy machine makes it likely.
const cors = {
  connection: "close",
  "access-control-allow-origin": "*",
  "access-control-allow-methods": "GET, POST, PUT, PATCH, DELETE, OPTIONS",
  "access-control-allow-headers": "content-type",
  "access-control-expose-headers": "retry-after",
};

export async function startStubServer(handler: StubHandler = () => ({ status: 404 })): Promise<StubServer> {
  let current = handler;
  let session = 0;
  const handlers = new Map<number, StubHandler>();
  const requests: StubRequest[] = [];
  const server = http.createServer((req, res) => {
    const chunks: Buffer[] = [];
    req.on("data", (chunk: Buffer) => chunks.push(chunk));
    req.on("end", () => {
      if (req.method === "OPTIONS") {
        res.writeHead(204, cors).end();
        return;
      }
      const sessionPath = SESSION_PATH.exec(req.url ?? "");
      const from = sessionPath ? Number(sessionPath[1]) : session;
      const seen: StubRequest = {
        method: req.method ?? "",
        url: sessionPath ? sessionPath[2]! : (req.url ?? ""),
        headers: req.headers,
        body: Buffer.concat(chunks).toString("utf8"),
      };
      const answering = from === session ? current : (handlers.get(from) ?? current);
      if (from === session) requests.push(seen);
      Promise.resolve(answering(seen))
        .then(async (answer) => {
          if (answer.delay) await answer.delay.catch(() => undefined);
          if (answer.drop) {
            req.socket.destroy();
            return;
          }
          const headers: Record<string, string> = { ...cors, ...answer.headers };
          let body = answer.body ?? "";
          if (answer.json !== undefined) {
            headers["content-type"] ??= "application/json";
            body = JSON.stringify(answer.json);
          }
          res.writeHead(answer.status, headers).end(body);
        })
        .catch((error: unknown) => res.writeHead(599).end(String(error)));
    });
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as AddressInfo;
  return {
    origin: `http://127.0.0.1:${port}`,
    requests,
    handle(next) {
      current = next;
      handlers.set(session, next);
    },
    session() {
      session += 1;
      handlers.set(session, current);
      return `http://127.0.0.1:${port}/~${session}`;
    },
    close: () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}
