// Every built-in score opens from its cover in the Practice screen, with the cursor on its
// first beat that has notes to play (rests before it are passed over) and no error reported.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { SCORE_CATALOGUE } from '../../ui/screens/Practice/score-library/catalogue'
import { launchApp, type AppRun } from './harness'
import { clickText, skipOnboarding } from './page-actions'

let run: AppRun

const PINIA = "document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s"

describe('the score library in the Practice screen', () => {
  beforeAll(async () => {
    run = await launchApp()
    await skipOnboarding(run.page)
    await clickText(run.page, 'nav a', 'Practice')
    await run.page.waitForSelector('[data-screen="Practice"][data-view="library"]')
  })

  afterAll(async () => {
    await run?.stop()
  })

  it('opens all 69 scores from their covers, each with the cursor on its first beat', async () => {
    expect(SCORE_CATALOGUE).toHaveLength(69)
    const failed: string[] = []
    for (const entry of SCORE_CATALOGUE) {
      await run.page.waitForSelector(`.cover[data-id="${entry.id}"]:not([disabled])`)
      await run.page.click(`.cover[data-id="${entry.id}"]`)
      const opened = await run.page
        .waitForFunction(
          `(() => { const s = ${PINIA}.get('score'); return !!s && s.fileName === ${JSON.stringify(entry.title)} && s.beats.length > 0 && s.cursorIndex === s.beats.findIndex((b) => b.notes.length > 0) })()`,
          { timeout: 30_000, polling: 100 },
        )
        .then(
          () => true,
          () => false,
        )
      const errors = (await run.page.evaluate(`${PINIA}.get('error').errors.map((e) => e.context + ': ' + e.message)`)) as string[]
      if (!opened || errors.length > 0) failed.push(`${entry.id}: ${opened ? '' : 'did not open; '}${errors.join(' | ')}`)
      await run.page.click('[data-test="library"]')
      await run.page.waitForSelector('[data-screen="Practice"][data-view="library"]')
    }
    expect(failed).toEqual([])
  }, 900_000)
})
