// The linter's settings and packages live in scripts/lint/; this file only roots them here.
export { default } from "./scripts/lint/eslint.config.mjs";
