// The stub data server and query client of a test file that renders against the API client: the
// stub starts once for the file, each test connects with its own handler and a fresh query client,
// and after every test both are reset; each connection is a session of its own, so a request of a
// test that arrives after it has ended is not counted in the next one's. Vitest runs after-hooks in reverse order, so a file's own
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
  afterEach(async () => {
    // Reads and writes still on their way are let finish: clearing the client would abort them, and
    // an aborted request is a "socket hang up" on the console. A request held on purpose for ever
    // is given up after a while.
    const deadline = Date.now() + 3_000;
    while (client && (client.isFetching() > 0 || client.isMutating() > 0) && Date.now() < deadline) {
      await new Promise((resolve) => setTimeout(resolve, 10));
    }
    client?.clear();
    client = null;
    // The origin stays on the ended session: what the unmount still sends (waiting board
    // positions) reaches a server that answers it, not the page's own origin.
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
      setApiOrigin(started().session());
      started().handle(handler);
      client = createQueryClient();
      return client;
    },
  };
}
