// The mode configuration panels in the real web view: each panel with a mode's starting
// record, a few presses that edit that record in place, and a screenshot of each kept under
// tests/e2e/artifacts/ (panels-*.png).
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { launchApp, screenshot, type AppRun } from './harness'
import { loadViews, resizeTo, stageView } from './compass-mount'

interface Button {
  text: string
  on: boolean
  disabled: boolean
  opacity: string
}

/** Group label → buttons, as painted. */
const groups = (run: AppRun) =>
  run.page.evaluate(() => {
    const out: Record<string, Button[]> = {}
    for (const g of document.querySelectorAll('#nw-view-stage .toggle-group, #nw-view-stage .pool-group')) {
      out[g.querySelector('.group-label')!.textContent!.trim()] = [...g.querySelectorAll('button')].map((b) => ({
        text: b.textContent!.trim(),
        on: b.classList.contains('on'),
        disabled: b.disabled,
        opacity: getComputedStyle(b).opacity,
      }))
    }
    return out
  })

async function press(run: AppRun, label: string, text: string): Promise<void> {
  const done = await run.page.evaluate(
    (l, t) => {
      const g = [...document.querySelectorAll('#nw-view-stage .toggle-group, #nw-view-stage .pool-group')].find(
        (x) => x.querySelector('.group-label')!.textContent!.trim() === l,
      )
      const b = [...(g?.querySelectorAll('button') ?? [])].find((x) => x.textContent!.trim() === t)
      b?.click()
      return b !== undefined
    },
    label,
    text,
  )
  expect(done, `${label} / ${text}`).toBe(true)
  await run.page.evaluate(() => window.__nwViews!.nextTick())
  // Colours change over 0.12 s: let them land before anything is read or pictured.
  await run.page.evaluate(() => new Promise((r) => setTimeout(r, 200)))
}

const config = (run: AppRun) => run.page.evaluate(() => window.__nwView!.read().config as Record<string, unknown>)

const onOf = (gs: Record<string, Button[]>, label: string) => gs[label].filter((b) => b.on).map((b) => b.text)

describe('mode configuration panels in the real web view', () => {
  let app: AppRun
  beforeAll(async () => {
    app = await launchApp({ width: 1400, height: 900 })
    await loadViews(app)
    await resizeTo(app, 1400, 900)
  }, 180_000)
  afterAll(async () => {
    await app?.stop()
  })

  it('notes and key signatures: single choices set the record', async () => {
    await stageView(app, 'NoteConfig', {
      config: { clef: 'treble', notePool: 'natural', extendedRange: false, spacedRepetition: true, displayMode: 'notation' },
    }, { width: 860 })
    await press(app, 'Note pool', 'Chromatic')
    expect(await config(app)).toMatchObject({ notePool: 'all_12', spacedRepetition: true })
    await screenshot(app, 'panels-notes')

    await stageView(app, 'KeySignatureConfig', { config: { clef: 'treble', pool: 'majors', displayMode: 'tonic' } }, { width: 860 })
    await press(app, 'Keys', 'Both')
    expect(onOf(await groups(app), 'Keys')).toEqual(['Both'])
    await screenshot(app, 'panels-key-signatures')
  })

  it('intervals: a list that never empties and presets lit by content', async () => {
    await stageView(app, 'IntervalConfig', {
      config: { clef: 'treble', intervals: ['M2', 'm3', 'M3', 'P4', 'P5'], direction: 'ascending', displayMode: 'notation', rootPool: 'natural' },
    }, { width: 860 })
    expect(onOf(await groups(app), 'Preset')).toEqual(['Beginner'])
    await press(app, 'Intervals', 'TT')
    expect(onOf(await groups(app), 'Preset')).toEqual([])
    await press(app, 'Preset', 'Common')
    expect((await config(app)).intervals).toEqual(['M2', 'm3', 'M3', 'P4', 'P5', 'm6', 'M6'])
    await screenshot(app, 'panels-intervals')
  })

  it('chords: fifths travel locks the roots, shown faded; inversions in notation display', async () => {
    await stageView(app, 'ChordConfig', {
      config: { clef: 'treble', qualities: ['maj', 'min'], inversions: ['root'], displayMode: 'notation', rootPool: 'natural', rootTravel: 'random', showFingering: true },
    }, { width: 860 })
    await press(app, 'Key travel', '5ths ↻')
    const g = await groups(app)
    expect(g.Roots.map((b) => [b.on, b.disabled, b.opacity])).toEqual([
      [true, true, '0.35'],
      [false, true, '0.35'],
    ])
    expect(g.Inversions.map((b) => b.text)).toEqual(['root', '1st', '2nd', '3rd'])
    await press(app, 'Inversions', '1st')
    expect((await config(app)).inversions).toEqual(['root', '1st'])
    await screenshot(app, 'panels-chords')
  })

  it('arpeggios: Alberti disables four-tone qualities and the fingering toggle', async () => {
    await stageView(app, 'ArpeggioConfig', {
      config: { clef: 'treble', qualities: ['maj', 'min'], pattern: 'ascending', octaves: 1, rootPool: 'natural', displayMode: 'notation', rootTravel: 'random', showFingering: true },
    }, { width: 860 })
    await press(app, 'Pattern', '♪ Alberti')
    const g = await groups(app)
    expect(g['7ths'].every((b) => b.disabled)).toBe(true)
    expect(g.Triads.some((b) => b.disabled)).toBe(false)
    expect(g.Fingering.map((b) => [b.text, b.on, b.disabled])).toEqual([
      ['Show', false, true],
      ['Hide', true, true],
    ])
    expect((await config(app)).showFingering).toBe(true)
    await screenshot(app, 'panels-arpeggios')
  })

  it('scales: six directions, categories of scales', async () => {
    await stageView(app, 'ScaleConfig', {
      config: { clef: 'treble', scaleTypes: ['major', 'natural_minor'], direction: 'ascending', octaves: 1, rootPool: 'natural', displayMode: 'notation', showFingering: true },
    }, { width: 860 })
    expect(onOf(await groups(app), 'Preset')).toEqual(['Major + Minor'])
    await press(app, 'Modes', 'Dorian')
    expect((await config(app)).scaleTypes).toEqual(['major', 'natural_minor', 'dorian'])
    await screenshot(app, 'panels-scales')
  })

  it('progressions and graded reading', async () => {
    await stageView(app, 'ProgressionConfig', {
      config: { clef: 'treble', progressions: ['I_IV_V', 'I_V_vi_IV'], keyPool: 'natural', sevenths: false, displayMode: 'notation' },
    }, { width: 860 })
    expect(onOf(await groups(app), 'Preset')).toEqual(['Beginner'])
    await screenshot(app, 'panels-progressions')

    await stageView(app, 'GradedReadingConfig', { config: { displayMode: 'g1' } }, { width: 860 })
    await press(app, 'Grade', 'Grade 5')
    expect(await config(app)).toEqual({ displayMode: 'g5' })
    await screenshot(app, 'panels-graded-reading')
  })

  it('harmony compass: toggles and the songbook with stored completions', async () => {
    await app.page.evaluate(() =>
      localStorage.setItem(window.__nwViews!.JOURNEY_MASTERY_KEY, JSON.stringify({ 'two-five-one': 3, 'pop-loop': 1 })),
    )
    await stageView(app, 'HarmonyCompassConfig', {
      config: { clef: 'treble', displayMode: 'diatonic', keyPool: 'c', sevenths: false },
    }, { width: 1100 })
    await press(app, 'Mission', 'Journeys')
    expect((await config(app)).mission).toBe('journeys')
    const book = await app.page.evaluate(() => ({
      heading: document.querySelector('#nw-view-stage .songbook .heading')!.textContent!.trim(),
      done: [...document.querySelectorAll('#nw-view-stage .card.done .badge')].map((b) => b.textContent!.trim()),
    }))
    expect(book.heading).toMatch(/^Songbook — 2 of \d+ mastered$/)
    expect(book.done).toEqual(['✦ 3', '✦ 1'])
    await screenshot(app, 'panels-harmony-compass')
  })
})
