// A score closed in the Practice screen lets go of its drawing and of the document it was
// read from: after a long score was opened and closed, the page holds about as many nodes
// as before it was opened.
import { afterAll, beforeAll, expect, it } from 'vitest'
import { launchApp, type AppRun } from './harness'
import { clickText, skipOnboarding } from './page-actions'

const PINIA = "document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s"
const SCORE = 'schubert-erlkoenig'
let run: AppRun

/** Nodes alive in the page (attached or not) after a full collection. */
async function liveNodes(): Promise<number> {
  const cdp = await run.page.target().createCDPSession()
  try {
    await cdp.send('HeapProfiler.collectGarbage')
    await cdp.send('Performance.enable')
    const { metrics } = await cdp.send('Performance.getMetrics')
    return metrics.find((m) => m.name === 'Nodes')!.value
  } finally {
    await cdp.detach().catch(() => {})
  }
}

beforeAll(async () => {
  run = await launchApp()
  await skipOnboarding(run.page)
})

afterAll(async () => {
  await run?.stop()
})

it("a closed score's drawing and parsed document are not kept", async () => {
  await clickText(run.page, 'nav a', 'Practice')
  await run.page.waitForFunction(`!!document.querySelector('[data-screen="Practice"][data-view="library"] .cover[data-id="${SCORE}"]:not([disabled])')`)
  const before = await liveNodes()
  await run.page.evaluate((id: string) => (document.querySelector(`.cover[data-id="${id}"]`) as HTMLElement).click(), SCORE)
  await run.page.waitForFunction(`(() => { const s = ${PINIA}.get('score'); return !!s && s.beats.length > 0 && s.cursorIndex >= 0 })()`, {
    timeout: 60_000,
    polling: 100,
  })
  // No element handles are taken: one kept by the DevTools connection would hold the drawing.
  // The first lines are drawn before the rest: wait for the whole score.
  await run.page.waitForFunction(`!!document.querySelector('.notation-display[data-complete="yes"]')`, { timeout: 60_000, polling: 100 })
  const open = await liveNodes()
  await run.page.evaluate(() => (document.querySelector('[data-test="library"]') as HTMLElement).click())
  await run.page.waitForFunction(`!!document.querySelector('[data-screen="Practice"][data-view="library"]')`)
  const after = await liveNodes()
  // The drawing alone is tens of thousands of nodes, the parsed document as many again.
  expect(open - before).toBeGreaterThan(20_000)
  expect(after - before).toBeLessThan(2_000)
}, 120_000)
