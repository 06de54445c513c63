import { describe, expect, it } from 'vitest'
import {
  CLEF_RANGES,
  EXTENDED_CLEF_RANGES,
  NOTE_ACCIDENTALS,
  NOTE_LETTERS,
  NOTE_NAMES,
  NOTE_POOLS,
  clefRange,
  noteName,
  notesForConfig,
  pitchClassName,
  toNotationKey,
  type ClefId,
  type NotePoolConfig,
  type NotePoolId,
} from './note-names'

describe('noteName', () => {
  it.each([
    [60, 'C4'],
    [61, 'C#4'],
    [63, 'Eb4'],
    [70, 'Bb4'],
    [21, 'A0'],
    [108, 'C8'],
    [0, 'C-1'],
    [127, 'G9'],
    [68, 'Ab4'], // the third of E major keeps its flat spelling
  ])('%i → %s', (midi, name) => {
    expect(noteName(midi)).toBe(name)
  })

  it('gives an empty name for a value that is not a note number', () => {
    for (const bad of [NaN, Infinity, 60.5, '60' as unknown as number, undefined as unknown as number]) {
      expect(noteName(bad)).toBe('')
    }
  })
})

describe('pitchClassName', () => {
  it.each([
    [6, 'F#'],
    [13, 'C#'],
    [-1, 'B'],
    [58, 'Bb'],
    [-13, 'B'],
    [0, 'C'],
  ])('%i → %s', (n, name) => {
    expect(pitchClassName(n)).toBe(name)
  })

  it('gives an empty name for a non-integer', () => {
    expect(pitchClassName(NaN)).toBe('')
    expect(pitchClassName(1.5)).toBe('')
  })
})

describe('toNotationKey', () => {
  it.each([
    [61, 'c#/4', '#'],
    [70, 'bb/4', 'b'],
    [59, 'b/3', null],
    [72, 'c/5', null],
    [108, 'c/8', null],
    [68, 'ab/4', 'b'],
    [0, 'c/-1', null],
  ])('%i → %s', (midi, key, accidental) => {
    expect(toNotationKey(midi)).toEqual({ key, accidental })
  })

  it('agrees with noteName on every note: same letter, same sign, same octave', () => {
    for (let midi = 0; midi <= 127; midi++) {
      const { key, accidental } = toNotationKey(midi)
      const name = noteName(midi)
      expect(key).toBe(name.toLowerCase().replace(/^([a-g][#b]?)(-?\d+)$/, '$1/$2'))
      expect(accidental).toBe(/^[A-G][#b]/.test(name) ? name[1] : null)
    }
  })

  it('gives an empty key for a non-integer', () => {
    expect(toNotationKey(NaN)).toEqual({ key: '', accidental: null })
  })
})

describe('spelling tables', () => {
  it('letters and accidentals rebuild every name', () => {
    NOTE_NAMES.forEach((name, pc) => {
      expect(NOTE_LETTERS[pc].toUpperCase() + (NOTE_ACCIDENTALS[pc] ?? '')).toBe(name)
    })
  })
})

describe('clefRange', () => {
  it.each<[ClefId, boolean, number, number]>([
    ['treble', false, 64, 77],
    ['bass', false, 43, 57],
    ['both', false, 43, 77],
    ['treble', true, 60, 84],
    ['bass', true, 36, 60],
    ['both', true, 36, 84],
  ])('%s, extended %s → %i–%i', (clef, extendedRange, min, max) => {
    expect(clefRange({ clef, extendedRange })).toEqual({ min, max })
  })

  it('middle C lies in both extended ranges and in neither normal range', () => {
    const inRange = (r: { min: number; max: number }) => r.min <= 60 && 60 <= r.max
    expect(inRange(EXTENDED_CLEF_RANGES.treble) && inRange(EXTENDED_CLEF_RANGES.bass)).toBe(true)
    expect(inRange(CLEF_RANGES.treble) || inRange(CLEF_RANGES.bass)).toBe(false)
  })

  it('falls back to the treble range for an unknown clef', () => {
    expect(clefRange({ clef: 'alto' as ClefId, extendedRange: false })).toEqual({ min: 64, max: 77 })
  })
})

describe('notesForConfig', () => {
  const cfg = (notePool: NotePoolId, clef: ClefId, extendedRange = false): NotePoolConfig => ({
    notePool,
    clef,
    extendedRange,
  })

  it.each<[NotePoolId, ClefId, boolean, number[]]>([
    ['cde', 'treble', false, [64, 72, 74, 76]],
    ['cde', 'bass', false, [48, 50, 52]],
    ['natural', 'treble', false, [64, 65, 67, 69, 71, 72, 74, 76, 77]],
    ['natural', 'bass', false, [43, 45, 47, 48, 50, 52, 53, 55, 57]],
  ])('%s on %s (extended %s)', (pool, clef, ext, notes) => {
    expect(notesForConfig(cfg(pool, clef, ext))).toEqual(notes)
  })

  it('clef both includes the notes between the staves', () => {
    const notes = notesForConfig(cfg('all_12', 'both'))
    expect(notes[0]).toBe(43)
    expect(notes[notes.length - 1]).toBe(77)
    expect(notes).toEqual(expect.arrayContaining([59, 60, 62]))
    expect(notesForConfig(cfg('all_12', 'both', true))).toEqual(
      Array.from({ length: 49 }, (_, i) => 36 + i),
    )
  })

  // Number of notes per pool: treble, bass, both, then the same extended.
  const sizes: Record<NotePoolId, [number, number, number, number, number, number]> = {
    cde: [4, 3, 9, 7, 7, 13],
    natural: [9, 9, 21, 15, 15, 29],
    pentatonic_major: [6, 7, 15, 11, 11, 21],
    pentatonic_minor: [6, 6, 15, 11, 11, 21],
    g_major: [8, 9, 20, 15, 15, 29],
    f_major: [9, 9, 21, 15, 15, 29],
    all_12: [14, 15, 35, 25, 25, 49],
  }
  const clefs: [ClefId, boolean][] = [
    ['treble', false],
    ['bass', false],
    ['both', false],
    ['treble', true],
    ['bass', true],
    ['both', true],
  ]

  it('gives the expected number of notes for every pool, clef and range', () => {
    for (const pool of Object.keys(sizes) as NotePoolId[]) {
      const got = clefs.map(([clef, ext]) => notesForConfig(cfg(pool, clef, ext)).length)
      expect([pool, got]).toEqual([pool, sizes[pool]])
    }
  })

  it('every list is ascending, unique, inside the range and inside the pool', () => {
    for (const pool of Object.keys(NOTE_POOLS) as NotePoolId[]) {
      for (const [clef, ext] of clefs) {
        const config = cfg(pool, clef, ext)
        const notes = notesForConfig(config)
        const { min, max } = clefRange(config)
        expect(notes.length).toBeGreaterThan(0)
        notes.forEach((n, i) => {
          if (i > 0) expect(n).toBeGreaterThan(notes[i - 1])
          expect(n >= min && n <= max).toBe(true)
          expect((NOTE_POOLS[pool] as readonly number[]).includes(n % 12)).toBe(true)
        })
      }
    }
  })

  it('gives an empty list for an unknown pool or clef', () => {
    expect(notesForConfig(cfg('whole_tone' as NotePoolId, 'treble'))).toEqual([])
    expect(notesForConfig(cfg('toString' as NotePoolId, 'treble'))).toEqual([])
    expect(notesForConfig(cfg('natural', 'alto' as ClefId))).toEqual([])
    expect(notesForConfig(null as unknown as NotePoolConfig)).toEqual([])
  })
})
