// Shared by the compass and panel end-to-end tests: bundles ui/notation/config/view-mount.testing.ts
// the way the mode-display tests bundle theirs, loads it into the running page, and mounts a
// view into a full-window stage over the page, with the page's own fonts and styles.
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import vue from '@vitejs/plugin-vue'
import { build } from 'vite'
import appConfig from '../../app.config.json' with { type: 'json' }
import type { AppRun } from './harness'

const here = path.dirname(fileURLToPath(import.meta.url))
const repo = path.resolve(here, '../..')

declare global {
  interface Window {
    __nwViews?: {
      mountView(name: string, props: Record<string, unknown>, host: HTMLElement): {
        update(p: Record<string, unknown>): void
        read(): Record<string, unknown>
        unmount(): void
      }
      compassExercise(keyPc: number, keyName: string, trail: string[], toRoman: string, extra?: Record<string, unknown>): Record<string, unknown>
      JOURNEY_MASTERY_KEY: string
      nextTick(): Promise<void>
    }
    __nwView?: { update(p: Record<string, unknown>): void; read(): Record<string, unknown>; unmount(): void }
  }
}

async function bundle(): Promise<{ js: string; css: string }> {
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
      lib: { entry: path.join(repo, 'ui/notation/config/view-mount.testing.ts'), formats: ['iife'], name: '__nwViews' },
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

/** Loads the views into the page once per run. */
export async function loadViews(run: AppRun): Promise<void> {
  const { js, css } = await bundle()
  await run.page.evaluate(js)
  await run.page.evaluate((text) => {
    const style = document.createElement('style')
    style.textContent = text
    document.head.appendChild(style)
  }, css)
  await run.page.evaluate(() => document.fonts.ready.then(() => undefined))
}

/**
 * Replaces the stage's content by one view; `exercise` given as [keyPc, keyName, trail,
 * toRoman, extra] is built in the page. Resolves after two frames.
 */
export async function stageView(
  run: AppRun,
  name: string,
  props: Record<string, unknown>,
  opts: { exercise?: [number, string, string[], string, Record<string, unknown>?]; width?: number } = {},
): Promise<void> {
  await run.page.evaluate(
    async (n: string, p: Record<string, unknown>, ex: unknown[] | null, width: number | null) => {
      window.__nwView?.unmount()
      let root = document.getElementById('nw-view-stage')
      if (!root) {
        root = document.createElement('div')
        root.id = 'nw-view-stage'
        document.body.appendChild(root)
      }
      root.style.cssText =
        'position:fixed;inset:0;z-index:99999;background:#0f0f12;display:flex;padding:24px;box-sizing:border-box;overflow:auto'
      root.replaceChildren()
      const host = document.createElement('div')
      host.className = 'stage-host'
      // Auto margins centre the view but never push a tall one above the top edge.
      host.style.margin = 'auto'
      if (width !== null) host.style.width = `${width}px`
      root.appendChild(host)
      const views = window.__nwViews!
      const all = ex ? { ...p, exercise: views.compassExercise(...(ex as [number, string, string[], string])) } : p
      window.__nwView = views.mountView(n, all, host)
      await views.nextTick()
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))
    },
    name,
    props,
    opts.exercise ?? null,
    opts.width ?? null,
  )
}

/** Resizes the window and waits until the page sees the new size. */
export async function resizeTo(run: AppRun, width: number, height: number): Promise<{ width: number; height: number }> {
  await run.invoke('test:resize_window', { width, height })
  await run.page.waitForFunction((w, h) => window.innerWidth === w && window.innerHeight === h, { timeout: 10_000 }, width, height)
  return run.page.evaluate(() => ({ width: window.innerWidth, height: window.innerHeight }))
}
