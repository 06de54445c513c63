import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'
import { fileURLToPath, URL } from 'node:url'
import appConfig from './app.config.json' with { type: 'json' }
import { execFileSync } from 'node:child_process'

// The web view is Chromium 102: keep the output within what it runs.
export default defineConfig({
  root: fileURLToPath(new URL('./ui', import.meta.url)),
  base: '/',
  publicDir: false,
  plugins: [
    vue(),
    {
      // Every build carries the grand piano's recordings, however it is started.
      name: 'notewarden-piano-samples',
      apply: 'build',
      closeBundle() {
        execFileSync(process.execPath, [fileURLToPath(new URL('./scripts/postbuild-audio.mjs', import.meta.url))], {
          stdio: 'inherit',
        })
      },
    },
    {
      // The built-in score library, served under /scores/.
      name: 'notewarden-score-library',
      apply: 'build',
      closeBundle() {
        execFileSync(process.execPath, [fileURLToPath(new URL('./scripts/postbuild-scores.mjs', import.meta.url))], {
          stdio: 'inherit',
        })
      },
    },
  ],
  define: {
    __APP_VERSION__: JSON.stringify(appConfig.version),
    __APP_CONFIG__: JSON.stringify(appConfig),
  },
  resolve: {
    alias: { '@': fileURLToPath(new URL('./ui', import.meta.url)) },
  },
  build: {
    target: 'chrome102',
    outDir: fileURLToPath(new URL('./dist', import.meta.url)),
    emptyOutDir: true,
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 4000,
  },
  server: { port: 1420, strictPort: true },
})
