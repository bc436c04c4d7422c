// The stored stand-in origin may point the cloud requests of a build without a cloud service at
// this machine, and nowhere else.
import { afterEach, describe, expect, it, vi } from "vitest";
import { cloudServiceOrigin } from "./cloud-origin";
import { CLOUD_ORIGIN_OVERRIDE_KEY } from "./cloud-origin-override";

afterEach(() => {
  vi.unstubAllEnvs();
  window.localStorage.clear();
});

describe("the cloud origin of a build without one", () => {
  it.each([
    ["http://127.0.0.1:4123", "http://127.0.0.1:4123"],
    [" http://localhost:9/ ", "http://localhost:9"],
    ["https://cloud.example.com", ""],
    ["http://127.0.0.1.example.com:80", ""],
    ["http://10.0.0.2:80", ""],
    ["http://127.0.0.1:4123/elsewhere", ""],
    ["http://user@127.0.0.1:4123", ""],
    ["not a url", ""],
  ])("takes a stored %s as %j", (stored, expected) => {
    vi.stubEnv("VITE_HALVI_CLOUD_ORIGIN", "");
    window.localStorage.setItem(CLOUD_ORIGIN_OVERRIDE_KEY, stored);
    expect(cloudServiceOrigin()).toBe(expected);
  });

  it("never replaces a build's own service", () => {
    vi.stubEnv("VITE_HALVI_CLOUD_ORIGIN", "https://cloud.example.com");
    window.localStorage.setItem(CLOUD_ORIGIN_OVERRIDE_KEY, "http://127.0.0.1:4123");
    expect(cloudServiceOrigin()).toBe("https://cloud.example.com");
  });
});
