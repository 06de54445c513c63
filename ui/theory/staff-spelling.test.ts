import { describe, expect, it } from 'vitest'
import {
  directionalSpelling,
  keyTonic,
  MAJOR_INTERVALS,
  onLetter,
  romanDegree,
  spellAbove,
  spellChord,
  writeNote,
  type SpelledPitch,
} from './staff-spelling'

const name = (s: SpelledPitch | null) =>
  s ? s.letter.toUpperCase() + ({ [-2]: 'bb', [-1]: 'b', 0: '', 1: '#', 2: '##' } as Record<number, string>)[s.alter] : null

describe('staff spelling', () => {
  it('writes a scale from any spelling of its tonic: G♭ major needs C♭, F♯ major E♯', () => {
    const steps = [0, 1, 2, 3, 4, 5, 6]
    expect(spellAbove({ letter: 'g', alter: -1 }, MAJOR_INTERVALS, steps).map(name)).toEqual(
      ['Gb', 'Ab', 'Bb', 'Cb', 'Db', 'Eb', 'F'],
    )
    expect(spellAbove({ letter: 'f', alter: 1 }, MAJOR_INTERVALS, steps).map(name)).toEqual(
      ['F#', 'G#', 'A#', 'B', 'C#', 'D#', 'E#'],
    )
  })

  it.each([
    [6, false, 'F#'],
    [1, false, 'Db'],
    [11, false, 'B'],
    [8, true, 'G#'],
    [3, true, 'Eb'],
    [10, true, 'Bb'],
  ])('the key on pitch class %i (minor %s) is %s', (pc, minor, expected) => {
    expect(name(keyTonic(pc, minor))).toBe(expected)
  })

  it('a letter carries at most a double sharp or flat', () => {
    expect(name(onLetter(7, 3))).toBe('F##')
    expect(name(onLetter(2, 0))).toBe('C##')
    expect(onLetter(8, 3)).toBeNull()
  })

  it('a note is written in the octave of its letter', () => {
    expect(writeNote(59, { letter: 'c', alter: -1 })).toEqual({ letter: 'c', alter: -1, octave: 4 })
    expect(writeNote(60, { letter: 'b', alter: 1 })).toEqual({ letter: 'b', alter: 1, octave: 3 })
    expect(writeNote(61, { letter: 'd', alter: 0 })).toBeNull()
  })

  it('reads the degree of a numeral, with or without flat, seventh or quality marks', () => {
    expect(['I', 'ii°', 'V7', '♭VII', 'bVI', 'iiø', 'viimaj7', 'IV7'].map(romanDegree)).toEqual([0, 1, 4, 6, 5, 1, 6, 3])
    expect(romanDegree('N6')).toBeNull()
  })

  it('black keys go sharp on the way up and flat on the way down', () => {
    expect([1, 3, 6, 8, 10, 4].map((pc) => name(directionalSpelling(pc, true)))).toEqual(['C#', 'D#', 'F#', 'G#', 'A#', 'E'])
    expect([1, 3, 6, 8, 10, 4].map((pc) => name(directionalSpelling(pc, false)))).toEqual(['Db', 'Eb', 'Gb', 'Ab', 'Bb', 'E'])
  })

  it('a chord on a given root keeps that root; an unknown quality gives nothing', () => {
    expect(spellChord({ letter: 'c', alter: -1 }, 'maj')!.map(name)).toEqual(['Cb', 'Eb', 'Gb'])
    expect(spellChord(0, 'nope')).toBeNull()
  })
})
