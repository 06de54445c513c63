// Rows spelled from their key, read back off the drawing in the real web view at the
// window's own 1400 × 900: each note head's height on its stave gives its letter and
// octave, the sign drawn beside it its accidental. The rows come from the modes' own
// builders; the displays are mounted in a column as wide as the session view's content.
// Screenshots: tests/e2e/artifacts/spelling-*.png.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { launchApp, screenshot, type AppRun } from './harness'
import { clickText, skipOnboarding } from './page-actions'
import { bundleForPage, injectBundle } from './page-bundle'

interface ProgressionChordData {
  roman: string
  notes: number[]
}

declare global {
  interface Window {
    __nwSpelling?: {
      mountDisplay(name: string, props: Record<string, unknown>, host: HTMLElement): { unmount(): void }
      notationFontsReady(): Promise<void>
      scaleRow(scaleId: string, rootMidi: number, direction: string, octaves: number): number[]
      chordNotes(rootMidi: number, qualityId: string, inversion: string): number[]
      buildProgressionChords(id: string, key: number, clef: string, sevenths: boolean): ProgressionChordData[]
    }
    __nwSpellingMounted?: { unmount(): void }
  }
}

/** One stave's reading: the notes drawn on it, each as its heads from the lowest. */
interface Reading {
  staves: number
  /** Distance between two stave lines as shown, in px. */
  spacePx: number
  viewWidth: number
  /** Per drawn note (or chord), its heads as "letter+sign+octave", the sign being the one drawn ("" for none). */
  notes: { heads: string[]; signs: string[]; stave: number }[]
}

const CONTENT_WIDTH = 880 // the session view's content column

async function show(run: AppRun, display: string, props: Record<string, unknown>): Promise<Reading> {
  return run.page.evaluate(
    async (name: string, p: Record<string, unknown>, width: number) => {
      window.__nwSpellingMounted?.unmount()
      let stage = document.getElementById('nw-spelling-stage')
      if (!stage) {
        stage = document.createElement('div')
        stage.id = 'nw-spelling-stage'
        stage.style.cssText =
          'position:fixed;inset:0;z-index:99999;background:#18181b;overflow:auto;display:flex;justify-content:center;padding:36px 0'
        document.body.appendChild(stage)
      }
      stage.replaceChildren()
      const host = document.createElement('div')
      host.style.cssText = `width:${width}px`
      stage.appendChild(host)
      window.__nwSpellingMounted = window.__nwSpelling!.mountDisplay(name, p, host)
      await window.__nwSpelling!.notationFontsReady()
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))

      const svg = host.querySelector('.nw-staff svg') as SVGSVGElement
      const scale = svg.getBoundingClientRect().width / svg.viewBox.baseVal.width
      // Each stave's five lines, by their drawn heights.
      const staves = [...svg.querySelectorAll('g.vf-stave')].map((g) => {
        const ys = [...g.querySelectorAll('path')]
          .map((path) => /^M[\d.]+ ([\d.]+)L[\d.]+ \1$/.exec(path.getAttribute('d') ?? ''))
          .filter((m): m is RegExpExecArray => m !== null)
          .map((m) => Number(m[1]))
          .sort((a, b) => a - b)
        return { top: ys[0], space: (ys[4] - ys[0]) / 4 }
      })
      const clef = (p.exercise as { clef: string }).clef
      const topStep = clef === 'bass' ? 3 * 7 + 5 : 5 * 7 + 3 // A3 or F5 on the top line (octave × 7 + letter)
      const SIGNS: Record<string, string> = { '\uE262': '#', '\uE260': 'b', '\uE261': 'n', '\uE263': '##', '\uE264': 'bb' }
      const HEAD = '\uE0A4'
      const notes = [...svg.querySelectorAll('g.vf-stavenote')].map((note) => {
        const heads = [...note.querySelectorAll('g.vf-notehead')].map((head) => {
          const texts = [...head.querySelectorAll('text')]
          const y = Number(texts.find((t) => t.textContent === HEAD)!.getAttribute('y'))
          const sign = texts.map((t) => SIGNS[t.textContent ?? ''] ?? '').join('')
          return { y, sign }
        })
        // The stave whose middle line lies nearest the note.
        const stave = staves.reduce(
          (best, s, i) => (Math.abs(s.top + 2 * s.space - heads[0].y) < Math.abs(staves[best].top + 2 * staves[best].space - heads[0].y) ? i : best),
          0,
        )
        const { top, space } = staves[stave]
        const written = heads
          .map((h) => ({ step: topStep + Math.round((top - h.y) / (space / 2)), sign: h.sign }))
          .sort((a, b) => a.step - b.step)
        return {
          heads: written.map((w) => 'CDEFGAB'[w.step % 7] + (w.sign === 'n' ? '' : w.sign) + Math.floor(w.step / 7)),
          signs: written.map((w) => w.sign),
          stave,
        }
      })
      return { staves: staves.length, spacePx: staves[0].space * scale, viewWidth: svg.getBoundingClientRect().width, notes }
    },
    display,
    props,
    CONTENT_WIDTH,
  )
}

const words = (s: string) => s.split(' ')

describe('rows spelled from their key, read off the drawing', () => {
  let app: AppRun
  beforeAll(async () => {
    const bundle = await bundleForPage('ui/notation/display-mount.testing.ts', '__nwSpelling')
    app = await launchApp()
    await injectBundle(app.page, bundle)
    await app.page.evaluate(() => window.__nwSpelling!.notationFontsReady())
  }, 180_000)
  afterAll(async () => {
    await app?.stop()
  })

  const scaleExercise = async (scaleId: string, root: number, direction: string, octaves: number, rootName: string, scaleName: string) => {
    const sequence = await app.page.evaluate(
      (id, r, d, o) => window.__nwSpelling!.scaleRow(id, r, d, o),
      scaleId,
      60 + root,
      direction,
      octaves,
    )
    return {
      id: `${scaleId}-${root}`,
      rootMidi: 60 + root,
      rootPitchClass: root,
      scaleId,
      scaleName,
      rootName,
      label: `${rootName} ${scaleName}`,
      sequence,
      clef: 'treble',
      direction,
      octaves,
      displayMode: 'notation',
    }
  }

  it('a B-major scale: B C♯ D♯ E F♯ G♯ A♯ B, one note per line and space', async () => {
    const r = await show(app, 'ScaleDisplay', { exercise: await scaleExercise('major', 11, 'ascending', 1, 'B', 'Major') })
    expect(r.notes.map((n) => n.heads[0])).toEqual(words('B4 C#5 D#5 E5 F#5 G#5 A#5 B5'))
    expect(r.notes.map((n) => n.signs[0])).toEqual(['', '#', '#', '', '#', '#', '#', ''])
    await screenshot(app, 'spelling-b-major-scale')
  })

  it('a G♯-minor harmonic scale: its leading note a double sharp on the F line', async () => {
    const r = await show(app, 'ScaleDisplay', {
      exercise: await scaleExercise('harmonic_minor', 8, 'up-down', 1, 'Ab', 'Harmonic Minor'),
    })
    expect(r.notes.map((n) => n.heads[0])).toEqual(
      words('G#4 A#4 B4 C#5 D#5 E5 F##5 G#5 F##5 E5 D#5 C#5 B4 A#4 G#4'),
    )
    expect(r.notes[6].signs[0]).toBe('##')
    await screenshot(app, 'spelling-g-sharp-harmonic-minor')
  })

  it('an E-major chord: E G♯ B, the third on its own letter', async () => {
    const notes = await app.page.evaluate(() => window.__nwSpelling!.chordNotes(64, 'maj', 'root'))
    const r = await show(app, 'ChordDisplay', {
      exercise: {
        id: 'E-maj',
        rootMidi: 64,
        rootPitchClass: 4,
        qualityId: 'maj',
        qualityName: 'Major',
        symbol: 'E',
        notes,
        pitchClasses: [4, 8, 11],
        inversion: 'root',
        clef: 'treble',
        displayMode: 'notation',
      },
    })
    expect(r.notes).toEqual([{ heads: words('E4 G#4 B4'), signs: ['', '#', ''], stave: 0 }])
    await screenshot(app, 'spelling-e-major-chord')
  })

  it('a progression in A: the V chord is E G♯ B, and IV carries its F♯', async () => {
    const chords = await app.page.evaluate(() => window.__nwSpelling!.buildProgressionChords('I_V_vi_IV', 9, 'treble', false))
    const r = await show(app, 'ChordProgressionDisplay', {
      exercise: {
        id: 'pop-A',
        progressionId: 'I_V_vi_IV',
        progressionName: 'I–V–vi–IV (pop)',
        keyPitchClass: 9,
        keyName: 'A',
        label: 'I–V–vi–IV (pop) in A',
        chords,
        clef: 'treble',
        displayMode: 'notation',
      },
    })
    expect(r.notes.map((n) => n.heads.join(' '))).toEqual(['A4 C#5 E5', 'E4 G#4 B4', 'F#4 A4 C#5', 'D4 F#4 A4'])
    await screenshot(app, 'spelling-progression-in-a')
  })

  it('the 88-note chromatic run wraps onto staves with lines 8 px apart or more, sharps going up', async () => {
    const exercise = await scaleExercise('chromatic', 0, 'sequences', 2, 'C', 'Chromatic')
    expect(exercise.sequence).toHaveLength(88)
    const r = await show(app, 'ScaleDisplay', { exercise })
    expect(r.notes).toHaveLength(88)
    expect(r.staves).toBeGreaterThan(1)
    expect(r.spacePx).toBeGreaterThanOrEqual(8)
    expect(r.viewWidth).toBeLessThanOrEqual(720)
    // Every note in order, each stave taking up where the last left off.
    const staveOf = r.notes.map((n) => n.stave)
    expect(staveOf).toEqual([...staveOf].sort((a, b) => a - b))
    const SHARP_NAMES = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B']
    const expected = exercise.sequence.map((m) => SHARP_NAMES[m % 12] + (Math.floor(m / 12) - 1))
    expect(r.notes.map((n) => n.heads[0])).toEqual(expected)
    // A plain note after its line's sharp in the row carries a natural: the D of C♯ D D♯ E after D♯.
    const signs = r.notes.map((n) => n.signs[0])
    expect(signs.slice(0, 8)).toEqual(['', '#', '', '#', '#', 'n', '#', ''])
    await screenshot(app, 'spelling-chromatic-88')

    // A narrower view wraps the row again, sooner, rather than shrinking it.
    const narrow = await app.page.evaluate(async () => {
      const host = document.querySelector('#nw-spelling-stage > div') as HTMLElement
      host.style.width = '480px'
      const svgOf = () => host.querySelector('.nw-staff svg') as SVGSVGElement
      for (let i = 0; i < 50 && svgOf().querySelectorAll('g.vf-stave').length <= 5; i++)
        await new Promise((r) => requestAnimationFrame(r))
      const svg = svgOf()
      return { staves: svg.querySelectorAll('g.vf-stave').length, space: (svg.getBoundingClientRect().width / svg.viewBox.baseVal.width) * 10 }
    })
    expect(narrow.staves).toBeGreaterThan(r.staves)
    expect(narrow.space).toBeGreaterThanOrEqual(8)
  })

  it('in a Train run of the 88-note chromatic scale the staff stays readable and the progress dots wrap inside the column', async () => {
    const page = app.page
    await page.evaluate(() => {
      window.__nwSpellingMounted?.unmount()
      document.getElementById('nw-spelling-stage')?.remove()
    })
    await skipOnboarding(page)
    await clickText(page, 'nav a', 'Train')
    await page.waitForSelector('.mode-card[data-mode="scales"]')
    await page.click('.mode-card[data-mode="scales"]')
    await page.waitForSelector('.config-panel')
    // Chromatic alone, in four-note sequences over two octaves.
    await clickText(page, '.config-panel button', 'Chromatic')
    await clickText(page, '.config-panel button', 'Major')
    await clickText(page, '.config-panel button', 'Natural Minor')
    await clickText(page, '.config-panel button', '4 Sequences')
    await clickText(page, '.config-panel button', '2')
    await page.click('.session-card.train')
    await page.waitForFunction(() => document.querySelectorAll('.scale-display g.vf-stavenote').length === 88)
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))))

    const seen = await page.evaluate(() => {
      const svg = document.querySelector('.scale-display .nw-staff svg') as SVGSVGElement
      const scale = svg.getBoundingClientRect().width / svg.viewBox.baseVal.width
      const lines = [...svg.querySelector('g.vf-stave')!.querySelectorAll('path')]
        .map((p) => /^M[\d.]+ ([\d.]+)L[\d.]+ \1$/.exec(p.getAttribute('d') ?? ''))
        .filter((m): m is RegExpExecArray => m !== null)
        .map((m) => Number(m[1]))
        .sort((a, b) => a - b)
      const column = document.querySelector('.session-content')!.getBoundingClientRect()
      const dots = [...document.querySelectorAll('.progress-row .progress-dot')].map((d) => d.getBoundingClientRect())
      const meter = document.querySelector('.session-shell > :first-child')!.getBoundingClientRect()
      const overlaps = (a: DOMRect, b: DOMRect) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom
      return {
        staves: svg.querySelectorAll('g.vf-stave').length,
        spacePx: ((lines[4] - lines[0]) / 4) * scale,
        dots: dots.length,
        rows: new Set(dots.map((d) => Math.round(d.top))).size,
        inside: dots.every((d) => d.left >= column.left && d.right <= column.right),
        underMeter: dots.some((d) => overlaps(d, meter)),
      }
    })
    expect(seen.staves).toBeGreaterThan(1)
    expect(seen.spacePx).toBeGreaterThanOrEqual(8)
    expect(seen).toMatchObject({ dots: 88, inside: true, underMeter: false })
    expect(seen.rows).toBeGreaterThan(1)
    await screenshot(app, 'spelling-train-chromatic-88')
  })
})
