import { afterEach, describe, expect, it } from 'vitest'
import { resetClock } from '@/base/clock'
import type { ArpeggioExercise, ArpeggiosModeConfig, ChordExercise, ChordsModeConfig } from './contract'
import { arpeggiosMode, chordsMode } from './chord-modes'
import { NOW, play, script, seeded } from './modes.testing'

afterEach(() => resetClock())

const playChord = (ex: ChordExercise, notes: number[]) => play(chordsMode.validate, ex, notes, (n) => n)
const playArpeggio = (ex: ArpeggioExercise, notes: number[]) => play(arpeggiosMode.validate, ex, notes, (_n, p) => p.size)

const chordCfg = (over: Partial<ChordsModeConfig> = {}): ChordsModeConfig => ({ ...chordsMode.defaultConfig(), ...over })
const arpCfg = (over: Partial<ArpeggiosModeConfig> = {}): ArpeggiosModeConfig => ({ ...arpeggiosMode.defaultConfig(), ...over })

function run<E>(n: number, next: (prev: E | null) => E): E[] {
  const out: E[] = []
  let prev: E | null = null
  for (let i = 0; i < n; i++) out.push((prev = next(prev)))
  return out
}

describe('chords mode', () => {
  it('gives a fresh default record every call', () => {
    chordsMode.defaultConfig().qualities.push('dim')
    expect(chordsMode.defaultConfig()).toEqual({
      clef: 'treble',
      qualities: ['maj', 'min'],
      inversions: ['root'],
      displayMode: 'notation',
      rootPool: 'natural',
      rootTravel: 'random',
      showFingering: true,
    })
  })

  it('voices C major in first inversion in the treble from its draws', () => {
    script(0, 0, 0) // quality, inversion, root
    const ex = chordsMode.generate(chordCfg({ qualities: ['maj'], inversions: ['1st'] }), null, {}, {})
    expect(ex).toEqual({
      id: `maj-1st-0-${NOW}`,
      rootMidi: 60,
      rootPitchClass: 0,
      qualityId: 'maj',
      qualityName: 'Major',
      symbol: 'C',
      notes: [64, 67, 72],
      pitchClasses: [4, 7, 0],
      inversion: '1st',
      clef: 'treble',
      displayMode: 'notation',
    })
  })

  it('roots bass chords in the C3 octave and names the quality in the symbol', () => {
    script(0, 0, 5 / 7 + 0.01) // root index 5 of the white keys: A
    const ex = chordsMode.generate(chordCfg({ clef: 'bass', qualities: ['min7'] }), null, {}, {})
    expect([ex.rootMidi, ex.symbol, ex.qualityName, ex.notes]).toEqual([57, 'Am7', 'Minor 7th', [57, 60, 64, 67]])
  })

  it('judges notation by exact pitches and symbols by pitch class, in any order', () => {
    script(0, 0, 0)
    const first = chordsMode.generate(chordCfg({ qualities: ['maj'], inversions: ['1st'] }), null, {}, {})
    expect(playChord(first, [60])).toEqual(['wrong'])
    expect(playChord(first, [72, 64, 67])).toEqual(['partial', 'partial', 'correct'])
    expect(playChord(first, [67, 79, 64, 72])).toEqual(['partial', 'wrong', 'partial', 'correct'])

    const symbol: ChordExercise = { ...first, inversion: 'root', notes: [60, 64, 67], pitchClasses: [0, 4, 7], displayMode: 'symbol' }
    expect(playChord(symbol, [48, 52, 55])).toEqual(['partial', 'partial', 'correct'])
    expect(playChord(symbol, [76, 60, 48, 79])).toEqual(['partial', 'partial', 'partial', 'correct'])
    expect(playChord(symbol, [61])).toEqual(['wrong'])
  })

  it('keeps firstTry the negation of the had-wrong flag for every note', () => {
    script(0, 0, 0)
    const ex = chordsMode.generate(chordCfg({ qualities: ['maj'] }), null, {}, {})
    expect(chordsMode.validate(61, ex, true, new Set())).toEqual({ correct: false, firstTry: false })
    expect(chordsMode.validate(67, ex, true, new Set([60, 64]))).toEqual({ correct: true, firstTry: false })
    expect(chordsMode.validate(64, ex, false, new Set([60]))).toEqual({ correct: false, firstTry: true, partial: true })
  })

  it.each([
    [{ qualities: ['maj'], inversions: ['3rd'] }, 'root'], // a triad never takes the third inversion
    [{ qualities: ['dom7'], inversions: ['3rd'] }, '3rd'],
    [{ qualities: ['maj'], inversions: ['2nd'], displayMode: 'symbol' }, 'root'], // symbols ignore inversions
    [{ qualities: ['maj'], inversions: [] }, 'root'],
  ] as Array<[Partial<ChordsModeConfig>, string]>)('with %j the inversion is %s', (over, inversion) => {
    seeded(5)
    for (let i = 0; i < 20; i++) expect(chordsMode.generate(chordCfg(over), null, {}, {}).inversion).toBe(inversion)
  })

  it('voices a seventh chord in third inversion with the seventh in the bass', () => {
    script(0, 0, 0)
    const ex = chordsMode.generate(chordCfg({ qualities: ['dom7'], inversions: ['3rd'] }), null, {}, {})
    expect(ex.notes).toEqual([70, 72, 76, 79])
    expect(chordsMode.hint!(ex)).toBe('C7 (3rd inv) = Bb4 · C5 · E5 · G5')
  })

  it('falls back to major when no quality is chosen', () => {
    seeded(3)
    expect(chordsMode.generate(chordCfg({ qualities: [] }), null, {}, {}).qualityId).toBe('maj')
  })

  it.each([
    ['fifths', [0, 7, 2, 9, 4, 11, 6, 1, 8, 3, 10, 5, 0]],
    ['fourths', [0, 5, 10, 3, 8]],
  ] as const)('travels the roots by %s from C, whatever the root pool', (rootTravel, roots) => {
    seeded(11)
    const exs = run<ChordExercise>(roots.length, (prev) =>
      chordsMode.generate(chordCfg({ rootTravel, rootPool: 'natural' }), prev, {}, {}),
    )
    expect(exs.map((e) => e.rootPitchClass)).toEqual(roots)
  })

  it('draws again while quality, inversion and root repeat the previous chord, five draws at most', () => {
    script(0, 0, 0)
    const prev = chordsMode.generate(chordCfg(), null, {}, {})
    script(0, 0, 0, 0.6, 0, 0)
    expect(chordsMode.generate(chordCfg(), prev, {}, {}).qualityId).toBe('min')
    script()
    expect(chordsMode.generate(chordCfg(), prev, {}, {})).toMatchObject({ qualityId: 'maj', rootPitchClass: 0 })
  })

  it.each([
    [{}, 1],
    [{ rootTravel: 'fifths' }, 1.15],
    [{ rootTravel: undefined }, 1],
    [{ rootPool: 'all_12' }, 1.15],
    [{ qualities: [] }, 1],
    [{ qualities: ['dim', 'aug'], inversions: ['root', '1st', '2nd'], rootPool: 'all_12', displayMode: 'notation' }, 1.86],
    [{ qualities: ['maj'], inversions: ['root', '1st', '2nd', '3rd'] }, 1.3],
    [{ qualities: ['maj'], inversions: ['root', '1st'] }, 1.1],
    [{ qualities: ['maj'], inversions: ['root', '1st', '2nd', '3rd'], displayMode: 'symbol' }, 1.1],
    [{ qualities: ['zzz'] }, 1],
  ] as Array<[Partial<ChordsModeConfig>, number]>)('difficulty of %j is %d', (over, expected) => {
    expect(chordsMode.difficulty(chordCfg(over))).toBe(expected)
  })

  it('hints the symbol, the inversion and the notes', () => {
    script(0, 0, 0)
    expect(chordsMode.hint!(chordsMode.generate(chordCfg({ qualities: ['maj'], inversions: ['1st'] }), null, {}, {})))
      .toBe('C (1st inv) = E4 · G4 · C5')
    script(0, 0, 0)
    expect(chordsMode.hint!(chordsMode.generate(chordCfg({ qualities: ['maj'] }), null, {}, {}))).toBe('C = C4 · E4 · G4')
  })
})

describe('arpeggios mode', () => {
  it('gives a fresh default record every call', () => {
    expect(arpeggiosMode.defaultConfig()).toEqual({
      clef: 'treble',
      qualities: ['maj', 'min'],
      pattern: 'ascending',
      octaves: 1,
      rootPool: 'natural',
      displayMode: 'notation',
      rootTravel: 'random',
      showFingering: true,
    })
  })

  it.each([
    [{ pattern: 'ascending' }, [60, 64, 67, 72]],
    [{ pattern: 'descending' }, [72, 67, 64, 60]],
    [{ pattern: 'up-down' }, [60, 64, 67, 72, 67, 64, 60]],
    [{ pattern: 'ascending', octaves: 2 }, [60, 64, 67, 72, 76, 79, 84]],
    [{ pattern: 'ascending', clef: 'bass' }, [48, 52, 55, 60]],
  ] as Array<[Partial<ArpeggiosModeConfig>, number[]]>)('C major with %j plays %j', (over, sequence) => {
    script(0, 0)
    const ex = arpeggiosMode.generate(arpCfg({ qualities: ['maj'], ...over }), null, {}, {})
    expect(ex.sequence).toEqual(sequence)
    expect(ex.id).toBe(`maj-0-${ex.pattern}-${NOW}`)
    expect([ex.symbol, ex.qualityName, ex.rootMidi]).toEqual(['C', 'Major', sequence[0] < 60 ? 48 : 60])
  })

  it('falls back to major triads for an Alberti figure over four-tone chords', () => {
    seeded(4)
    for (let i = 0; i < 10; i++) {
      const ex = arpeggiosMode.generate(arpCfg({ qualities: ['maj7'], pattern: 'alberti' }), null, {}, {})
      expect(ex.qualityId).toBe('maj')
    }
    seeded(4)
    const mixed = new Set(
      Array.from({ length: 30 }, () => arpeggiosMode.generate(arpCfg({ qualities: ['maj7', 'min'], pattern: 'alberti' }), null, {}, {}).qualityId),
    )
    expect(mixed).toEqual(new Set(['min']))
  })

  it('travels the roots like chords', () => {
    seeded(8)
    const exs = run<ArpeggioExercise>(4, (prev) => arpeggiosMode.generate(arpCfg({ rootTravel: 'fifths' }), prev, {}, {}))
    expect(exs.map((e) => e.rootPitchClass)).toEqual([0, 7, 2, 9])
  })

  it('judges notation by exact pitch, in order', () => {
    script(0, 0)
    const ex = arpeggiosMode.generate(arpCfg({ qualities: ['maj'] }), null, {}, {})
    expect(playArpeggio(ex, [60, 64, 67, 72])).toEqual(['partial', 'partial', 'partial', 'correct'])
    expect(playArpeggio(ex, [72, 60, 76, 64, 67, 72])).toEqual(['wrong', 'partial', 'wrong', 'partial', 'partial', 'correct'])
    // Past the end of the sequence any note completes it.
    expect(arpeggiosMode.validate(1, ex, false, new Set([0, 1, 2, 3]))).toEqual({ correct: true, firstTry: true })
  })

  it('in symbol display accepts each tone in any octave, but never out of order', () => {
    script(0, 0)
    const ex = arpeggiosMode.generate(arpCfg({ qualities: ['maj'], displayMode: 'symbol' }), null, {}, {})
    expect(playArpeggio(ex, [64])).toEqual(['wrong'])
    expect(playArpeggio(ex, [48, 76, 43, 36])).toEqual(['partial', 'partial', 'partial', 'correct'])
  })

  it.each([
    [{}, 1],
    [{ qualities: [] }, 1],
    [{ pattern: 'broken-chord' }, 1.25],
    [{ pattern: 'up-down', octaves: 2 }, 1.5],
    [{ qualities: ['maj7'], pattern: 'alberti', octaves: 2, rootTravel: 'fourths', displayMode: 'symbol' }, 2.26],
    [{ rootPool: 'all_12' }, 1.15],
  ] as Array<[Partial<ArpeggiosModeConfig>, number]>)('difficulty of %j is %d', (over, expected) => {
    expect(arpeggiosMode.difficulty(arpCfg(over))).toBe(expected)
  })

  it('hints the symbol and the notes in order', () => {
    script(0, 0.9) // quality index 0, root index 6 of the white keys: B
    const ex = arpeggiosMode.generate(arpCfg({ qualities: ['min'], pattern: 'up-down' }), null, {}, {})
    expect(arpeggiosMode.hint!(ex)).toBe('Bm = B4 D5 F#5 B5 F#5 D5 B4')
  })
})
