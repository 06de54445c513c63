import { describe, expect, it } from 'vitest'
import { noteName, pitchClassName } from './note-names'
import {
  CHORD_CATEGORIES,
  CHORD_DIFFICULTY,
  CHORD_QUALITIES,
  CHORD_SETS,
  CIRCLE_OF_FIFTHS,
  HARMONIC_FUNCTIONS,
  KEY_NAMES,
  KEY_TRAVEL_OPTIONS,
  NAMED_CADENCES,
  PROGRESSIONS,
  ROOT_MOVES,
  chordSymbol,
  describeVoiceLeading,
  findMove,
  functionSymbol,
  harmonicFunction,
  movesFrom,
  nextTravelRoot,
  normalizeRoman,
  recogniseCadence,
  stepLabel,
  stepRoman,
  stepShift,
  travelCycle,
  voiceChord,
  voiceFunction,
  withSeventh,
  type ChordQualityId,
  type HarmonicFunction,
  type Progression,
} from './root-travel'

const fnOf = (roman: string): HarmonicFunction => {
  const f = harmonicFunction(roman)
  if (!f) throw new Error(`no function for ${roman}`)
  return f
}
const moveNumber = (m: unknown) => ROOT_MOVES.indexOf(m as (typeof ROOT_MOVES)[number]) + 1

describe('chord qualities', () => {
  // Spelled from C, worked out by hand: the intervals must rebuild these notes.
  const fromC: Record<ChordQualityId, string> = {
    maj: 'C E G',
    min: 'C Eb G',
    dim: 'C Eb F#',
    aug: 'C E Ab',
    sus2: 'C D G',
    sus4: 'C F G',
    maj6: 'C E G A',
    min6: 'C Eb G A',
    maj7: 'C E G B',
    min7: 'C Eb G Bb',
    dom7: 'C E G Bb',
    dim7: 'C Eb F# A',
    m7b5: 'C Eb F# Bb',
    mMaj7: 'C Eb G B',
    aug7: 'C E Ab Bb',
  }

  it('every quality rebuilds its spelling from C, starts at 0 and ascends', () => {
    for (const [id, q] of Object.entries(CHORD_QUALITIES)) {
      expect(q.id).toBe(id)
      expect(q.intervals[0]).toBe(0)
      q.intervals.forEach((v, i) => i > 0 && expect(v).toBeGreaterThan(q.intervals[i - 1]))
      expect(q.intervals.map((i) => pitchClassName(i)).join(' ')).toBe(fromC[id as ChordQualityId])
    }
  })

  it('categories group every quality once, in table order; presets name known qualities', () => {
    const ids = Object.keys(CHORD_QUALITIES)
    expect(Object.values(CHORD_CATEGORIES).flat()).toEqual(ids)
    for (const [category, members] of Object.entries(CHORD_CATEGORIES)) {
      for (const id of members) expect(CHORD_QUALITIES[id].category).toBe(category)
    }
    expect(CHORD_SETS.all.qualities).toEqual(ids)
    for (const set of Object.values(CHORD_SETS)) {
      for (const id of set.qualities) expect(ids).toContain(id)
    }
    expect(Object.keys(CHORD_DIFFICULTY)).toEqual(ids)
  })
})

describe('voiceChord', () => {
  const maj = CHORD_QUALITIES.maj.intervals
  const dom7 = CHORD_QUALITIES.dom7.intervals
  it.each<[readonly number[], string, number[]]>([
    [maj, 'root', [60, 64, 67]],
    [maj, '1st', [64, 67, 72]],
    [maj, '2nd', [67, 72, 76]],
    [maj, '3rd', [67, 72, 76]], // a triad has no third inversion: second instead
    [dom7, '3rd', [70, 72, 76, 79]],
    [dom7, '2nd', [67, 70, 72, 76]],
    [maj, 'fifth', [60, 64, 67]], // unknown inversion: root position
  ])('%j on 60, %s', (intervals, inversion, notes) => {
    expect(voiceChord(60, intervals, inversion)).toEqual(notes)
  })

  it('gives no notes for bad input', () => {
    expect(voiceChord(NaN, maj, 'root')).toEqual([])
    expect(voiceChord(60, [], 'root')).toEqual([])
  })
})

describe('chordSymbol', () => {
  it.each<[number, string, string]>([
    [66, 'min7', 'F#m7'],
    [10, 'm7b5', 'Bbm7♭5'],
    [0, 'maj', 'C'],
    [-2, 'dom7', 'Bb7'],
    [0, 'power', ''],
  ])('(%i, %s) → %s', (root, quality, symbol) => {
    expect(chordSymbol(root, quality)).toBe(symbol)
  })
})

describe('romans and functions', () => {
  it.each([
    ['vii°', 'vii0'],
    ['♭VII', 'bVII'],
    ['iiø', 'iio7'],
    ['V7/ii', 'V7/ii'],
  ])('normalizeRoman(%s) → %s', (display, normal) => {
    expect(normalizeRoman(display)).toBe(normal)
  })

  it('finds a function by display or normalised form, and none for an unknown roman', () => {
    expect(harmonicFunction('vii°')).toBe(harmonicFunction('vii0'))
    expect(harmonicFunction('vii°')?.degree).toBe(11)
    expect(harmonicFunction('iiø')).toBe(harmonicFunction('iio7'))
    expect(harmonicFunction('iiø')?.quality).toBe('m7b5')
    expect(harmonicFunction('VI')).toBeNull()
    expect(harmonicFunction('constructor')).toBeNull()
    expect(harmonicFunction(undefined as unknown as string)).toBeNull()
  })

  it('every table key is the normalised form of its roman', () => {
    const entries = Object.entries(HARMONIC_FUNCTIONS)
    expect(entries).toHaveLength(22)
    for (const [key, f] of entries) expect(normalizeRoman(f.roman)).toBe(key)
  })

  // Every function spelled in C, worked out by hand from degree and quality.
  it.each([
    ['I', 'C E G'],
    ['ii', 'D F A'],
    ['iii', 'E G B'],
    ['IV', 'F A C'],
    ['V', 'G B D'],
    ['V7', 'G B D F'],
    ['vi', 'A C E'],
    ['vii°', 'B D F'],
    ['V7/ii', 'A C# E G'],
    ['V7/IV', 'C E G Bb'],
    ['V7/V', 'D F# A C'],
    ['V7/vi', 'E Ab B D'],
    ['i', 'C Eb G'],
    ['iv', 'F Ab C'],
    ['♭VI', 'Ab C Eb'],
    ['♭VII', 'Bb D F'],
    ['♭III', 'Eb G Bb'],
    ['♭II7', 'C# F Ab B'],
    ['III', 'E Ab B'],
    ['♭III7', 'Eb G Bb C#'],
    ['VII7', 'B Eb F# A'],
    ['iiø', 'D F Ab C'],
  ])('%s in C (treble) is %s', (roman, spelled) => {
    const notes = voiceFunction(0, fnOf(roman), 'treble')
    expect(notes.map((n) => pitchClassName(n)).join(' ')).toBe(spelled)
    expect(notes[0] >= 60 && notes[0] <= 71).toBe(true)
  })

  it('voices bass roots an octave lower and keeps roots in 48–59', () => {
    expect(voiceFunction(0, fnOf('I'), 'bass')).toEqual([48, 52, 55])
    expect(voiceFunction(0, fnOf('vii°'), 'both')).toEqual([59, 62, 65])
    expect(voiceFunction(-1, fnOf('I'), 'bass').map(noteName)).toEqual(['B3', 'Eb4', 'F#4'])
  })
})

describe('functionSymbol and withSeventh', () => {
  it.each([
    ['I', false, 'C'],
    ['ii', false, 'Dm'],
    ['vii°', false, 'Bdim'],
    ['V7/ii', false, 'A7'],
    ['♭VII', false, 'Bb'],
    ['iiø', false, 'Dm7♭5'],
    ['I', true, 'Cmaj7'],
    ['V', true, 'G7'],
    ['vii°', true, 'Bm7♭5'],
    ['ii', true, 'Dm7'],
    ['III', true, 'Emaj7'],
    ['♭VI', true, 'Ab'],
    ['V7', true, 'G7'],
    ['iiø', true, 'Dm7♭5'],
  ])('%s (seventh %s) in C is %s', (roman, seventh, symbol) => {
    const f = fnOf(roman)
    expect(functionSymbol(0, seventh ? withSeventh(f) : f)).toBe(symbol)
  })

  it('keeps the roman, and returns a copy only when the quality changes', () => {
    const v = fnOf('V')
    expect(withSeventh(v)).toEqual({ roman: 'V', degree: 7, quality: 'dom7' })
    expect(v.quality).toBe('maj')
    expect(withSeventh(fnOf('V7'))).toBe(fnOf('V7'))
    expect(withSeventh(fnOf('♭VI'))).toBe(fnOf('♭VI'))
  })

  it('names a pitch class alike in every key', () => {
    expect(functionSymbol(4, fnOf('iii'))).toBe('Abm')
    expect(functionSymbol(1, fnOf('I'))).toBe('C#')
  })

  it('gives an empty symbol for bad input', () => {
    expect(functionSymbol(0, null as unknown as HarmonicFunction)).toBe('')
    expect(functionSymbol(NaN, fnOf('I'))).toBe('')
  })
})

describe('moves', () => {
  it('has 39 moves: 20 diatonic, 8 secondary, 11 mixture, each from a known chord or any', () => {
    expect(ROOT_MOVES).toHaveLength(39)
    const count = (tier: string) => ROOT_MOVES.filter((m) => m.tier === tier).length
    expect([count('diatonic'), count('secondary'), count('mixture')]).toEqual([20, 8, 11])
    for (const m of ROOT_MOVES) {
      if (m.from !== '*') expect(harmonicFunction(m.from)).not.toBeNull()
      expect(harmonicFunction(m.to.roman)).toBe(m.to)
      expect(m.label.length && m.why.length).toBeTruthy()
    }
    // Moves 14 and 16 share label and explanation.
    expect([ROOT_MOVES[13].label, ROOT_MOVES[13].why]).toEqual([ROOT_MOVES[15].label, ROOT_MOVES[15].why])
  })

  it.each<[string, string, number[]]>([
    ['I', 'diatonic', [1, 2, 3, 4, 5]],
    ['I', 'secondary', [1, 2, 3, 4, 5, 21, 23, 25, 27]],
    ['vii°', 'diatonic', [19]],
    ['V7/ii', 'diatonic', []],
    ['iv', 'diatonic', []],
    ['♭VII', 'diatonic', []],
    ['♭VII', 'mixture', [21, 23, 25, 27, 29, 32, 33, 35, 36]],
    ['V7/vi', 'secondary', [21, 23, 25, 28]],
  ])('movesFrom(%s, %s)', (roman, tier, numbers) => {
    expect(movesFrom(roman, tier).map(moveNumber)).toEqual(numbers)
  })

  it('from I with mixture gives 15 moves, never back to I itself', () => {
    const moves = movesFrom('I', 'mixture')
    expect(moves).toHaveLength(15)
    expect(moves.every((m) => m.to.roman !== 'I')).toBe(true)
  })

  it('findMove: exact move first, else the move from any chord, else none', () => {
    expect(moveNumber(findMove('V', 'vi'))).toBe(14)
    expect(moveNumber(findMove('ii', 'V7/V'))).toBe(25)
    expect(moveNumber(findMove('vii°', 'I'))).toBe(19)
    expect(moveNumber(findMove('♭VI', '♭VII'))).toBe(34)
    expect(findMove('vi', 'I')).toBeNull()
    expect(findMove('', '')).toBeNull()
  })
})

describe('describeVoiceLeading', () => {
  it.each<[string, string, string[]]>([
    ['V', 'I', ['G holds', 'B rises to C', 'D rises to E']],
    ['IV', 'I', ['C holds', 'F falls to E', 'A falls to G']],
    ['♭II7', 'I', ['C# falls to C', 'F falls to E', 'Ab falls to G']],
    ['I', 'V7/IV', ['C holds', 'E holds', 'G holds']],
    ['V7/V', 'V', ['D holds', 'F# rises to G', 'A rises to B']],
    ['vii°', 'I', ['B rises to C', 'D rises to E', 'F rises to G']],
    ['I', 'VI', []],
    ['nothing', 'I', []],
  ])('%s → %s in C', (from, to, texts) => {
    expect(describeVoiceLeading(0, from, to)).toEqual(texts)
  })

  it('spells the black keys the same in another key', () => {
    // V → I in Ab: Eb G Bb → Ab C Eb
    expect(describeVoiceLeading(8, 'V', 'I')).toEqual(['Eb holds', 'G rises to Ab', 'Bb rises to C'])
  })
})

describe('recogniseCadence', () => {
  it.each<[string[], string | null]>([
    [['I', 'IV', 'V', 'vi'], 'a deceptive cadence'],
    [['I', 'V', 'vi', 'IV'], 'the pop loop'],
    [['I', 'IV', '♭VI', '♭VII', 'I'], 'the Pelko cadence'],
    [['♭VII', 'I'], 'the backdoor cadence'],
    [['♭II7', 'I'], 'a tritone-sub resolution'],
    [['vi', 'ii', 'V7', 'I'], 'the ii–V–I'],
    [['V', 'I'], null],
    [[], null],
  ])('%j → %s', (played, name) => {
    expect(recogniseCadence(played)).toBe(name)
  })

  it('every cadence is made of known chords', () => {
    expect(NAMED_CADENCES).toHaveLength(11)
    for (const c of NAMED_CADENCES) {
      for (const r of c.romans) expect(harmonicFunction(r)).not.toBeNull()
    }
  })
})

describe('progressions', () => {
  it('has 28 entries with unique ids, known chords and a plain first step', () => {
    expect(PROGRESSIONS).toHaveLength(28)
    expect(PROGRESSIONS[0].id).toBe('two-five-one')
    expect(new Set(PROGRESSIONS.map((p) => p.id)).size).toBe(28)
    for (const p of PROGRESSIONS) {
      expect(typeof p.romans[0]).toBe('string')
      expect(p.blurb.length).toBeGreaterThan(0)
      for (const step of p.romans) expect(harmonicFunction(stepRoman(step))).not.toBeNull()
    }
    const pop = PROGRESSIONS.find((p) => p.id === 'pop-loop')
    expect([pop?.name, pop?.romans]).toEqual(['The Pop Loop', ['I', 'V', 'vi', 'IV']])
    expect(PROGRESSIONS.filter((p) => p.romans.some((s) => stepShift(s) !== 0)).map((p) => p.id)).toEqual([
      'pivot-fourth',
      'truck-driver',
      'brisvane-multikey',
    ])
  })

  it('reads plain and key-changing steps', () => {
    const step = { roman: 'V7' as const, shift: -4, label: 'Down another third.' }
    expect([stepRoman('ii'), stepShift('ii'), stepLabel('ii')]).toEqual(['ii', 0, null])
    expect([stepRoman(step), stepShift(step), stepLabel(step)]).toEqual(['V7', -4, 'Down another third.'])
    expect([stepRoman(null as never), stepShift(null as never), stepLabel(null as never)]).toEqual(['', 0, null])
  })

  // Play a progression with a running key; shifts add up from their step on.
  const play = (p: Progression, key: number) =>
    p.romans.map((step) => {
      key = (((key + stepShift(step)) % 12) + 12) % 12
      return functionSymbol(key, fnOf(stepRoman(step)))
    })
  const byId = (id: string) => PROGRESSIONS.find((p) => p.id === id) as Progression

  it.each([
    ['pivot-fourth', ['C', 'Am', 'Am', 'D7', 'G']],
    ['truck-driver', ['C', 'G7', 'Ab7', 'C#']],
    ['brisvane-multikey', ['C', 'Eb7', 'Ab', 'B7', 'E', 'G7', 'C']],
  ])('%s from C', (id, symbols) => {
    expect(play(byId(id), 0)).toEqual(symbols)
  })
})

describe('keys and travel', () => {
  it('tables', () => {
    expect(KEY_TRAVEL_OPTIONS.map((o) => o.label)).toEqual(['Random', '5ths ↻', '4ths ↺'])
    expect(KEY_NAMES[1] + KEY_NAMES[6] + KEY_NAMES[10]).toBe('D♭F♯B♭')
    expect([...CIRCLE_OF_FIFTHS].sort((a, b) => a - b)).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11])
  })

  it.each<[number | null, string, number]>([
    [11, 'fifths', 6],
    [null, 'fourths', 0],
    [null, 'fifths', 0],
    [0, 'fourths', 5],
    [0, 'random', 5],
    [-1, 'fifths', 6],
  ])('nextTravelRoot(%s, %s) → %i', (prev, travel, next) => {
    expect(nextTravelRoot(prev, travel)).toBe(next)
  })

  it('travel cycles', () => {
    expect(travelCycle('fifths')).toEqual([...CIRCLE_OF_FIFTHS])
    expect(travelCycle('fourths')).toEqual([0, 5, 10, 3, 8, 1, 6, 11, 4, 9, 2, 7])
  })
})
