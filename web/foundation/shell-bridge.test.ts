import { describe, expect, it, vi } from "vitest";
import { emit, invoke, invokePlugin, isDesktopShell, listen, type ShellBridge, type ShellEvent } from "./shell-bridge";

// A stand-in for the object the shell's user script defines: commands answered from a table,
// events delivered to every listener until it unlistens.
function installBridge(commands: Record<string, (args: unknown) => unknown>) {
  const listeners = new Map<number, { event: string; handler: (event: ShellEvent<unknown>) => void }>();
  let nextId = 1;
  const bridge: ShellBridge = {
    invoke: vi.fn(async (command: string, args?: Record<string, unknown>) => {
      const body = commands[command];
      if (!body) throw `Command ${command} not found`;
      return body(args);
    }),
    listen: vi.fn(async (event: string, handler: (event: ShellEvent<unknown>) => void) => {
      const id = nextId++;
      listeners.set(id, { event, handler });
      return () => listeners.delete(id);
    }),
    emit: vi.fn(async (event: string, payload?: unknown) => {
      for (const [id, listener] of listeners) if (listener.event === event) listener.handler({ event, id, payload });
    }),
  };
  window.__HALVI_SHELL__ = bridge;
  return bridge;
}

describe("shell bridge", () => {
  it("knows whether it runs inside the shell", () => {
    expect(isDesktopShell()).toBe(false);
    installBridge({});
    expect(isDesktopShell()).toBe(true);
  });

  it("resolves with the command's result and rejects with its error string", async () => {
    const bridge = installBridge({
      get_api_port: () => 4123,
      "plugin:process|restart": () => null,
      fails: () => {
        throw "Failed to read \"/tmp/x\": permission denied";
      },
    });
    await expect(invoke<number>("get_api_port")).resolves.toBe(4123);
    await expect(invoke("fails")).rejects.toBe('Failed to read "/tmp/x": permission denied');
    await expect(invoke("missing")).rejects.toBe("Command missing not found");
    await expect(invokePlugin("process", "restart", {})).resolves.toBeNull();
    expect(bridge.invoke).toHaveBeenCalledWith("plugin:process|restart", {});
  });

  it("delivers events until unlistened, and unlistening twice is harmless", async () => {
    installBridge({});
    const received: ShellEvent<{ url: string }>[] = [];
    const unlisten = await listen<{ url: string }>("native-opened-urls", (event) => received.push(event));

    await emit("native-opened-urls", { url: "halvi://auth/callback" });
    await emit("other-event", { url: "ignored" });
    unlisten();
    unlisten();
    await emit("native-opened-urls", { url: "late" });

    expect(received.map((event) => event.payload.url)).toEqual(["halvi://auth/callback"]);
  });

  it("refuses to invoke outside the shell instead of hanging", async () => {
    await expect(invoke("get_api_port")).rejects.toThrow(/desktop shell/);
  });
});
