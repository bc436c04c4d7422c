#!/usr/bin/env node
// Prints every circle of relative imports among the TypeScript files under the folders given
// (type-only imports count: a type each way still ties two modules together) and exits 1 if any.
import { readdirSync, readFileSync, statSync, existsSync } from "node:fs";
import { join, dirname, resolve, relative } from "node:path";

const roots = process.argv.slice(2);
if (roots.length === 0) {
  console.error("usage: import-cycles.mjs FOLDER...");
  process.exit(2);
}

const sourceFile = /\.(ts|tsx|mts)$/;
function listFiles(dir, out = []) {
  for (const name of readdirSync(dir)) {
    if (name === "node_modules" || name === "dist") continue;
    const path = join(dir, name);
    if (statSync(path).isDirectory()) listFiles(path, out);
    else if (sourceFile.test(name) && !name.endsWith(".d.ts")) out.push(resolve(path));
  }
  return out;
}

// from "x", import "x", import("x"), vi.mock("x")
const specifiers = /(?:\bfrom\s*|\bimport\s*\(\s*|\bimport\s+|\bvi\.mock\(\s*)["']([^"']+)["']/g;
const candidates = (base) => [
  base,
  ...[".ts", ".tsx", ".mts"].map((ext) => base + ext),
  ...[".ts", ".tsx"].map((ext) => join(base, "index" + ext)),
  base.replace(/\.m?js$/, ".ts"),
  base.replace(/\.m?js$/, ".tsx"),
];
function resolveImport(from, specifier) {
  if (!specifier.startsWith(".")) return null;
  const base = resolve(dirname(from), specifier);
  return candidates(base).find((path) => sourceFile.test(path) && existsSync(path) && statSync(path).isFile()) ?? null;
}

const files = roots.flatMap((root) => listFiles(root));
const edges = new Map();
for (const file of files) {
  const text = readFileSync(file, "utf8").replace(/^\s*\/\/.*$/gm, "");
  const targets = new Set();
  for (const match of text.matchAll(specifiers)) {
    const target = resolveImport(file, match[1]);
    if (target && target !== file) targets.add(target);
  }
  edges.set(file, [...targets]);
}

// Tarjan's strongly connected components; each component of more than one file holds a circle.
let counter = 0;
const index = new Map();
const low = new Map();
const stack = [];
const onStack = new Set();
const components = [];
function visit(node) {
  index.set(node, counter);
  low.set(node, counter);
  counter++;
  stack.push(node);
  onStack.add(node);
  for (const next of edges.get(node) ?? []) {
    if (!index.has(next)) {
      visit(next);
      low.set(node, Math.min(low.get(node), low.get(next)));
    } else if (onStack.has(next)) {
      low.set(node, Math.min(low.get(node), index.get(next)));
    }
  }
  if (low.get(node) === index.get(node)) {
    const component = [];
    let member;
    do {
      member = stack.pop();
      onStack.delete(member);
      component.push(member);
    } while (member !== node);
    if (component.length > 1) components.push(component);
  }
}
for (const file of files) if (!index.has(file)) visit(file);

for (const component of components) {
  const names = component.map((path) => relative(process.cwd(), path)).sort();
  console.error(`import circle among: ${names.join(" ")}`);
}
process.exit(components.length > 0 ? 1 : 0);
