// The Train screen in the real program: the hub, a mode's setup, a note-flashcard
// training run and an interval exam played through a virtual MIDI port, each exercise
// read off the screen; the results on screen and in the database.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { launchApp, screenshot, type AppRun } from './harness'
import { clickText, connectMidiPort, dbPath, skipOnboarding, sqlRows, tapNote, waitForRows } from './page-actions'

const PORT = 'nw-train-keys'
const HUB_ORDER = [
  'Note Flashcards',
  'Graded Reading',
  'Interval Training',
  'Chord Flashcards',
  'Arpeggios',
  'Scale Patterns',
  'Key Signatures',
  'Harmony Compass',
  'Chord Progressions',
]
const PCS: Record<string, number> = { C: 0, D: 2, E: 4, F: 5, G: 7, A: 9, B: 11 }
const SEMITONES: Record<string, number> = {
  m2: 1, M2: 2, m3: 3, M3: 4, P4: 5, TT: 6, P5: 7, m6: 8, M6: 9, m7: 10, M7: 11, P8: 12,
}

let run: AppRun

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms))

const play = (note: number) => tapNote(run, PORT, note)

const sql = <T = Record<string, unknown>>(query: string) => sqlRows<T>(dbPath(run), query)


const text = (selector: string) =>
  run.page.$eval(selector, (el) => (el as HTMLElement).innerText.trim()).catch(() => null)
const texts = (selector: string) =>
  run.page.$$eval(selector, (els) => els.map((el) => (el as HTMLElement).innerText.trim()))
const stage = () => run.page.$eval('[data-screen="Train"]', (el) => el.getAttribute('data-stage'))

const STAGE_VIEWS: Record<string, string> = {
  hub: '.hub',
  setup: '.mode-setup',
  train: '.session-shell',
  exam: '.exam-session',
  results: '.exam-results',
}

async function waitForStage(name: string): Promise<void> {
  // The views cross-fade, the old one leaving first: wait for the new one alone.
  await run.page.waitForFunction(
    (n: string, view: string) =>
      document.querySelector('[data-screen="Train"]')?.getAttribute('data-stage') === n &&
      !!document.querySelector(`.train-screen > ${view}`) &&
      !document.querySelector('.train-screen > .stage-leave-active'),
    { timeout: 5000 },
    name,
    STAGE_VIEWS[name],
  )
}

const feedbackSel = '.feedback:not(.feedback-leave-active)'
const feedback = () =>
  run.page.$eval(feedbackSel, (el) => ({ kind: el.getAttribute('data-feedback'), text: (el as HTMLElement).innerText.trim() }))

async function waitForFeedback(kind: string): Promise<void> {
  await run.page.waitForFunction(
    (sel: string, k: string) => document.querySelector(sel)?.getAttribute('data-feedback') === k,
    { timeout: 5000 },
    feedbackSel,
    kind,
  )
}

/** The note on screen, read from the letter view: letter, accidental, "OCTAVE n". */
async function shownNote(): Promise<number> {
  const shown = await run.page.$eval('.note-letter', (el) => ({
    letter: el.querySelector('.letter')!.textContent!.trim(),
    accidental: el.querySelector('.accidental')?.textContent?.trim() ?? '',
    octave: el.querySelector('.octave')!.textContent!.trim(),
  }))
  const octave = Number(shown.octave.replace('OCTAVE ', ''))
  const shift = shown.accidental === '♯' ? 1 : shown.accidental === '♭' ? -1 : 0
  return PCS[shown.letter] + shift + 12 * (octave + 1)
}

function nameToMidi(name: string): number {
  const m = /^([A-G])([#b]?)(-?\d+)$/.exec(name)!
  return PCS[m[1]] + (m[2] === '#' ? 1 : m[2] === 'b' ? -1 : 0) + 12 * (Number(m[3]) + 1)
}

/** The interval's answer, read from the staff view's caption. */
async function shownIntervalTarget(): Promise<number> {
  const root = nameToMidi((await text('.root-line'))!.replace('root: ', ''))
  const id = (await text('.badge-id'))!
  const up = (await text('.badge-arrow')) === '↑'
  return root + (up ? SEMITONES[id] : -SEMITONES[id])
}

/** Presses `choice` in the setup's toggle group `group` ("Keys", "Answer", "Clef"). */
async function chooseSetting(group: string, choice: string): Promise<void> {
  const pressed = await run.page.evaluate(
    (g: string, c: string) => {
      const row = [...document.querySelectorAll('.config-panel .toggle-group')].find((el) => el.querySelector('.group-label')?.textContent?.trim() === g)
      const button = [...(row?.querySelectorAll<HTMLButtonElement>('button') ?? [])].find((b) => b.innerText.trim() === c)
      button?.click()
      return !!button
    },
    group,
    choice,
  )
  expect(pressed, `${group} › ${choice}`).toBe(true)
}

async function nextExercise(): Promise<void> {
  await waitForFeedback('correct')
  await waitForFeedback('idle')
}

describe('Train screen with a virtual MIDI keyboard', () => {
  beforeAll(async () => {
    run = await launchApp()
    await skipOnboarding(run.page)
    expect(await connectMidiPort(run, PORT)).toBeNull()
    await clickText(run.page, 'nav a', 'Train')
    await waitForStage('hub')
  })

  afterAll(async () => {
    await run?.stop()
  })

  it('lists the nine modes in order, unranked, and opens a setup with live difficulty, tips and exam lengths', async () => {
    expect(await texts('.mode-card .card-name')).toEqual(HUB_ORDER)
    expect(new Set(await texts('.mode-card .card-footer'))).toEqual(new Set(['No exam yet']))
    expect(await text('.rank-chip')).toBe('NOVICE')
    await run.page.waitForFunction(() => getComputedStyle(document.querySelectorAll('.mode-card')[8]).opacity === '1')
    await screenshot(run, 'train-hub')

    await run.page.click('.mode-card[data-mode="notes"]')
    await waitForStage('setup')
    expect(await text('.mode-sidebar h2')).toBe('Note Flashcards')
    expect(await text('.rank-block .block-label')).toBe('YOUR RANK · STAFF')
    expect(await text('.rank-block .rank-label')).toBe('Unranked')
    const numbers = await texts('.tip-number')
    expect(numbers).toHaveLength(9)
    expect(numbers[0]).toBe('01')
    expect((await texts('.tip-title'))[8]).toBe('Train before you Exam')
    expect(await text('.difficulty-value')).toBe('×1.00')

    await clickText(run.page, '.config-panel button', 'Letter')
    await run.page.waitForFunction(() => document.querySelector('.difficulty-value')?.textContent === '×0.80')
    expect(await text('.rank-block .block-label')).toBe('YOUR RANK · LETTER')

    await run.page.click('.session-card.exam')
    await run.page.waitForSelector('.duration')
    expect(await texts('.duration')).toEqual(['1 min', '3 min', '5 min'])
    expect(await text('.duration.chosen')).toBe('3 min')
    expect(await text('.session-card.exam .exam-badge')).toBe('×0.80')
    await screenshot(run, 'train-setup')
    await run.page.click('.session-card.exam .card-title')
    await run.page.waitForFunction(() => !document.querySelector('.duration'))
  })

  it('plays a note-flashcard training run and keeps its session, attempts and cards', async () => {
    await run.page.click('.session-card.train')
    await waitForStage('train')
    await run.page.waitForSelector('.note-letter')
    expect(await text('.session-header .title')).toBe('TRAIN')
    expect(await text('.prompt-hint')).toBe('spaced repetition')
    expect(await feedback()).toEqual({ kind: 'idle', text: 'play the note' })

    const answered: number[] = []
    // Two right first time, then a wrong note before the right one, then one more.
    for (let i = 0; i < 4; i++) {
      const note = await shownNote()
      if (i === 2) {
        const wrong = note === 60 ? 62 : 60
        play(wrong)
        await waitForFeedback('wrong')
        const names = ['C', 'C#', 'D', 'Eb', 'E', 'F', 'F#', 'G', 'Ab', 'A', 'Bb', 'B']
        expect((await feedback()).text).toBe(`✗ wrong — that was ${names[note % 12]}${Math.floor(note / 12) - 1}`)
        await screenshot(run, 'train-session-wrong')
      }
      play(note)
      answered.push(note)
      await nextExercise()
    }
    expect(await text('.stat-correct')).toBe('✓ 3')
    expect(await text('.stat-wrong')).toBe('✗ 1')

    await clickText(run.page, '.session-stats button', 'stop')
    await waitForStage('setup')
    const missed = answered[2]
    const names = ['C', 'C#', 'D', 'Eb', 'E', 'F', 'F#', 'G', 'Ab', 'A', 'Bb', 'B']
    const missedName = `${names[missed % 12]}${Math.floor(missed / 12) - 1}`
    // Every record of the missed note, the wrong one included; no other note has a miss.
    const total = answered.filter((n) => n === missed).length + 1
    expect(await text('.insight')).toBe(`Weakest today: ${missedName} (${total - 1}/${total} first try) — start there tomorrow.`)
    expect(await text('.rating-prompt .question')).toBe('How did that feel?')
    await screenshot(run, 'train-after-run')

    expect(
      sql('SELECT mode, type, score, accuracy, notes_answered, difficulty, clef, note_pool, display_mode, extended_range FROM sessions'),
    ).toEqual([
      {
        mode: 'notes',
        type: 'train',
        score: 0,
        accuracy: 0.75,
        notes_answered: 4,
        difficulty: 1.0,
        clef: 'treble',
        note_pool: 'natural',
        display_mode: 'letter',
        extended_range: 0,
      },
    ])
    const attempts = sql<{ note: number; correct: number; first_try: number; clef: string }>(
      'SELECT note, correct, first_try, clef FROM note_attempts ORDER BY rowid',
    )
    expect(attempts).toEqual([
      { note: answered[0], correct: 1, first_try: 1, clef: 'treble' },
      { note: answered[1], correct: 1, first_try: 1, clef: 'treble' },
      { note: missed, correct: 0, first_try: 1, clef: 'treble' },
      { note: missed, correct: 1, first_try: 0, clef: 'treble' },
      { note: answered[3], correct: 1, first_try: 1, clef: 'treble' },
    ])

    // The cards are saved as the view closes, after the record.
    const distinct = new Set(answered).size
    const cards = await waitForRows(run, "SELECT note, repetitions, interval_days, ease_factor, total_attempts, total_correct FROM card_states WHERE mode = 'notes'", distinct)
    expect(cards).toHaveLength(distinct)
    const missedCard = cards.find((c) => c.note === missed)!
    expect(missedCard).toMatchObject({ total_attempts: total, total_correct: total - 1 })
    if (total === 2) {
      // Graded wrong (1), then right after a miss (3).
      expect(missedCard).toMatchObject({ repetitions: 1, interval_days: 1 })
      expect(missedCard.ease_factor as number).toBeCloseTo(1.82, 6)
    }
    for (const c of cards.filter((c) => c.note !== missed && answered.filter((n) => n === c.note).length === 1))
      expect(c).toMatchObject({ repetitions: 1, interval_days: 1, ease_factor: 2.6, total_attempts: 1, total_correct: 1 })
  })

  it('plays an interval exam to its points, shown on the result card and recorded as an exam', async () => {
    await clickText(run.page, '.rating-prompt button', 'Good')
    await run.page.waitForFunction(() => document.body.innerText.includes('Noted. See you tomorrow.'))
    await clickText(run.page, '.mode-sidebar .back', 'Modes')
    await waitForStage('hub')
    await run.page.click('.mode-card[data-mode="intervals"]')
    await waitForStage('setup')
    const difficulty = Number((await text('.difficulty-value'))!.slice(1))
    await run.page.click('.session-card.exam')
    await run.page.waitForSelector('.duration')
    await clickText(run.page, '.duration', '1 min')
    await clickText(run.page, '.start-exam', 'Start exam')
    await waitForStage('exam')
    await run.page.waitForSelector('.badge-id')
    expect(await text('.exam-clock')).toMatch(/^(1:00|0:59)$/)

    const each = Math.floor(100 * difficulty * 2 + 0.5)
    for (let i = 0; i < 3; i++) {
      play(await shownIntervalTarget())
      await waitForFeedback('correct')
      // Answered well within 2.5 s: the full speed bonus.
      expect((await feedback()).text).toBe(`✓ +${each}`)
      if (i === 0) await screenshot(run, 'train-exam-running')
      await waitForFeedback('idle')
    }
    expect(await text('.exam-score')).toBe(`${3 * each} pts`)
    expect(await text('.answered')).toBe('3 answered')

    await clickText(run.page, '.exam-header button', 'Abort')
    await waitForStage('results')
    expect(await text('.exam-results .score')).toBe((3 * each).toLocaleString('en-US'))
    expect(await texts('.exam-results .figure')).toEqual([
      '3\nANSWERED',
      '100%\nFIRST-TRY',
      `×${difficulty.toFixed(2)}\nDIFFICULTY`,
    ])
    expect(await text('.exam-results .rank-label')).toBe('NOVICE')
    expect(await text('.exam-results .to-next')).toBe(`${(1500 - 3 * each).toLocaleString('en-US')} pts to Apprentice`)
    await sleep(1700) // the bar grows in
    await screenshot(run, 'train-exam-result')

    expect(
      sql("SELECT mode, type, score, accuracy, notes_answered, difficulty, duration_secs FROM sessions WHERE type = 'exam'"),
    ).toEqual([
      { mode: 'intervals', type: 'exam', score: 3 * each, accuracy: 1.0, notes_answered: 3, difficulty, duration_secs: 60 },
    ])
    expect(sql('SELECT COUNT(*) AS n FROM note_attempts')).toEqual([{ n: 5 }])
  })

  it('returns to the hub when the Train link is clicked during a run, recording nothing', async () => {
    await clickText(run.page, '.exam-results button', '← MODES')
    await waitForStage('hub')
    expect(await text('.mode-card[data-mode="intervals"] .card-footer')).toMatch(/^[\d,]+ pts$/)
    expect(await text('.mode-card[data-mode="intervals"] .rank-badge')).toBe('NOVICE')
    await run.page.waitForFunction(() => getComputedStyle(document.querySelectorAll('.mode-card')[8]).opacity === '1')
    await screenshot(run, 'train-hub-with-best')

    await run.page.click('.mode-card[data-mode="notes"]')
    await waitForStage('setup')
    await run.page.click('.session-card.train')
    await waitForStage('train')
    await run.page.waitForSelector('.note-stave svg')
    await screenshot(run, 'train-session')
    await run.page.evaluate(() => {
      const midi = (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$pinia._s.get('training')
      ;(window as any).__trainingNote = midi.currentExercise.note
    })
    play(await run.page.evaluate(() => (window as any).__trainingNote as number))
    await nextExercise()

    await clickText(run.page, 'nav a', 'Train')
    await waitForStage('hub')
    expect(await stage()).toBe('hub')
    await sleep(300)
    expect(sql('SELECT COUNT(*) AS n FROM sessions')).toEqual([{ n: 2 }])
  })

  it('with keys "Both", takes the tonic or the scale of either key a signature names, names the key played, and records it right, at both window sizes', async () => {
    // The key that shares each signature, as an independent table: what the player may answer instead.
    const RELATIVE: Record<string, [string, number]> = {
      C: ['A minor', 9], G: ['E minor', 4], D: ['B minor', 11], A: ['F♯ minor', 6], E: ['C♯ minor', 1], F: ['D minor', 2],
      Bb: ['G minor', 7], Eb: ['C minor', 0], Ab: ['F minor', 5], B: ['G♯ minor', 8], Db: ['B♭ minor', 10],
      Am: ['C major', 0], Dm: ['F major', 5], Em: ['G major', 7], Gm: ['B♭ major', 10], Bm: ['D major', 2],
      Cm: ['E♭ major', 3], 'F#m': ['A major', 9], 'C#m': ['E major', 4], Fm: ['A♭ major', 8],
    }
    const MAJOR = [0, 2, 4, 5, 7, 9, 11, 12]
    const MINOR = [0, 2, 3, 5, 7, 8, 10, 12]
    const asked = () =>
      run.page.evaluate(() => {
        const e = (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$pinia._s.get('key-signature-training').currentExercise
        return { id: e.id as string, keyId: e.keyId as string, name: e.name as string, accidentals: e.accidentals as number }
      })
    const waitForNext = (id: string) =>
      run.page.waitForFunction(
        (id: string) => (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$pinia._s.get('key-signature-training').currentExercise?.id !== id,
        { timeout: 5000 },
        id,
      )
    const count = (n: number) => (n === 0 ? 'no accidentals' : `${n} accidental${n === 1 ? '' : 's'}`)
    const before = sql<{ n: number }>("SELECT COUNT(*) AS n FROM sessions WHERE mode = 'key-signatures'")[0].n

    const runs = [[1400, 900, 'Tonic'], [1400, 900, 'Scale'], [900, 600, 'Tonic'], [900, 600, 'Scale']] as const
    for (const [width, height, answer] of runs) {
      await run.invoke('test:resize_window', { width, height })
      await run.page.waitForFunction((w: number) => innerWidth === w, {}, width)
      await run.page.click('.mode-card[data-mode="key-signatures"]')
      await waitForStage('setup')
      await chooseSetting('Keys', 'Both')
      await chooseSetting('Answer', answer)
      await run.page.click('.session-card.train')
      await waitForStage('train')
      let lastSignature: string[] = []
      for (let i = 0; i < 4; i++) {
        await run.page.waitForSelector('.key-signature-display .nw-staff svg')
        const shown = await asked()
        const [otherName, otherPc] = RELATIVE[shown.keyId]
        // Never the signature just answered, under either of its keys.
        expect(lastSignature).not.toContain(shown.name)
        lastSignature = [shown.name, otherName]
        if (i === 0) {
          // A note of neither key: the hint names both.
          play(48 + ((otherPc + 1) % 12))
          await waitForFeedback('wrong')
          expect((await feedback()).text).toBe(`✗ wrong — ${shown.name} or ${otherName} (${count(shown.accidentals)})`)
        }
        // The other key the signature names, in another octave for every note.
        const steps = answer === 'Tonic' ? [0] : otherName.endsWith('minor') ? MINOR : MAJOR
        steps.forEach((step, k) => play(36 + otherPc + step + 12 * (k % 3)))
        await waitForFeedback('correct')
        expect((await feedback()).text).toBe(`✓ ${otherName}`)
        if (i === 1) await screenshot(run, `train-key-signature-relative-${answer.toLowerCase()}-${width}x${height}`)
        await waitForNext(shown.id)
      }
      expect(await text('.stat-correct')).toBe('✓ 3')
      expect(await text('.stat-wrong')).toBe('✗ 1')
      await clickText(run.page, '.session-stats button', 'stop')
      await waitForStage('setup')
      await clickText(run.page, '.mode-sidebar .back', 'Modes')
      await waitForStage('hub')
    }
    const rows = await waitForRows(run, "SELECT type, accuracy, notes_answered FROM sessions WHERE mode = 'key-signatures' ORDER BY rowid", before + runs.length)
    expect(rows.slice(before)).toEqual(runs.map(() => ({ type: 'train', accuracy: 0.75, notes_answered: 4 })))
  })

  it('with clef "Both" draws each flashcard note within its own clef’s range, on the staff or extended, at both window sizes', async () => {
    const RANGES = {
      'On staff': { treble: [64, 77], bass: [43, 57], ledgers: 0 },
      Extended: { treble: [60, 84], bass: [36, 60], ledgers: 2 },
    } as const
    for (const [width, height] of [[1400, 900], [900, 600]]) {
      await run.invoke('test:resize_window', { width, height })
      await run.page.waitForFunction((w: number) => innerWidth === w, {}, width)
      const clefs = new Set<string>()
      for (const range of ['On staff', 'Extended'] as const) {
        await run.page.click('.mode-card[data-mode="notes"]')
        await waitForStage('setup')
        for (const label of ['Staff', 'Both', range]) await clickText(run.page, '.config-panel button', label)
        await run.page.click('.session-card.train')
        await waitForStage('train')
        for (let i = 0; i < 10; i++) {
          await run.page.waitForSelector('.note-stave svg g.vf-stavenote')
          // The exercise asked, and its picture: the clef glyph drawn and the ledger lines
          // (the horizontal strokes beyond the stave's five).
          const shown = await run.page.evaluate(() => {
            const e = (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$pinia._s.get('training').currentExercise
            const svg = document.querySelector('.note-stave svg')!
            const glyphs = [...svg.querySelectorAll('text')].map((t) => t.textContent)
            const horizontal = [...svg.querySelectorAll('path')].filter((p) => /^M[\d.]+ ([\d.]+)L[\d.]+ \1$/.test(p.getAttribute('d') ?? '')).length
            return {
              id: e.id as string,
              note: e.note as number,
              clef: e.clef as 'treble' | 'bass',
              drawnClef: glyphs.includes('\uE050') ? 'treble' : glyphs.includes('\uE062') ? 'bass' : '?',
              ledgers: horizontal - 5,
              fits: svg.getBoundingClientRect().right <= innerWidth,
            }
          })
          const [min, max] = RANGES[range][shown.clef]
          expect(shown.drawnClef, `${shown.note}`).toBe(shown.clef)
          expect(shown.note, `${shown.note} in ${shown.clef}`).toBeGreaterThanOrEqual(min)
          expect(shown.note, `${shown.note} in ${shown.clef}`).toBeLessThanOrEqual(max)
          expect(shown.ledgers, `${shown.note} in ${shown.clef}`).toBeLessThanOrEqual(RANGES[range].ledgers)
          expect(shown.fits).toBe(true)
          clefs.add(shown.clef)
          if (i === 0) await screenshot(run, `train-both-clefs-${range.replace(' ', '-').toLowerCase()}-${width}x${height}`)
          play(shown.note)
          await run.page.waitForFunction(
            (id: string) =>
              (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$pinia._s.get('training').currentExercise?.id !== id,
            { timeout: 5000 },
            shown.id,
          )
        }
        await clickText(run.page, '.session-stats button', 'stop')
        await waitForStage('setup')
        await clickText(run.page, '.mode-sidebar .back', 'Modes')
        await waitForStage('hub')
      }
      // Both clefs came up among the twenty notes.
      expect(clefs.size).toBe(2)
    }
  })
})

/**
 * The controls of the Train screen that the insight or the rating prompt stands over: each control's
 * box as far as it is in sight (cut to the window and to every box that clips it), against the
 * prompts' boxes.
 */
function controlsUnderPrompts(): Promise<string[]> {
  return run.page.evaluate(() => {
    const prompts = [...document.querySelectorAll('.insight, .rating-prompt')].map((e) => e.getBoundingClientRect())
    const out: string[] = []
    for (const el of document.querySelectorAll<HTMLElement>('.train-screen button, .train-screen [role="button"]')) {
      if (el.closest('.insight, .rating-prompt')) continue
      const r = el.getBoundingClientRect()
      let [left, top, right, bottom] = [Math.max(0, r.left), Math.max(0, r.top), Math.min(innerWidth, r.right), Math.min(innerHeight, r.bottom)]
      for (let a = el.parentElement; a; a = a.parentElement) {
        if (getComputedStyle(a).overflowY === 'visible') continue
        const c = a.getBoundingClientRect()
        ;[left, top, right, bottom] = [Math.max(left, c.left), Math.max(top, c.top), Math.min(right, c.right), Math.min(bottom, c.bottom)]
      }
      if (right - left < 1 || bottom - top < 1) continue
      for (const p of prompts)
        if (Math.min(right, p.right) - Math.max(left, p.left) > 0.5 && Math.min(bottom, p.bottom) - Math.max(top, p.top) > 0.5)
          out.push(`"${el.innerText.trim().split('\n')[0]}" [${[left, top, right, bottom].map(Math.round)}] under [${[p.left, p.top, p.right, p.bottom].map(Math.round)}]`)
    }
    return out
  })
}

/** The box of `selector`'s first match once it has stopped moving (a scroll coming to rest). */
async function restingBox(selector: string): Promise<{ x: number; y: number; width: number; height: number }> {
  const box = () => run.page.$eval(selector, (el) => JSON.stringify(el.getBoundingClientRect()))
  let last = await box()
  for (let i = 0; i < 40; i++) {
    await sleep(100)
    const now = await box()
    if (now === last) break
    last = now
  }
  return JSON.parse(last)
}

/** What is under the point (`x`, `y`) and whether it is `selector`'s first match or inside it. */
const hitAt = (selector: string, x: number, y: number) =>
  run.page.evaluate(
    (sel: string, x: number, y: number) => {
      const hit = document.elementFromPoint(x, y)
      return { inside: !!hit && !!document.querySelector(sel)?.contains(hit), hit: hit ? `${hit.tagName.toLowerCase()}.${hit.className}` : 'nothing' }
    },
    selector,
    x,
    y,
  )

describe.each([
  [1400, 900],
  [900, 600],
])('the Train set-up after a run at %i × %i', (width, height) => {
  beforeAll(async () => {
    run = await launchApp({ width, height })
    await skipOnboarding(run.page)
    expect(await connectMidiPort(run, PORT)).toBeNull()
    await run.page.waitForFunction((w: number) => innerWidth === w, {}, width)
    await clickText(run.page, 'nav a', 'Train')
    await waitForStage('hub')
  })

  afterAll(async () => {
    await run?.stop()
  })

  it('"Choose duration" brings "Start exam" clear of the insight and the rating prompt: a click at its centre starts the exam, rating nothing', async () => {
    await run.page.click('.mode-card[data-mode="notes"]')
    await waitForStage('setup')
    await run.page.click('.session-card.train')
    await waitForStage('train')
    // One note missed, then played right: the run leaves the weakest note's insight.
    await run.page.waitForSelector('.note-stave svg')
    const note = await run.page.evaluate(() => (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$pinia._s.get('training').currentExercise.note as number)
    play(note === 60 ? 62 : 60)
    await waitForFeedback('wrong')
    play(note)
    await nextExercise()
    await clickText(run.page, '.session-stats button', 'stop')
    await waitForStage('setup')
    await run.page.waitForSelector('.rating-prompt .question')
    const insight = await text('.insight')
    expect(insight).toMatch(/^Weakest today: /)
    await sleep(300)
    expect(await controlsUnderPrompts(), 'after the run').toEqual([])

    // "Choose duration" brought into sight as a player would, with the wheel over the set-up,
    // clear of the prompts; then pressed with the mouse.
    const cta = '.session-card.exam .card-cta span'
    for (let i = 0; i < 30; i++) {
      const b = await restingBox(cta)
      if (b.y >= 0 && b.y + b.height <= height && (await hitAt('.session-card.exam', b.x + b.width / 2, b.y + b.height / 2)).inside) break
      await run.page.mouse.move(width - 100, height / 2)
      await run.page.mouse.wheel({ deltaY: 100 })
    }
    expect(await text(cta)).toBe('Choose duration')
    const c = await restingBox(cta)
    await run.page.mouse.click(c.x + c.width / 2, c.y + c.height / 2)
    await run.page.waitForSelector('.start-exam')

    // "Start exam" in sight and uncovered once the page has scrolled by itself, with no wheel.
    const b = await restingBox('.start-exam')
    const [x, y] = [b.x + b.width / 2, b.y + b.height / 2]
    await screenshot(run, `train-exam-card-after-run-${width}x${height}`)
    expect(b.y >= 0 && b.y + b.height <= height, `Start exam at ${JSON.stringify(b)}`).toBe(true)
    expect(await hitAt('.start-exam', x, y)).toMatchObject({ inside: true })
    expect(await controlsUnderPrompts(), 'the exam card open').toEqual([])
    await run.page.mouse.click(x, y)
    await waitForStage('exam')
    expect(await run.page.evaluate(() => JSON.parse(localStorage.getItem('notewarden:reflection:v1') ?? '{}').ratings ?? {})).toEqual({})

    // The insight was not dismissed: back at the set-up, it is there again.
    // Over the exam's results the rating prompt asks again, clear of their buttons.
    await clickText(run.page, '.exam-header button', 'Abort')
    await waitForStage('results')
    await run.page.waitForSelector('.rating-prompt .question')
    await sleep(300)
    expect(await controlsUnderPrompts(), 'the results').toEqual([])
    await clickText(run.page, '.exam-results button', '← MODES')
    await waitForStage('hub')
    await run.page.click('.mode-card[data-mode="notes"]')
    await waitForStage('setup')
    expect(await text('.insight')).toBe(insight)
  })
})
