import { describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import type {
  ArpeggioExercise,
  ChordExercise,
  IntervalExercise,
  KeySignatureExercise,
  ProgressionExercise,
  ScaleExercise,
} from '@/training/contract'
import IntervalDisplay from './IntervalDisplay.vue'
import ChordDisplay from './ChordDisplay.vue'
import ArpeggioDisplay from './ArpeggioDisplay.vue'
import ScaleDisplay from './ScaleDisplay.vue'
import ChordProgressionDisplay from './ChordProgressionDisplay.vue'
import KeyNoteDisplay from './KeyNoteDisplay.vue'
import KeySignatureDisplay from './KeySignatureDisplay.vue'
import { buildProgressionChords } from '@/training/progression-mode'

vi.spyOn(console, 'warn').mockImplementation(() => undefined) // no canvas to measure text with

const SHARP = '\uE262'
const FLAT = '\uE260'
const NATURAL = '\uE261'
const BLACK_HEAD = '\uE0A4'
const count = (root: Element, glyph: string) =>
  [...root.querySelectorAll('text')].filter((t) => t.textContent === glyph).length

type Wrapper = ReturnType<typeof mount>
const svg = (w: Wrapper) => w.element.querySelector('.nw-staff svg')
const staveNotes = (w: Wrapper) => [...w.element.querySelectorAll('g.vf-stavenote')]
const pills = (w: Wrapper) => w.findAll('.nw-pill').map((p) => p.text())
const tags = (w: Wrapper) =>
  staveNotes(w)
    .map((n) => (n.classList.contains('just-played') ? 'J' : n.classList.contains('played') ? 'P' : '-'))
    .join('')

const interval = (over: Partial<IntervalExercise> = {}): IntervalExercise => ({
  id: 'i1',
  rootNote: 61,
  targetNote: 65,
  semitones: 4,
  intervalId: 'M3',
  intervalName: 'Major 3rd',
  direction: 'ascending',
  clef: 'treble',
  ...over,
})

const chord = (over: Partial<ChordExercise> = {}): ChordExercise => ({
  id: 'c1',
  rootMidi: 60,
  rootPitchClass: 0,
  qualityId: 'major',
  qualityName: 'Major',
  symbol: 'C',
  notes: [60, 64, 67],
  pitchClasses: [0, 4, 7],
  inversion: 'root',
  clef: 'treble',
  displayMode: 'notation',
  ...over,
})

const arpeggio = (over: Partial<ArpeggioExercise> = {}): ArpeggioExercise => ({
  id: 'a1',
  rootMidi: 60,
  rootPitchClass: 0,
  qualityId: 'major',
  qualityName: 'Major',
  symbol: 'C',
  sequence: [60, 64, 67, 72],
  clef: 'treble',
  pattern: 'ascending',
  octaves: 1,
  displayMode: 'notation',
  ...over,
})

const C_MAJOR = [60, 62, 64, 65, 67, 69, 71, 72]
const scale = (over: Partial<ScaleExercise> = {}): ScaleExercise => ({
  id: 's1',
  rootMidi: 60,
  rootPitchClass: 0,
  scaleId: 'major',
  scaleName: 'Major',
  rootName: 'C',
  label: 'C Major',
  sequence: C_MAJOR,
  clef: 'treble',
  direction: 'ascending',
  octaves: 1,
  displayMode: 'notation',
  ...over,
})

const twoFiveOne = (displayMode: ProgressionExercise['displayMode']): ProgressionExercise => ({
  id: 'p1',
  progressionId: 'ii-V-I',
  progressionName: 'ii–V–I',
  keyPitchClass: 0,
  keyName: 'C',
  label: 'ii–V–I in C',
  clef: 'treble',
  displayMode,
  chords: [
    { rootMidi: 62, rootPitchClass: 2, qualityId: 'minor', roman: 'ii', symbol: 'Dm', notes: [62, 65, 69], pitchClasses: [2, 5, 9] },
    { rootMidi: 67, rootPitchClass: 7, qualityId: 'major', roman: 'V', symbol: 'G', notes: [67, 71, 74], pitchClasses: [7, 11, 2] },
    { rootMidi: 60, rootPitchClass: 0, qualityId: 'major', roman: 'I', symbol: 'C', notes: [60, 64, 67], pitchClasses: [0, 4, 7] },
  ],
})

const keySig = (over: Partial<KeySignatureExercise> = {}): KeySignatureExercise => ({
  id: 'k1',
  keyId: 'A',
  name: 'A major',
  notationSpec: 'A',
  tonicPc: 9,
  clef: 'treble',
  answer: 'tonic',
  sequence: [69],
  accidentals: 3,
  ...over,
})

describe('IntervalDisplay', () => {
  it('in notation mode draws the root alone, with the badge and the root line', () => {
    const w = mount(IntervalDisplay, { props: { exercise: interval(), displayMode: 'notation' } })
    expect(staveNotes(w)).toHaveLength(1)
    expect(count(w.element, BLACK_HEAD)).toBe(1)
    expect(count(w.element, SHARP)).toBe(1)
    expect(w.get('.interval-badge').findAll('span').map((s) => s.text())).toEqual(['Major 3rd', '↑', 'M3'])
    expect(w.get('.root-line').text()).toBe('root: C#4')
    expect(svg(w)!.getAttribute('viewBox')).toBe('0 0 320 180')
  })

  it('in letter mode shows no stave but the root, "+", the interval with its arrow and "?"', async () => {
    const w = mount(IntervalDisplay, {
      props: { exercise: interval({ rootNote: 63, direction: 'descending' }), displayMode: 'letter' },
    })
    expect(svg(w)).toBeNull()
    expect(w.get('.letter-view').findAll(':scope > span').map((s) => s.text())).toEqual(['Eb4', '+', 'Major 3rd ↓', '?'])
    await w.setProps({ displayMode: 'notation' })
    expect(staveNotes(w)).toHaveLength(1)
  })
})

describe('ChordDisplay', () => {
  it.each([
    ['root', []],
    ['1st', ['1st inversion']],
    ['2nd', ['2nd inversion']],
  ] as const)('%s position shows %j', (inversion, expected) => {
    const w = mount(ChordDisplay, { props: { exercise: chord({ inversion }) } })
    expect(pills(w)).toEqual(expected)
    expect(staveNotes(w)).toHaveLength(1)
    expect(count(w.element, BLACK_HEAD)).toBe(3)
  })

  it('stacks the finger list on the chord; a new exercise id redraws', async () => {
    const w = mount(ChordDisplay, { props: { exercise: chord(), fingering: [1, 3, 5] } })
    expect(w.findAll('.vf-annotation text').map((t) => t.text())).toEqual(['1', '3', '5'])
    await w.setProps({ exercise: chord({ id: 'c2', notes: [61, 65, 68] }), fingering: null })
    expect(w.findAll('.vf-annotation')).toHaveLength(0)
    expect(count(w.element, SHARP) + count(w.element, FLAT)).toBe(2)
  })

  it('in symbol mode shows the symbol and the quality name, no stave', () => {
    const w = mount(ChordDisplay, {
      props: { exercise: chord({ displayMode: 'symbol', symbol: 'F#m7', qualityName: 'Minor 7th' }) },
    })
    expect(svg(w)).toBeNull()
    expect(w.get('.nw-symbol').text()).toBe('F#m7')
    expect(w.get('.nw-symbol-name').text()).toBe('Minor 7th')
  })
})

describe('ArpeggioDisplay', () => {
  it.each([
    ['ascending', 1, ['↑ Ascending', '1 octave']],
    ['broken-chord', 2, ['⋰ Broken Chord', '2 octaves']],
    ['alberti', 1, ['♪ Alberti', '1 octave']],
  ] as const)('%s over %i octave(s): pills %j', (pattern, octaves, expected) => {
    const w = mount(ArpeggioDisplay, { props: { exercise: arpeggio({ pattern, octaves }) } })
    expect(pills(w)).toEqual(expected)
  })

  it('marks the completed notes and shows the finger numbers', () => {
    const w = mount(ArpeggioDisplay, { props: { exercise: arpeggio(), completed: 2, fingering: [1, 2, 3, 5] } })
    expect(tags(w)).toBe('PJ--')
    expect(w.findAll('.vf-annotation text').map((t) => t.text())).toEqual(['1', '2', '3', '5'])
  })

  it('in symbol mode shows the chord symbol and keeps the pills', () => {
    const w = mount(ArpeggioDisplay, { props: { exercise: arpeggio({ displayMode: 'symbol', symbol: 'Am' }) } })
    expect(svg(w)).toBeNull()
    expect(w.get('.nw-symbol').text()).toBe('Am')
    expect(pills(w)).toHaveLength(2)
  })
})

describe('ScaleDisplay', () => {
  it('dims the completed notes and flashes the last one; a higher count redraws', async () => {
    const w = mount(ScaleDisplay, { props: { exercise: scale(), completed: 3 } })
    expect(tags(w)).toBe('PPJ-----')
    await w.setProps({ completed: 4 })
    expect(tags(w)).toBe('PPPJ----')
  })

  it('wraps 88 notes onto five staves that stay readable at 720 wide, rather than shrinking them', () => {
    const long = Array.from({ length: 88 }, (_, i) => 60 + (i % 13))
    const w = mount(ScaleDisplay, { props: { exercise: scale({ sequence: long, octaves: 2 }) } })
    expect(staveNotes(w)).toHaveLength(88)
    const [, , width, height] = svg(w)!.getAttribute('viewBox')!.split(' ').map(Number)
    // 18 notes a stave: 18 × 42 + 70 wide, shown at 720 its lines stay 8.7 px apart.
    expect(width).toBe(18 * 42 + 70)
    expect((720 / width) * 10).toBeGreaterThanOrEqual(8)
    const staves = [...w.element.querySelectorAll('g.vf-stave')]
    expect(staves).toHaveLength(5)
    expect(w.element.querySelectorAll('.vf-clef')).toHaveLength(5)
    expect(height).toBeGreaterThan(200 + 4 * 80)
    expect((w.get('.nw-staff').element as HTMLElement).style.maxWidth).toBe('720px')
  }, 20_000) // 88 notes engraved without a canvas take seconds on a busy machine

  it.each([
    ['up-down', ['↑↓ Up & Down', '1 octave']],
    ['broken-thirds', ['3 Broken 3rds', '1 octave']],
    ['zigzag', ['∿ Zigzag', '1 octave']],
  ] as const)('%s: pills %j', (direction, expected) => {
    const w = mount(ScaleDisplay, { props: { exercise: scale({ direction }) } })
    expect(pills(w)).toEqual(expected)
  })

  it('in name mode shows the root name and the scale name', () => {
    const w = mount(ScaleDisplay, {
      props: { exercise: scale({ displayMode: 'symbol', rootName: 'Eb', scaleName: 'Harmonic Minor' }) },
    })
    expect(svg(w)).toBeNull()
    expect(w.get('.nw-symbol').text()).toBe('Eb')
    expect(w.get('.nw-symbol-name').text()).toBe('Harmonic Minor')
  })
})

describe('ChordProgressionDisplay', () => {
  it('in notation mode draws one chord per step with the numerals under the stave', () => {
    const w = mount(ChordProgressionDisplay, { props: { exercise: twoFiveOne('notation'), completed: 1 } })
    expect(staveNotes(w)).toHaveLength(3)
    expect(tags(w)).toBe('J--')
    expect(w.findAll('.staff-roman').map((r) => r.text())).toEqual(['ii', 'V', 'I'])
    expect(pills(w)).toEqual(['ii–V–I', 'key of C'])
  })

  it('in roman mode joins the numerals with middle dots and names the key', () => {
    const w = mount(ChordProgressionDisplay, { props: { exercise: twoFiveOne('roman') } })
    expect(svg(w)).toBeNull()
    expect(w.get('.roman-line').element.textContent).toBe('ii  ·  V  ·  I')
    expect(w.get('.roman-key').text()).toBe('in C')
  })

  it('in symbol mode shows a cell per chord with its numeral under it', () => {
    const w = mount(ChordProgressionDisplay, { props: { exercise: twoFiveOne('symbol') } })
    expect(w.findAll('.symbol-cell').map((c) => [c.get('.cell-symbol').text(), c.get('.cell-roman').text()])).toEqual([
      ['Dm', 'ii'],
      ['G', 'V'],
      ['C', 'I'],
    ])
  })
})

describe('spelling from the key or root', () => {
  const signs = (note: Element) => [count(note, SHARP), count(note, FLAT), count(note, NATURAL)]

  it('the chord display writes E major with a G♯, not an A♭', () => {
    const w = mount(ChordDisplay, {
      props: { exercise: chord({ rootPitchClass: 4, qualityId: 'maj', notes: [64, 68, 71], symbol: 'E' }) },
    })
    expect(signs(w.element)).toEqual([1, 0, 0])
  })

  it('the scale display writes B major on seven letters, sharps only; the arpeggio display E major with its G♯', () => {
    const b = mount(ScaleDisplay, {
      props: { exercise: scale({ rootPitchClass: 11, sequence: [71, 73, 75, 76, 78, 80, 82, 83] }) },
    })
    expect(staveNotes(b).map(signs)).toEqual(
      [[0, 0, 0], [1, 0, 0], [1, 0, 0], [0, 0, 0], [1, 0, 0], [1, 0, 0], [1, 0, 0], [0, 0, 0]],
    )
    const e = mount(ArpeggioDisplay, {
      props: { exercise: arpeggio({ rootPitchClass: 4, qualityId: 'maj', sequence: [64, 68, 71, 76] }) },
    })
    expect(staveNotes(e).map(signs)).toEqual([[0, 0, 0], [1, 0, 0], [0, 0, 0], [0, 0, 0]])
  })

  it('the progression display writes the chords of a minor key from its tonic: ♭VII of A is G, then V brings G♯', () => {
    const chords = buildProgressionChords('andalusian', 9, 'treble', false)
    const w = mount(ChordProgressionDisplay, {
      props: { exercise: { ...twoFiveOne('notation'), progressionId: 'andalusian', keyPitchClass: 9, chords } },
    })
    // A C E · G B D · F A C · E G♯ B: the only sign is the G♯.
    expect(staveNotes(w).map(signs)).toEqual([[0, 0, 0], [0, 0, 0], [0, 0, 0], [1, 0, 0]])
  })
})

describe('KeyNoteDisplay', () => {
  it.each([
    ['D minor: C♯ carries its sharp', 'Dm', 73, 'D minor', 1, [1, 0, 0]],
    ['C minor: B carries a natural', 'Cm', 71, 'C minor', 3, [0, 0, 1]],
    ['F major: B♭ carries no sign', 'F', 70, 'F major', 1, [0, 0, 0]],
    ['an unknown key draws in C major', 'X?', 72, 'C major', 0, [0, 0, 0]],
  ] as const)('%s', (_, keyId, midi, name, signatureSigns, [sharp, flat, natural]) => {
    const w = mount(KeyNoteDisplay, { props: { midi, clef: 'treble', keyId } })
    const signature = w.element.querySelector('.vf-keysignature')
    const signs = signature ? count(signature, SHARP) + count(signature, FLAT) : 0
    expect(signs).toBe(signatureSigns)
    const note = staveNotes(w)[0]
    expect([count(note, SHARP), count(note, FLAT), count(note, NATURAL)]).toEqual([sharp, flat, natural])
    expect(pills(w)).toEqual([name])
  })
})

describe('KeySignatureDisplay', () => {
  it.each([
    [0, 'tonic', ['name it — play the tonic', 'no accidentals']],
    [1, 'scale', ['prove it — play the scale', '1 accidental']],
    [4, 'tonic', ['name it — play the tonic', '4 accidentals']],
  ] as const)('%i accidentals, answer %s', (accidentals, answer, expected) => {
    const w = mount(KeySignatureDisplay, { props: { exercise: keySig({ accidentals, answer }) } })
    expect(pills(w)).toEqual(expected)
    expect(w.text()).not.toContain('A major')
  })

  it('draws clef and signature only, and redraws for a new exercise', async () => {
    const w = mount(KeySignatureDisplay, { props: { exercise: keySig() } })
    expect(staveNotes(w)).toHaveLength(0)
    expect(count(w.element.querySelector('.vf-keysignature')!, SHARP)).toBe(3)
    await w.setProps({ exercise: keySig({ id: 'k2', notationSpec: 'Eb', clef: 'bass' }) })
    expect(count(w.element.querySelector('.vf-keysignature')!, FLAT)).toBe(3)
  })

  it('removing the display removes its drawing', () => {
    const w = mount(KeySignatureDisplay, { props: { exercise: keySig() } })
    const area = w.get('.nw-staff').element
    w.unmount()
    expect(area.innerHTML).toBe('')
  })
})
