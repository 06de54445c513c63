import { defineConfig } from 'vitest/config'

// Drives the real program like an end-to-end test, but alone.
export default defineConfig({
  test: {
    include: ['bench/cascade-frame/*.run.ts'],
    environment: 'node',
    testTimeout: 300_000,
    hookTimeout: 120_000,
    fileParallelism: false,
  },
})
