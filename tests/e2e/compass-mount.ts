// Shared by the compass and panel end-to-end tests: bundles ui/notation/config/view-mount.testing.ts
// (with the bundler the mode-display tests use too), loads it into the running page, and mounts
// a view into a full-window stage over the page, with the page's own fonts and styles.
import type { AppRun } from './harness'
import { bundleForPage, injectBundle } from './page-bundle'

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

/** Loads the views into the page once per run. */
export async function loadViews(run: AppRun): Promise<void> {
  await injectBundle(run.page, await bundleForPage('ui/notation/config/view-mount.testing.ts', '__nwViews'))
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
