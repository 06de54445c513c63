// Bundles a UI entry module on its own, the way the web view runs it, for tests that mount
// views into the running page: one IIFE defining the global `name`, plus its CSS.
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import vue from '@vitejs/plugin-vue'
import { build } from 'vite'
import type { Page } from 'puppeteer-core'
import appConfig from '../../app.config.json' with { type: 'json' }

const here = path.dirname(fileURLToPath(import.meta.url))
const repo = path.resolve(here, '../..')

export interface PageBundle {
  js: string
  css: string
}

/** `entry` is relative to the repository root. */
export async function bundleForPage(entry: string, name: string): Promise<PageBundle> {
  const result = await build({
    configFile: false,
    logLevel: 'warn',
    root: repo,
    plugins: [vue()],
    resolve: { alias: { '@': path.join(repo, 'ui') } },
    define: {
      __APP_VERSION__: JSON.stringify(appConfig.version),
      __APP_CONFIG__: JSON.stringify(appConfig),
      'process.env.NODE_ENV': '"production"',
    },
    build: {
      write: false,
      target: 'chrome102',
      minify: false,
      cssCodeSplit: false,
      lib: { entry: path.join(repo, entry), formats: ['iife'], name },
    },
  })
  const out = (Array.isArray(result) ? result[0] : result) as {
    output: Array<{ type: 'chunk'; code: string } | { type: 'asset'; fileName: string; source: string | Uint8Array }>
  }
  let js = ''
  let css = ''
  for (const o of out.output) {
    if (o.type === 'chunk') js += o.code
    else if (o.fileName.endsWith('.css')) css += typeof o.source === 'string' ? o.source : Buffer.from(o.source).toString()
  }
  return { js, css }
}

/** Runs the bundle's script in the page and adds its styles to the page's head. */
export async function injectBundle(page: Page, bundle: PageBundle): Promise<void> {
  await page.evaluate(bundle.js)
  await page.evaluate((text) => {
    const style = document.createElement('style')
    style.textContent = text
    document.head.appendChild(style)
  }, bundle.css)
}
