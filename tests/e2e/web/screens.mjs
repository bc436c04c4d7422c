// The main screens, each opened as a user reaches it, for the tests that look at every screen in
// both themes (readable.test.mjs, accessibility.test.mjs). `seedScreens` fills a workspace with a
// board of cards whose notes hold what a card preview and the editor draw: callouts, a wide table,
// a code block, tasks, inline code and links.
import { installTestBridge, seedProjectBoard } from "./harness.mjs";

export const LONG_NOTE = [
  "Notes on the tide tables, with a `inline code` sample and a [link](https://example.com/tides).",
  "",
  "> [!NOTE]",
  "> Spring tides follow the new and the full moon.",
  "",
  "> [!WARNING]",
  "> The harbour chart is out of date.",
  "",
  "| Year | Station | Highest | Lowest |",
  "| --- | --- | --- | --- |",
  "| 2017 | Brest | 8.12 | 0.34 |",
  "| 2018 | Saint-Malo | 13.50 | 0.12 |",
  "",
  "```js",
  "const highestTideOfTheYearInMetres = tides.reduce((highest, tide) => Math.max(highest, tide.height), 0);",
  "```",
  "",
  "- [ ] Check the chart",
  "- [x] Print the table",
].join("\n");

export async function seedScreens(call) {
  const workspaceId = (await call("GET", "/api/workspaces")).workspaces[0].id;
  const titles = ["Tide tables", "Harbour walk", "Moon phases", "Lighthouse list", "Storm log", "Sea shanties"];
  const notes = { "Tide tables": LONG_NOTE, "Harbour walk": "A short note with a `code` word.", "Storm log": "- [ ] Sandbags\n- [ ] Torch" };
  const { projectId, ids } = await seedProjectBoard(call, workspaceId, "Coast", [titles.slice(0, 2), titles.slice(2, 4), titles.slice(4)], {
    layout: true,
    notes,
    urls: { "Moon phases": "https://moon.example/phases" },
  });
  // A stored preview makes it a link card, whose detail opens on Enter.
  await call("PUT", `/api/captures/${ids["Moon phases"]}/link-preview`, { title: "Moon phases", description: "The moon through the month." });
  // One capture waits in the inbox.
  await call("POST", "/api/captures", { workspaceId, projectId, title: "Unsorted clipping", notes: "Read later", status: "inbox" });
  return { workspaceId, projectId, noteId: ids["Tide tables"], linkId: ids["Moon phases"] };
}

/** A page of the app in the given theme, opened on the project's board. */
export async function openApp(browser, rig, { workspaceId, projectId }, theme, viewport = { width: 1280, height: 800 }) {
  const context = await browser.newContext({ viewport, colorScheme: theme === "sunset" ? "dark" : "light", reducedMotion: "reduce" });
  await installTestBridge(context, { apiPort: rig.dataServer.port });
  await context.addInitScript(
    ([workspace, project, chosen]) => {
      if (window.top !== window) return;
      localStorage.setItem("halvi-theme", chosen);
      localStorage.setItem("halvi.active-workspace", workspace);
      localStorage.setItem(`halvi.last-project.${workspace}`, project);
    },
    [workspaceId, projectId, theme],
  );
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push(String(error)));
  await page.goto(`${rig.assets.origin}/?project=${projectId}`);
  await page.locator(".hv-board-grid [data-card-id]").first().waitFor({ timeout: 15_000 });
  return { context, page, problems };
}

const settled = (page) => page.evaluate(() => document.fonts.ready.then(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))));

/**
 * Each main screen: its name, how to reach it from the board, and the element that holds it (the
 * part of the page the checks look at; the whole page when null).
 */
export const SCREENS = [
  {
    name: "board",
    async open(page) {
      await page.locator(".hv-board-grid [data-card-id]").first().waitFor();
    },
    scope: null,
  },
  {
    name: "feed",
    async open(page) {
      await page.getByRole("navigation", { name: "Projects" }).getByRole("button", { name: /^All captures/ }).click();
      await page.locator(".hv-feed [data-card-id]").first().waitFor({ timeout: 15_000 });
    },
    scope: null,
  },
  {
    name: "inbox",
    async open(page) {
      await page.getByRole("navigation", { name: "Projects" }).getByRole("button", { name: /^Inbox/ }).click();
      await page.locator('[data-inbox-shown="true"]').waitFor();
      await page.locator(".hv-inbox-card").first().waitFor();
    },
    scope: null,
  },
  {
    name: "palette",
    async open(page) {
      await page.keyboard.press("Control+k");
      await page.getByRole("dialog", { name: "Command palette" }).waitFor();
    },
    scope: '[role="dialog"][aria-label="Command palette"]',
  },
  {
    name: "detail",
    async open(page, seed, rig) {
      // A click on a note's card edits it in place; its address opens the detail.
      await page.goto(`${rig.assets.origin}/?project=${seed.projectId}&capture=${seed.noteId}`);
      await page.locator('[data-detail-phase="open"]').waitFor({ timeout: 10_000 });
      await page.locator(".hv-editor").first().waitFor();
    },
    scope: '[data-detail-phase="open"]',
  },
  {
    name: "settings",
    async open(page) {
      await page.getByRole("button", { name: "Settings", exact: true }).click();
      await page.getByRole("dialog", { name: "Settings" }).waitFor();
    },
    scope: '[role="dialog"][aria-labelledby="settings-dialog-title"]',
  },
  {
    name: "settings AI",
    async open(page) {
      await page.getByRole("button", { name: "Settings", exact: true }).click();
      const dialog = page.getByRole("dialog", { name: "Settings" });
      await dialog.locator('[data-settings-section="ai-enrichment"]').click();
      await dialog.getByText("Provider priority").waitFor();
      await dialog.locator(".hv-ai-status:not([role=status])").waitFor({ timeout: 10_000 });
    },
    scope: '[role="dialog"][aria-labelledby="settings-dialog-title"]',
  },
  {
    name: "sign-in",
    async open(page) {
      // A cloud origin makes the dialog offer its form; nothing is sent to it here.
      await page.evaluate(() => localStorage.setItem("halvi.cloud-origin-override", "http://127.0.0.1:9"));
      await page.reload();
      await page.getByRole("button", { name: /^Sign in Sync with Halvi Cloud/ }).click();
      await page.getByRole("dialog", { name: "Welcome back" }).waitFor();
    },
    scope: '[role="dialog"][aria-labelledby="sign-in-dialog-title"]',
  },
];

export async function openScreen(browser, rig, seed, screen, theme) {
  const opened = await openApp(browser, rig, seed, theme);
  await screen.open(opened.page, seed, rig);
  await settled(opened.page);
  return opened;
}
