import { defineConfig } from 'vitest/config'

// The latency benchmark drives the real program like an end-to-end test, but alone.
export default defineConfig({
  test: {
    include: ['bench/midi-latency/*.run.ts'],
    environment: 'node',
    testTimeout: 240_000,
    hookTimeout: 120_000,
    fileParallelism: false,
  },
})
