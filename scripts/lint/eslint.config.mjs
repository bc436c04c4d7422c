// ESLint for the web UI, the data server and the wire records they share: the recommended rules of ESLint, typescript-eslint and
// React's hooks, without type information so a run stays quick. `make test` runs it (static checks).
import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

export default tseslint.config(
  {
    ignores: ["**/node_modules/**", "**/dist/**", "build/**", "sidecar/**", "scripts/lint/**"],
  },
  {
    files: ["web/**/*.{ts,tsx,mjs}", "server/**/*.{ts,mjs}", "wire/**/*.ts"],
    extends: [js.configs.recommended, tseslint.configs.recommended],
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
    rules: {
      // Paths, log fields and Markdown are checked for control characters on purpose.
      "no-control-regex": "off",
      // A leading underscore names a value left out on purpose (rest destructuring, unused arguments).
      "@typescript-eslint/no-unused-vars": [
        "error",
        { argsIgnorePattern: "^_", varsIgnorePattern: "^_", destructuredArrayIgnorePattern: "^_" },
      ],
    },
  },
  {
    files: ["server/test/**/*.ts"],
    // Tests read the server's JSON answers, whose shapes the assertions themselves check.
    rules: { "@typescript-eslint/no-explicit-any": "off" },
  },
  {
    files: ["web/**/*.{ts,tsx}"],
    extends: [reactHooks.configs.flat.recommended],
    // Rules written for code that the React Compiler memoises; this build does not run the compiler.
    rules: {
      "react-hooks/refs": "off",
      "react-hooks/set-state-in-effect": "off",
      "react-hooks/preserve-manual-memoization": "off",
      "react-hooks/immutability": "off",
      "react-hooks/globals": "off",
    },
  },
  {
    files: ["web/**/*.{ts,tsx}"],
    ignores: ["web/**/*.test.{ts,tsx}"],
    // WebKitGTK keeps an element's title tooltip on screen after its click, with the text it first
    // showed: the page draws its own for `data-tooltip` (foundation/tooltips.ts). A frame's title is
    // its accessible name and shows no tooltip.
    rules: {
      "no-restricted-syntax": [
        "error",
        {
          selector: "JSXOpeningElement[name.name=/^[a-z]/]:not([name.name='iframe']) > JSXAttribute[name.name='title']",
          message: "A title makes an engine tooltip that stays after the click in WebKitGTK: use data-tooltip.",
        },
        {
          selector: "AssignmentExpression > MemberExpression.left[property.name='title']:not([object.name='document'])",
          message: "A title makes an engine tooltip that stays after the click in WebKitGTK: use dataset.tooltip.",
        },
        {
          selector: "CallExpression[callee.property.name='setAttribute'][arguments.0.value='title']",
          message: "A title makes an engine tooltip that stays after the click in WebKitGTK: use data-tooltip.",
        },
      ],
    },
  },
);
