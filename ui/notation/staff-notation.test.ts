import { describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { defineComponent, h, ref } from 'vue'
import {
  heldClef,
  layoutChord,
  layoutChordSequence,
  layoutHeld,
  layoutSequence,
  layoutSignature,
  playedMarks,
  type StaffNotationOptions,
} from './staff-layout'
import { useStaffNotation } from './use-staff-notation'

// The engraving library measures text on a canvas, which happy-dom lacks; it says so once per glyph.
vi.spyOn(console, 'warn').mockImplementation(() => undefined)

// Glyphs of the music font, as the picture carries them.
const G_CLEF = '\uE050'
const F_CLEF = '\uE062'
const SHARP = '\uE262'
const FLAT = '\uE260'
const NATURAL = '\uE261'
const DOUBLE_SHARP = '\uE263'
const BLACK_HEAD = '\uE0A4'

const opts = (width: number, height = 200, staveY = 56): StaffNotationOptions => ({ width, height, staveY })

function drawer(options: StaffNotationOptions = opts(320)) {
  const el = document.createElement('div')
  const container = ref<HTMLElement | null>(el)
  return { el, container, staff: useStaffNotation(options, container) }
}

const glyphs = (root: Element, glyph: string) =>
  [...root.querySelectorAll('text')].filter((t) => t.textContent === glyph).length
const notes = (el: Element) => [...el.querySelectorAll('g.vf-stavenote')]
/** Ledger lines are the short horizontal strokes a note group draws outside its stem. */
const ledgerLines = (note: Element) => [...note.children].filter((c) => c.tagName.toLowerCase() === 'path')
const fingerTexts = (el: Element) => [...el.querySelectorAll('.vf-annotation text')]

describe('staff layout', () => {
  it.each([
    ['15 notes widen a 420 surface', layoutSequence(opts(420), Array(15).fill(60), 'treble'), 700, 630],
    ['8 notes stay within 420', layoutSequence(opts(420), Array(8).fill(60), 'treble'), 420, 350],
    ['88 notes', layoutSequence(opts(420), Array(88).fill(60), 'treble'), 88 * 42 + 70, 88 * 42],
    ['4 chords stay within 460', layoutChordSequence(opts(460), Array(4).fill([60, 64]), 'treble'), 460, 390],
    ['8 chords widen 460', layoutChordSequence(opts(460), Array(8).fill([60, 64]), 'treble'), 582, 512],
    ['one chord', layoutChord(opts(320), [60, 64, 67], 'treble'), 320, 260],
  ])('%s: surface and justification widths', (_, layout, surface, justify) => {
    expect(layout!.surfaceWidth).toBe(surface)
    expect(layout!.justifyWidth).toBe(justify)
    expect(layout!.staveX).toBe(10)
    expect(layout!.staveWidth).toBe(surface - 20)
  })

  it('an empty list gives nothing to draw', () => {
    expect(layoutChord(opts(320), [], 'treble')).toBeNull()
    expect(layoutSequence(opts(320), [], 'treble')).toBeNull()
    expect(layoutChordSequence(opts(320), [], 'treble')).toBeNull()
  })

  it.each([
    [8, 0, [], null],
    [8, 3, [0, 1, 2], 2],
    [8, 8, [0, 1, 2, 3, 4, 5, 6, 7], 7],
    [8, 9, [0, 1, 2, 3, 4, 5, 6, 7], null],
  ])('%i notes with playedCount %i', (count, playedCount, played, just) => {
    const marks = playedMarks(count, playedCount)
    expect(marks.flatMap((m, i) => (m.played ? [i] : []))).toEqual(played)
    expect(marks.findIndex((m) => m.justPlayed)).toBe(just ?? -1)
  })

  it('spells black keys with the shared speller, each with its sign, also when repeated', () => {
    const row = layoutSequence(opts(420), [61, 63, 61, 60], 'treble')!
    expect(row.items.map((i) => i.keys[0])).toEqual(['c#/4', 'eb/4', 'c#/4', 'c/4'])
    expect(row.items.map((i) => i.accidentals[0])).toEqual(['#', 'b', '#', null])
    const chord = layoutChord(opts(320), [61, 63, 70], 'treble')!
    expect(chord.items[0].keys).toEqual(['c#/4', 'eb/4', 'bb/4'])
    expect(chord.items[0].accidentals).toEqual(['#', 'b', 'b'])
  })

  it('a speller and key signature given to render take the place of the defaults', () => {
    const layout = layoutChord(opts(380), [59], 'treble', {
      keySignature: 'Cm',
      spell: () => ({ key: 'b/3', accidental: 'n' }),
    })!
    expect(layout.keySignature).toBe('Cm')
    expect(layout.items[0]).toMatchObject({ keys: ['b/3'], accidentals: ['n'] })
  })

  it('puts finger i on key i and leaves keys past the list without a number', () => {
    expect(layoutChord(opts(320), [60, 64, 67], 'treble', { fingering: [1, 3, 5] })!.items[0].fingers).toEqual([
      '1',
      '3',
      '5',
    ])
    expect(layoutChord(opts(320), [60, 64, 67], 'treble', { fingering: [1, 3] })!.items[0].fingers).toEqual([
      '1',
      '3',
      null,
    ])
    expect(layoutSequence(opts(320), [60, 62, 64], 'treble', 0, [1, 2])!.items.map((i) => i.fingers[0])).toEqual([
      '1',
      '2',
      null,
    ])
  })

  it('writes a spelled row: signs on every altered note, doubles, and a natural where the row leaves an accidental', () => {
    const s = (letter: 'c' | 'd' | 'e' | 'f' | 'g' | 'a' | 'b', alter = 0) => ({ letter, alter })
    // A melodic minor up and down: F♯ and G♯ going up, F and G natural coming down.
    const notes = [69, 71, 72, 74, 76, 78, 80, 81, 79, 77, 76]
    const spelling = [s('a'), s('b'), s('c'), s('d'), s('e'), s('f', 1), s('g', 1), s('a'), s('g'), s('f'), s('e')]
    const row = layoutSequence(opts(420), notes, 'treble', 0, null, { spelling })!
    expect(row.items.map((i) => i.keys[0])).toEqual(
      ['a/4', 'b/4', 'c/5', 'd/5', 'e/5', 'f#/5', 'g#/5', 'a/5', 'g/5', 'f/5', 'e/5'],
    )
    expect(row.items.map((i) => i.accidentals[0])).toEqual([null, null, null, null, null, '#', '#', null, 'n', 'n', null])
    // The leading note of G♯ minor, a C♭ written in the octave of its letter, and a note left to the shared speller.
    const odd = layoutSequence(opts(420), [79, 71, 61], 'treble', 0, null, { spelling: [s('f', 2), s('c', -1)] })!
    expect(odd.items.map((i) => [i.keys[0], i.accidentals[0]])).toEqual([
      ['f##/5', '##'],
      ['cb/5', 'b'],
      ['c#/4', '#'],
    ])
    // Chords of a row: E–G♯–B then a G natural on the G♯'s line.
    const chords = layoutChordSequence(opts(460), [[64, 68, 71], [67, 71, 74]], 'treble', 0, {
      spelling: [[s('e'), s('g', 1), s('b')], [s('g'), s('b'), s('d')]],
    })!
    expect(chords.items.map((i) => i.accidentals)).toEqual([
      [null, '#', null],
      ['n', null, null],
    ])
  })

  it('wraps a row too long for its view onto staves of the same surface, lines at least 8 px apart', () => {
    const long = Array.from({ length: 88 }, (_, i) => 60 + (i % 25))
    const fingers = long.map((_, i) => (i % 5) + 1)
    const row = layoutSequence({ ...opts(420), maxWidth: 720 }, long, 'treble', 40, fingers)!
    expect(row.staves.map((l) => l.count)).toEqual([18, 18, 18, 18, 16])
    expect(row.surfaceWidth).toBe(18 * 42 + 70)
    expect((720 / row.surfaceWidth) * 10).toBeGreaterThanOrEqual(8)
    // Each stave lower than the one before, by more than a stave's height; the surface grows to hold them.
    const ys = row.staves.map((l) => l.y)
    ys.slice(1).forEach((y, i) => expect(y - ys[i]).toBeGreaterThan(80))
    expect(row.height).toBe(200 + ys[4] - ys[0])
    // The last, shorter stave keeps the others' spacing.
    expect(row.staves[4].justifyWidth).toBeCloseTo((row.justifyWidth! * 16) / 18)
    // Marks and fingers keep their row index.
    expect(row.items.findIndex((i) => i.justPlayed)).toBe(39)
    expect(row.items[41].fingers[0]).toBe('2')
    // A narrower view wraps sooner; a row that fits stays on one stave.
    const narrow = layoutSequence({ ...opts(420), maxWidth: 720 }, long, 'treble', 0, null, { fitWidth: 500 })!
    expect(narrow.staves).toHaveLength(7)
    expect((500 / narrow.surfaceWidth) * 10).toBeGreaterThanOrEqual(8)
    expect(layoutSequence({ ...opts(420), maxWidth: 720 }, long.slice(0, 15), 'treble')!.staves).toHaveLength(1)
    expect(layoutChordSequence({ ...opts(460), maxWidth: 760 }, Array(12).fill([60, 64, 67]), 'treble')!.staves).toHaveLength(1)
  })

  it('the signature alone has no notes to space', () => {
    const layout = layoutSignature(opts(360, 170, 48), 'Eb', 'bass')
    expect(layout).toMatchObject({ surfaceWidth: 360, keySignature: 'Eb', clef: 'bass', items: [], justifyWidth: null })
  })
})

describe('held notes', () => {
  // A0 21, G1 31, A1 33, G2 43, C4 60, E5 76, F6 89, C7 96, C8 108.
  it.each([
    ['a chord the treble stave shows', [60, 64, 67], 'treble', 'treble'],
    ['the bass stave asked for and showing them', [43, 60], 'bass', 'bass'],
    ['treble asked for, left-hand notes', [43, 48], 'treble', 'bass'],
    ['bass asked for, right-hand notes', [72, 76], 'bass', 'treble'],
    ['the lowest key alone', [21], 'treble', 'bass'],
    ['the highest key alone', [108], 'bass', 'treble'],
    ['high and low together', [31, 76], 'treble', 'grand'],
    ['the whole keyboard at once', [21, 108], 'bass', 'grand'],
    ['at the edges of the treble range', [53, 89], 'bass', 'treble'],
    ['at the edges of the bass range', [33, 69], 'treble', 'bass'],
  ] as const)('%s', (_, notes, preferred, expected) => {
    expect(heldClef(notes, preferred)).toBe(expected)
  })

  it('a grand staff puts middle C and above on the treble stave, the rest on the bass stave, braced', () => {
    const layout = layoutHeld({ width: 190, height: 150, staveY: 20, fit: true }, [31, 59, 60, 96], 'treble')!
    expect(layout.brace).toBe(true)
    expect(layout.staves.map((l) => [l.clef, l.first, l.count])).toEqual([['treble', 0, 1], ['bass', 1, 1]])
    expect(layout.items.map((i) => i.keys)).toEqual([['c/4', 'c/7'], ['g/1', 'b/3']])
    expect(layout.fit).toEqual({ width: 190, height: 150 })
    expect(layoutHeld(opts(190), [], 'treble')).toBeNull()
  })
})

describe('useStaffNotation drawing', () => {
  it('draws a chord on a stave of the given geometry, with its clef', () => {
    const { el, staff } = drawer(opts(320, 216, 76))
    staff.render([60, 64, 67], 'treble')
    const svg = el.querySelector('svg')!
    expect(svg.getAttribute('viewBox')).toBe('0 0 320 216')
    expect(svg.style.width).toBe('320px')
    expect(svg.style.overflow).toBe('visible')
    const lines = [...el.querySelectorAll('g.vf-stave path')].map((p) => p.getAttribute('d'))
    expect(lines).toHaveLength(5)
    // The top line lies 40 below staveY, the bottom one 80; the stave runs from 10 to width − 10.
    expect(lines[0]).toBe('M10 116.5L310 116.5')
    expect(lines[4]).toBe('M10 156.5L310 156.5')
    expect(glyphs(el.querySelector('.vf-clef')!, G_CLEF)).toBe(1)
    expect(notes(el)).toHaveLength(1)
    expect(glyphs(el, BLACK_HEAD)).toBe(3)
    expect(el.querySelectorAll('.vf-stem')).toHaveLength(1)

    staff.render([48], 'bass')
    expect(glyphs(el.querySelector('.vf-clef')!, F_CLEF)).toBe(1)
    expect(el.querySelectorAll('svg')).toHaveLength(1)
  })

  it('draws held notes on a braced grand staff held to its box, each stave with its clef', () => {
    const { el, staff } = drawer({ width: 190, height: 150, staveY: 20, fit: true })
    staff.renderHeld([31, 76], 'treble')
    const svg = el.querySelector('svg')!
    expect([svg.style.width, svg.style.height, svg.style.overflow]).toEqual(['100%', '100%', 'hidden'])
    const clefs = [...el.querySelectorAll('.vf-clef')]
    expect(clefs.map((c) => glyphs(c, G_CLEF) + 2 * glyphs(c, F_CLEF))).toEqual([1, 2])
    expect(notes(el)).toHaveLength(2)
    // The brace and the line joining the staves are drawn on the picture itself, beside the staves.
    expect([...svg.children].some((c) => c.tagName.toLowerCase() === 'path')).toBe(true)
    expect(el.querySelector('g.vf-stave path')!.getAttribute('d')).toMatch(/^M24 /)
  })

  it('draws a sharp on C♯ and a flat on E♭, in chords and rows alike; two C♯ in a row both carry one', () => {
    const { el, staff } = drawer()
    staff.render([61, 63], 'treble')
    expect([glyphs(el, SHARP), glyphs(el, FLAT)]).toEqual([1, 1])
    staff.renderSequence([61, 62, 61, 63], 'treble')
    const perNote = notes(el).map((n) => [glyphs(n, SHARP), glyphs(n, FLAT)])
    expect(perNote).toEqual([
      [1, 0],
      [0, 0],
      [1, 0],
      [0, 1],
    ])
    staff.renderChordSequence(
      [
        [61, 65],
        [63, 67],
      ],
      'treble',
    )
    expect([glyphs(el, SHARP), glyphs(el, FLAT)]).toEqual([1, 1])
  })

  it('draws the key signature and the signs a key-aware speller asks for, no others', () => {
    const { el, staff } = drawer(opts(380, 200, 50))
    staff.render([71], 'treble', { keySignature: 'Cm', spell: () => ({ key: 'b/4', accidental: 'n' }) })
    const signature = el.querySelector('.vf-keysignature')!
    expect(glyphs(signature, FLAT)).toBe(3)
    expect(glyphs(notes(el)[0], NATURAL)).toBe(1)
    staff.render([70], 'treble', { keySignature: 'F', spell: () => ({ key: 'b/4', accidental: null }) })
    expect(glyphs(el.querySelector('.vf-keysignature')!, FLAT)).toBe(1)
    expect(glyphs(notes(el)[0], FLAT) + glyphs(notes(el)[0], NATURAL)).toBe(0)
  })

  it('renderSignature draws clef and signature only; a later render discards it', () => {
    const { el, staff } = drawer(opts(360, 170, 48))
    staff.renderSignature('D', 'bass')
    expect(glyphs(el.querySelector('.vf-clef')!, F_CLEF)).toBe(1)
    expect(glyphs(el.querySelector('.vf-keysignature')!, SHARP)).toBe(2)
    expect(notes(el)).toHaveLength(0)
    staff.render([60], 'treble')
    expect(el.querySelector('.vf-keysignature')).toBeNull()
    expect(notes(el)).toHaveLength(1)
  })

  it.each([
    ['C4 below the treble stave', [60], 'treble', 1],
    ['E4 on the bottom line', [64], 'treble', 0],
    ['C6 high above', [84], 'treble', 2],
    ['C2 below the bass stave', [36], 'bass', 2],
    ['C4 above the bass stave', [60], 'bass', 1],
  ] as const)('ledger lines: %s', (_, midi, clef, count) => {
    const { el, staff } = drawer()
    staff.render(midi, clef)
    expect(ledgerLines(notes(el)[0])).toHaveLength(count)
  })

  it('stacks finger numbers above a chord in the finger font, and leaves a missing one out', () => {
    const { el, staff } = drawer(opts(320, 216, 76))
    staff.render([60, 64, 67], 'treble', { fingering: [1, 3, 5] })
    const texts = fingerTexts(el)
    expect(texts.map((t) => t.textContent)).toEqual(['1', '3', '5'])
    expect(texts.every((t) => t.getAttribute('font-family') === 'JetBrains Mono')).toBe(true)
    expect(texts.every((t) => t.getAttribute('font-weight') === 'bold')).toBe(true)
    expect(texts.every((t) => t.getAttribute('font-size') === '9px')).toBe(true)
    const ys = texts.map((t) => Number(t.getAttribute('y')))
    expect(ys[0]).toBeGreaterThan(ys[1])
    expect(ys[1]).toBeGreaterThan(ys[2])
    // Above the top line (116)
    expect(Math.max(...ys)).toBeLessThan(116)

    staff.render([60, 64, 67], 'treble', { fingering: [1, 3] })
    expect(fingerTexts(el).map((t) => t.textContent)).toEqual(['1', '3'])
    staff.renderSequence([60, 62, 64], 'treble', 0, [1, 2, 3])
    expect(notes(el).map((n) => fingerTexts(n).map((t) => t.textContent))).toEqual([['1'], ['2'], ['3']])
  })

  it('paints every line, head, sign and number in the drawer colour', () => {
    const color = '#a1a1aa'
    const { el, staff } = drawer({ width: 190, height: 150, staveY: 20, color })
    staff.render([36, 61, 84], 'treble', { fingering: [1, 2, 5] })
    const paints = new Set<string>()
    for (const e of [el.querySelector('svg')!, ...el.querySelectorAll('svg *')]) {
      for (const a of ['fill', 'stroke']) {
        const v = e.getAttribute(a)
        if (v !== null && v !== 'none') paints.add(v)
      }
    }
    expect([...paints]).toEqual([color])
  })

  it('tags played notes and the one just played, and nothing at 0', () => {
    const { el, staff } = drawer(opts(420))
    const scale = [60, 62, 64, 65, 67, 69, 71, 72]
    const tags = () => notes(el).map((n) => (n.classList.contains('just-played') ? 'J' : n.classList.contains('played') ? 'P' : '-'))
    staff.renderSequence(scale, 'treble', 0)
    expect(tags().join('')).toBe('--------')
    staff.renderSequence(scale, 'treble', 3)
    expect(tags().join('')).toBe('PPJ-----')
    staff.renderSequence(scale, 'treble', 9)
    expect(tags().join('')).toBe('PPPPPPPP')
    staff.renderChordSequence([[60, 64], [62, 65], [64, 67]], 'bass', 2)
    expect(tags().join('')).toBe('PJ-')
    // The tag sits on the group that carries the note's heads, stem and signs.
    expect(el.querySelector('.just-played .vf-stem')).not.toBeNull()
  })

  it('draws each wrapped stave with its clef and keeps the played tags on the right notes', () => {
    const { el, staff } = drawer({ ...opts(420), maxWidth: 720 })
    const long = Array.from({ length: 40 }, (_, i) => 60 + (i % 13))
    staff.renderSequence(long, 'treble', 20)
    expect(el.querySelectorAll('g.vf-stave')).toHaveLength(3)
    expect(glyphs(el, G_CLEF)).toBe(3)
    const all = notes(el)
    expect(all).toHaveLength(40)
    expect(all.findIndex((n) => n.classList.contains('just-played'))).toBe(19)
    expect(all.filter((n) => n.classList.contains('played'))).toHaveLength(20)
  })

  it('draws double sharps and naturals a spelled row asks for', () => {
    const { el, staff } = drawer()
    staff.renderSequence([79, 77, 78], 'treble', 0, null, [
      { letter: 'f', alter: 2 },
      { letter: 'f', alter: 0 },
      { letter: 'f', alter: 1 },
    ])
    expect(notes(el).map((n) => [glyphs(n, DOUBLE_SHARP), glyphs(n, NATURAL), glyphs(n, SHARP)])).toEqual([
      [1, 0, 0],
      [0, 1, 0],
      [0, 0, 1],
    ])
  })

  it('an empty list or an absent view area leaves the previous drawing', () => {
    const { el, container, staff } = drawer()
    staff.render([60], 'treble')
    const before = el.innerHTML
    staff.render([], 'bass')
    staff.renderSequence([], 'bass')
    staff.renderChordSequence([], 'bass')
    expect(el.innerHTML).toBe(before)
    container.value = null
    staff.render([72], 'bass') // no view area: nothing to do, nothing thrown
    container.value = el
    expect(el.innerHTML).toBe(before)
  })

  it('clear empties the view area, and so does removing the owning view', () => {
    const { el, staff } = drawer()
    staff.render([60], 'treble')
    staff.clear()
    expect(el.innerHTML).toBe('')

    let drawn: HTMLElement | null = null
    const View = defineComponent({
      setup() {
        const area = ref<HTMLElement | null>(null)
        const s = useStaffNotation({ width: 300, height: 150, staveY: 20 }, area)
        return () =>
          h('div', {
            ref: (e) => {
              area.value = e as HTMLElement | null
              if (e) {
                drawn = e as HTMLElement
                s.render([60, 64], 'treble')
              }
            },
          })
      },
    })
    const w = mount(View)
    expect(drawn!.querySelector('svg')).not.toBeNull()
    w.unmount()
    expect(drawn!.innerHTML).toBe('')
  })
})

describe('waiting for the notation fonts', () => {
  it('paints nothing before the fonts are in, then only the latest request; clear drops a waiting one', async () => {
    vi.resetModules()
    let loaded!: () => void
    const gate = new Promise<void>((r) => (loaded = r))
    const fonts = { load: vi.fn(() => gate.then(() => [])), ready: gate }
    Object.defineProperty(document, 'fonts', { value: fonts, configurable: true })
    try {
      const fresh = await import('./use-staff-notation')
      const el = document.createElement('div')
      const staff = fresh.useStaffNotation({ width: 320, height: 200, staveY: 56 }, ref<HTMLElement | null>(el))
      staff.render([60], 'treble')
      staff.render([48, 52], 'bass')
      expect(el.innerHTML).toBe('')
      loaded()
      await vi.waitFor(() => expect(el.querySelector('svg')).not.toBeNull())
      expect(notes(el)).toHaveLength(1)
      expect(glyphs(el, BLACK_HEAD)).toBe(2)
      expect(fonts.load).toHaveBeenCalledWith('30pt Bravura')
      // Once the fonts are in, drawing is immediate.
      staff.render([72], 'treble')
      expect(glyphs(el, BLACK_HEAD)).toBe(1)

      vi.resetModules()
      let loadedAgain!: () => void
      const gate2 = new Promise<void>((r) => (loadedAgain = r))
      Object.defineProperty(document, 'fonts', {
        value: { load: () => gate2.then(() => []), ready: gate2 },
        configurable: true,
      })
      const again = await import('./use-staff-notation')
      const el2 = document.createElement('div')
      const staff2 = again.useStaffNotation({ width: 320, height: 200, staveY: 56 }, ref<HTMLElement | null>(el2))
      staff2.render([60], 'treble')
      staff2.clear()
      loadedAgain()
      await gate2
      await new Promise((r) => setTimeout(r, 0))
      expect(el2.innerHTML).toBe('')
    } finally {
      delete (document as unknown as { fonts?: unknown }).fonts
    }
  })
})
