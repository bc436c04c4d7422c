// The cloud account in Chromium: the web UI pointed at the cloud stand-in of
// tests/standins/cloud-service.mjs through the stored loopback origin, and the real data server
// with its test sync engine, whose first sync ends at the second status check. Sign-in by e-mail, its failures,
// sign-up with the verification wait, the password reset, the account section's sync state and
// storage use, signing out, and the routes' session check in a browser build.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { startCloudService } from "../../standins/cloud-service.mjs";
import { installTestBridge, startAppRig, stopAppRig, until } from "./harness.mjs";

let assets, cloud, browser, server, call;

before(async () => {
  cloud = await startCloudService();
  ({ assets, dataServer: server, browser, call } = await startAppRig({ env: { HALVI_SYNC_ENGINE: "test" } }));
  const workspaceId = (await call("GET", "/api/workspaces")).workspaces[0].id;
  await call("POST", "/api/projects", { workspaceId, name: "Reading list" });
  await call("POST", "/api/captures", { workspaceId, title: "First capture", status: "ready" });
});

after(async () => {
  await stopAppRig({ assets, dataServer: server, browser });
  await cloud?.close();
});

// Each test starts signed out, whatever the one before it left.
async function openApp({ clock = false } = {}) {
  await call("DELETE", "/api/sync/activate");
  const context = await browser.newContext({ viewport: { width: 1100, height: 750 } });
  await installTestBridge(context, { apiPort: server.port, commands: { "plugin:shell|open": null } });
  await context.addInitScript((origin) => window.localStorage.setItem("halvi.cloud-origin-override", origin), cloud.origin);
  const page = await context.newPage();
  const problems = [];
  const consoleLines = [];
  page.on("pageerror", (error) => problems.push(String(error)));
  page.on("console", (message) => consoleLines.push(message.text()));
  if (clock) await page.clock.install();
  await page.goto(assets.origin + "/");
  await page.getByRole("button", { name: /^Sign in Sync with Halvi Cloud/ }).waitFor();
  return { context, page, problems, consoleLines };
}

const dialog = (page) => page.getByRole("dialog", { name: /Welcome back|Create your account|Check your email|Reset password/ });

async function openSignIn(page) {
  await page.getByRole("button", { name: /^Sign in Sync with Halvi Cloud/ }).click();
  await dialog(page).waitFor();
}

async function fillSignIn(page, email, password) {
  await dialog(page).getByLabel("Email").fill(email);
  await dialog(page).getByLabel("Password").fill(password);
  await dialog(page).getByRole("button", { name: "Sign in", exact: true }).click();
}

async function signOutThroughSettings(page) {
  await page.getByTestId("account-button").click();
  await page.getByRole("dialog", { name: "Settings" }).getByRole("button", { name: "Sign out" }).click();
  await page.getByRole("dialog", { name: "Settings" }).waitFor({ state: "detached" });
  await page.getByRole("button", { name: /^Sign in Sync with Halvi Cloud/ }).waitFor();
}

describe("cloud account", () => {
  test("e-mail sign-in closes the dialog, runs the first sync and shows the user, the storage use and the sync state; sign-out ends both sessions", async () => {
    cloud.addUser({ email: "ada@example.com", password: "correct horse", name: "Ada Lovelace" });
    cloud.setStorage({ used: 950, limit: 1000 });
    const { context, page, problems, consoleLines } = await openApp();
    await openSignIn(page);
    await fillSignIn(page, "ada@example.com", "correct horse");
    await dialog(page).waitFor({ state: "detached" });

    const button = page.getByTestId("account-button");
    await button.getByText("Ada Lovelace").waitFor();
    await page.getByTestId("first-sync-bar").waitFor();
    await button.getByText("Syncing...").waitFor();
    await button.getByText("Synced").waitFor({ timeout: 15_000 });
    await page.getByTestId("first-sync-bar").waitFor({ state: "detached" });
    const stored = await call("GET", "/api/sync/session");
    assert.equal(stored.authenticated, true);
    assert.equal(stored.userName, "Ada Lovelace");
    assert.equal(stored.email, "ada@example.com");
    const token = stored.token;

    await button.click();
    const settings = page.getByRole("dialog", { name: "Settings" });
    await settings.getByText("ada@example.com").waitFor();
    await settings.getByText("Email", { exact: true }).waitFor();
    assert.equal(await settings.getByTestId("cloud-storage-use").textContent(), "950 B / 1000 B");
    await settings.getByText("Storage almost full. Delete captures to free up space.").waitFor();
    await settings.getByText("Synced", { exact: true }).waitFor();
    await settings.getByText("Just now").waitFor();
    await settings.getByText("1 captures, 1 projects").waitFor();
    await page.keyboard.press("Escape");
    await settings.waitFor({ state: "detached" });
    // Opened any other way after that, the panel starts on Appearance again.
    await page.getByRole("button", { name: "Settings", exact: true }).click();
    await settings.getByRole("heading", { name: "Appearance", exact: true }).waitFor();
    await page.keyboard.press("Escape");
    await settings.waitFor({ state: "detached" });

    await signOutThroughSettings(page);
    await until(async () => (await call("GET", "/api/sync/session")).authenticated === false, "the data server forgot the session");
    const signOut = cloud.requests().find((request) => request.path === "/api/auth/sign-out");
    assert.equal(signOut?.authorization, `Bearer ${token}`);
    assert.equal(cloud.sessionCount(), 0);

    // Signing in again in the same window shows the first sync again.
    await openSignIn(page);
    await fillSignIn(page, "ada@example.com", "correct horse");
    await page.getByTestId("first-sync-bar").waitFor();
    await page.getByTestId("account-button").getByText("Synced").waitFor({ timeout: 15_000 });
    await signOutThroughSettings(page);

    for (const line of consoleLines) {
      assert.ok(!line.includes("correct horse") && !line.includes(token), `a secret in the console: ${line}`);
    }
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("a refused password, an answer without a token and a lost connection each show their text and sign nobody in; closing forgets the password", async () => {
    cloud.addUser({ email: "grace@example.com", password: "right password", name: "Grace" });
    const { context, page, problems } = await openApp();
    await openSignIn(page);
    const route = "POST /api/auth/sign-in/email";
    const cases = [
      { answer: null, password: "wrong password", text: "Invalid email or password" },
      { answer: { status: 200, body: { user: { id: "u9", name: "Grace", email: "grace@example.com" } } }, password: "right password", text: "Sign in failed" },
      { answer: { drop: true }, password: "right password", text: "Connection failed. Check your internet." },
    ];
    for (const { answer, password, text } of cases) {
      cloud.override(route, answer);
      await fillSignIn(page, "grace@example.com", password);
      await dialog(page).getByRole("alert").filter({ hasText: text }).waitFor();
    }
    cloud.override(route, null);
    assert.equal((await call("GET", "/api/sync/session")).authenticated, false);
    await page.getByRole("button", { name: /^Sign in Sync with Halvi Cloud/ }).waitFor();

    await page.keyboard.press("Escape");
    await dialog(page).waitFor({ state: "detached" });
    await openSignIn(page);
    assert.equal(await dialog(page).getByLabel("Password").inputValue(), "");
    assert.equal(await dialog(page).getByLabel("Email").inputValue(), "");
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("sign-up waits for the verification, signs in by itself once the address is verified, and the storage use comes through the kept token", async () => {
    // Without a cookie the storage request is refused, and asked again with the data server's token.
    cloud.setOptions({ setCookies: false });
    cloud.setStorage({ used: 1536, limit: 1024 ** 3 });
    const earlier = cloud.requests().length;
    const { context, page, problems } = await openApp({ clock: true });
    await openSignIn(page);
    await dialog(page).getByRole("button", { name: "Create one" }).click();
    await dialog(page).getByLabel("Name").fill("Linus Pauling");
    await dialog(page).getByLabel("Email").fill("linus@example.com");
    await dialog(page).getByLabel("Password").fill("vitamin c forever");
    await dialog(page).getByRole("button", { name: "Create account" }).click();
    await dialog(page).getByRole("heading", { name: "Check your email" }).waitFor();
    await dialog(page).getByText("linus@example.com").waitFor();

    // A try before the address is verified changes nothing.
    await page.clock.fastForward(15_000);
    await until(() => cloud.requests().filter((r) => r.path === "/api/auth/sign-in/email" && r.body.email === "linus@example.com").length === 1, "a first try");
    await dialog(page).getByRole("heading", { name: "Check your email" }).waitFor();

    cloud.verify("linus@example.com");
    await page.clock.fastForward(15_000);
    await dialog(page).waitFor({ state: "detached" });
    await page.getByTestId("account-button").getByText("Linus Pauling").waitFor();
    await page.getByTestId("account-button").getByText("Synced").waitFor({ timeout: 15_000 });

    await page.getByTestId("account-button").click();
    const settings = page.getByRole("dialog", { name: "Settings" });
    assert.equal(await settings.getByTestId("cloud-storage-use").textContent(), "1.5 KB / 1.00 GB");
    const storageAsks = cloud.requests().slice(earlier).filter((r) => r.path === "/api/storage");
    assert.deepEqual(storageAsks.map((r) => Boolean(r.authorization)), [false, true]);
    await page.keyboard.press("Escape");
    await signOutThroughSettings(page);
    cloud.setOptions({ setCookies: true });
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("an unverified address waits; after ten minutes it asks whether verification takes too long, and Resend email starts the wait again", async () => {
    cloud.addUser({ email: "marie@example.com", password: "polonium 84", name: "Marie", verified: false });
    const { context, page } = await openApp({ clock: true });
    await openSignIn(page);
    await fillSignIn(page, "marie@example.com", "polonium 84");
    await dialog(page).getByRole("heading", { name: "Check your email" }).waitFor();
    assert.equal(await dialog(page).getByRole("alert").count(), 0);

    await page.clock.fastForward("10:15");
    await dialog(page).getByText("Verification taking too long?").waitFor();
    await dialog(page).getByRole("button", { name: "Resend email" }).click();
    await dialog(page).getByText("Verification taking too long?").waitFor({ state: "detached" });
    await until(() => cloud.requests().some((r) => r.path === "/api/auth/send-verification-email" && r.body.email === "marie@example.com"), "the resent mail");
    await context.close();
  });

  test("the password reset sends the link, or shows the service's refusal", async () => {
    const { context, page } = await openApp();
    await openSignIn(page);
    await dialog(page).getByRole("button", { name: "Forgot password?" }).click();
    const send = dialog(page).getByRole("button", { name: "Send reset link" });
    assert.equal(await send.isDisabled(), true);

    cloud.override("POST /api/auth/forget-password", { status: 429, body: { message: "Too many requests. Try again later." } });
    await dialog(page).getByLabel("Email").fill("ada@example.com");
    await send.click();
    await dialog(page).getByRole("alert").filter({ hasText: "Too many requests. Try again later." }).waitFor();

    cloud.override("POST /api/auth/forget-password", null);
    await send.click();
    await dialog(page).getByText("Check your email for the reset link.").waitFor();
    const reset = cloud.requests().filter((r) => r.path === "/api/auth/forget-password").at(-1);
    assert.deepEqual(reset.body, { email: "ada@example.com", redirectTo: "/reset-password" });

    await dialog(page).getByRole("button", { name: "Back to sign in" }).click();
    await dialog(page).getByRole("heading", { name: "Welcome back" }).waitFor();
    await context.close();
  });

  test("Google sign-in registers a pending state and opens the start page in the browser; coming back enables the button again", async () => {
    const { context, page } = await openApp();
    await openSignIn(page);
    await dialog(page).getByRole("button", { name: "Continue with Google" }).click();
    const opened = await until(async () => {
      const calls = await page.evaluate(() => window.__halviTest.calls);
      return calls.find((c) => c.command === "plugin:shell|open")?.args.path;
    }, "the start page handed to the browser");
    const url = new URL(opened);
    assert.equal(url.origin + url.pathname, `${cloud.origin}/auth/desktop-start`);
    const state = url.searchParams.get("oauth_state");
    assert.match(state, /^[0-9a-f-]{36}$/);
    assert.equal(await page.evaluate(() => window.localStorage.getItem("halvi_oauth_state")), state);
    assert.deepEqual(await call("GET", "/api/sync/oauth-state"), { pending: true });
    await dialog(page).getByRole("button", { name: "Opening browser..." }).waitFor();
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await dialog(page).getByRole("button", { name: "Continue with Google" }).waitFor();
    await call("POST", "/api/sync/oauth-state/consume", { state });
    await context.close();
  });

  test("in a browser build the routes ask the sign-in library for the cloud session: none sends quick capture to sign-in, one sends sign-in on", async () => {
    cloud.addUser({ email: "rosalind@example.com", password: "photo fifty one", name: "Rosalind" });
    // No shell bridge: the page runs as a plain web page, with no data server to keep a session.
    const context = await browser.newContext({ viewport: { width: 1100, height: 750 } });
    await context.addInitScript((origin) => window.localStorage.setItem("halvi.cloud-origin-override", origin), cloud.origin);
    const page = await context.newPage();
    await page.goto(assets.origin + "/quick-capture");
    await page.waitForURL(assets.origin + "/sign-in");

    // The service's cookie, as its own sign-in page would leave it in the browser.
    const status = await page.evaluate(async (origin) => {
      const response = await fetch(`${origin}/api/auth/sign-in/email`, {
        method: "POST",
        credentials: "include",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ email: "rosalind@example.com", password: "photo fifty one" }),
      });
      return response.status;
    }, cloud.origin);
    assert.equal(status, 200);
    await page.goto(assets.origin + "/sign-in");
    await page.waitForURL(assets.origin + "/landing");
    assert.ok(cloud.requests().some((request) => request.path === "/api/auth/get-session" && request.cookie));
    await context.close();
  });

  test("while a request runs, Escape and the backdrop leave the dialog open and the close button closes it", async () => {
    const { context, page } = await openApp();
    cloud.override("POST /api/auth/sign-in/email", { status: 401, body: { message: "late" }, delayMs: 3_000 });
    await openSignIn(page);
    await fillSignIn(page, "slow@example.com", "whatever");
    await dialog(page).getByRole("button", { name: "...", exact: true }).waitFor();
    await page.keyboard.press("Escape");
    await page.mouse.click(5, 5);
    assert.equal(await dialog(page).count(), 1);
    await dialog(page).getByRole("button", { name: "Close" }).click();
    await dialog(page).waitFor({ state: "detached" });
    cloud.override("POST /api/auth/sign-in/email", null);
    await context.close();
  });
});
