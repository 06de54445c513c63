// Score files in the real program, whatever they hold: files made to freeze the page or
// exhaust its renderer (an entity bomb in a compressed file's container, elements in another
// letter case, document type subsets, 200,000 attributes, ten thousand staff lines, a million
// tremolo strokes, also split by an element that is dropped, lyrics on thousands of verses or
// thousands of characters long) are each refused with a message that names what is wrong, also
// after the sheet's colour is changed or Practice is left and come back to; every number
// the renderer reads, set to 0, -1, 10^6 and 10^12 one at a time in a small valid score,
// either is refused by name or opens; files as notation programs write them open. Throughout,
// the page never goes 2.5 s without answering and the renderer stays under 1.5 GB, alive.
// The time and renderer memory of each file are printed.
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { launchApp, rendererMb, type AppRun } from './harness'
import { clickText, skipOnboarding } from './page-actions'
import { ERRORS, SCORE, SETTLED, collectGarbage, figures, watched, type Watched } from './score-watch'
import { EVERY_AMOUNT_DEFAULTS, everyAmount } from '../../ui/screens/Practice/score-display/fixtures/every-amount'
import { exportedScores } from '../../ui/screens/Practice/score-display/fixtures/exported-scores'
import { HOSTILE_SCORES, NOTE, chords, directions, score, splitStaffLines, splitTremolo } from '../../ui/screens/Practice/score-display/fixtures/hostile-scores'
import { DRAWING_COST, READING_LIMITS } from '../../ui/screens/Practice/score-display/musicxml-reading'

/** Longest the page may go without answering, and most the renderer may hold. */
const SILENCE_MS = 2_500
const RENDERER_MB = 1_536

let run: AppRun
let tmp: string
let rendererPid: number

/** The renderer process of this run, found as the harness finds its memory. */
function rendererProcess(): number {
  for (const pid of fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      if (!fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('--type=renderer')) continue
      let p = Number(pid)
      for (let hops = 0; p > 1 && hops < 8; hops++) {
        const stat = fs.readFileSync(`/proc/${p}/stat`, 'utf8')
        p = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1])
        if (p === run.pid) return Number(pid)
      }
    } catch {
      /* gone meanwhile */
    }
  }
  return 0
}

async function toLibrary(): Promise<void> {
  if (await run.page.$('[data-test="library"]')) await run.page.click('[data-test="library"]')
  await run.page.waitForSelector('[data-screen="Practice"][data-view="library"]')
}

/** Chooses the file in the loader and watches until it is refused or drawn whole; the toast is closed after. */
async function open(name: string, bytes: Uint8Array | string, timeout = 20_000): Promise<{ seen: Watched; errors: string[] }> {
  await toLibrary()
  const file = path.join(tmp, name)
  fs.writeFileSync(file, bytes)
  await run.page.evaluate(`${ERRORS}.clear()`)
  const input = await run.page.$('.score-loader input[type=file]')
  const seen = await watched(run, () => input!.uploadFile(file), SETTLED, timeout).catch((e: Error) => {
    throw new Error(`${name}: ${e.message} (renderer ${Math.round(rendererMb(run))} MB)`)
  })
  const errors = (await run.page.evaluate(`${ERRORS}.errors.map((e) => e.message)`)) as string[]
  if (errors.length > 0) await run.page.$eval('.error-toast .close', (el) => (el as HTMLElement).click())
  return { seen, errors }
}

/** The page answers a question at once, and its renderer is the one it started with. */
async function expectAnsweringAndAlive(name: string): Promise<void> {
  const answer = await Promise.race([run.page.evaluate(() => 'answered'), new Promise((r) => setTimeout(() => r('no answer within 2.5 s'), SILENCE_MS))])
  expect(answer, name).toBe('answered')
  expect(rendererProcess(), `${name}: the renderer that started is still there`).toBe(rendererPid)
}

function expectWithinBounds(name: string, seen: Watched): void {
  expect(seen.silence, `${name}: longest silence (${figures(seen)})`).toBeLessThan(SILENCE_MS)
  expect(seen.peakMb, `${name}: renderer memory (${figures(seen)})`).toBeLessThan(RENDERER_MB)
}

describe('score files, whatever they hold', () => {
  beforeAll(async () => {
    tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'nw-score-files-'))
    run = await launchApp({ width: 1400, height: 900 })
    await skipOnboarding(run.page)
    await clickText(run.page, 'nav a', 'Practice')
    await run.page.waitForSelector('[data-screen="Practice"][data-view="library"]')
    rendererPid = rendererProcess()
    expect(rendererPid, 'the renderer process is found').toBeGreaterThan(0)
  })

  afterAll(async () => {
    await run?.stop()
    fs.rmSync(tmp, { recursive: true, force: true })
  })

  it('files made to freeze the page or exhaust the renderer are each refused with a message naming what is wrong', async () => {
    const took: string[] = []
    for (const { file, bytes, message } of HOSTILE_SCORES) {
      await collectGarbage(run)
      const body = await bytes()
      const { seen, errors } = await open(file, body)
      took.push(`${file} (${(body.length / 1e6).toFixed(2)} MB) ${figures(seen)}`)
      expect(errors, file).toHaveLength(1)
      expect(errors[0], file).toMatch(message)
      expect(await run.page.evaluate(`${SCORE}.musicXml === null && !${SCORE}.opening`), `${file}: nothing opened`).toBe(true)
      expectWithinBounds(file, seen)
      await expectAnsweringAndAlive(file)
    }
    console.log(`hostile score files, choice to message:\n  ${took.join('\n  ')}`)
  }, 300_000)

  it('a value split by an element the reading drops, or a score growing past 16 MB as it is written out without it, is refused, and turning the sheet dark or leaving Practice and coming back draws nothing else; a score that loses a dropped element draws the same each time', async () => {
    /** Everything the score shows is drawn anew after `act`, or nothing is open. */
    const redrawn = async (act: () => Promise<void>) => {
      await run.page.evaluate(() => ((window as unknown as { __drawn: unknown }).__drawn = document.querySelector('.notation-display svg')))
      return watched(run, act, `${SCORE}.musicXml === null || (!!document.querySelector('.notation-display[data-complete="yes"] svg') && document.querySelector('.notation-display svg') !== window.__drawn)`, 20_000)
    }
    const steps = {
      'the sheet turned dark or light': () => run.page.click('.tb[title="Dark sheet"], .tb[title="Light sheet"]'),
      'Practice left and come back to': async () => {
        await clickText(run.page, 'nav a', 'Settings')
        await run.page.waitForSelector('[data-screen="Settings"]')
        await clickText(run.page, 'nav a', 'Practice')
      },
    }
    const took: string[] = []
    const dropped = everyAmount().replace('<measure number="2">', '<measure number="2"><vendor-extra>1<x/>000000</vendor-extra>')
    const growing = score(NOTE).replace('<part-list>', `<identification><miscellaneous>${`<miscellaneous-field name="a">${'>'.repeat(9_000)}</miscellaneous-field>`.repeat(500)}</miscellaneous></identification><x/><part-list>`)
    for (const [name, text, message] of [
      ['tremolo-split.musicxml', splitTremolo(), /^This score writes <x> inside <tremolo>, which holds a number and nothing else; it was not opened\.$/],
      ['staff-lines-split.musicxml', splitStaffLines(), /^This score writes <x> inside <staff-lines>, which holds a number and nothing else; it was not opened\.$/],
      // Written out again for what is dropped, each '>' takes four characters: past 16 MB.
      ['grows-when-written-out.musicxml', growing, /^The score in this file is too large to open\.$/],
      ['every-amount-with-foreign.musicxml', dropped, null],
    ] as const) {
      await collectGarbage(run)
      const { seen, errors } = await open(name, text)
      took.push(`${name} ${figures(seen)}`)
      expectWithinBounds(name, seen)
      for (const [step, act] of Object.entries(steps)) {
        const again = await redrawn(act).catch((e: Error) => {
          throw new Error(`${name}, ${step}: ${e.message} (renderer ${Math.round(rendererMb(run))} MB)`)
        })
        took.push(`  ${step}: ${figures(again)}`)
        expectWithinBounds(`${name}, ${step}`, again)
        await expectAnsweringAndAlive(`${name}, ${step}`)
      }
      if (message) {
        expect(errors, name).toHaveLength(1)
        expect(errors[0], name).toMatch(message)
        expect(await run.page.evaluate(`${SCORE}.musicXml === null`), `${name}: nothing opened`).toBe(true)
      } else {
        expect(errors, name).toEqual([])
        expect(await run.page.evaluate(`${ERRORS}.errors.length`), `${name}: drawn again without a message`).toBe(0)
        expect(await run.page.evaluate(`${SCORE}.beats.length`), name).toBeGreaterThan(0)
      }
      await toLibrary()
    }
    console.log(`split values, then the sheet's colour and a return to Practice:\n  ${took.join('\n  ')}`)
  }, 240_000)

  it('chord symbols or directions up to the drawing budget open within the bounds, all in one bar', async () => {
    const took: string[] = []
    // As many as the budget lets the bar's one note carry.
    const atBudget = (cost: number) => Math.floor((READING_LIMITS.drawing - DRAWING_COST.note) / cost)
    // Each with its text: a chord's kind ("major"), a direction's word ("x").
    const [chordCount, directionCount] = [
      atBudget(DRAWING_COST.chord + 'major'.length * DRAWING_COST.character),
      atBudget(DRAWING_COST.direction + DRAWING_COST.mark + DRAWING_COST.character),
    ]
    for (const [name, text] of [
      [`chords-${chordCount}.musicxml`, chords(chordCount)],
      [`directions-${directionCount}.musicxml`, directions(directionCount)],
    ]) {
      await collectGarbage(run)
      const { seen, errors } = await open(name, text, 60_000)
      took.push(`${name} ${figures(seen)}`)
      expect(errors, name).toEqual([])
      expectWithinBounds(name, seen)
      await expectAnsweringAndAlive(name)
    }
    console.log(`chord symbols and directions at the budget, choice to whole drawing:\n  ${took.join('\n  ')}`)
  }, 180_000)

  it('every number the renderer reads, at 0, -1, 10^6 and 10^12 one at a time, is refused by name or opens, within the bounds', async () => {
    const lines: string[] = []
    let worst: Watched | null = null
    let worstName = ''
    for (const slot of Object.keys(EVERY_AMOUNT_DEFAULTS)) {
      for (const value of ['0', '-1', '1000000', '1000000000000']) {
        const name = `${slot.replace('@', '-at-')}-${value}.musicxml`
        const { seen, errors } = await open(name, everyAmount(slot, value))
        if (errors.length > 0) {
          // Named: the element, or the attribute and its element.
          const [element, attribute] = slot.includes('@') ? slot.split('@') : [slot, undefined]
          expect(errors, name).toHaveLength(1)
          expect(errors[0], name).toMatch(attribute ? `${attribute} on <${element}>` : new RegExp(`<${element}>|durations are invalid`))
        }
        expectWithinBounds(name, seen)
        await expectAnsweringAndAlive(name)
        // A value let through may leave the score with nothing to play (notes a millionth of a beat long): said, not failed.
        const beats = errors.length === 0 ? ` with ${await run.page.evaluate(`${SCORE}.beats.length`)} beats` : ''
        lines.push(`${slot}=${value}: ${errors.length === 0 ? 'opened' + beats : 'refused'}, ${figures(seen)}`)
        if (!worst || seen.silence > worst.silence) [worst, worstName] = [seen, `${slot}=${value}`]
      }
      await collectGarbage(run)
    }
    console.log(`every amount at its extremes:\n  ${lines.join('\n  ')}\nlongest silence: ${worstName}, ${figures(worst!)}`)
  }, 900_000)

  it('files as notation programs write them open and are drawn whole, the renderer-only and foreign markup dropped', async () => {
    const files = { ...(await exportedScores()), 'every-amount.musicxml': everyAmount() }
    const took: string[] = []
    for (const [name, text] of Object.entries(files)) {
      // Written as read: a compressed or UTF-16 file goes back to its bytes.
      const bytes = name.endsWith('.mxl')
        ? Uint8Array.from(text, (c) => c.charCodeAt(0))
        : name.startsWith('utf-16')
          ? new Uint8Array([0xff, 0xfe, ...new Uint8Array(new Uint16Array([...text].map((c) => c.charCodeAt(0))).buffer)])
          : text
      const { seen, errors } = await open(name, bytes)
      took.push(`${name} ${figures(seen)}`)
      expect(errors, name).toEqual([])
      expect(await run.page.evaluate(`${SCORE}.beats.reduce((n, b) => n + b.notes.length, 0)`), name).toBeGreaterThan(0)
      expectWithinBounds(name, seen)
    }
    console.log(`scores as notation programs write them:\n  ${took.join('\n  ')}`)
  }, 120_000)
})
