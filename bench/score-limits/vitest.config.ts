import { defineConfig } from 'vitest/config'

// Drives the real program like an end-to-end test, but alone.
export default defineConfig({
  test: {
    include: ['bench/score-limits/*.run.ts'],
    environment: 'node',
    testTimeout: 900_000,
    hookTimeout: 120_000,
    fileParallelism: false,
  },
})
