#!/usr/bin/env node
// Stand-in for the Halvi Cloud account service on 127.0.0.1, speaking what the page sends it:
//   POST /api/auth/sign-in/email {email, password}         200 {token, user}, a session cookie;
//        401 {code, message} for a wrong password; 403 {code: "EMAIL_NOT_VERIFIED"} until verified
//   POST /api/auth/sign-up/email {email, password, name}   200, an unverified account; 422 when taken
//   POST /api/auth/forget-password {email, redirectTo}     200
//   POST /api/auth/send-verification-email {email}         200
//   POST /api/auth/sign-out                                200; the session of the cookie or bearer ends
//   GET  /api/auth/get-session                             the session of the cookie or bearer, or null
//   POST /api/auth/exchange-code {code}                    200 {token, userId, userName, email} once per code
//   GET  /api/storage                                      200 {used, limit} with a session, else 401
// Answers carry CORS for the calling page's origin with credentials, as a browser needs.
// Control, for tests (also over HTTP under /__standin/ when run as its own process):
//   POST /__standin/users {email, password, name, verified}   adds an account
//   POST /__standin/verify {email}                            marks its address verified
//   POST /__standin/codes {code, email}                       a one-time code for that account
//   POST /__standin/storage {used, limit}                     the storage use to answer
//   POST /__standin/override {route, answer}                  answers "METHOD /path" with {status, body}
//                                                             (after `delayMs`, when given), or drops
//                                                             the connection ({drop: true}),
//                                                             until cleared (answer null)
//   POST /__standin/options {setCookies}                      false: sign-ins set no cookie
//   GET  /__standin/requests                                  what the service was sent, in order
// Run as a program it listens on a free port (or --port) and prints the port on stdout.
import { randomUUID } from "node:crypto";
import { createServer } from "node:http";
import { fileURLToPath } from "node:url";

const COOKIE = "halvi_cloud_session";

export function createCloudState() {
  return {
    users: new Map(),
    sessions: new Map(),
    codes: new Map(),
    storage: { used: 0, limit: 1024 ** 3 },
    overrides: new Map(),
    setCookies: true,
    requests: [],
  };
}

function addUser(state, { email, password, name = "", verified = true }) {
  const user = { id: `user-${state.users.size + 1}`, email, password, name, verified };
  state.users.set(email, user);
  return user;
}

function newSession(state, user) {
  const token = `tok-${randomUUID()}`;
  state.sessions.set(token, user.id);
  return token;
}

function sessionToken(request) {
  const bearer = /^Bearer (.+)$/.exec(request.headers.authorization ?? "");
  if (bearer) return bearer[1];
  const cookie = (request.headers.cookie ?? "").split(/;\s*/).find((part) => part.startsWith(`${COOKIE}=`));
  return cookie ? cookie.slice(COOKIE.length + 1) : null;
}

function signedInUser(state, request) {
  const userId = state.sessions.get(sessionToken(request) ?? "");
  return [...state.users.values()].find((user) => user.id === userId) ?? null;
}

const publicUser = (user) => ({ id: user.id, name: user.name, email: user.email, emailVerified: user.verified });

// The service's own answers; each returns [status, body, extra headers].
function answer(state, method, path, body, request) {
  const route = `${method} ${path}`;
  switch (route) {
    case "POST /api/auth/sign-in/email": {
      const user = state.users.get(body.email);
      if (!user || user.password !== body.password) return [401, { code: "INVALID_EMAIL_OR_PASSWORD", message: "Invalid email or password" }];
      if (!user.verified) return [403, { code: "EMAIL_NOT_VERIFIED", message: "Email not verified" }];
      const token = newSession(state, user);
      const cookie = state.setCookies ? { "set-cookie": `${COOKIE}=${token}; Path=/; HttpOnly; SameSite=Lax` } : {};
      return [200, { redirect: false, token, user: publicUser(user) }, cookie];
    }
    case "POST /api/auth/sign-up/email": {
      if (state.users.has(body.email)) return [422, { code: "USER_ALREADY_EXISTS", message: "User already exists. Use another email." }];
      addUser(state, { email: body.email, password: body.password, name: body.name, verified: false });
      return [200, { token: null, user: publicUser(state.users.get(body.email)) }];
    }
    case "POST /api/auth/forget-password":
      return [200, { status: true }];
    case "POST /api/auth/send-verification-email":
      return [200, { status: true }];
    case "POST /api/auth/sign-out":
      state.sessions.delete(sessionToken(request) ?? "");
      return [200, { success: true }, { "set-cookie": `${COOKIE}=; Path=/; Max-Age=0` }];
    case "GET /api/auth/get-session": {
      const user = signedInUser(state, request);
      return [200, user ? { session: { token: sessionToken(request), userId: user.id }, user: publicUser(user) } : null];
    }
    case "POST /api/auth/exchange-code": {
      const account = state.codes.get(body.code);
      if (!account) return [401, { error: "Invalid or expired code" }];
      state.codes.delete(body.code);
      return [200, { token: newSession(state, account), userId: account.id, userName: account.name, email: account.email }];
    }
    case "GET /api/storage":
      return signedInUser(state, request) ? [200, state.storage] : [401, { error: "Unauthorized" }];
    default:
      return [404, { error: "Not found" }];
  }
}

// The test's side: the same operations as the control paths.
export function controlCloud(state) {
  return {
    addUser: (user) => publicUser(addUser(state, user)),
    verify(email) {
      const user = state.users.get(email);
      if (user) user.verified = true;
    },
    addCode(code, email) {
      const user = state.users.get(email);
      if (!user) throw new Error(`no account ${email}`);
      state.codes.set(code, user);
    },
    setStorage: (storage) => Object.assign(state.storage, storage),
    override(route, answer) {
      if (answer) state.overrides.set(route, answer);
      else state.overrides.delete(route);
    },
    setOptions: ({ setCookies }) => {
      if (typeof setCookies === "boolean") state.setCookies = setCookies;
    },
    requests: () => state.requests.slice(),
    sessionCount: () => state.sessions.size,
  };
}

function corsHeaders(request) {
  const origin = request.headers.origin;
  if (!origin) return {};
  return {
    "access-control-allow-origin": origin,
    "access-control-allow-credentials": "true",
    "access-control-allow-methods": "GET, POST, OPTIONS",
    "access-control-allow-headers": "content-type, authorization, x-visitor-id, x-request-id, x-pow-solution",
    "access-control-expose-headers": "x-pow-challenge",
    vary: "Origin",
  };
}

async function readJson(request) {
  let text = "";
  for await (const chunk of request) text += chunk;
  try {
    return text === "" ? {} : JSON.parse(text);
  } catch {
    return {};
  }
}

function handleControlRequest(control, path, body) {
  switch (path) {
    case "/__standin/users":
      return control.addUser(body);
    case "/__standin/verify":
      return control.verify(body.email);
    case "/__standin/codes":
      return control.addCode(body.code, body.email);
    case "/__standin/storage":
      return control.setStorage(body);
    case "/__standin/override":
      return control.override(body.route, body.answer);
    case "/__standin/options":
      return control.setOptions(body);
    default:
      return undefined;
  }
}

export function cloudServiceHandler(state) {
  const control = controlCloud(state);
  return async (request, response) => {
    const cors = corsHeaders(request);
    const path = request.url.split("?")[0];
    if (request.method === "OPTIONS") {
      response.writeHead(204, { ...cors, "access-control-max-age": "600" }).end();
      return;
    }
    const body = await readJson(request);
    const send = (status, json, headers = {}) => {
      response.writeHead(status, { "content-type": "application/json", connection: "close", ...cors, ...headers });
      response.end(JSON.stringify(json));
    };
    if (path.startsWith("/__standin/")) {
      if (request.method === "GET" && path === "/__standin/requests") return send(200, control.requests());
      try {
        return send(200, handleControlRequest(control, path, body) ?? { ok: true });
      } catch (error) {
        return send(400, { error: String(error.message ?? error) });
      }
    }
    state.requests.push({
      method: request.method,
      path,
      origin: request.headers.origin ?? null,
      authorization: request.headers.authorization ?? null,
      cookie: Boolean(request.headers.cookie),
      visitorId: request.headers["x-visitor-id"] ?? null,
      body,
    });
    const override = state.overrides.get(`${request.method} ${path}`);
    if (override?.drop) return request.socket.destroy();
    if (override?.delayMs) await new Promise((resolve) => setTimeout(resolve, override.delayMs));
    if (override) return send(override.status, override.body ?? null);
    const [status, json, headers] = answer(state, request.method, path, body, request);
    send(status, json, headers);
  };
}

/** Starts the stand-in in this process on a free loopback port (or `port`). */
export async function startCloudService({ port = 0 } = {}) {
  const state = createCloudState();
  const server = createServer(cloudServiceHandler(state));
  await new Promise((resolve) => server.listen(port, "127.0.0.1", resolve));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    port: server.address().port,
    ...controlCloud(state),
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const at = process.argv.indexOf("--port");
  const service = await startCloudService({ port: at >= 0 ? Number(process.argv[at + 1]) : 0 });
  process.stdout.write(`${service.port}\n`);
}
