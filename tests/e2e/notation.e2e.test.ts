// The mode displays drawn in the real web view: each display with a fixed exercise in each
// of its display modes, rows with played notes dimmed and the one just played caught in
// its flash. The displays are bundled on their own and mounted into a full-window stage
// over the running page, with the page's own fonts, styles and security policy; the
// screenshots stay under tests/e2e/artifacts/ (notation-*.png).
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { launchApp, screenshot, type AppRun } from './harness'
import { bundleForPage, injectBundle } from './page-bundle'

declare global {
  interface Window {
    __nwNotation?: {
      mountDisplay(name: string, props: Record<string, unknown>, host: HTMLElement): {
        update(p: Record<string, unknown>): void
        unmount(): void
      }
      notationFontsReady(): Promise<void>
      nextTick(): Promise<void>
      arpeggioExerciseFingering(e: unknown): number[] | null
      scaleExerciseFingering(e: unknown): number[] | null
      chordExerciseFingering(e: unknown): number[] | null
    }
    __nwMounted?: Array<{ update(p: Record<string, unknown>): void; unmount(): void }>
  }
}

// ---------------------------------------------------------------- fixed exercises

const INTERVAL = {
  id: 'int-1',
  rootNote: 61,
  targetNote: 65,
  semitones: 4,
  intervalId: 'M3',
  intervalName: 'Major 3rd',
  direction: 'ascending',
  clef: 'treble',
}

// E♭ major in second inversion from B♭3: a ledger line and two flats.
const CHORD = {
  id: 'chd-1',
  rootMidi: 63,
  rootPitchClass: 3,
  qualityId: 'major',
  qualityName: 'Major',
  symbol: 'Eb',
  notes: [58, 63, 67],
  pitchClasses: [10, 3, 7],
  inversion: '2nd',
  clef: 'treble',
  displayMode: 'notation',
}

// D major over two octaves: sharps, and ledger lines up to D6.
const ARPEGGIO = {
  id: 'arp-1',
  rootMidi: 62,
  rootPitchClass: 2,
  qualityId: 'major',
  qualityName: 'Major',
  symbol: 'D',
  sequence: [62, 66, 69, 74, 78, 81, 86],
  clef: 'treble',
  pattern: 'ascending',
  octaves: 2,
  displayMode: 'notation',
}

// E♭ major in the bass clef, climbing onto ledger lines above the stave.
const SCALE = {
  id: 'scl-1',
  rootMidi: 51,
  rootPitchClass: 3,
  scaleId: 'major',
  scaleName: 'Major',
  rootName: 'Eb',
  label: 'Eb Major',
  sequence: [51, 53, 55, 56, 58, 60, 62, 63],
  clef: 'bass',
  direction: 'ascending',
  octaves: 1,
  displayMode: 'notation',
}

// Two octaves of the chromatic scale in four-note runs: 88 notes.
const CHROMATIC_SEQUENCES = {
  ...SCALE,
  id: 'scl-88',
  rootMidi: 60,
  rootPitchClass: 0,
  scaleId: 'chromatic',
  scaleName: 'Chromatic',
  rootName: 'C',
  clef: 'treble',
  direction: 'sequences',
  octaves: 2,
  sequence: Array.from({ length: 22 }, (_, i) => [0, 1, 2, 3].map((k) => 60 + i + k)).flat(),
}

const PROGRESSION = {
  id: 'prg-1',
  progressionId: 'ii-V-I',
  progressionName: 'ii–V–I',
  keyPitchClass: 3,
  keyName: 'Eb',
  label: 'ii–V–I in Eb',
  clef: 'treble',
  displayMode: 'notation',
  chords: [
    { rootMidi: 65, rootPitchClass: 5, qualityId: 'minor', roman: 'ii', symbol: 'Fm', notes: [65, 68, 72], pitchClasses: [5, 8, 0] },
    { rootMidi: 70, rootPitchClass: 10, qualityId: 'major', roman: 'V', symbol: 'Bb', notes: [62, 65, 70], pitchClasses: [10, 2, 5] },
    { rootMidi: 63, rootPitchClass: 3, qualityId: 'major', roman: 'I', symbol: 'Eb', notes: [63, 67, 70], pitchClasses: [3, 7, 10] },
  ],
}

const KEY_SIGNATURE = {
  id: 'ks-1',
  keyId: 'A',
  name: 'A major',
  notationSpec: 'A',
  tonicPc: 9,
  clef: 'treble',
  answer: 'tonic',
  sequence: [69],
  accidentals: 3,
}

// ---------------------------------------------------------------- the stage

interface Cell {
  display: string
  label: string
  props: Record<string, unknown>
}

/** Empties the stage and mounts one display per cell, side by side; resolves once drawn. */
async function stage(run: AppRun, cells: Cell[], columns = cells.length) {
  await run.page.evaluate(
    async (cellList: Cell[], cols: number) => {
      window.__nwMounted?.forEach((m) => m.unmount())
      window.__nwMounted = []
      let root = document.getElementById('nw-notation-stage')
      if (!root) {
        root = document.createElement('div')
        root.id = 'nw-notation-stage'
        root.style.cssText =
          'position:fixed;inset:0;z-index:99999;background:#18181b;display:grid;gap:28px;padding:36px;align-content:start;overflow:auto'
        document.body.appendChild(root)
      }
      root.replaceChildren()
      root.style.gridTemplateColumns = `repeat(${cols}, minmax(0, 1fr))`
      for (const c of cellList) {
        const cell = document.createElement('section')
        cell.style.cssText = 'border:1px solid #27272a;border-radius:12px;padding:14px;min-width:0'
        const label = document.createElement('div')
        label.textContent = c.label
        label.style.cssText = 'font:11px "JetBrains Mono",monospace;letter-spacing:.12em;color:#52525b;margin-bottom:6px'
        const host = document.createElement('div')
        host.className = 'stage-host'
        cell.append(label, host)
        root.appendChild(cell)
        window.__nwMounted.push(window.__nwNotation!.mountDisplay(c.display, c.props, host))
      }
      await window.__nwNotation!.notationFontsReady()
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))
    },
    cells,
    columns,
  )
}

interface Drawn {
  svgs: number
  notes: number
  staveStroke: string[]
  texts: string[]
  missingPaint: number
}

/** What the stage shows: pictures, notes, the stave lines' painted colour, the visible texts. */
const drawn = (run: AppRun) =>
  run.page.evaluate((): Drawn => {
    const root = document.getElementById('nw-notation-stage')!
    const paths = [...root.querySelectorAll('g.vf-stave path')]
    // Everything in a picture that paints, painted in something other than the stave colour.
    const marks = [...root.querySelectorAll('svg text, svg path, svg rect')].filter((e) => {
      const s = getComputedStyle(e)
      if (e.closest('.played') || Number(s.opacity) === 0) return false
      const paint = e.tagName === 'path' ? s.stroke : s.fill
      return paint !== 'rgb(244, 244, 245)' && paint !== 'none'
    })
    return {
      svgs: root.querySelectorAll('.nw-staff svg').length,
      notes: root.querySelectorAll('g.vf-stavenote').length,
      staveStroke: [...new Set(paths.map((p) => getComputedStyle(p).stroke))],
      // The words around the pictures, piece by piece.
      texts: [...root.querySelectorAll('.stage-host')].map((h) => {
        const words: string[] = []
        const walk = document.createTreeWalker(h, NodeFilter.SHOW_TEXT)
        for (let n = walk.nextNode(); n; n = walk.nextNode()) {
          const t = n.textContent!.replace(/\s+/g, ' ').trim()
          if (t && !n.parentElement!.closest('svg')) words.push(t)
        }
        return words.join(' ')
      }),
      missingPaint: marks.length,
    }
  })

describe('mode displays in the real web view', () => {
  let app: AppRun
  beforeAll(async () => {
    const bundle = await bundleForPage('ui/notation/display-mount.testing.ts', '__nwNotation')
    app = await launchApp()
    await injectBundle(app.page, bundle)
    await app.page.evaluate(() => window.__nwNotation!.notationFontsReady())
  }, 180_000)
  afterAll(async () => {
    await app?.stop()
  })

  it('loads the music font from the script itself, with nothing fetched', async () => {
    const fonts = await app.page.evaluate(() => ({
      bravura: document.fonts.check('30pt Bravura'),
      finger: document.fonts.check('bold 9px "JetBrains Mono"'),
      fetched: performance
        .getEntriesByType('resource')
        .map((r) => r.name)
        .filter((n) => !n.startsWith('notewarden:') && !n.startsWith('data:')),
    }))
    expect(fonts).toEqual({ bravura: true, finger: true, fetched: [] })
  })

  it('interval: the root alone on the stave with its badge, and the letter view', async () => {
    await stage(app, [
      { display: 'IntervalDisplay', label: 'INTERVAL · NOTATION', props: { exercise: INTERVAL, displayMode: 'notation' } },
      { display: 'IntervalDisplay', label: 'INTERVAL · LETTER', props: { exercise: INTERVAL, displayMode: 'letter' } },
    ])
    const d = await drawn(app)
    expect(d).toMatchObject({ svgs: 1, notes: 1, staveStroke: ['rgb(244, 244, 245)'], missingPaint: 0 })
    expect(d.texts).toEqual(['Major 3rd ↑ M3 root: C#4', 'C#4 + Major 3rd ↑ ?'])
    await screenshot(app, 'notation-interval')
  })

  it('chord: a chord with ledger line, flats, finger numbers and the inversion pill; the symbol view', async () => {
    const fingering = await app.page.evaluate((e) => window.__nwNotation!.chordExerciseFingering(e), CHORD as never)
    expect(fingering).toHaveLength(3)
    await stage(app, [
      { display: 'ChordDisplay', label: 'CHORD · NOTATION', props: { exercise: CHORD, fingering } },
      { display: 'ChordDisplay', label: 'CHORD · SYMBOL', props: { exercise: { ...CHORD, displayMode: 'symbol' } } },
    ])
    const d = await drawn(app)
    expect(d).toMatchObject({ svgs: 1, notes: 1, missingPaint: 0 })
    expect(d.texts).toEqual(['2nd inversion', 'Eb Major'])
    await screenshot(app, 'notation-chord')
  })

  it('arpeggio: two octaves with fingers, three played and the third caught in its flash; the symbol view', async () => {
    const fingering = await app.page.evaluate((e) => window.__nwNotation!.arpeggioExerciseFingering(e), ARPEGGIO as never)
    await stage(app, [
      { display: 'ArpeggioDisplay', label: 'ARPEGGIO · NOTATION', props: { exercise: ARPEGGIO, fingering, completed: 2 } },
      { display: 'ArpeggioDisplay', label: 'ARPEGGIO · SYMBOL', props: { exercise: { ...ARPEGGIO, displayMode: 'symbol' }, completed: 2 } },
    ])
    expect((await drawn(app)).texts).toEqual(['↑ Ascending 2 octaves', 'D Major ↑ Ascending 2 octaves'])
    const flash = await advanceAndFreeze(app, 3)
    expect(flash).toEqual({ played: [0, 1, 2], justPlayed: 2, opacities: ['0.2', '0.2', '1'], flashFill: 'rgb(167, 139, 250)' })
    expect((await drawn(app)).missingPaint).toBe(0)
    await screenshot(app, 'notation-arpeggio')
  })

  it('scale: the bass clef with ledger lines above, played notes dimmed, the just-played one tinted; the name view', async () => {
    const fingering = await app.page.evaluate((e) => window.__nwNotation!.scaleExerciseFingering(e), SCALE as never)
    await stage(
      app,
      [
        { display: 'ScaleDisplay', label: 'SCALE · NOTATION', props: { exercise: SCALE, fingering, completed: 2 } },
        { display: 'ScaleDisplay', label: 'SCALE · NAME', props: { exercise: { ...SCALE, displayMode: 'symbol' } } },
      ],
      1,
    )
    const flash = await advanceAndFreeze(app, 3)
    expect(flash.played).toEqual([0, 1, 2])
    expect(flash.justPlayed).toBe(2)
    const d = await drawn(app)
    expect(d).toMatchObject({ svgs: 1, notes: 8, missingPaint: 0 })
    expect(d.texts).toEqual(['↑ Ascending 1 octave', 'Eb Major ↑ Ascending 1 octave'])
    await screenshot(app, 'notation-scale')
  })

  it('a row of 88 notes wraps onto further staves instead of shrinking past 8 px a line space', async () => {
    await stage(app, [{ display: 'ScaleDisplay', label: 'SCALE · 88 NOTES', props: { exercise: CHROMATIC_SEQUENCES } }])
    const size = await app.page.evaluate(() => {
      const svg = document.querySelector('#nw-notation-stage .nw-staff svg')!
      const r = svg.getBoundingClientRect()
      const [, , w, h] = svg.getAttribute('viewBox')!.split(' ').map(Number)
      return { attr: w, attrHeight: h, width: r.width, height: r.height, staves: svg.querySelectorAll('g.vf-stave').length }
    })
    expect(size.staves).toBe(5)
    expect(size.attr).toBe(18 * 42 + 70)
    expect(size.width).toBeLessThanOrEqual(720)
    expect((size.width / size.attr) * 10).toBeGreaterThanOrEqual(8)
    expect(size.height).toBeCloseTo((size.attrHeight * size.width) / size.attr, 0)
    await screenshot(app, 'notation-scale-88')
  })

  it('chord progression: chords with the numerals under them, the first played; roman and symbol views', async () => {
    await stage(
      app,
      [
        { display: 'ChordProgressionDisplay', label: 'PROGRESSION · NOTATION', props: { exercise: PROGRESSION, completed: 1 } },
        { display: 'ChordProgressionDisplay', label: 'PROGRESSION · ROMAN', props: { exercise: { ...PROGRESSION, displayMode: 'roman' } } },
        { display: 'ChordProgressionDisplay', label: 'PROGRESSION · SYMBOL', props: { exercise: { ...PROGRESSION, displayMode: 'symbol' } } },
      ],
      2,
    )
    const d = await drawn(app)
    expect(d).toMatchObject({ svgs: 1, notes: 3, missingPaint: 0 })
    expect(d.texts).toEqual([
      'ii V I ii–V–I key of Eb',
      'ii · V · I in Eb ii–V–I key of Eb',
      'Fm ii Bb V Eb I ii–V–I key of Eb',
    ])
    const opacity = await app.page.evaluate(
      () => getComputedStyle(document.querySelector('#nw-notation-stage g.vf-stavenote.played')!).opacity,
    )
    expect(Number(opacity)).toBeLessThan(1) // still flashing or already at 0.2
    await screenshot(app, 'notation-progression')
  })

  it('key note and key signature: notes spelled in the key under its signature; the signature alone', async () => {
    await stage(
      app,
      [
        { display: 'KeyNoteDisplay', label: 'KEY NOTE · D MINOR', props: { midi: 73, clef: 'treble', keyId: 'Dm' } },
        { display: 'KeyNoteDisplay', label: 'KEY NOTE · C MINOR (BASS)', props: { midi: 47, clef: 'bass', keyId: 'Cm' } },
        { display: 'KeySignatureDisplay', label: 'KEY SIGNATURE · TONIC', props: { exercise: KEY_SIGNATURE } },
        {
          display: 'KeySignatureDisplay',
          label: 'KEY SIGNATURE · SCALE (BASS)',
          props: {
            exercise: { ...KEY_SIGNATURE, id: 'ks-2', keyId: 'Ab', notationSpec: 'Ab', clef: 'bass', answer: 'scale', accidentals: 4 },
          },
        },
      ],
      2,
    )
    const d = await drawn(app)
    expect(d).toMatchObject({ svgs: 4, notes: 2, missingPaint: 0 })
    expect(d.texts).toEqual([
      'D minor',
      'C minor',
      'name it — play the tonic 3 accidentals',
      'prove it — play the scale 4 accidentals',
    ])
    await screenshot(app, 'notation-keys')
  })
})

/**
 * Raises the played count of the first mounted display and stops the just-played flash
 * a few milliseconds in, so a screenshot shows its tint.
 */
async function advanceAndFreeze(run: AppRun, completed: number) {
  return run.page.evaluate(async (count) => {
    window.__nwMounted![0].update({ completed: count })
    await window.__nwNotation!.nextTick()
    const root = document.getElementById('nw-notation-stage')!
    const first = root.querySelector('.stage-host')!
    const flashing = document.getAnimations().filter((a) => (a as CSSAnimation).animationName === 'nw-just-played')
    flashing.forEach((a) => {
      a.pause()
      a.currentTime = 6
    })
    const notes = [...first.querySelectorAll('g.vf-stavenote')]
    const just = first.querySelector('g.vf-stavenote.just-played')
    return {
      played: notes.flatMap((n, i) => (n.classList.contains('played') ? [i] : [])),
      justPlayed: just ? notes.indexOf(just) : -1,
      opacities: notes.slice(0, count).map((n) => getComputedStyle(n).opacity),
      flashFill: just ? getComputedStyle(just.querySelector('text')!).fill : '',
    }
  }, completed)
}
