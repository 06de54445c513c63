import { defineConfig } from 'vitest/config'
import vue from '@vitejs/plugin-vue'
import { fileURLToPath, URL } from 'node:url'
import appConfig from './app.config.json' with { type: 'json' }

export default defineConfig({
  plugins: [vue()],
  define: {
    __APP_VERSION__: JSON.stringify(appConfig.version),
    __APP_CONFIG__: JSON.stringify(appConfig),
  },
  resolve: {
    alias: { '@': fileURLToPath(new URL('./ui', import.meta.url)) },
  },
  test: {
    include: ['ui/**/*.test.ts'],
    environment: 'happy-dom',
    // Streaks use UTC days and active days use local days: pin a zone that is not UTC.
    env: { TZ: 'America/New_York' },
  },
})
