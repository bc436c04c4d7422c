// An answer written out of memory lent by the read worker gives that memory back exactly once,
// however its connection ends: a slot kept for good would leave every later answer without one,
// and one given back twice could be written again while a socket still sends it.
import type http from 'node:http';
import net from 'node:net';
import { afterEach, expect, it } from 'vitest';
import { createHttpServer } from '../../src/http/server.js';
import { Router } from '../../src/http/router.js';
import { eventually, quiet } from '../harness.js';

const PAGE = Buffer.alloc(256 * 1024, 'x');

let server: http.Server | undefined;
afterEach(() => new Promise<void>((resolve) => (server ? server.close(() => resolve()) : resolve())));

/** A server whose one route answers with lent bytes once `answer` is called, counting the give-backs. */
async function lendingServer() {
  const waiting: (() => void)[] = [];
  const released: number[] = [];
  let lent = 0;
  const router = new Router().add({
    method: 'GET',
    pattern: '/page',
    handler: () =>
      new Promise((resolve) => {
        const slot = lent++;
        waiting.push(() => resolve({ status: 200, bytes: PAGE, sent: () => released.push(slot) }));
      }),
  });
  server = createHttpServer({ router, origins: new Set(), log: quiet });
  await new Promise<void>((resolve) => server!.listen(0, '127.0.0.1', resolve));
  const port = (server.address() as net.AddressInfo).port;
  const answerAll = () => waiting.splice(0).forEach((answer) => answer());
  return { port, released, answerAll, requested: () => lent };
}

const request = (port: number, method = 'GET') => `${method} /page HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n\r\n`;

function connect(port: number): Promise<net.Socket> {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1', () => resolve(socket));
    socket.on('error', () => {});
  });
}

/** Waits until `condition` holds (a failing expectation when it never does). */
const until = async (condition: () => boolean | Promise<boolean>) => expect(await eventually(condition, Boolean)).toBe(true);

const openConnections = () => new Promise<number>((resolve) => server!.getConnections((_error, count) => resolve(count)));

const closed = (socket: net.Socket) => new Promise((resolve) => (socket.destroyed ? resolve(null) : socket.once('close', resolve)));

it.each([
  {
    name: 'an answer read to its end',
    run: async (port: number, answerAll: () => void, requested: () => number) => {
      const socket = await connect(port);
      let received = 0;
      socket.on('data', (chunk: Buffer) => (received += chunk.length));
      socket.write(request(port));
      await until(() => requested() === 1);
      answerAll();
      await until(() => received > PAGE.length);
      socket.destroy();
    },
    slots: [0],
  },
  {
    name: 'a HEAD request',
    run: async (port: number, answerAll: () => void, requested: () => number) => {
      const socket = await connect(port);
      let text = '';
      socket.on('data', (chunk: Buffer) => (text += chunk.toString('latin1')));
      socket.write(request(port, 'HEAD'));
      await until(() => requested() === 1);
      answerAll();
      await until(() => text.includes('\r\n\r\n'));
      socket.destroy();
    },
    slots: [0],
  },
  {
    name: 'a client gone before its answer was ready',
    run: async (port: number, answerAll: () => void, requested: () => number) => {
      const socket = await connect(port);
      socket.write(request(port));
      await until(() => requested() === 1);
      socket.destroy();
      await closed(socket);
      // The server sees the connection go before the answer comes.
      await until(async () => (await openConnections()) === 0);
      answerAll();
    },
    slots: [0],
  },
  {
    name: 'a pipelined pair whose connection goes before the second answer',
    run: async (port: number, answerAll: () => void, requested: () => number) => {
      const socket = await connect(port);
      socket.write(request(port) + request(port));
      await until(() => requested() === 2);
      socket.destroy();
      await closed(socket);
      answerAll();
    },
    slots: [0, 1],
  },
])('gives lent memory back once: $name', async ({ run, slots }) => {
  const { port, released, answerAll, requested } = await lendingServer();
  await run(port, answerAll, requested);
  await until(() => released.length >= slots.length);
  expect([...released].sort()).toEqual(slots);
  // Nothing comes back a second time later.
  await new Promise((resolve) => setImmediate(resolve));
  expect(released).toHaveLength(slots.length);
});
