// The staff spelling of every scale, chord, arpeggio and progression the modes can ask,
// checked against a small speller written from the textbook rules: key signatures read
// off the circle of fifths, scales written letter by letter under their signature (the
// harmonic minor raising its seventh, the melodic minor its sixth and seventh), chords
// stacked from named intervals, progression chords on the degree their numeral names.
import { describe, expect, it } from 'vitest'
import { applyPattern, buildPitches } from '@/theory/fingering-tables'
import { CHORD_QUALITIES, INVERSIONS, voiceChord, type ChordQualityId, type InversionId } from '@/theory/root-travel'
import type { SpelledPitch } from '@/theory/staff-spelling'
import { KEY_TABLE, spellInKey } from './key-table'
import { buildProgressionChords, PROGRESSION_TYPES, type ProgressionId } from './progression-mode'
import { SCALE_PATTERNS, SCALE_TYPES, scaleSequence, type ScaleId } from './scale-modes'
import { arpeggioRowSpelling, chordSpelling, progressionSpelling, scaleRowSpelling } from './exercise-spelling'

// ---------------------------------------------------------------- the reference speller

const LETTERS = 'CDEFGAB'
const NATURAL_PC: Record<string, number> = { C: 0, D: 2, E: 4, F: 5, G: 7, A: 9, B: 11 }
const SIGN: Record<string, number> = { '': 0, '#': 1, '##': 2, b: -1, bb: -2 }
const pcOf = (name: string) => (NATURAL_PC[name[0]] + SIGN[name.slice(1)] + 24) % 12

/** Sharps (+) or flats (−) of the major key on a tonic: the natural letters' keys, seven per sign. */
function majorSignature(tonic: string): number {
  const natural: Record<string, number> = { C: 0, G: 1, D: 2, A: 3, E: 4, B: 5, F: -1 }
  return natural[tonic[0]] + 7 * SIGN[tonic.slice(1)]
}

// A mode's signature is its parent major key's: D dorian has C major's, so dorian is two fewer sharps than D major.
const MODE_SHIFT: Record<string, number> = {
  major: 0, dorian: -2, phrygian: -4, lydian: 1, mixolydian: -1, natural_minor: -3, locrian: -5,
}

/** The letters of a scale under its signature, from the tonic up. */
function diatonicScale(tonic: string, signature: number): string[] {
  const sharps = 'FCGDAEB'.slice(0, Math.max(0, signature))
  const flats = 'BEADGCF'.slice(0, Math.max(0, -signature))
  const start = LETTERS.indexOf(tonic[0])
  return Array.from({ length: 7 }, (_, i) => {
    const letter = LETTERS[(start + i) % 7]
    return letter + (sharps.includes(letter) ? '#' : flats.includes(letter) ? 'b' : '')
  })
}

function raise(name: string): string {
  const sign = name.slice(1)
  return name[0] + (sign === 'b' ? '' : sign === 'bb' ? 'b' : sign + '#')
}

const SHARED = ['C', 'C#', 'D', 'Eb', 'E', 'F', 'F#', 'G', 'Ab', 'A', 'Bb', 'B']
const SHARP_NAMES = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B']
const FLAT_NAMES = ['C', 'Db', 'D', 'Eb', 'E', 'F', 'Gb', 'G', 'Ab', 'A', 'Bb', 'B']
const ENHARMONIC: Record<string, string> = { 'C#': 'Db', Eb: 'D#', 'F#': 'Gb', Ab: 'G#', Bb: 'A#' }

/** Of the two names of a black key, the one whose key (or chord) needs fewer signs; the shared name on a tie. */
function pickRoot(pc: number, signsOf: (root: string) => number): string {
  const shared = SHARED[pc]
  const other = ENHARMONIC[shared]
  if (!other) return shared
  return signsOf(other) < signsOf(shared) ? other : shared
}

const modeOf = (scale: string) =>
  scale === 'harmonic_minor' || scale === 'melodic_minor' ? 'natural_minor' : scale

function referenceScale(scale: string, rootPc: number): { up: string[]; down: string[] } {
  const mode = modeOf(scale)
  const tonic = pickRoot(rootPc, (t) => Math.abs(majorSignature(t) + MODE_SHIFT[mode]))
  const natural = diatonicScale(tonic, majorSignature(tonic) + MODE_SHIFT[mode])
  if (scale === 'harmonic_minor') return { up: [...natural.slice(0, 6), raise(natural[6])], down: [] }
  if (scale === 'melodic_minor') return { up: [...natural.slice(0, 5), raise(natural[5]), raise(natural[6])], down: natural }
  return { up: natural, down: [] }
}

// Chord tones as intervals above the root: letters above it, and semitones.
const INTERVAL: Record<string, [number, number]> = {
  M2: [1, 2], m3: [2, 3], M3: [2, 4], P4: [3, 5], d5: [4, 6], P5: [4, 7], A5: [4, 8],
  M6: [5, 9], d7: [6, 9], m7: [6, 10], M7: [6, 11],
}
const QUALITY_INTERVALS: Record<ChordQualityId, string[]> = {
  maj: ['M3', 'P5'], min: ['m3', 'P5'], dim: ['m3', 'd5'], aug: ['M3', 'A5'],
  sus2: ['M2', 'P5'], sus4: ['P4', 'P5'], maj6: ['M3', 'P5', 'M6'], min6: ['m3', 'P5', 'M6'],
  maj7: ['M3', 'P5', 'M7'], min7: ['m3', 'P5', 'm7'], dom7: ['M3', 'P5', 'm7'], dim7: ['m3', 'd5', 'd7'],
  m7b5: ['m3', 'd5', 'm7'], mMaj7: ['m3', 'P5', 'M7'], aug7: ['M3', 'A5', 'm7'],
}

function above(root: string, interval: string): string {
  const [letters, semitones] = INTERVAL[interval]
  const letter = LETTERS[(LETTERS.indexOf(root[0]) + letters) % 7]
  const diff = (((pcOf(root) + semitones - NATURAL_PC[letter]) % 12) + 18) % 12 - 6
  return letter + ({ [-2]: 'bb', [-1]: 'b', 0: '', 1: '#', 2: '##' } as Record<number, string>)[diff]
}

const chordOn = (root: string, quality: ChordQualityId) => [root, ...QUALITY_INTERVALS[quality].map((i) => above(root, i))]
const signCount = (names: string[]) => names.reduce((n, x) => n + x.length - 1, 0)
const referenceChord = (rootPc: number, quality: ChordQualityId) =>
  chordOn(pickRoot(rootPc, (r) => signCount(chordOn(r, quality))), quality)

const NUMERAL_STEPS: Record<string, number> = { I: 0, II: 1, III: 2, IV: 3, V: 4, VI: 5, VII: 6 }
const MAJOR_TONICS = ['C', 'Db', 'D', 'Eb', 'E', 'F', 'F#', 'G', 'Ab', 'A', 'Bb', 'B']
const MINOR_TONICS = ['C', 'C#', 'D', 'Eb', 'E', 'F', 'F#', 'G', 'G#', 'A', 'Bb', 'B']

/** A chord of a key: its root on the letter its numeral counts up from the tonic. */
function referenceDegreeChord(tonic: string, roman: string, rootPc: number, quality: ChordQualityId): string[] {
  const numeral = /^[♭b#]?([IVX]+|[ivx]+)/.exec(roman)![1].toUpperCase()
  const letter = LETTERS[(LETTERS.indexOf(tonic[0]) + NUMERAL_STEPS[numeral]) % 7]
  const sign = ((rootPc - NATURAL_PC[letter] + 18) % 12) - 6
  const root = letter + ({ [-2]: 'bb', [-1]: 'b', 0: '', 1: '#', 2: '##' } as Record<number, string>)[sign]
  return chordOn(root, quality)
}

// ---------------------------------------------------------------- reading the implementation

const name = (s: SpelledPitch) =>
  s.letter.toUpperCase() + ({ [-2]: 'bb', [-1]: 'b', 0: '', 1: '#', 2: '##' } as Record<number, string>)[s.alter]

/** Where a written note sits on the staff: its letter and the octave of the letter. */
function staffPosition(midi: number, s: SpelledPitch): number {
  const octave = Math.round((midi - NATURAL_PC[s.letter.toUpperCase()] - s.alter) / 12)
  return octave * 7 + LETTERS.indexOf(s.letter.toUpperCase())
}

/** Lines and spaces that carry two different pitches in one row. */
function sharedPositions(notes: readonly number[], spelled: readonly SpelledPitch[]): number[] {
  const pitchAt = new Map<number, number>()
  const clashes = new Set<number>()
  notes.forEach((midi, i) => {
    const pos = staffPosition(midi, spelled[i])
    if (pitchAt.has(pos) && pitchAt.get(pos) !== midi) clashes.add(pos)
    pitchAt.set(pos, midi)
  })
  return [...clashes]
}

const ROOTS = Array.from({ length: 12 }, (_, i) => i)
const SEVEN_NOTE = (Object.keys(SCALE_TYPES) as ScaleId[]).filter((id) => SCALE_TYPES[id].intervals.length === 7)
const OTHER_SCALES = (Object.keys(SCALE_TYPES) as ScaleId[]).filter((id) => SCALE_TYPES[id].intervals.length !== 7)
const DIRECTIONS = Object.keys(SCALE_PATTERNS)

function scaleExercise(scaleId: ScaleId, root: number, direction: string, octaves = 1) {
  const sequence = scaleSequence(60 + root, SCALE_TYPES[scaleId], direction, octaves)
  return { scaleId, rootPitchClass: root, direction: direction as 'ascending', sequence }
}

// ---------------------------------------------------------------- the table

describe('scale rows', () => {
  it.each(SEVEN_NOTE)('%s in all twelve roots and every direction: one letter per degree, as the textbook writes it', (scaleId) => {
    for (const root of ROOTS) {
      const ref = referenceScale(scaleId, root)
      const expectedFor = (midi: number) =>
        [...ref.up, ...ref.down].find((n) => pcOf(n) === ((midi % 12) + 12) % 12)
      for (const direction of DIRECTIONS) {
        for (const octaves of [1, 2]) {
          const e = scaleExercise(scaleId, root, direction, octaves)
          const spelled = scaleRowSpelling(e)!
          const where = `${scaleId} ${root} ${direction} ${octaves}`
          expect(spelled.map(name), where).toEqual(e.sequence.map(expectedFor))
          // Only the melodic minor's two ways hold two pitches on a line.
          if (scaleId !== 'melodic_minor' || direction === 'ascending')
            expect(sharedPositions(e.sequence, spelled), where).toEqual([])
        }
      }
      // The ascending octave names seven letters, each once.
      const up = scaleRowSpelling(scaleExercise(scaleId, root, 'ascending'))!.map(name)
      expect(new Set(up.slice(0, 7).map((n) => n[0])).size).toBe(7)
      expect(up.slice(0, 7)).toEqual(ref.up)
    }
  })

  it.each([
    ['major', 11, 'B C# D# E F# G# A# B'],
    ['major', 6, 'F# G# A# B C# D# E# F#'],
    ['major', 1, 'Db Eb F Gb Ab Bb C Db'],
    ['harmonic_minor', 8, 'G# A# B C# D# E F## G#'],
    ['harmonic_minor', 3, 'Eb F Gb Ab Bb Cb D Eb'],
    ['melodic_minor', 9, 'A B C D E F# G# A'],
    ['locrian', 5, 'F Gb Ab Bb Cb Db Eb F'],
    ['dorian', 1, 'C# D# E F# G# A# B C#'],
  ])('%s on %i reads %s', (scaleId, root, expected) => {
    expect(scaleRowSpelling(scaleExercise(scaleId as ScaleId, root, 'ascending'))!.map(name).join(' ')).toBe(expected)
  })

  it('the melodic minor comes down on its natural sixth and seventh', () => {
    const e = scaleExercise('melodic_minor', 9, 'up-down')
    expect(scaleRowSpelling(e)!.map(name).join(' ')).toBe('A B C D E F# G# A G F E D C B A')
  })

  it.each(OTHER_SCALES)('%s in all twelve roots: sharps going up, flats coming down', (scaleId) => {
    // Only the chromatic run turns to flats on the way down of an up-and-down row.
    const turns = scaleId === 'chromatic'
    for (const root of ROOTS) {
      for (const direction of DIRECTIONS) {
        for (const octaves of [1, 2]) {
          const e = scaleExercise(scaleId, root, direction, octaves)
          const spelled = scaleRowSpelling(e)!.map(name)
          const top = e.sequence.indexOf(Math.max(...e.sequence))
          e.sequence.forEach((midi, i) => {
            const falling = direction === 'descending' || (turns && direction === 'up-down' && i > top)
            const pc = ((midi % 12) + 12) % 12
            expect(spelled[i], `${scaleId} ${root} ${direction} note ${i}`).toBe((falling ? FLAT_NAMES : SHARP_NAMES)[pc])
          })
          if (scaleId !== 'chromatic' && scaleId !== 'blues')
            expect(sharedPositions(e.sequence, scaleRowSpelling(e)!)).toEqual([])
        }
      }
    }
  })

  it('a chromatic up-and-down row: sharps to the top, flats after it', () => {
    const e = scaleExercise('chromatic', 0, 'up-down')
    expect(scaleRowSpelling(e)!.map(name).join(' ')).toBe(
      'C C# D D# E F F# G G# A A# B C B Bb A Ab G Gb F E Eb D Db C',
    )
  })

  it('agrees with the key table on the keys it lists, enharmonic choices included', () => {
    for (const key of KEY_TABLE) {
      const minor = key.id.endsWith('m')
      const e = scaleExercise(minor ? 'natural_minor' : 'major', key.tonicPc, 'ascending')
      const written = scaleRowSpelling(e)!
      e.sequence.forEach((midi, i) => {
        expect(written[i].letter, `${key.id} note ${i}`).toBe(spellInKey(midi, key).key[0])
      })
    }
  })
})

describe('chords and arpeggios', () => {
  const qualities = Object.keys(CHORD_QUALITIES) as ChordQualityId[]

  it.each(qualities)('%s in every root and inversion: each tone on its own letter', (quality) => {
    const { intervals } = CHORD_QUALITIES[quality]
    for (const root of ROOTS) {
      const expected = referenceChord(root, quality)
      for (const inversion of Object.keys(INVERSIONS) as InversionId[]) {
        if (INVERSIONS[inversion] > intervals.length - 1) continue
        const notes = voiceChord(48 + root, intervals, inversion)
        const spelled = chordSpelling({ rootPitchClass: root, qualityId: quality, notes })!
        expect(new Set(spelled.map(name)), `${quality} ${root} ${inversion}`).toEqual(new Set(expected))
        // In the voicing's order: each note named by the tone of its pitch class.
        spelled.forEach((s, i) => expect(pcOf(name(s))).toBe(notes[i] % 12))
        expect(sharedPositions(notes, spelled)).toEqual([])
      }
    }
  })

  it.each([
    [4, 'maj', 'E G# B'],
    [6, 'maj', 'F# A# C#'],
    [8, 'min', 'G# B D#'],
    [0, 'dim7', 'C Eb Gb Bbb'],
    [1, 'maj', 'Db F Ab'],
    [1, 'dom7', 'C# E# G# B'], // three signs either way: the shared name wins
    [7, 'maj6', 'G B D E'],
    [10, 'sus4', 'Bb Eb F'],
  ] as const)('root %i %s is %s', (root, quality, expected) => {
    const notes = voiceChord(60 + root, CHORD_QUALITIES[quality].intervals, 'root')
    expect(chordSpelling({ rootPitchClass: root, qualityId: quality, notes })!.map(name).join(' ')).toBe(expected)
  })

  it.each(qualities)('%s arpeggios in every root and pattern read as the chord', (quality) => {
    const { intervals } = CHORD_QUALITIES[quality]
    for (const root of ROOTS) {
      const expected = referenceChord(root, quality)
      for (const pattern of ['ascending', 'descending', 'up-down', 'broken-chord', 'alberti'])
        for (const octaves of [1, 2]) {
          const sequence = applyPattern(buildPitches(48 + root, intervals, octaves), pattern)
          const spelled = arpeggioRowSpelling({ rootPitchClass: root, qualityId: quality, sequence })!
          spelled.forEach((s, i) => expect(name(s)).toBe(expected.find((n) => pcOf(n) === sequence[i] % 12)))
          expect(sharedPositions(sequence, spelled)).toEqual([])
        }
    }
  })

  it('an unknown quality keeps the shared speller', () => {
    expect(chordSpelling({ rootPitchClass: 0, qualityId: 'major', notes: [60, 64, 67] })).toBeNull()
  })
})

describe('progressions', () => {
  const minorKeyed = (id: ProgressionId) => PROGRESSION_TYPES[id].steps.some((s) => s.offset === 0 && s.quality === 'min')

  it.each(Object.keys(PROGRESSION_TYPES) as ProgressionId[])('%s in all twelve keys, with and without sevenths', (id) => {
    for (const key of ROOTS) {
      const tonic = (minorKeyed(id) ? MINOR_TONICS : MAJOR_TONICS)[key]
      for (const sevenths of [false, true]) {
        const chords = buildProgressionChords(id, key, 'treble', sevenths)
        const spelled = progressionSpelling({ progressionId: id, keyPitchClass: key, chords })
        chords.forEach((c, i) => {
          const expected = referenceDegreeChord(tonic, c.roman, c.rootPitchClass, c.qualityId as ChordQualityId)
          expect(spelled[i]!.map(name), `${id} in ${tonic}, chord ${i} ${c.roman}`).toEqual(
            c.notes.map((n) => expected.find((x) => pcOf(x) === n % 12)),
          )
        })
      }
    }
  })

  it.each([
    ['I_IV_V', 9, ['A C# E', 'D F# A', 'E G# B']],
    ['andalusian', 9, ['A C E', 'G B D', 'F A C', 'E G# B']],
    ['ii_V_i_minor', 8, ['A# C# E', 'D# F## A#', 'G# B D#']],
    ['I_V_vi_IV', 6, ['F# A# C#', 'C# E# G#', 'D# F# A#', 'B D# F#']],
  ] as const)('%s in key %i', (id, key, expected) => {
    const chords = buildProgressionChords(id, key, 'treble', false)
    const spelled = progressionSpelling({ progressionId: id, keyPitchClass: key, chords })
    expect(spelled.map((s) => s!.map(name).join(' '))).toEqual(expected)
  })
})
