import { defineConfig } from 'vitest/config'

export default defineConfig({
  test: {
    include: ['bench/sql-select/*.bench.ts'],
    environment: 'node',
    testTimeout: 180_000,
    hookTimeout: 120_000,
  },
})
