// The model hook against a fake page bridge: the status check, the download it starts, the progress
// events it follows and when it stops listening.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { useAppStore } from "../foundation/app-store";
import { EXPECTED_MODEL_BYTES, followLocalModel } from "./local-model";

interface FakeBridge {
  calls: string[];
  listeners: Set<(event: { event: string; id: number; payload: unknown }) => void>;
  finishDownload: (outcome: { path?: string; error?: string }) => void;
  deliver: (payload: unknown) => void;
}

function installBridge(status: () => Promise<unknown>): FakeBridge {
  let finish!: (outcome: { path?: string; error?: string }) => void;
  const download = new Promise<string>((resolve, reject) => {
    finish = ({ path, error }) => (error === undefined ? resolve(path ?? "") : reject(error));
  });
  const fake: FakeBridge = {
    calls: [],
    listeners: new Set(),
    finishDownload: (outcome) => finish(outcome),
    deliver: (payload) => fake.listeners.forEach((l) => l({ event: "llm-download-progress", id: 1, payload })),
  };
  window.__HALVI_SHELL__ = {
    invoke: (command) => {
      fake.calls.push(command);
      return command === "get_llm_model_status" ? status() : download;
    },
    listen: async (_event, handler) => {
      fake.listeners.add(handler);
      return () => fake.listeners.delete(handler);
    },
    emit: () => undefined,
  };
  return fake;
}

const slice = () => {
  const s = useAppStore.getState();
  return {
    status: s.llmDownloadStatus,
    percent: s.llmDownloadPercent,
    downloaded: s.llmDownloadedBytes,
    total: s.llmTotalBytes,
    error: s.llmDownloadError,
    ready: s.llmModelReady,
  };
};

const notDownloaded = () => Promise.resolve({ downloaded: false, path: "/m", size_bytes: 0 });
const settle = () => new Promise((r) => setTimeout(r, 0));
const initial = useAppStore.getState();

beforeEach(() => useAppStore.setState(initial, true));
afterEach(() => {
  delete window.__HALVI_SHELL__;
});

describe("followLocalModel", () => {
  it.each([
    ["a failed status check", () => Promise.reject("no shell"), { status: "idle", ready: false }],
    ["a model already there", () => Promise.resolve({ downloaded: true, path: "/m", size_bytes: 2e9 }), { status: "complete", ready: true }],
  ])("after %s it downloads nothing", async (_name, status, expected) => {
    const bridge = installBridge(status);
    followLocalModel();
    await settle();
    expect(slice()).toMatchObject(expected);
    expect(bridge.calls).toEqual(["get_llm_model_status"]);
  });

  it("follows the download's progress to the end and then stops listening", async () => {
    const bridge = installBridge(notDownloaded);
    followLocalModel();
    await settle();
    expect(bridge.calls).toEqual(["get_llm_model_status", "download_llm_model"]);
    expect(slice()).toMatchObject({ status: "downloading", downloaded: 0, total: EXPECTED_MODEL_BYTES, percent: 0 });

    bridge.deliver({ downloaded: 500, total: 1000, percent: 50, status: "downloading" });
    expect(slice()).toMatchObject({ status: "downloading", downloaded: 500, total: 1000, percent: 50, ready: false });
    bridge.deliver({ downloaded: 1000, total: 1000, percent: 100, status: "complete" });
    expect(slice()).toMatchObject({ status: "complete", percent: 100, ready: true });

    bridge.finishDownload({ path: "/m" });
    await settle();
    expect(slice()).toMatchObject({ status: "complete", ready: true });
    expect(bridge.listeners.size).toBe(0);
  });

  it("keeps a failed download's text as the error", async () => {
    const bridge = installBridge(notDownloaded);
    followLocalModel();
    await settle();
    bridge.finishDownload({ error: "Download failed with status 404 Not Found" });
    await settle();
    expect(slice()).toMatchObject({ status: "error", error: "Download failed with status 404 Not Found", ready: false });
    expect(bridge.listeners.size).toBe(0);
  });

  it("stops listening when the page goes before the download ends", async () => {
    const bridge = installBridge(notDownloaded);
    const stop = followLocalModel();
    await settle();
    expect(bridge.listeners.size).toBe(1);
    stop();
    expect(bridge.listeners.size).toBe(0);
    bridge.finishDownload({ error: "gone" });
    await settle();
    expect(slice().status).toBe("downloading");
  });
});
