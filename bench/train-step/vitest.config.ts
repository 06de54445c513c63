import { defineConfig } from 'vitest/config'

// Drives the real program like an end-to-end test, but alone.
export default defineConfig({
  test: {
    include: ['bench/train-step/*.run.ts'],
    environment: 'node',
    testTimeout: 3_600_000,
    hookTimeout: 120_000,
    fileParallelism: false,
  },
})
