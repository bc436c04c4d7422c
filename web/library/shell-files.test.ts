// The file bridge over a stand-in for the shell whose file-system commands act on a real temporary
// folder, as the shell's plugin does: folders made exclusively and owner only, files written in
// Base64 chunks, removals of files and empty folders.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { openLibraryFile, removeTempUploadFile, revealLibraryFile, tempUploadName, trashFiles, writeTempUploadFile } from "./shell-files";
import { changeVault, getVaultPath, pickVaultFolder, restartApp } from "./shell-vault";

function fileSystemShell(temp: string, failWrites = false) {
  const open = new Map<number, string>();
  const invoke = vi.fn(async (command: string, args: Record<string, unknown> = {}) => {
    const target = String(args.path ?? "");
    switch (command) {
      case "plugin:path|resolve_directory":
        return `${temp}/`;
      case "plugin:fs|mkdir":
        fs.mkdirSync(target, { mode: 0o700 });
        return null;
      case "plugin:fs|open":
        fs.writeFileSync(target, "", { flag: "wx", mode: 0o600 });
        open.set(open.size + 1, target);
        return open.size;
      case "plugin:fs|write":
        if (failWrites) throw "failed to write: No space left on device";
        fs.appendFileSync(open.get(args.rid as number)!, Buffer.from(String(args.data), "base64"));
        return null;
      case "plugin:resources|close":
        open.delete(args.rid as number);
        return null;
      case "plugin:fs|remove":
        if (fs.lstatSync(target).isDirectory()) fs.rmdirSync(target);
        else fs.unlinkSync(target);
        return null;
      default:
        throw `Command ${command} not found`;
    }
  });
  window.__HALVI_SHELL__ = { invoke, listen: vi.fn(), emit: vi.fn() };
  return invoke;
}

describe("temporary copies of dropped files", () => {
  let temp: string;
  beforeEach(() => {
    temp = fs.mkdtempSync(path.join(os.tmpdir(), "halvi-copies-"));
  });
  afterEach(() => {
    delete window.__HALVI_SHELL__;
    fs.rmSync(temp, { recursive: true, force: true });
  });

  it.each([
    ["photo", ""],
    ["archive.tar.gz", ".gz"],
    [".env", ".env"],
    ["Report 2024.PDF", ".PDF"],
  ])("the copy of %s is named halvi-upload-, 8 hex digits and %j", (name, extension) => {
    expect(tempUploadName(name, "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d")).toBe(`halvi-upload-0a1b2c3d${extension}`);
    expect(tempUploadName(name)).toMatch(new RegExp(`^halvi-upload-[0-9a-f]{8}${extension.replace(".", "\\.")}$`));
  });

  it("writes the bytes into a private folder of their own and removes both afterwards", async () => {
    fileSystemShell(temp);
    // Over 4 MiB, so the bytes cross in more than one message.
    const bytes = new Uint8Array(5 * 1024 * 1024 + 3).map((_, i) => (i * 7) % 256);
    const copy = await writeTempUploadFile(new File([bytes], "scan.final.pdf"));

    const folder = path.dirname(copy);
    expect(path.dirname(folder)).toBe(temp);
    expect(path.basename(folder)).toMatch(/^halvi-uploads-[0-9a-f-]{36}$/);
    expect(fs.statSync(folder).mode & 0o777).toBe(0o700);
    expect(path.basename(copy)).toMatch(/^halvi-upload-[0-9a-f]{8}\.pdf$/);
    expect(Buffer.from(fs.readFileSync(copy)).equals(Buffer.from(bytes))).toBe(true);

    await removeTempUploadFile(copy);
    expect(fs.readdirSync(temp)).toEqual([]);
    await expect(removeTempUploadFile(copy)).resolves.toBeUndefined();
  });

  it("leaves nothing behind when a write fails, and rejects with the shell's text", async () => {
    fileSystemShell(temp, true);
    await expect(writeTempUploadFile(new File(["x"], "a.txt"))).rejects.toBe("failed to write: No space left on device");
    expect(fs.readdirSync(temp)).toEqual([]);
  });

  it("removes only folders of its own naming", async () => {
    const invoke = fileSystemShell(temp);
    fs.mkdirSync(path.join(temp, "kept"));
    fs.writeFileSync(path.join(temp, "kept", "halvi-upload-0a1b2c3d.txt"), "x");
    await removeTempUploadFile(path.join(temp, "kept", "halvi-upload-0a1b2c3d.txt"));
    expect(fs.readdirSync(temp)).toEqual(["kept"]);
    expect(invoke).toHaveBeenCalledTimes(1);
  });
});

describe("the library commands", () => {
  afterEach(() => {
    delete window.__HALVI_SHELL__;
  });

  it("outside the shell answer their fixed values without invoking anything", async () => {
    expect(await trashFiles(["/home/ada/a.pdf"])).toBe(0);
    expect(await revealLibraryFile("a.pdf")).toBeUndefined();
    expect(await openLibraryFile("a.pdf")).toBeUndefined();
    expect(await getVaultPath()).toBeNull();
    expect(await pickVaultFolder()).toBeNull();
    expect(await changeVault("/home/ada")).toBe(false);
    expect(await restartApp()).toBeUndefined();
  });

  it("inside the shell pass the arguments on and reject with the command's text", async () => {
    const invoke = vi.fn(async (command: string) => {
      if (command === "trash_files") return 2;
      if (command === "change_vault") throw "Vault path must be within your home directory";
      return null;
    });
    window.__HALVI_SHELL__ = { invoke, listen: vi.fn(), emit: vi.fn() };

    expect(await trashFiles([])).toBe(0);
    expect(invoke).not.toHaveBeenCalled();
    expect(await trashFiles(["/home/ada/a.pdf", "/home/ada/b.pdf"])).toBe(2);
    await revealLibraryFile("Inbox/a.pdf");
    await openLibraryFile("Inbox/a.pdf");
    await expect(changeVault("/mnt")).rejects.toBe("Vault path must be within your home directory");
    await restartApp();
    expect(invoke.mock.calls).toEqual([
      ["trash_files", { paths: ["/home/ada/a.pdf", "/home/ada/b.pdf"] }],
      ["reveal_library_file", { libraryPath: "Inbox/a.pdf" }],
      ["open_library_file", { libraryPath: "Inbox/a.pdf" }],
      ["change_vault", { newPath: "/mnt" }],
      ["plugin:process|restart", {}],
    ]);
  });
});
