import { defineConfig } from 'vitest/config';

// Browser tests: real Chromium driving the built page against the real program.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['e2e/**/*.e2e.ts'],
    testTimeout: 90_000,
    hookTimeout: 60_000,
    fileParallelism: false,
  },
});
