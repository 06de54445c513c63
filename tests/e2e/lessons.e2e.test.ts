// The Learn screen in the real program: the index, every lesson opened in the reader with
// its staff examples drawn, the read record across a restart, and where each lesson's
// buttons lead. A full-length screenshot of every lesson is kept for review.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { LESSON_CATALOGUE } from '../../ui/screens/Lessons/catalogue'
import { screenshot, type AppRun } from './harness'
import { clickText, skipOnboarding } from './page-actions'
import { launchApp } from './harness'

const KEY = 'notewarden:lessonsRead'
let run: AppRun

const text = (selector: string) => run.page.$eval(selector, (el) => (el as HTMLElement).innerText.trim())
const texts = (selector: string) =>
  run.page.$$eval(selector, (els) => els.map((el) => (el as HTMLElement).innerText.trim()))
const record = () => run.page.evaluate((k: string) => localStorage.getItem(k), KEY)
const path = () =>
  run.page.evaluate(
    () => (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$router.currentRoute.value.path as string,
  )

async function openLearn(): Promise<void> {
  await clickText(run.page, 'nav a', 'Learn')
  await run.page.waitForSelector('main [data-screen="Lessons"] .lesson-article')
}

/** Opens a lesson from the index and waits until its article has settled with every example drawn. */
async function openLesson(id: string): Promise<void> {
  await run.page.click(`.lesson-link[data-lesson="${id}"]`)
  const staves = LESSON_CATALOGUE.find((l) => l.id === id)!.blocks.flatMap((b) => (b.type === 'staff' ? [b.notes.length] : []))
  await run.page.waitForFunction(
    (lesson: string, counts: number[]) => {
      const article = document.querySelector(`.lesson-article[data-lesson="${lesson}"]`)
      if (!article || getComputedStyle(article).opacity !== '1') return false
      const figures = [...article.querySelectorAll('.lesson-staff')]
      return (
        figures.length === counts.length &&
        figures.every((f, i) => f.querySelectorAll('svg g.vf-stavenote').length === counts[i])
      )
    },
    { timeout: 8000 },
    id,
    staves,
  )
}

describe('Learn screen', () => {
  beforeAll(async () => {
    run = await launchApp()
    await skipOnboarding(run.page)
  })

  afterAll(async () => {
    await run?.stop()
  })

  it('lists the seven lessons, marks those opened, and keeps the record across a restart', async () => {
    await openLearn()
    expect(await text('.lessons-header h1')).toBe('Learn')
    expect(await texts('.lesson-link .link-title')).toEqual(LESSON_CATALOGUE.map((l) => l.title))
    expect(await texts('.lesson-link .link-number')).toEqual(['01', '02', '03', '04', '05', '06', '07'])
    expect(await text('.read-pill')).toBe('1 / 7 read')
    expect(JSON.parse((await record())!)).toEqual(['hands-and-fingers'])

    await openLesson('middle-c')
    await openLesson('first-week')
    await openLesson('middle-c')
    expect(await text('.read-pill')).toBe('3 / 7 read')
    const opened = ['hands-and-fingers', 'middle-c', 'first-week']
    expect(JSON.parse((await record())!)).toEqual(opened)

    run = await run.restart()
    await run.page.waitForSelector('nav a')
    await openLearn()
    // A new run starts at lesson 01 again, with the earlier lessons still read.
    expect(await run.page.$eval('[data-screen="Lessons"]', (e) => e.getAttribute('data-open-lesson'))).toBe('hands-and-fingers')
    expect(await text('.read-pill')).toBe('3 / 7 read')
    const checked = await run.page.$$eval('.lesson-link', (els) =>
      els.filter((e) => e.querySelector('.link-check')).map((e) => e.getAttribute('data-lesson')),
    )
    expect(checked).toEqual(['hands-and-fingers', 'middle-c', 'first-week'])
    expect(JSON.parse((await record())!)).toEqual(opened)
  })

  it('opens the next lesson from the foot of one at its top', async () => {
    await openLearn()
    await openLesson(LESSON_CATALOGUE[0].id)
    await run.page.$eval('.lessons-screen', (e) => e.scrollTo({ top: e.scrollHeight }))
    expect(await run.page.$eval('.lessons-screen', (e) => e.scrollTop)).toBeGreaterThan(0)
    await run.page.click('.nav-next')
    await run.page.waitForSelector(`[data-open-lesson="${LESSON_CATALOGUE[1].id}"]`)
    expect(await run.page.$eval('.lessons-screen', (e) => e.scrollTop)).toBe(0)
  })

  it('opens every lesson with its sections and examples drawn, and each button leads where it says', async () => {
    await openLearn()
    for (const [i, lesson] of LESSON_CATALOGUE.entries()) {
      await openLesson(lesson.id)
      expect(await text('.eyebrow')).toBe(`Lesson ${i + 1} · ${lesson.minutes} min`)
      expect(await text('.lesson-title')).toBe(lesson.title)
      const headings = lesson.blocks.flatMap((b) => (b.type === 'h' ? [b.text] : []))
      expect(await texts('.lesson-article .block-h')).toEqual(headings)
      const captions = lesson.blocks.flatMap((b) => (b.type === 'staff' ? [b.caption] : []))
      expect(await texts('.lesson-article figcaption')).toEqual(captions)
      expect(await run.page.$$eval('.lesson-article .block-tip', (els) => els.length)).toBe(lesson.blocks.filter((b) => b.type === 'tip').length)
      // The examples are drawn light on the dark frame, at the frame's width.
      const drawn = await run.page.$$eval('.lesson-staff', (figs) =>
        figs.map((f) => {
          const svg = f.querySelector('svg')!
          return { fill: svg.getAttribute('fill'), fits: Math.abs(svg.getBoundingClientRect().width - f.querySelector('div')!.clientWidth) < 1 }
        }),
      )
      expect(drawn.every((d) => d.fill === '#e4e4e7' && d.fits)).toBe(true)
      expect(await run.page.$('.nav-previous').then(Boolean)).toBe(i > 0)
      expect(await run.page.$('.nav-next').then(Boolean)).toBe(i < LESSON_CATALOGUE.length - 1)

      // The whole lesson, top to bottom: the window grows to the column's length for the picture.
      const length = await run.page.$eval('.lessons-screen', (e) => e.scrollHeight - e.clientHeight)
      await run.invoke('test:resize_window', { width: 1400, height: 900 + length })
      await run.page.waitForFunction(() => {
        const e = document.querySelector('.lessons-screen')!
        return e.scrollHeight <= e.clientHeight + 1
      })
      await screenshot(run, `lesson-${String(i + 1).padStart(2, '0')}-${lesson.id}`)
      await run.invoke('test:resize_window', { width: 1400, height: 900 })
    }
    expect(await text('.read-pill')).toBe('7 / 7 read')

    const before = await record()
    for (const lesson of LESSON_CATALOGUE) {
      const ctas = lesson.blocks.flatMap((b) => (b.type === 'cta' ? [b] : []))
      for (const [k, cta] of ctas.entries()) {
        await openLearn()
        await openLesson(lesson.id)
        const buttons = await run.page.$$('.lesson-article .block-cta')
        expect(await buttons[k].evaluate((e) => (e as HTMLElement).innerText.trim())).toBe(cta.label)
        await buttons[k].click()
        // The Lessons screen gives way to the route's own screen.
        await run.page.waitForFunction(
          (route: string) =>
            location.pathname === route &&
            !document.querySelector('[data-screen="Lessons"]') &&
            (document.querySelector('main')?.childElementCount ?? 0) > 0,
          { timeout: 8000 },
          cta.route,
        )
        expect(await path()).toBe(cta.route)
      }
    }
    expect(await record()).toBe(before)
  })
})
