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

  it('draws every music sign of a lesson’s text with the notation font, at both window sizes', async () => {
    const SIGNS = /[\u{1D11E}\u{1D121}\u{1D122}\u{1D12A}\u{1D12B}\u266D\u266E\u266F]/u
    const withSigns = LESSON_CATALOGUE.filter((l) => SIGNS.test(JSON.stringify(l)))
    expect(withSigns.map((l) => l.id)).toEqual(['the-staff', 'accidentals'])
    for (const [width, height] of [[1400, 900], [900, 600]]) {
      await run.invoke('test:resize_window', { width, height })
      await run.page.waitForFunction((w: number) => innerWidth === w, {}, width)
      await openLearn()
      for (const lesson of withSigns) {
        await openLesson(lesson.id)
        await run.page.evaluate(() => document.fonts.ready)
        const seen = await run.page.evaluate((pattern: string) => {
          const signs = new RegExp(pattern, 'gu')
          const article = document.querySelector('.lesson-article')!
          // Every sign character of the text stands in a drawn sign's hidden text, and nowhere else.
          const walker = document.createTreeWalker(article, NodeFilter.SHOW_TEXT)
          const loose: string[] = []
          let hidden = 0
          for (let n = walker.nextNode(); n; n = walker.nextNode()) {
            const found = n.textContent!.match(signs) ?? []
            if (n.parentElement!.matches('.music-sign > .sign-text')) hidden += found.length
            else loose.push(...found)
          }
          // Each drawn sign: its glyph in the notation font, as tall as the font draws it
          // (a box or a fallback glyph would not reach the clef's height).
          const ctx = document.createElement('canvas').getContext('2d')!
          const drawn = [...article.querySelectorAll<HTMLElement>('.music-sign')].map((el) => {
            const before = getComputedStyle(el, '::before')
            const glyph = el.dataset.glyph!
            ctx.font = '100px Bravura'
            const m = ctx.measureText(glyph)
            ctx.font = '100px sans-serif'
            const fallback = ctx.measureText(glyph)
            const box = el.getBoundingClientRect()
            const line = el.closest('p, figcaption, li, h3')!.getBoundingClientRect()
            return {
              sign: el.dataset.sign!,
              font: before.fontFamily,
              content: before.content,
              glyph,
              ink: Math.round(m.actualBoundingBoxAscent + m.actualBoundingBoxDescent),
              ownGlyph: m.width !== fallback.width,
              inside: box.left >= line.left - 1 && box.right <= line.right + 1 && box.width > 0,
            }
          })
          return { loose, hidden, drawn, fontReady: document.fonts.check('20px Bravura') }
        }, SIGNS.source)
        expect(seen.loose, lesson.id).toEqual([])
        expect(seen.fontReady).toBe(true)
        expect(seen.drawn.length).toBe(seen.hidden)
        expect(seen.drawn.length).toBeGreaterThan(0)
        // Ink heights in staff spaces of a 100 px font (four spaces): a G clef spans about seven.
        const MIN_INK: Record<string, number> = { gClef: 160, fClef: 80, sharp: 60, natural: 60, flat: 50 }
        for (const d of seen.drawn) {
          expect(d.font, d.sign).toMatch(/Bravura/)
          expect(d.content).toBe(`"${d.glyph}"`)
          expect(d.ownGlyph, d.sign).toBe(true)
          expect(d.ink, d.sign).toBeGreaterThanOrEqual(MIN_INK[d.sign])
          expect(d.inside, d.sign).toBe(true)
        }
        // Each sign in view, for the picture.
        await run.page.$eval('.lesson-article .music-sign', (e) => e.scrollIntoView({ block: 'center' }))
        await screenshot(run, `lesson-signs-${lesson.id}-${width}x${height}`)
      }
    }
    await run.invoke('test:resize_window', { width: 1400, height: 900 })
    await run.page.waitForFunction(() => innerWidth === 1400)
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
