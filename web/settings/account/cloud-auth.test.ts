// The sign-in dialog's requests against a stub cloud service: what each answer turns into.
import { afterAll, beforeAll, describe, expect, test, vi } from "vitest";
import { startStubServer, type StubAnswer, type StubServer } from "../../foundation/test-stub-server";
import { CONNECTION_FAILED_TEXT, sendResetLink, signInWithEmail, signUpWithEmail } from "./cloud-auth";

let cloud: StubServer;

beforeAll(async () => {
  cloud = await startStubServer();
  vi.stubEnv("VITE_HALVI_CLOUD_ORIGIN", cloud.origin);
});

afterAll(async () => {
  vi.unstubAllEnvs();
  await cloud.close();
});

const answering = (answer: StubAnswer) => {
  cloud.session();
  cloud.requests.length = 0;
  cloud.handle(() => answer);
};

describe("e-mail sign-in", () => {
  const user = { id: "u1", name: "Ada", email: "ada@example.com" };
  test.each([
    {
      name: "a token beside the user",
      answer: { status: 200, json: { token: "t1", user } },
      outcome: { kind: "signed-in", session: { token: "t1", userId: "u1", userName: "Ada", email: "ada@example.com" } },
    },
    {
      name: "the token in the session and the user in flat fields, without a name",
      answer: { status: 200, json: { session: { token: "t2" }, userId: "u2" } },
      outcome: { kind: "signed-in", session: { token: "t2", userId: "u2", userName: "typed", email: "typed@example.com" } },
    },
    { name: "a 2xx without a token", answer: { status: 200, json: { user } }, outcome: { kind: "failed", message: "Sign in failed" } },
    { name: "an unverified address", answer: { status: 403, json: { code: "EMAIL_NOT_VERIFIED", message: "x" } }, outcome: { kind: "unverified" } },
    { name: "a refusal with its message", answer: { status: 401, json: { message: "Invalid email or password" } }, outcome: { kind: "failed", message: "Invalid email or password" } },
    { name: "a refusal without one", answer: { status: 500, json: {} }, outcome: { kind: "failed", message: "Sign in failed" } },
    { name: "a body that is not JSON", answer: { status: 200, body: "<html>" }, outcome: { kind: "failed", message: CONNECTION_FAILED_TEXT } },
    { name: "a dropped connection", answer: { status: 0, drop: true }, outcome: { kind: "failed", message: CONNECTION_FAILED_TEXT } },
  ] satisfies { name: string; answer: StubAnswer; outcome: unknown }[])("$name", async ({ answer, outcome }) => {
    answering(answer);
    expect(await signInWithEmail("typed@example.com", "pw")).toEqual(outcome);
    const [sent] = cloud.requests;
    expect(sent?.url).toBe("/api/auth/sign-in/email");
    expect(JSON.parse(sent!.body)).toEqual({ email: "typed@example.com", password: "pw" });
    expect(sent?.headers["x-visitor-id"]).toBeUndefined();
  });
});

describe("sign-up and reset", () => {
  test.each([
    { answer: { status: 200, json: {} }, signUp: { kind: "done" }, reset: { kind: "done" } },
    { answer: { status: 200, body: "ok" }, signUp: { kind: "failed", message: CONNECTION_FAILED_TEXT }, reset: { kind: "done" } },
    {
      answer: { status: 422, json: { message: "User already exists" } },
      signUp: { kind: "failed", message: "User already exists" },
      reset: { kind: "failed", message: "User already exists" },
    },
    {
      answer: { status: 500, body: "oops" },
      signUp: { kind: "failed", message: CONNECTION_FAILED_TEXT },
      reset: { kind: "failed", message: "Failed to send reset link" },
    },
    {
      answer: { status: 0, drop: true },
      signUp: { kind: "failed", message: CONNECTION_FAILED_TEXT },
      reset: { kind: "failed", message: CONNECTION_FAILED_TEXT },
    },
  ] satisfies { answer: StubAnswer; signUp: unknown; reset: unknown }[])("an answer of $answer.status", async ({ answer, signUp, reset }) => {
    answering(answer);
    expect(await signUpWithEmail("a@example.com", "pw", "A")).toEqual(signUp);
    expect(await sendResetLink("a@example.com")).toEqual(reset);
    expect(JSON.parse(cloud.requests[1]!.body)).toEqual({ email: "a@example.com", redirectTo: "/reset-password" });
  });
});
