// Set by vite.config.ts from the build's settings, so code behind a false one leaves the bundle.
declare const __HALVI_CRASH_REPORTS__: boolean;
