// Watching the running program open a score file: how long the page went without answering,
// how large its renderer grew, and whether the renderer is still the one that started.
import { rendererMb, type AppRun } from './harness'

export const ERRORS = "(document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('error'))"
export const SCORE = "(document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('score'))"
/** The file was refused with a message, or its score is drawn whole. */
export const SETTLED = `${ERRORS}.errors.length > 0 || !!document.querySelector('.notation-display[data-complete="yes"]')`

export interface Watched {
  ms: number
  /** The longest time the page did not answer: a timer due every 20 ms not running. */
  silence: number
  /** The renderer's resident memory before, and its largest meanwhile. */
  mb: number
  peakMb: number
}

export const figures = (f: Watched) => `${f.ms} ms, longest silence ${f.silence} ms, renderer ${f.mb} MB, at most ${f.peakMb} MB`

/** Runs `act` and waits until `done` holds in the page, at most `timeout` ms, watching the page and its renderer. */
export async function watched(run: AppRun, act: () => Promise<void>, done: string, timeout: number): Promise<Watched> {
  await run.page.evaluate(() => {
    const w = window as unknown as { __silence: number; __beat?: ReturnType<typeof setInterval> }
    w.__silence = 0
    let last = performance.now()
    clearInterval(w.__beat)
    w.__beat = setInterval(() => {
      const now = performance.now()
      w.__silence = Math.max(w.__silence, now - last)
      last = now
    }, 20)
  })
  const mb = rendererMb(run)
  let peakMb = mb
  const sampler = setInterval(() => (peakMb = Math.max(peakMb, rendererMb(run))), 100)
  const start = Date.now()
  try {
    await act()
    await run.page.waitForFunction(done, { timeout, polling: 50 })
    const ms = Date.now() - start
    // The timer's next beat closes the last silence.
    await new Promise((r) => setTimeout(r, 100))
    const silence = Math.round((await run.page.evaluate(() => (window as unknown as { __silence: number }).__silence)) as number)
    return { ms, silence, mb: Math.round(mb), peakMb: Math.round(peakMb) }
  } finally {
    clearInterval(sampler)
  }
}

/** Drops what the renderer's heap holds but no longer uses, so that each figure starts level. */
export async function collectGarbage(run: AppRun): Promise<void> {
  const cdp = await run.page.createCDPSession()
  await cdp.send('HeapProfiler.collectGarbage')
  await cdp.detach()
}
