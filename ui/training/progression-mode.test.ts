import { afterEach, describe, expect, it } from 'vitest'
import { resetClock } from '@/base/clock'
import type { ChordProgressionsModeConfig, ProgressionExercise } from './contract'
import {
  CHORD_SLOT_STRIDE,
  PROGRESSION_PRESETS,
  PROGRESSION_TYPES,
  buildProgressionChords,
  chordProgressionsMode,
  chordSlot,
  chordSlotSequencing,
  currentChordIndex,
  progressionWeight,
  seventhQualityFor,
  seventhRoman,
} from './progression-mode'
import { NOW, at, script } from './modes.testing'

afterEach(() => resetClock())

const WHITE = [0, 2, 4, 5, 7, 9, 11]

const cfg = (over: Partial<ChordProgressionsModeConfig> = {}): ChordProgressionsModeConfig => ({
  ...chordProgressionsMode.defaultConfig(),
  ...over,
})

/** One progression in one white key, drawn through the generator. */
function progression(id: string, keyPc: number, over: Partial<ChordProgressionsModeConfig> = {}): ProgressionExercise {
  script(0, at(WHITE.indexOf(keyPc), 7))
  return chordProgressionsMode.generate(cfg({ progressions: [id], ...over }), null, {}, {})
}

/** Plays notes as the progression store does, remembering right notes as chord slots. */
function play(ex: ProgressionExercise, notes: number[], pressed = new Set<number>()): string[] {
  let hadWrong = false
  return notes.map((n) => {
    const r = chordProgressionsMode.validate(n, ex, hadWrong, pressed)
    const slot = chordSlotSequencing.accumulate(n, pressed, ex)
    if (r.correct) {
      pressed.add(slot)
      return 'correct'
    }
    if (r.partial) {
      pressed.add(slot)
      return `partial ${chordSlotSequencing.progress(ex, pressed).collected}`
    }
    hadWrong = true
    return 'wrong'
  })
}

describe('progression tables', () => {
  it('holds twelve progressions; the full blues has twelve bars of dominant sevenths', () => {
    expect(Object.keys(PROGRESSION_TYPES)).toHaveLength(12)
    expect(PROGRESSION_PRESETS.all.ids).toEqual(Object.keys(PROGRESSION_TYPES))
    const blues = PROGRESSION_TYPES.blues_full.steps
    expect(blues.map((s) => s.offset)).toEqual([0, 5, 0, 0, 5, 5, 0, 0, 7, 5, 0, 7])
    expect(blues.map((s) => s.roman).join(' ')).toBe('I IV I I IV IV I I V IV I V')
    expect(blues.every((s) => s.quality === 'maj' && s.seventh === 'dom7')).toBe(true)
    expect(PROGRESSION_TYPES.andalusian.steps[1]).toEqual({ offset: 10, quality: 'maj', seventh: 'dom7', roman: '♭VII' })
    expect(PROGRESSION_TYPES.ii_V_i_minor.name).toBe('ii–V–i (minor)')
  })

  it.each([
    ['maj', 0, 'maj7'],
    ['maj', 7, 'dom7'],
    ['maj', 19, 'dom7'],
    ['min', 2, 'min7'],
    ['dim', 11, 'm7b5'],
    ['aug', 0, 'aug7'],
    ['sus4', 7, 'sus4'],
    ['min6', 0, 'min6'],
    ['dom7', 0, 'dom7'],
  ] as const)('the seventh of %s on offset %i is %s', (quality, offset, seventh) => {
    expect(seventhQualityFor(quality, offset)).toBe(seventh)
  })

  it.each([
    ['ii', 'min7', 'min', 'ii7'],
    ['V', 'dom7', 'maj', 'V7'],
    ['I', 'maj7', 'maj', 'Imaj7'],
    ['ii°', 'm7b5', 'dim', 'iiø'],
    ['♭VII', 'dom7', 'maj', '♭VII7'],
    ['IV', 'maj', 'maj', 'IV'],
  ] as const)('%s grows with %s into %s', (roman, seventh, base, expected) => {
    expect(seventhRoman(roman, seventh, base)).toBe(expected)
  })

  it('weighs a progression by the mean difficulty of its chords as written', () => {
    expect(progressionWeight(PROGRESSION_TYPES.I_IV_V)).toBe(1)
    expect(progressionWeight(PROGRESSION_TYPES.circle_of_fifths)).toBeCloseTo(1.0375, 10)
  })
})

describe('chord-progressions mode', () => {
  it('gives a fresh default record every call, the beginner preset copied', () => {
    const a = chordProgressionsMode.defaultConfig()
    a.progressions.push('blues')
    expect(chordProgressionsMode.defaultConfig()).toEqual({
      clef: 'treble',
      progressions: ['I_IV_V', 'I_V_vi_IV'],
      keyPool: 'natural',
      sevenths: false,
      displayMode: 'notation',
    })
    expect(PROGRESSION_PRESETS.beginner.ids).toEqual(['I_IV_V', 'I_V_vi_IV'])
  })

  it('builds I–IV–V in C on the treble staff', () => {
    const ex = progression('I_IV_V', 0)
    expect(ex).toMatchObject({
      id: `I_IV_V-0-${NOW}`,
      progressionId: 'I_IV_V',
      progressionName: 'I–IV–V',
      keyPitchClass: 0,
      keyName: 'C',
      label: 'I–IV–V in C',
      clef: 'treble',
      displayMode: 'notation',
    })
    expect(ex.chords).toEqual([
      { rootMidi: 60, rootPitchClass: 0, qualityId: 'maj', roman: 'I', symbol: 'C', notes: [60, 64, 67], pitchClasses: [0, 4, 7] },
      { rootMidi: 65, rootPitchClass: 5, qualityId: 'maj', roman: 'IV', symbol: 'F', notes: [65, 69, 72], pitchClasses: [5, 9, 0] },
      { rootMidi: 67, rootPitchClass: 7, qualityId: 'maj', roman: 'V', symbol: 'G', notes: [67, 71, 74], pitchClasses: [7, 11, 2] },
    ])
  })

  it('plays I–IV–V chord by chord: a later chord’s tone is wrong, each chord completes in any order', () => {
    const ex = progression('I_IV_V', 0)
    expect(play(ex, [65])).toEqual(['wrong'])
    expect(play(ex, [67, 60, 60, 64, 72, 65, 69, 74, 67, 71])).toEqual([
      'partial 0', 'partial 0', 'partial 0', 'partial 1', // C chord, the repeated C changes nothing
      'partial 1', 'partial 1', 'partial 2', // F chord
      'partial 2', 'partial 2', 'correct', // G chord
    ])
    // In notation the exact pitch is wanted: C5 is not the C of the first chord.
    expect(play(ex, [72])).toEqual(['wrong'])
  })

  it('checks pitch classes in symbol and roman display', () => {
    for (const displayMode of ['symbol', 'roman'] as const) {
      const ex = progression('I_IV_V', 0, { displayMode })
      expect(play(ex, [48, 76, 91, 53, 57, 84, 43, 59, 86])).toEqual([
        'partial 0', 'partial 0', 'partial 1', 'partial 1', 'partial 1', 'partial 2', 'partial 2', 'partial 2', 'correct',
      ])
    }
  })

  it('counts a note after the last chord as correct, and keeps firstTry the negation of had-wrong', () => {
    const ex = progression('I_IV_V', 0)
    const done = new Set(ex.chords.flatMap((c, i) => c.notes.map((n) => i * CHORD_SLOT_STRIDE + n)))
    expect(currentChordIndex(ex, done)).toBe(3)
    expect(chordProgressionsMode.validate(1, ex, true, done)).toEqual({ correct: true, firstTry: false })
    expect(chordProgressionsMode.validate(1, ex, false, new Set())).toEqual({ correct: false, firstTry: true })
  })

  it('writes a right note as its chord slot', () => {
    const ex = progression('I_IV_V', 0, { displayMode: 'symbol' })
    const firstDone = new Set([0, 4, 7])
    expect(chordSlot(ex, 69, firstDone)).toBe(CHORD_SLOT_STRIDE + 9)
    expect(chordSlotSequencing.progress(ex, firstDone)).toEqual({ collected: 1, total: 3 })
    expect(chordSlotSequencing.progress(ex, new Set())).toEqual({ collected: 0, total: 3 })
  })

  it.each([
    ['ii_V_I', ['ii7', 'V7', 'Imaj7'], ['Dm7', 'G7', 'Cmaj7']],
    ['ii_V_i_minor', ['iiø', 'V7', 'i7'], ['Dm7♭5', 'G7', 'Cm7']],
    ['andalusian', ['i7', '♭VII7', '♭VImaj7', 'V7'], ['Cm7', 'Bb7', 'Abmaj7', 'G7']],
    ['blues', ['I7', 'IV7', 'I7', 'V7', 'IV7', 'I7'], ['C7', 'F7', 'C7', 'G7', 'F7', 'C7']],
  ])('with sevenths %s in C reads %j', (id, romans, symbols) => {
    const chords = buildProgressionChords(id, 0, 'treble', true)
    expect(chords.map((c) => c.roman)).toEqual(romans)
    expect(chords.map((c) => c.symbol)).toEqual(symbols)
    expect(chords.every((c) => c.notes.length === 4)).toBe(true)
  })

  it('roots bass progressions in the C3 octave and names the key with its flat', () => {
    script(0, at(10, 12))
    const ex = chordProgressionsMode.generate(cfg({ progressions: ['I_IV_V'], keyPool: 'all_12', clef: 'bass' }), null, {}, {})
    expect(ex.label).toBe('I–IV–V in Bb')
    expect(ex.chords.map((c) => c.notes)).toEqual([[58, 62, 65], [51, 55, 58], [53, 57, 60]])
  })

  it('falls back to ii–V–I when no known progression is chosen', () => {
    expect(progression('nonsense', 0).progressionId).toBe('ii_V_I')
    expect(buildProgressionChords('nonsense', 0, 'treble', false)).toEqual([])
  })

  it('draws again while progression and key repeat the previous exercise, five draws at most', () => {
    const prev = progression('I_IV_V', 0)
    const two = cfg({ progressions: ['I_IV_V', 'I_V_vi_IV'] })
    script(0, 0, 0, 0, 0.9, 0)
    expect(chordProgressionsMode.generate(two, prev, {}, {})).toMatchObject({ progressionId: 'I_V_vi_IV', keyPitchClass: 0 })
    script()
    expect(chordProgressionsMode.generate(two, prev, {}, {})).toMatchObject({ progressionId: 'I_IV_V', keyPitchClass: 0 })
    // Weighted by the session's misses: [I_IV_V, I_V_vi_IV ×3].
    script(0.3)
    expect(chordProgressionsMode.generate(two, null, { I_V_vi_IV: 2 }, {}).progressionId).toBe('I_V_vi_IV')
  })

  it.each([
    [{}, 1],
    [{ progressions: [] }, 1],
    [{ progressions: ['circle_of_fifths'], keyPool: 'all_12', sevenths: true, displayMode: 'roman' }, 2.06],
    [{ progressions: ['ii_V_i_minor'], displayMode: 'symbol' }, 1.21],
    [{ progressions: ['I_IV_V', 'blues'] }, 1.2],
    [{ progressions: ['ghost'] }, 1],
  ] as Array<[Partial<ChordProgressionsModeConfig>, number]>)('difficulty of %j is %d', (over, expected) => {
    expect(chordProgressionsMode.difficulty(cfg(over))).toBe(expected)
  })

  it('hints the label and the chord symbols', () => {
    expect(chordProgressionsMode.hint!(progression('I_V_vi_IV', 7))).toBe('I–V–vi–IV (pop) in G = G D Em C')
  })
})
