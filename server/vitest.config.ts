import { defineConfig } from 'vitest/config';

export default defineConfig({
  // The wire records (../wire) import zod from the server's node_modules, the same copy as the server.
  resolve: { dedupe: ['zod'] },
  test: {
    include: ['test/**/*.test.ts'],
    globalSetup: ['test/temporary-root.ts'],
    testTimeout: 30_000,
    hookTimeout: 30_000,
    pool: 'forks',
  },
});
