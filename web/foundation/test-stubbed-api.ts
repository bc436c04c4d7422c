// The stub data server and query client of a test file that renders against the API client: the
// stub starts once for the file, each test connects with its own handler and a fresh query client,
// and after every test both are reset. Vitest runs after-hooks in reverse order, so a file's own
// afterEach (an unmount that still talks to the stub, say) runs before this one.
import type { QueryClient } from "@tanstack/react-query";
import { afterAll, afterEach, beforeAll } from "vitest";
import { setApiOrigin } from "./api-origin";
import { createQueryClient } from "./query-cache";
import { startStubServer, type StubHandler, type StubServer } from "./test-stub-server";

export interface StubbedApi {
  readonly stub: StubServer;
  /** The test's query client; a test may replace it, and the last one is cleared. */
  client: QueryClient;
  /** Points the API client at the stub, answering with `handler`, over a fresh query client. */
  connect(handler: StubHandler): QueryClient;
}

export function stubbedApi(): StubbedApi {
  let stub: StubServer | null = null;
  let client: QueryClient | null = null;
  beforeAll(async () => {
    stub = await startStubServer();
  });
  afterAll(async () => {
    await stub?.close();
  });
  afterEach(() => {
    client?.clear();
    client = null;
    setApiOrigin("");
    if (stub) stub.requests.length = 0;
  });
  const started = () => {
    if (!stub) throw new Error("the stub server starts in beforeAll");
    return stub;
  };
  return {
    get stub() {
      return started();
    },
    get client() {
      if (!client) throw new Error("no query client before connect()");
      return client;
    },
    set client(next) {
      client = next;
    },
    connect(handler) {
      setApiOrigin(started().origin);
      started().handle(handler);
      client = createQueryClient();
      return client;
    },
  };
}
