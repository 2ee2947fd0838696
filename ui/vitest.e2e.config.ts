import { defineConfig } from 'vitest/config';

// Browser tests: real Chromium driving the built page against the real program.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['e2e/**/*.e2e.ts'],
    // Each test waits on the page and the program; the limits only end a hang.
    testTimeout: 900_000,
    hookTimeout: 600_000,
    fileParallelism: false,
  },
});
