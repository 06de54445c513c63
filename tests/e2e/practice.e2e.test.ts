// Score practice in the real program: the library, a user's file through the file input,
// a wait-mode run to its grade and best, a tempo run against the metronome recorded once
// in the database, a loop dragged on the score, listening, and files that are not scores.
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import JSZip from 'jszip'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { launchApp, screenshot, type AppRun } from './harness'
import { clickText, connectMidiPort, dbPath, skipOnboarding, sqlRows, tapNote, waitForRows } from './page-actions'

const here = path.dirname(fileURLToPath(import.meta.url))
const DRILL = path.join(here, 'fixtures/scores/drill.musicxml')
const PORT = 'nw-practice-keys'
const C4 = 60, D4 = 62, E4 = 64, F4 = 65, G4 = 67

let run: AppRun
let tmp: string
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms))

const play = (note: number) => tapNote(run, PORT, note)

const sql = <T = Record<string, unknown>>(query: string) => sqlRows<T>(dbPath(run), query)


// The page forbids evaluating strings as code, so expressions are sent through DevTools
// whole, against a handle on the `score` store installed once per launch.
const SCORE = "(document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('score'))"

/** Reads an expression over the `score` store `s` in the page. */
function score<T>(expr: string): Promise<T> {
  // Through JSON, so reactive proxies arrive as the plain values they hold.
  return run.page.evaluate(
    `(() => { const s = ${SCORE}; const v = (${expr}); return v === undefined ? v : JSON.parse(JSON.stringify(v)) })()`,
  ) as Promise<T>
}

async function waitScore(expr: string, timeout = 8000): Promise<void> {
  await run.page.waitForFunction(`(() => { const s = ${SCORE}; return !!s && !!(${expr}) })()`, { timeout, polling: 50 })
}

const text = (selector: string) => run.page.$eval(selector, (el) => (el as HTMLElement).innerText.trim()).catch(() => null)

async function chooseFile(file: string): Promise<void> {
  const input = await run.page.$('.score-loader input[type=file]')
  await input!.uploadFile(file)
}

async function openPractice(): Promise<void> {
  await clickText(run.page, 'nav a', 'Practice')
  await run.page.waitForSelector('[data-screen="Practice"]')
}

async function openDrill(): Promise<void> {
  await chooseFile(DRILL)
  await waitScore("s.fileName === 'drill.musicxml' && s.beats.length === 11")
  await run.page.waitForSelector('.notation-display[data-drawn="yes"] svg')
}

describe('Practice screen with a virtual MIDI keyboard', () => {
  beforeAll(async () => {
    tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'nw-practice-'))
    run = await launchApp()
    await skipOnboarding(run.page)
    expect(await connectMidiPort(run, PORT)).toBeNull()
    await openPractice()
  })

  afterAll(async () => {
    await run?.stop()
    fs.rmSync(tmp, { recursive: true, force: true })
  })

  it('shows the four tiers; a built-in score and a user file open with its tempo and the cursor on its first beat', async () => {
    const tiers = await run.page.$$eval('.shelf[data-tier] h2', (els) => els.map((e) => e.textContent?.trim()))
    expect(tiers).toEqual(['Beginner', 'Intermediate', 'Advanced', 'Virtuoso'])
    expect(await run.page.$('.shelf.recent')).toBeNull()
    // A built-in score opens from its cover with the cursor on its first beat.
    await run.page.click('.shelf[data-tier="beginner"] .cover[data-id="twinkle-twinkle"]')
    await waitScore("s.fileName === 'Twinkle, Twinkle, Little Star' && s.beats.length > 0 && s.cursorIndex === 0")
    await run.page.waitForSelector('.notation-display[data-drawn="yes"] svg')
    expect(await score('s.currentBeat.notes.length')).toBeGreaterThan(0)
    await run.page.click('[data-test="library"]')
    await run.page.waitForSelector('[data-screen="Practice"][data-view="library"]')
    await openDrill()
    expect(await score('s.cursorIndex')).toBe(0)
    expect(await text('[data-test="bpm"]')).toBe('♩=100')
    expect(await text('[data-test="beat-counter"]')).toBe('1 / 11')
    expect(await text('[data-test="status"]')).toBe('Play the note under the cursor')
    const cursor = await run.page.$eval('.notation-display img', (el) => getComputedStyle(el).display)
    expect(cursor).not.toBe('none')
    await screenshot(run, 'practice-score')
  })

  it('wait mode: beats advance the cursor, a wrong note does not, a spread chord counts; grade, best and one session', async () => {
    await clickText(run.page, '[data-test="mode-wait"]', 'Wait')
    play(C4)
    await waitScore('s.cursorIndex === 1')
    play(D4)
    await waitScore('s.cursorIndex === 2')
    play(F4) // wrong
    await waitScore("s.lastResult === 'wrong'")
    expect(await text('[data-test="status"]')).toBe('✗ F4 — expected E4')
    expect(await score('s.cursorIndex')).toBe(2)
    for (const n of [E4, F4]) {
      play(n)
      await sleep(60)
    }
    await waitScore('s.cursorIndex === 4')
    // The chord, its notes 40 ms apart.
    play(E4)
    await sleep(40)
    play(C4)
    await waitScore('s.cursorIndex === 5')
    for (const n of [G4, E4, E4, D4, D4]) {
      play(n)
      await sleep(60)
    }
    await waitScore('s.cursorIndex === 10')
    play(C4)
    await run.page.waitForSelector('[data-test="result-card"]')
    // 10 of 11 beats at the first try: 90.9 %, grade A.
    expect(await text('[data-test="grade"]')).toBe('A')
    expect(await text('.card .headline')).toBe('Great run!')
    expect(await run.page.$('[data-test="new-best"]')).not.toBeNull()
    const bests = await run.page.evaluate(() => JSON.parse(localStorage.getItem('notewarden:practiceBests') ?? '{}'))
    expect(bests['drill.musicxml|wait']).toMatchObject({ letter: 'A', pct: 90.9 })
    const rows = await waitForRows(run, "SELECT * FROM sessions WHERE mode = 'practice'", 1)
    expect(rows).toHaveLength(1)
    expect(rows[0]).toMatchObject({ type: 'train', display_mode: 'wait', notes_answered: 11 })
    expect(rows[0].accuracy).toBeCloseTo(10 / 11)
    await screenshot(run, 'practice-wait-result')
    await run.page.keyboard.press('Escape')
    await run.page.waitForFunction(() => !document.querySelector('[data-test="result-card"]'))
  })

  it('tempo mode: count-in, on-time, early, late, stray and missed notes; recorded once, also after leaving the page', async () => {
    await run.page.click('[data-test="mode-tempo"]')
    // 120 bpm: one quarter every 500 ms.
    await run.page.evaluate(() => {
      const settings = (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$pinia._s.get('settings')
      settings.scoreBpm = 120
    })
    await run.page.click('[data-test="tempo-start"]')
    await run.page.waitForSelector('[data-test="countin"]')
    await waitScore("s.tempoStatus === 'running'", 6000)
    // The first beat goes unplayed (a miss): the page's start time, taken on the wall clock it
    // shares with this process, places the second beat roughly; that note's judged offset
    // then places the rest of the plan exactly.
    const start = await score<number>('s.stats.startTime')
    await sleep(Math.max(0, start + 500 - Date.now()))
    const sentAt = Date.now()
    play(D4)
    await waitScore('s.tempoHits[1]')
    const second = await score<{ result: string; offsetMs: number }>('s.tempoHits[1]')
    expect(['perfect', 'good']).toContain(second.result)
    const t0 = sentAt - 500 - second.offsetMs
    const plan: [number, number][] = [
      [1110, E4], /* F4 at 1500 missed */ [1700, 90], [2000, C4], [2015, E4],
      [2890, G4], [4000, E4], [4500, E4], [5000, D4], [5500, D4], [6000, C4],
    ]
    for (const [at, note] of plan) {
      await sleep(Math.max(0, t0 + at - Date.now()))
      play(note)
    }
    await waitScore("s.tempoStatus === 'done'", 5000)
    const hits = await score<({ result: string; offsetMs: number | null } | null)[]>('s.tempoHits')
    // A busy machine may shift a note by some milliseconds: each beat is checked against the
    // offset it was judged with, and the plan's shape against the whole.
    const why = JSON.stringify(hits)
    hits.forEach((h, i) => {
      if (i === 0 || i === 3) expect(h, why).toEqual({ result: 'miss', offsetMs: null })
      else expect(h!.result, why).toBe(Math.abs(h!.offsetMs!) <= 80 ? 'perfect' : 'good')
    })
    const summary = await score<{ perfect: number; good: number; miss: number; hitRate: number }>('s.tempoSummary')
    expect(summary).toMatchObject({ miss: 2, hitRate: 82 })
    expect(summary.good, why).toBeGreaterThanOrEqual(1) // the planned early and late notes
    expect(await score('s.stats.wrongNotes')).toBe(1)
    const pct = ((summary.perfect + 0.6 * summary.good) / 11) * 100
    expect(await text('[data-test="grade"]')).toBe(pct >= 84 ? 'A' : pct >= 70 ? 'B' : 'C')
    const rows = await waitForRows(run, "SELECT * FROM sessions WHERE mode = 'practice' AND display_mode = 'tempo'", 1)
    expect(rows).toHaveLength(1)
    expect(rows[0]).toMatchObject({ notes_answered: 11, accuracy: 0.82 })
    const bests = await run.page.evaluate(() => JSON.parse(localStorage.getItem('notewarden:practiceBests') ?? '{}'))
    expect(bests['drill.musicxml|tempo'].letter).toBe(await text('[data-test="grade"]'))

    // Away and back: the score is still there, the finished run is ended, and nothing is recorded again.
    const away = async () => {
      await clickText(run.page, 'nav a', 'Train')
      await run.page.waitForSelector('[data-screen="Train"]')
      await openPractice()
    }
    await away()
    await waitScore("s.fileName === 'drill.musicxml' && s.tempoStatus === 'idle'")
    await away()
    await sleep(500)
    expect(sql("SELECT id FROM sessions WHERE mode = 'practice'")).toHaveLength(2)
    await run.page.keyboard.press('Escape')

    // The lap's count stays on its own score; another score, or this one opened again, counts from its first beat.
    expect(await text('[data-test="beat-counter"]')).toBe('11 / 11')
    await run.page.click('[data-test="library"]')
    await run.page.click('.cover[data-id="twinkle-twinkle"]')
    await waitScore("s.fileName === 'Twinkle, Twinkle, Little Star' && s.beats.length > 0")
    expect(await text('[data-test="beat-counter"]')).toBe(`1 / ${await score<number>('s.playableBeats')}`)
    await openDrill()
    expect(await text('[data-test="beat-counter"]')).toBe('1 / 11')
  })

  it('a drag on the score loops bars in wait mode; listening moves the cursor and stops', async () => {
    if (await run.page.$('[data-test="tempo-stop"]')) await run.page.click('[data-test="tempo-stop"]')
    if (await run.page.$('[data-test="result-card"]')) await run.page.keyboard.press('Escape')
    await run.page.click('[data-test="mode-wait"]')
    await run.page.waitForSelector('.notation-display[data-bars="4"]')
    // A click loops one bar; its band shows where the bars are.
    const first = await run.page.evaluate(() => {
      const root = document.querySelector('.notation-display')!.getBoundingClientRect()
      return { x: root.left, y: root.top }
    })
    await run.page.mouse.click(first.x + 5, first.y + 5) // outside every bar: loop off
    expect(await score('s.loopEnabled')).toBe(false)
    const bar = async (i: number) => {
      // The bar boxes are the loop bands' geometry; loop each bar alone to read it.
      await score(`(s.setLoopBounds(${i}, ${i}), s.setLoopEnabled(true), 0)`)
      const r = await run.page.$eval(`.band.loop[data-bar="${i}"]`, (el) => el.getBoundingClientRect().toJSON())
      return { x: r.x + r.width / 2, y: r.y + r.height / 2 }
    }
    const b1 = await bar(1)
    const b2 = await bar(2)
    await score('(s.setLoopEnabled(false), 0)')
    await run.page.mouse.move(b2.x, b2.y)
    await run.page.mouse.down()
    await run.page.mouse.move(b2.x - 20, b2.y, { steps: 3 })
    await run.page.mouse.move(b1.x, b1.y, { steps: 5 })
    await run.page.mouse.up()
    expect(await score('[s.loopEnabled, s.loopStart, s.loopEnd]')).toEqual([true, 1, 2])
    expect(await text('[data-test="loop-range"]')).toContain('2')
    expect(await score('s.cursorIndex')).toBe(4)
    for (const n of [C4, E4, G4, E4, E4, D4, D4]) {
      play(n)
      await sleep(60)
    }
    await waitScore('s.stats.beatsCompleted === 6')
    expect(await score('s.cursorIndex')).toBe(4) // back at the loop's first beat
    expect(await score('s.isFinished')).toBe(false)

    await run.page.click('[data-test="listen"]')
    await waitScore('s.playbackActive && s.cursorIndex > 4', 6000)
    expect(await text('[data-test="status"]')).toBe('♪ Listening — press Stop to play it yourself')
    await run.page.click('[data-test="listen-stop"]')
    await waitScore('!s.playbackActive')
  })

  it('files that are not scores give a message and change nothing, also after a restart', async () => {
    const z = async (files: Record<string, string>) => {
      const zip = new JSZip()
      for (const [n, t] of Object.entries(files)) zip.file(n, t)
      return zip.generateAsync({ type: 'nodebuffer' })
    }
    const good = fs.readFileSync(DRILL, 'utf8')
    const container = '<container><rootfiles><rootfile full-path="score.xml"/></rootfiles></container>'
    const full = await z({ 'META-INF/container.xml': container, 'score.xml': good })
    const big = Buffer.alloc(50 * 1024 * 1024, 0x20)
    const files: [string, Buffer | string, RegExp][] = [
      ['truncated.mxl', full.subarray(0, Math.floor(full.length / 2)), /damaged/],
      ['nocontainer.mxl', await z({ 'score.xml': good }), /container is missing/],
      ['wrongroot.musicxml', '<?xml version="1.0"?><opus><title>x</title></opus>', /not a MusicXML score/],
      ['bomb.musicxml', '<?xml version="1.0"?><!DOCTYPE lolz [<!ENTITY a "lol"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;"><!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">]><score-partwise>&c;</score-partwise>', /entities/],
      ['huge.musicxml', big, /too large/],
      ['noise.musicxml', Buffer.from(Array.from({ length: 8192 }, (_, i) => (i * 7919 + 13) % 256)), /not readable XML/],
    ]
    const before = await score<[string, number]>('[s.fileName, s.beats.length]')
    const recentsBefore = await run.page.evaluate(() => localStorage.getItem('notewarden:recentScores'))
    const bestsBefore = await run.page.evaluate(() => localStorage.getItem('notewarden:practiceBests'))
    for (const [name, body, message] of files) {
      const file = path.join(tmp, name)
      fs.writeFileSync(file, body)
      await chooseFile(file)
      await run.page.waitForFunction(
        (m: string) => new RegExp(m).test(document.querySelector('.error-toast .message')?.textContent ?? ''),
        { timeout: 8000 },
        message.source,
      )
      await run.page.$eval('.error-toast .close', (el) => (el as HTMLElement).click())
      expect(await score('[s.fileName, s.beats.length]')).toEqual(before)
    }
    expect(await run.page.evaluate(() => localStorage.getItem('notewarden:recentScores'))).toBe(recentsBefore)
    expect(await run.page.evaluate(() => localStorage.getItem('notewarden:practiceBests'))).toBe(bestsBefore)

    // After a restart the user's file is still on the recent shelf, and reopens from it; the
    // zoom key of earlier releases is gone at every start.
    await run.page.evaluate(() => localStorage.setItem('notewarden:scoreZoom', '1.4'))
    run = await run.restart()
    await run.page.waitForFunction(() => !!document.querySelector('nav'))
    expect(await run.page.evaluate(() => localStorage.getItem('notewarden:scoreZoom'))).toBeNull()
    await openPractice()
    await run.page.waitForSelector('.shelf.recent .cover[data-name="drill.musicxml"]')
    expect(await run.page.$$eval('.shelf.recent .cover', (els) => els.length)).toBe(1)
    expect(await run.page.$eval('.shelf.recent .cover .seal', (el) => el.textContent?.trim())).toBe('A')
    await run.page.click('.shelf.recent .cover[data-name="drill.musicxml"]')
    await waitScore("s.fileName === 'drill.musicxml' && s.beats.length === 11")
    // The Practice link, clicked while the score is open, leads back to the library.
    await clickText(run.page, 'nav a', 'Practice')
    await run.page.waitForSelector('[data-screen="Practice"][data-view="library"]')
  })
})
