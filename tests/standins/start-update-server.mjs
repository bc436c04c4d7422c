// Starts the stand-in update server (update-server.mjs) on a free loopback port, and signs releases
// for it with a minisign key made here, for tests that run in Node.
import { spawn } from "node:child_process";
import { createHash, generateKeyPairSync, randomBytes, sign } from "node:crypto";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";

const script = join(dirname(fileURLToPath(import.meta.url)), "update-server.mjs");

export async function startUpdateServer({ root }) {
  const child = spawn(process.execPath, [script, "--root", root], { stdio: ["ignore", "pipe", "inherit"] });
  const started = JSON.parse(await new Promise((resolve) => createInterface({ input: child.stdout }).once("line", resolve)));
  const origin = `https://127.0.0.1:${started.port}`;
  return { origin, caFile: started.caFile, stop: () => child.kill("SIGTERM") };
}

// A publisher's key pair, writing what the minisign tool writes: the public-key file and prehashed
// ("ED") signature files, both as base64 the way update settings and manifests carry them.
export function makeSigner() {
  const { publicKey, privateKey } = generateKeyPairSync("ed25519");
  const raw = publicKey.export({ format: "jwk" }).x;
  const keyId = randomBytes(8);
  const keyLine = Buffer.concat([Buffer.from("Ed"), keyId, Buffer.from(raw, "base64url")]).toString("base64");
  const publicKeyFile = `untrusted comment: minisign public key\n${keyLine}\n`;
  return {
    publicKey: Buffer.from(publicKeyFile).toString("base64"),
    signature(bytes) {
      const digest = createHash("blake2b512").update(bytes).digest();
      const signature = sign(null, digest, privateKey);
      const trusted = `timestamp:${Math.floor(Date.now() / 1000)}\tfile:halvi.tar`;
      const global = sign(null, Buffer.concat([signature, Buffer.from(trusted)]), privateKey);
      const line = Buffer.concat([Buffer.from("ED"), keyId, signature]).toString("base64");
      const file = `untrusted comment: signature from minisign secret key\n${line}\ntrusted comment: ${trusted}\n${global.toString("base64")}\n`;
      return Buffer.from(file).toString("base64");
    },
  };
}
