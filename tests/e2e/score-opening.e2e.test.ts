// Opening scores in the real program: a large score shows that it is opening before anything
// else, then its first line with the cursor, then the rest of it line by line, and everything
// score practice reads of it (beats, bars, staves) is whole; score files made to freeze or
// crash the page each give one plain message with the page answering; scores at each limit
// of the check open whole, and files too dense to draw are refused, neither holding the page
// longer than the library's largest score; a
// page loaded again after its renderer died says so and has no score open.
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import JSZip from 'jszip'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { ORIGIN, launchApp, type AppRun } from './harness'
import { ERRORS, SCORE, figures, watched as watchedIn } from './score-watch'
import { clickText, skipOnboarding } from './page-actions'
import { LARGEST_LIBRARY_SCORE, limitScoreFiles } from './score-limit-files'


let run: AppRun
let tmp: string

function score<T>(expr: string): Promise<T> {
  return run.page.evaluate(`(() => { const s = ${SCORE}; return JSON.parse(JSON.stringify(${expr})) })()`) as Promise<T>
}

/** What the page and its renderer did while `act` ran until `done` held (./score-watch). */
const watched = (act: () => Promise<void>, done: string, timeout: number) => watchedIn(run, act, done, timeout)

async function toLibrary(): Promise<void> {
  if (await run.page.$('[data-test="library"]')) await run.page.click('[data-test="library"]')
  await run.page.waitForSelector('[data-screen="Practice"][data-view="library"]')
}

describe('opening scores', () => {
  beforeAll(async () => {
    tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'nw-opening-'))
    run = await launchApp({ width: 1400, height: 900 })
    await skipOnboarding(run.page)
    await clickText(run.page, 'nav a', 'Practice')
    await run.page.waitForSelector('[data-screen="Practice"][data-view="library"]')
  })

  afterAll(async () => {
    await run?.stop()
    fs.rmSync(tmp, { recursive: true, force: true })
  })

  it('a large score: opening state first, then its first line with the cursor on beat one, then the rest line by line', async () => {
    // What appears, in order, recorded in the page as it happens.
    await run.page.evaluate(() => {
      const seen: string[] = []
      ;(window as any).__seen = seen
      const note = (what: string) => {
        if (!seen.includes(what)) seen.push(what)
      }
      new MutationObserver(() => {
        if (document.querySelector('[data-test="score-opening"]')) note('opening')
        if (document.querySelector('.notation-display[data-drawn="yes"]')) note('first line')
        if (document.querySelector('[data-test="score-drawing"]')) note('drawing')
        if (document.querySelector('.notation-display[data-complete="yes"]')) note('whole')
      }).observe(document.body, { subtree: true, childList: true, attributes: true })
    })
    await run.page.click('.cover[data-id="chopin-ballade-4"]')
    await run.page.waitForSelector('.notation-display[data-complete="yes"]', { timeout: 120_000 })
    expect(await run.page.evaluate(() => (window as any).__seen)).toEqual(['opening', 'first line', 'drawing', 'whole'])
    expect(await run.page.$('[data-test="score-opening"]')).toBeNull()
    expect(await run.page.$('[data-test="score-drawing"]')).toBeNull()
    // The whole score is there to practise: every bar has its box, the cursor is on beat one.
    const bars = await score<number>('s.measureNumbers.length')
    expect(bars).toBe(239)
    expect(await run.page.$eval('.notation-display', (el) => Number(el.getAttribute('data-bars')))).toBe(bars)
    expect(await score('s.cursorIndex === s.beats.findIndex((b) => b.notes.length > 0)')).toBe(true)
    expect(await run.page.$eval('.notation-display img', (el) => getComputedStyle(el).display)).not.toBe('none')
    // A pointer resting on the score meets the bar layer, never the drawing under it.
    const hit = await run.page.$eval('.notation-display', (el) => {
      const r = el.querySelector('svg')!.getBoundingClientRect()
      const under = document.elementFromPoint(r.left + r.width / 2, Math.min(r.top + 200, innerHeight - 100))
      return { inDrawing: !!under?.closest('svg'), inDisplay: el.contains(under) }
    })
    expect(hit).toEqual({ inDrawing: false, inDisplay: true })
    // Every line drawn: the last bar's notes are in the drawing, below the first bar's.
    const lastBar = await score<number>('s.measureNumbers[s.measureNumbers.length - 1]')
    const heads = (bar: number) =>
      run.page.$$eval(`.notation-display svg g.vf-measure[id="${bar}"] .vf-notehead`, (els) => els.map((el) => el.getBoundingClientRect().top))
    const [first, last] = [await heads(await score<number>('s.measureNumbers[0]')), await heads(lastBar)]
    expect(last.length, `notes of bar ${lastBar}`).toBeGreaterThan(0)
    expect(Math.min(...last)).toBeGreaterThan(Math.max(...first))
    const lines = await run.page.$$eval('.notation-display svg .staffline', (els) => els.length)
    // Hiding a staff draws it again, whole, with the cursor still shown.
    await score('(s.setStaffDisplay(s.staves[1].id, "hide"), 0)')
    await run.page.waitForSelector('.notation-display[data-complete="no"]', { timeout: 10_000 }).catch(() => {})
    await run.page.waitForSelector('.notation-display[data-complete="yes"]', { timeout: 120_000 })
    expect(await run.page.$$eval('.notation-display svg .staffline', (els) => els.length)).toBeLessThan(lines)
    expect(await run.page.$eval('.notation-display', (el) => Number(el.getAttribute('data-bars')))).toBe(bars)
    // The dark sheet: every slice is drawn again in the light music colour, nothing stays black.
    await run.page.evaluate(`(${SCORE.replace("'score'", "'settings'")}).scoreTheme = 'dark'`)
    await run.page.waitForSelector('.notation-display[data-complete="no"]', { timeout: 10_000 }).catch(() => {})
    await run.page.waitForSelector('.notation-display[data-complete="yes"]', { timeout: 120_000 })
    const colours = await run.page.$eval('.notation-display', (el) => {
      const black = ['#000000', '#000', 'black']
      const marks = [...el.querySelectorAll('svg [fill], svg [stroke]')]
      const slices = [...el.querySelectorAll('.score-slice')]
      return {
        marks: marks.length,
        black: marks.filter((m) => black.includes(m.getAttribute('fill') ?? '') || black.includes(m.getAttribute('stroke') ?? '')).length,
        slices: slices.length,
        light: slices.filter((s) => s.querySelector('[fill="#e4e4e7"], [stroke="#e4e4e7"]')).length,
      }
    })
    expect(colours.marks).toBeGreaterThan(10_000)
    expect(colours.black).toBe(0)
    expect(colours.slices).toBeGreaterThan(20)
    expect(colours.light).toBe(colours.slices)
    await run.page.evaluate(`(${SCORE.replace("'score'", "'settings'")}).scoreTheme = 'light'`)
    await toLibrary()
  }, 240_000)

  it('a line of a large score that cannot be drawn ends the drawing with a message and the progress bar gone; the score stays open', async () => {
    await run.page.click('.cover[data-id="chopin-ballade-4"]')
    await run.page.waitForSelector('[data-test="score-drawing"]', { timeout: 60_000 })
    await run.page.evaluate(`${ERRORS}.clear()`)
    // The next element the drawing makes fails, once, as it would with the page out of memory.
    await run.page.evaluate(() => {
      document.createElementNS = function () {
        delete (document as { createElementNS?: unknown }).createElementNS
        throw new Error('out of memory')
      } as typeof document.createElementNS
    })
    await run.page.waitForFunction(`${ERRORS}.errors.length > 0`, { timeout: 10_000 })
    const errors = (await run.page.evaluate(`${ERRORS}.errors.map((e) => e.message)`)) as string[]
    expect(errors).toHaveLength(1)
    expect(errors[0]).toMatch(/^The rest of this score could not be drawn \(out of memory\): the sheet stops after line \d+ of \d+, and the bars below it are not shown\.$/)
    await run.page.waitForFunction(() => !document.querySelector('[data-test="score-drawing"]'), { timeout: 5000 })
    expect(await score('s.drawProgress')).toBeNull()
    expect(await run.page.$eval('.notation-display', (el) => el.getAttribute('data-complete'))).toBe('no')
    // What was drawn stays, to practise: the score is open with its beats and the cursor on beat one.
    expect(await score('s.musicXml !== null && s.beats.length > 0 && s.cursorIndex === s.beats.findIndex((b) => b.notes.length > 0)')).toBe(true)
    await run.page.$eval('.error-toast .close', (el) => (el as HTMLElement).click())
    await toLibrary()
  }, 120_000)

  it('a score whose first lines cannot be drawn is not opened: one message, and the opening panel goes', async () => {
    await run.page.evaluate(`${ERRORS}.clear()`)
    // The idle warm-up draws with the same code: it is over before the drawing is made to fail.
    await run.page.waitForFunction(() => performance.getEntriesByName('score-renderer-warm-up').length > 0, { timeout: 30_000 })
    // The first element the score's drawing makes fails, once, as it would with the page out of
    // memory; the page holds still from the score's reading to its first lines, so it is set first.
    await run.page.evaluate(() => {
      document.createElementNS = function (this: Document, ...args: [string | null, string]) {
        if (!new Error().stack?.includes('sliced-render')) return Document.prototype.createElementNS.apply(this, args)
        delete (document as { createElementNS?: unknown }).createElementNS
        throw new Error('out of memory')
      } as typeof document.createElementNS
    })
    await run.page.click('.cover[data-id="chopin-ballade-4"]')
    await run.page.waitForFunction(`${ERRORS}.errors.length > 0`, { timeout: 30_000 })
    const errors = (await run.page.evaluate(`${ERRORS}.errors.map((e) => e.message)`)) as string[]
    expect(errors).toEqual(['This score could not be drawn (out of memory), so it was not opened.'])
    await run.page.waitForFunction(() => !document.querySelector('[data-test="score-opening"], [data-test="score-drawing"]'), {
      timeout: 5000,
    })
    expect(await score('s.musicXml === null && s.opening === null && s.drawProgress === null')).toBe(true)
    await run.page.$eval('.error-toast .close', (el) => (el as HTMLElement).click())
    // The same score opens as usual once the page can draw again.
    await toLibrary()
    await run.page.click('.cover[data-id="chopin-ballade-4"]')
    await run.page.waitForFunction(() => document.querySelector('.notation-display')?.getAttribute('data-complete') === 'yes', {
      timeout: 60_000,
    })
    await toLibrary()
  }, 120_000)

  it('score files made to freeze or crash the page each give one plain message, with the page answering', async () => {
    const note = '<note><pitch><step>C</step><octave>4</octave></pitch><duration>1</duration></note>'
    const part = (id: string, bars: number, head = '') =>
      `<part id="${id}"><measure number="1"><attributes><divisions>1</divisions>${head}</attributes>${note}</measure>` +
      Array.from({ length: bars - 1 }, (_, i) => `<measure number="${i + 2}">${note}</measure>`).join('') +
      '</part>'
    // Each part named in the part list, as the renderer needs to read the notes at all.
    const doc = (body: string, prolog = '') => {
      const list = [...body.matchAll(/<part id="([^"]+)">/g)].map(([, id]) => `<score-part id="${id}"><part-name/></score-part>`).join('')
      return `<?xml version="1.0"?>${prolog}<score-partwise><part-list>${list}</part-list>${body}</score-partwise>`
    }
    const bomb = '<!DOCTYPE s [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;"><!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">]>'
    const lying = async () => {
      const bytes = await new JSZip()
        .file('META-INF/container.xml', '<container><rootfiles><rootfile full-path="s.xml"/></rootfiles></container>')
        .file('s.xml', doc(part('P1', 2)) + ' '.repeat(100 * 1024 * 1024))
        .generateAsync({ type: 'nodebuffer', compression: 'DEFLATE' })
      // The score entry's sizes, in its local header and its central record, claim 4 KB.
      for (let i = 0; i + 4 < bytes.length; i++) {
        const sig = bytes.readUInt32LE(i)
        if (sig === 0x04034b50 && bytes.toString('latin1', i + 30, i + 35) === 's.xml') bytes.writeUInt32LE(4096, i + 22)
        if (sig === 0x02014b50 && bytes.toString('latin1', i + 46, i + 51) === 's.xml') bytes.writeUInt32LE(4096, i + 24)
      }
      return bytes
    }
    // Nine levels of ten: read, the text would be a billion times one entity's.
    const deepBomb = Array.from({ length: 9 }, (_, i) => `<!ENTITY e${i + 1} "${`&e${i};`.repeat(10)}">`).join('')
    const hidden = (external: string) => doc('&e9;', `<!DOCTYPE score-partwise ${external} [<!ENTITY e0 "lol">${deepBomb}]>`)
    const rest = '<note><rest/><duration>4</duration></note>'
    const files: [string, string | Buffer, RegExp][] = [
      ['late-entity.musicxml', doc('&c;', `<!--${'x'.repeat(5 * 1024)}-->${bomb}`), /declares XML entities/],
      ['hidden-entity.musicxml', hidden('SYSTEM "x>y<!--"'), /^This file declares XML entities of its own/],
      ['hidden-entity-2.musicxml', hidden(`PUBLIC "-//A//DTD B//EN" 'http://a/b>c<score-partwise>'`), /^This file declares XML entities of its own/],
      ['many-parts.musicxml', doc(Array.from({ length: 10_000 }, (_, i) => part(`P${i}`, 1)).join('')), /10,000 parts; a practice score can hold at most 16/],
      ['long.musicxml', doc(part('P1', 33_499)), /33,499 notes and rests; a practice score can hold at most 10,000/],
      // One bar of 60,000 notes; 60,000 notes over 2 parts of 2,500 bars; 24 parts of 2,500 bars of rests.
      ['one-bar.musicxml', doc(part('P1', 1).replace(note, note.repeat(60_000))), /^This score has 60,000 notes and rests; a practice score can hold at most 10,000\.$/],
      ['two-parts.musicxml', doc(part('P1', 2_500).replaceAll(note, note.repeat(12)) + part('P2', 2_500).replaceAll(note, note.repeat(12))), /60,000 notes and rests; .* at most 10,000/],
      [
        'rests.musicxml',
        doc(Array.from({ length: 24 }, (_, i) => part(`P${i}`, 2_500).replaceAll(note, rest)).join('')),
        /^This score has 60,000 notes and rests; a practice score can hold at most 10,000\.$/,
      ],
      [
        'empty-bars.musicxml',
        doc(Array.from({ length: 16 }, (_, i) => `<part id="P${i}">${'<measure/>'.repeat(3_750)}</part>`).join('')),
        /^This score has 60,000 bars over all its staves; a practice score can hold at most 1,200\.$/,
      ],
      ['tags.musicxml', doc(part('P1', 1).replace(note, note + '<a/>'.repeat(4_000_000))), /^This score has 4,000,0\d\d XML tags; a practice score can hold at most 400,000\.$/],
      ['no-divisions.musicxml', doc(part('P1', 2).replace('<divisions>1</divisions>', '<divisions>0</divisions>')), /^This score's durations are invalid/],
      ['lying.mxl', await lying(), /^This \.mxl file is damaged/],
    ]
    // From choosing the file to the message, printed: a busy machine stretches it, a freeze shows as the wait above failing.
    const took: string[] = []
    for (const [name, body, message] of files) {
      const file = path.join(tmp, name)
      fs.writeFileSync(file, body)
      await run.page.evaluate(`${ERRORS}.clear()`)
      const input = await run.page.$('.score-loader input[type=file]')
      const seen = await watchedIn(run, () => input!.uploadFile(file), `${ERRORS}.errors.length > 0`, 10_000).catch((e: Error) => {
        throw new Error(`${name}: ${e.message}`)
      })
      took.push(`${name} (${(fs.statSync(file).size / 1e6).toFixed(1)} MB) ${figures(seen)}`)
      const errors = (await run.page.evaluate(`${ERRORS}.errors.map((e) => e.message)`)) as string[]
      expect(errors, name).toHaveLength(1)
      expect(errors[0], name).toMatch(message)
      // Answering: a question to the page comes back, with nothing opened. A page still at
      // work on one of these files would not answer for many seconds; a busy machine is given
      // a few before that counts as no answer.
      const answer = await Promise.race([run.page.evaluate(() => 'answered'), new Promise((r) => setTimeout(() => r('no answer within 5 s'), 5000))])
      expect(answer, name).toBe('answered')
      expect(await score('s.musicXml === null && !s.opening')).toBe(true)
      await run.page.$eval('.error-toast .close', (el) => (el as HTMLElement).click())
    }
    console.log(`hostile score files, choice to message:\n  ${took.join('\n  ')}`)
  }, 120_000)

  it('scores at each limit of the check open whole and the dense ones are refused, none holding the page longer than 2.5 s or, on a busy machine, twice the largest score of the library', async () => {
    const opened = `${ERRORS}.errors.length > 0 || !!document.querySelector('.notation-display[data-complete="yes"]')`
    const collectGarbage = async () => {
      const cdp = await run.page.createCDPSession()
      await cdp.send('HeapProfiler.collectGarbage')
      await cdp.detach()
    }
    /** One open, or with `refused`, one refusal with that message; its longest silence. */
    const silence = async (name: string, act: () => Promise<void>, refused?: RegExp) => {
      await collectGarbage()
      await run.page.evaluate(`${ERRORS}.clear()`)
      const seen = await watchedIn(run, act, opened, 60_000).catch((e: Error) => {
        throw new Error(`${name}: ${e.message}`)
      })
      const errors = (await run.page.evaluate(`${ERRORS}.errors.map((e) => e.message)`)) as string[]
      if (refused) {
        expect(errors, name).toHaveLength(1)
        expect(errors[0], name).toMatch(refused)
        expect(await score('s.musicXml === null && !s.opening'), name).toBe(true)
        await run.page.$eval('.error-toast .close', (el) => (el as HTMLElement).click())
        return seen.silence
      }
      expect(errors, name).toEqual([])
      expect(await score<number>('s.beats.reduce((n, b) => n + b.notes.length, 0)'), name).toBeGreaterThan(0)
      await toLibrary()
      return seen.silence
    }
    // The limits were set so that a file at them holds the page no longer than the largest
    // score of the library does, within the 2.5 s bench/score-limits measures on a quiet
    // machine. A machine busy with other work stretches every open (files at the limits have
    // been silent for over 5 s, the library's largest for over 3), so the bound is the larger
    // of 2.5 s and twice the library's largest in this launch; and a file gets up to three
    // opens, its shortest silence counting, as one open can meet a burst of load.
    const library = await silence(`${LARGEST_LIBRARY_SCORE} (library)`, () => run.page.click(`.cover[data-id="${LARGEST_LIBRARY_SCORE}"]`))
    const bound = Math.max(2500, 2 * library)
    const over: string[] = []
    // The dense files (a lyric, a fingering and a slur on every note of the 16-staff file;
    // notes crossing staves) held the page past 2.5 s on a quiet machine: the drawing budget
    // refuses them, naming what they hold, as promptly.
    for (const { name, text, dense } of await limitScoreFiles()) {
      const file = path.join(tmp, name)
      fs.writeFileSync(file, text)
      const refused = dense ? /^This score has too much to draw: .* weigh [\d,]+; a practice score can weigh at most [\d,]+ \(.*\)\.$/ : undefined
      const silences: number[] = []
      while (silences.length < 3 && !silences.some((ms) => ms <= bound))
        silences.push(
          await silence(
            name,
            async () => {
              const input = await run.page.$('.score-loader input[type=file]')
              await input!.uploadFile(file)
            },
            refused,
          ),
        )
      if (Math.min(...silences) > bound) over.push(`${name}: silent for ${silences.join(', ')} ms`)
    }
    expect(over, `bound ${bound} ms, the library's largest silent for ${library} ms`).toEqual([])
  }, 480_000)

  it('a page loaded again after its renderer died says so plainly and opens no score', async () => {
    await run.page.click('.cover[data-id="twinkle-twinkle"]')
    await run.page.waitForSelector('.notation-display[data-complete="yes"]')
    // What the host loads after the renderer process died.
    await run.page.goto(`${ORIGIN}/?recovered=renderer`)
    await run.page.waitForFunction(`!!document.querySelector('#app')?.__vue_app__ && ${ERRORS}.errors.length > 0`, { timeout: 15_000 })
    expect(await run.page.evaluate(`${ERRORS}.errors.map((e) => e.message)`)).toContain(
      'The window stopped working while it was drawing and was started again; the score that was open has been closed.',
    )
    expect(await run.page.evaluate(() => location.search)).toBe('')
    await clickText(run.page, 'nav a', 'Practice')
    await run.page.waitForSelector('[data-screen="Practice"][data-view="library"]')
    expect(await score('s.musicXml')).toBeNull()
  }, 60_000)
})
