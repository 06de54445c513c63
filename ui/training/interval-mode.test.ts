import { afterEach, describe, expect, it } from 'vitest'
import { resetClock } from '@/base/clock'
import type { IntervalExercise, IntervalsModeConfig } from './contract'
import { INTERVAL_PRESETS, INTERVAL_TYPES, intervalsMode } from './interval-mode'
import { NOW, script, seeded } from './modes.testing'

afterEach(() => resetClock())

const cfg = (over: Partial<IntervalsModeConfig> = {}): IntervalsModeConfig => ({ ...intervalsMode.defaultConfig(), ...over })

function exercise(over: Partial<IntervalExercise> = {}): IntervalExercise {
  return {
    id: 'x', rootNote: 60, targetNote: 64, semitones: 4, intervalId: 'M3', intervalName: 'Major 3rd',
    direction: 'ascending', clef: 'treble', ...over,
  }
}

describe('interval tables', () => {
  it('lists the twelve intervals in size order, each with its id as abbreviation', () => {
    const all = Object.values(INTERVAL_TYPES)
    expect(all.map((t) => t.semitones)).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12])
    expect(all.map((t) => t.abbr)).toEqual(['m2', 'M2', 'm3', 'M3', 'P4', 'TT', 'P5', 'm6', 'M6', 'm7', 'M7', 'P8'])
    expect(INTERVAL_TYPES.TT.name).toBe('Tritone')
    expect(INTERVAL_TYPES.P8.name).toBe('Octave')
    expect(INTERVAL_PRESETS.all.intervals).toEqual(all.map((t) => t.id))
  })
})

describe('intervals mode', () => {
  it('gives a fresh default record every call', () => {
    const a = intervalsMode.defaultConfig()
    a.intervals.push('TT')
    expect(intervalsMode.defaultConfig()).toEqual({
      clef: 'treble',
      intervals: ['M2', 'm3', 'M3', 'P4', 'P5'],
      direction: 'ascending',
      displayMode: 'notation',
      rootPool: 'natural',
    })
  })

  it.each([
    [64, false, true],
    [52, false, false], // the same interval downwards
    [76, false, false], // the right letter an octave up
    [60, false, false], // the root itself
    [64, true, true],
  ])('M3 up from C4: played %i (had wrong %s) is correct: %s', (note, hadWrong, correct) => {
    expect(intervalsMode.validate(note, exercise(), hadWrong)).toEqual({ correct, firstTry: !hadWrong })
  })

  it.each([
    ['treble', 'natural', 60, 72, true],
    ['bass', 'natural', 36, 48, true],
    ['treble', 'all_12', 60, 72, false],
  ] as const)('draws %s roots (%s pool) within %i–%i', (clef, rootPool, min, max, whiteOnly) => {
    seeded(7)
    const roots = new Set<number>()
    for (let i = 0; i < 400; i++) {
      const ex = intervalsMode.generate(cfg({ clef, rootPool, direction: 'both' }), null, {}, {})
      roots.add(ex.rootNote)
      expect(ex.clef).toBe(clef)
      expect(ex.targetNote).toBe(ex.rootNote + (ex.direction === 'ascending' ? ex.semitones : -ex.semitones))
      expect(ex.semitones).toBe(INTERVAL_TYPES[ex.intervalId as keyof typeof INTERVAL_TYPES].semitones)
    }
    expect(Math.min(...roots)).toBe(min)
    expect(Math.max(...roots)).toBe(max)
    const black = [...roots].filter((r) => [1, 3, 6, 8, 10].includes(r % 12))
    expect(black.length === 0).toBe(whiteOnly)
  })

  it('builds the exercise from its draws: interval, direction, then root', () => {
    // interval index 1 of [M2, P5], "both" → 0.4 is descending, root index 3 of the white keys 60–72
    script(0.5, 0.4, 3 / 8)
    const ex = intervalsMode.generate(cfg({ intervals: ['M2', 'P5'], direction: 'both' }), null, {}, {})
    expect(ex).toEqual({
      id: `P5-descending-65-${NOW}`,
      rootNote: 65,
      targetNote: 58,
      semitones: 7,
      intervalId: 'P5',
      intervalName: 'Perfect 5th',
      direction: 'descending',
      clef: 'treble',
    })
  })

  it('falls back to the major third when no interval is chosen, and skips unknown ids', () => {
    seeded(2)
    expect(intervalsMode.generate(cfg({ intervals: [] }), null, {}, {}).intervalId).toBe('M3')
    expect(intervalsMode.generate(cfg({ intervals: ['X9'] }), null, {}, {}).intervalId).toBe('M3')
  })

  it('draws again while interval and direction repeat the previous exercise, five draws at most', () => {
    const prev = exercise({ intervalId: 'M2', direction: 'ascending' })
    script(0, 0, 0.9)
    expect(intervalsMode.generate(cfg({ intervals: ['M2', 'P5'] }), prev, {}, {}).intervalId).toBe('P5')
    script(0, 0, 0, 0, 0)
    expect(intervalsMode.generate(cfg({ intervals: ['M2', 'P5'] }), prev, {}, {}).intervalId).toBe('M2')
    // The same interval in the other direction is no repeat.
    script(0, 0.2)
    const down = intervalsMode.generate(cfg({ intervals: ['M2', 'P5'], direction: 'both' }), prev, {}, {})
    expect([down.intervalId, down.direction]).toEqual(['M2', 'descending'])
  })

  it('weights intervals by this session’s misses', () => {
    // [M2, P5, P5, P5]: 0.3 lands on the first P5 copy.
    script(0.3)
    expect(intervalsMode.generate(cfg({ intervals: ['M2', 'P5'] }), null, { P5: 2 }, {}).intervalId).toBe('P5')
    script(0.3)
    expect(intervalsMode.generate(cfg({ intervals: ['M2', 'P5'] }), null, {}, {}).intervalId).toBe('M2')
  })

  it.each([
    [{}, 1],
    [{ intervals: [] }, 1],
    [{ intervals: ['TT', 'm2'], direction: 'both', rootPool: 'all_12' }, 1.78],
    [{ intervals: ['P8'] }, 0.9],
    [{ intervals: ['M7', 'X9'] }, 1.2],
    [{ intervals: ['M3'], direction: 'both' }, 1.2],
    [{ intervals: ['M3'], rootPool: 'all_12' }, 1.1],
  ] as Array<[Partial<IntervalsModeConfig>, number]>)('difficulty of %j is %d', (over, expected) => {
    expect(intervalsMode.difficulty(cfg(over))).toBe(expected)
  })

  it('names root, interval, direction and target in its hint', () => {
    expect(intervalsMode.hint!(exercise())).toBe('C4 + Major 3rd ↑ = E4')
    expect(intervalsMode.hint!(exercise({ rootNote: 62, targetNote: 55, semitones: 7, intervalName: 'Perfect 5th', direction: 'descending' })))
      .toBe('D4 + Perfect 5th ↓ = G3')
  })

  // The target sits on the letter the interval's number reaches from the root.
  it.each([
    [64, 'M3', 'ascending', 'E4 + Major 3rd ↑ = G#4'],
    [64, 'm6', 'descending', 'E4 + Minor 6th ↓ = G#3'],
    [64, 'P4', 'ascending', 'E4 + Perfect 4th ↑ = A4'],
    [61, 'm3', 'ascending', 'C#4 + Minor 3rd ↑ = E4'],
    [63, 'M3', 'ascending', 'Eb4 + Major 3rd ↑ = G4'],
    [63, 'M3', 'descending', 'Eb4 + Major 3rd ↓ = Cb4'], // sounds as B3
    [71, 'm2', 'ascending', 'B4 + Minor 2nd ↑ = C5'],
    [60, 'M7', 'descending', 'C4 + Major 7th ↓ = Db3'],
    [70, 'P8', 'descending', 'Bb4 + Octave ↓ = Bb3'],
    [60, 'TT', 'ascending', 'C4 + Tritone ↑ = F#4'], // an augmented 4th
    [65, 'TT', 'ascending', 'F4 + Tritone ↑ = B4'],
    [61, 'TT', 'ascending', 'C#4 + Tritone ↑ = G4'], // a diminished 5th: F𝄪 needs two signs
  ] as const)('spells the answer from the root: %i %s %s', (root, id, direction, text) => {
    const { semitones, name } = INTERVAL_TYPES[id]
    const targetNote = direction === 'ascending' ? root + semitones : root - semitones
    expect(intervalsMode.hint!(exercise({ rootNote: root, targetNote, semitones, intervalId: id, intervalName: name, direction }))).toBe(text)
  })
})
