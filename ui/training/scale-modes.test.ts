import { afterEach, describe, expect, it } from 'vitest'
import { resetClock } from '@/base/clock'
import type { KeySignatureExercise, KeySignaturesModeConfig, ScaleExercise, ScalesModeConfig } from './contract'
import { KEY_TABLE, keyById, relativeKey, signatureAccidentals } from './key-table'
import { SCALE_CATEGORIES, SCALE_TYPES, keySignaturesMode, scalesMode } from './scale-modes'
import { NOW, at, play, script, seeded } from './modes.testing'

afterEach(() => resetClock())

const scaleCfg = (over: Partial<ScalesModeConfig> = {}): ScalesModeConfig => ({ ...scalesMode.defaultConfig(), ...over })
const keyCfg = (over: Partial<KeySignaturesModeConfig> = {}): KeySignaturesModeConfig => ({
  ...keySignaturesMode.defaultConfig(),
  ...over,
})
const WHITE = [0, 2, 4, 5, 7, 9, 11]

function scale(id: string, rootPc: number, over: Partial<ScalesModeConfig> = {}): ScaleExercise {
  const scaleTypes = [id]
  const pool = over.rootPool === 'all_12' ? 12 : 7
  const index = pool === 12 ? rootPc : WHITE.indexOf(rootPc)
  script(0, at(index, pool))
  return scalesMode.generate(scaleCfg({ scaleTypes, ...over }), null, {}, {})
}

describe('scale tables', () => {
  it('holds fourteen scales, every one in exactly one category', () => {
    const ids = Object.keys(SCALE_TYPES)
    expect(ids).toHaveLength(14)
    expect(Object.values(SCALE_CATEGORIES).flatMap((c) => c.scales).sort()).toEqual(ids.slice().sort())
  })
})

describe('scales mode', () => {
  it('gives a fresh default record every call', () => {
    expect(scalesMode.defaultConfig()).toEqual({
      clef: 'treble',
      scaleTypes: ['major', 'natural_minor'],
      direction: 'ascending',
      octaves: 1,
      rootPool: 'natural',
      displayMode: 'notation',
      showFingering: true,
    })
  })

  it.each([
    ['C major up and down, top once', 'major', 0, { direction: 'up-down' },
      [60, 62, 64, 65, 67, 69, 71, 72, 71, 69, 67, 65, 64, 62, 60]],
    ['A melodic minor going up', 'melodic_minor', 9, {}, [69, 71, 72, 74, 76, 78, 80, 81]],
    ['A melodic minor coming down as the natural minor', 'melodic_minor', 9, { direction: 'descending' },
      [81, 79, 77, 76, 74, 72, 71, 69]],
    ['A melodic minor up-down', 'melodic_minor', 9, { direction: 'up-down' },
      [69, 71, 72, 74, 76, 78, 80, 81, 79, 77, 76, 74, 72, 71, 69]],
    ['A harmonic minor descending keeps its raised seventh', 'harmonic_minor', 9, { direction: 'descending' },
      [81, 80, 77, 76, 74, 72, 71, 69]],
    ['C major in sequences', 'major', 0, { direction: 'sequences' },
      [60, 62, 64, 65, 62, 64, 65, 67, 64, 65, 67, 69, 65, 67, 69, 71, 67, 69, 71, 72]],
    ['C major pentatonic in the bass', 'major_pentatonic', 0, { clef: 'bass' }, [48, 50, 52, 55, 57, 60]],
  ] as Array<[string, string, number, Partial<ScalesModeConfig>, number[]]>)('%s', (_label, id, rootPc, over, sequence) => {
    expect(scale(id, rootPc, over).sequence).toEqual(sequence)
  })

  it('runs the chromatic scale over two octaves in 25 notes', () => {
    const ex = scale('chromatic', 0, { octaves: 2 })
    expect(ex.sequence).toHaveLength(25)
    expect(ex.sequence[24]).toBe(84)
  })

  it('names the root and the scale, and fills the exercise from its draws', () => {
    expect(scale('dorian', 3, { rootPool: 'all_12', direction: 'zigzag', displayMode: 'symbol' })).toMatchObject({
      id: `dorian-3-zigzag-${NOW}`,
      rootMidi: 63,
      rootPitchClass: 3,
      scaleId: 'dorian',
      scaleName: 'Dorian',
      rootName: 'Eb',
      label: 'Eb Dorian',
      clef: 'treble',
      direction: 'zigzag',
      octaves: 1,
      displayMode: 'symbol',
    })
    expect(scale('major', 0).label).toBe('C Major')
  })

  it('falls back to the major scale and keeps to white-key roots by default', () => {
    seeded(9)
    for (let i = 0; i < 30; i++) {
      const ex = scalesMode.generate(scaleCfg({ scaleTypes: [] }), null, {}, {})
      expect(ex.scaleId).toBe('major')
      expect(WHITE).toContain(ex.rootPitchClass)
    }
  })

  it('draws again while scale and root repeat the previous exercise, five draws at most', () => {
    const prev = scale('major', 0)
    script(0, 0, 0, at(1, 7))
    expect(scalesMode.generate(scaleCfg({ scaleTypes: ['major'] }), prev, {}, {}).rootPitchClass).toBe(2)
    script()
    expect(scalesMode.generate(scaleCfg({ scaleTypes: ['major'] }), prev, {}, {}).rootPitchClass).toBe(0)
  })

  it('judges notation by exact pitch and names by pitch class, in order; a wrong note does not advance', () => {
    const ex = scale('major', 0)
    expect(play(scalesMode.validate, ex, [60, 62, 63, 64, 65, 67, 69, 71, 72])).toEqual([
      'partial', 'partial', 'wrong', 'partial', 'partial', 'partial', 'partial', 'partial', 'correct',
    ])
    expect(play(scalesMode.validate, ex, [72])).toEqual(['wrong'])
    const named = { ...ex, displayMode: 'symbol' as const }
    expect(play(scalesMode.validate, named, [48, 74, 40, 89, 43, 57, 83, 84])).toEqual([
      'partial', 'partial', 'partial', 'partial', 'partial', 'partial', 'partial', 'correct',
    ])
    expect(play(scalesMode.validate, named, [62])).toEqual(['wrong'])
    expect(scalesMode.validate(1, ex, true, new Set([0, 1, 2, 3, 4, 5, 6, 7]))).toEqual({ correct: true, firstTry: false })
  })

  it.each([
    [{}, 1.05],
    [{ scaleTypes: [] }, 1],
    [{ scaleTypes: ['major'] }, 1],
    [{ scaleTypes: ['chromatic'], direction: 'broken-thirds', octaves: 2, rootPool: 'all_12', displayMode: 'symbol' }, 2.96],
    [{ scaleTypes: ['major', 'nope'], direction: 'zigzag' }, 1.2],
    [{ scaleTypes: ['major_pentatonic'], direction: 'up-down' }, 1.08],
  ] as Array<[Partial<ScalesModeConfig>, number]>)('difficulty of %j is %d', (over, expected) => {
    expect(scalesMode.difficulty(scaleCfg(over))).toBe(expected)
  })

  it('hints the label and the notes', () => {
    expect(scalesMode.hint!(scale('major_pentatonic', 7))).toBe('G Major Pentatonic = G4 A4 B4 D5 E5 G5')
  })
})

describe('key-signatures mode', () => {
  const keyIndex = (id: string, ids: string[]) => at(ids.indexOf(id), ids.length)
  const majors = KEY_TABLE.filter((k) => !k.id.endsWith('m')).map((k) => k.id)
  const minors = KEY_TABLE.filter((k) => k.id.endsWith('m')).map((k) => k.id)

  /** The draws giving key `id`; with keys "both", its signature (named by the major key), then the key among the signature's. */
  function drawsFor(id: string, pool: KeySignaturesModeConfig['pool']): number[] {
    if (pool !== 'both') return [keyIndex(id, pool === 'minors' ? minors : majors)]
    const major = id.endsWith('m') ? relativeKey(keyById(id)!).id : id
    const keys = [major, ...minors.filter((m) => relativeKey(keyById(m)!).id === major)]
    return [keyIndex(major, majors), keyIndex(id, keys)]
  }

  function keyExercise(id: string, over: Partial<KeySignaturesModeConfig> = {}): KeySignatureExercise {
    script(...drawsFor(id, over.pool ?? 'both'))
    return keySignaturesMode.generate(keyCfg({ pool: 'both', ...over }), null, {}, {})
  }

  it('gives a fresh default record every call', () => {
    expect(keySignaturesMode.defaultConfig()).toEqual({ clef: 'treble', pool: 'majors', displayMode: 'tonic' })
  })

  it('asks A minor by its tonic: any A completes it, the relative major’s C is wrong', () => {
    const ex = keyExercise('Am', { pool: 'minors' })
    expect(ex).toEqual({
      id: `Am-tonic-${NOW}`,
      keyId: 'Am',
      name: 'A minor',
      notationSpec: 'Am',
      tonicPc: 9,
      clef: 'treble',
      answer: 'tonic',
      sequence: [69],
      accidentals: 0,
    })
    for (const a of [33, 57, 69, 93]) expect(play(keySignaturesMode.validate, ex, [a])).toEqual(['correct'])
    expect(play(keySignaturesMode.validate, ex, [60, 45])).toEqual(['wrong', 'correct'])
    expect(keySignaturesMode.settle!(ex, 60)).toBe(ex)
  })

  /** Plays `notes` as the session store does: the first one settles which key is being answered. */
  function answer(ex: KeySignatureExercise, notes: number[]): { results: string[]; name: string } {
    const settled = keySignaturesMode.settle!(ex, notes[0])
    return { results: play(keySignaturesMode.validate, settled, notes), name: settled.name }
  }

  // A signature names a major key and its relative minor alike: with keys "both" either answers it.
  it.each([
    ['Cm', [63], 'E♭ major'],
    ['Cm', [48], 'C minor'],
    ['F', [74], 'D minor'],
    ['A', [54], 'F♯ minor'],
    ['C#m', [76], 'E major'],
    ['B', [80], 'G♯ minor'],
    ['Db', [70], 'B♭ minor'],
  ])('with keys both, the signature of %s is answered by %j as %s', (id, notes, name) => {
    expect(answer(keyExercise(id), notes)).toEqual({ results: ['correct'], name })
  })

  it('pairs every key with the one of the same signature, out of the table for B and D♭ major', () => {
    for (const key of KEY_TABLE) {
      const other = relativeKey(key)
      expect(signatureAccidentals(other), key.id).toBe(signatureAccidentals(key))
      expect(new Set(other.scalePcs), key.id).toEqual(new Set(key.scalePcs))
      expect(relativeKey(other).id, key.id).toBe(key.id)
      if (keyById(other.id)) expect(other).toBe(keyById(other.id))
    }
    expect(KEY_TABLE.filter((k) => !keyById(relativeKey(k).id)).map((k) => relativeKey(k).name)).toEqual(['G♯ minor', 'B♭ minor'])
  })

  it('with keys both, the scale of either key answers, in the key its first note begins', () => {
    const ex = keyExercise('Eb', { displayMode: 'scale' })
    expect(ex.relative).toBe('C minor')
    // C natural minor, in any octaves.
    expect(answer(ex, [48, 74, 63, 77, 55, 68, 82, 60])).toEqual({
      results: ['partial', 'partial', 'partial', 'partial', 'partial', 'partial', 'partial', 'correct'],
      name: 'C minor',
    })
    expect(answer(ex, [63, 65, 67, 68, 70, 72, 74, 75]).results[7]).toBe('correct')
    // Begun on E♭, the run is E♭ major's: C minor's second step does not follow it.
    expect(answer(ex, [63, 62]).results).toEqual(['partial', 'wrong'])
    // A note that begins neither leaves both keys open.
    expect(keySignaturesMode.settle!(ex, 62)).toBe(ex)
  })

  it.each([['majors'], ['minors']] as const)('with keys %s, no relative is offered', (pool) => {
    seeded(5)
    for (let i = 0; i < 40; i++) expect(keySignaturesMode.generate(keyCfg({ pool }), null, {}, {}).relative).toBeUndefined()
  })

  it('asks the scale of E♭ major note by note, in any octaves, in order', () => {
    const ex = keyExercise('Eb', { displayMode: 'scale', clef: 'bass' })
    expect(ex.sequence).toEqual([51, 53, 55, 56, 58, 60, 62, 63])
    expect(ex.accidentals).toBe(3)
    expect(play(keySignaturesMode.validate, ex, [75, 41, 79, 56, 46, 84, 50, 87])).toEqual([
      'partial', 'partial', 'partial', 'partial', 'partial', 'partial', 'partial', 'correct',
    ])
    expect(play(keySignaturesMode.validate, ex, [63, 55])).toEqual(['partial', 'wrong'])
  })

  it('plays a minor key’s scale as the natural minor', () => {
    expect(keyExercise('F#m', { displayMode: 'scale' }).sequence).toEqual([66, 68, 69, 71, 73, 74, 76, 78])
  })

  it.each([
    ['majors', majors],
    ['minors', minors],
    ['both', KEY_TABLE.map((k) => k.id)],
  ] as const)('pool %s draws only its own keys', (pool, ids) => {
    seeded(13)
    const seen = new Set<string>()
    for (let i = 0; i < 400; i++) seen.add(keySignaturesMode.generate(keyCfg({ pool, clef: 'both' }), null, {}, {}).keyId)
    expect([...seen].sort()).toEqual([...ids].sort())
  })

  it('repeats the previous key only when five draws in a row give it', () => {
    const prev = keyExercise('C')
    script(0, 0, 0, keyIndex('G', majors))
    expect(keySignaturesMode.generate(keyCfg(), prev, {}, {}).keyId).toBe('G')
    script(0, 0, 0, 0, 0)
    expect(keySignaturesMode.generate(keyCfg(), prev, {}, {}).keyId).toBe('C')
  })

  it('weights keys by this session’s misses', () => {
    // Majors with D missed twice: C G D D D A …; index 3 is a second copy of D.
    script(3.5 / (majors.length + 2))
    expect(keySignaturesMode.generate(keyCfg(), null, { D: 2 }, {}).keyId).toBe('D')
  })

  it.each([
    [{}, 1],
    [{ pool: 'minors' }, 1.15],
    [{ pool: 'both' }, 1.25],
    [{ displayMode: 'scale' }, 1.3],
    [{ pool: 'minors', displayMode: 'scale' }, 1.5],
    [{ pool: 'both', displayMode: 'scale' }, 1.63],
  ] as Array<[Partial<KeySignaturesModeConfig>, number]>)('difficulty of %j is %d', (over, expected) => {
    expect(keySignaturesMode.difficulty(keyCfg(over))).toBe(expected)
  })

  it.each([
    ['C', 'C major (no accidentals)'],
    ['F', 'F major (1 accidental)'],
    ['D', 'D major (2 accidentals)'],
    ['C#m', 'C♯ minor (4 accidentals)'],
  ])('hints %s as %s', (id, text) => {
    expect(keySignaturesMode.hint!(keyExercise(id, { pool: id.endsWith('m') ? 'minors' : 'majors' }))).toBe(text)
  })

  it('hints both keys while either may be played, then the one being played', () => {
    const ex = keyExercise('Cm')
    expect(keySignaturesMode.hint!(ex)).toBe('C minor or E♭ major (3 accidentals)')
    expect(keySignaturesMode.hint!(keySignaturesMode.settle!(ex, 63))).toBe('E♭ major (3 accidentals)')
  })
})

describe('key-signatures over a run of draws', () => {
  // A signature told by the pitch classes of its keys (a major key and its relative minor share one), named by its major.
  const pitchClasses = (keyId: string) => keyById(keyId)!.scalePcs.slice().sort((a, b) => a - b).join(' ')
  const signature = (keyId: string) =>
    KEY_TABLE.find((k) => !k.id.endsWith('m') && pitchClasses(k.id) === pitchClasses(keyId))!.name
  const DRAWS = 4000

  /** Draws a run as the session store does, each draw given the one before; the session's misses stay fixed. */
  function drawRun(over: Partial<KeySignaturesModeConfig>, mistakes: Record<string, number> = {}): KeySignatureExercise[] {
    seeded(7)
    const shown: KeySignatureExercise[] = []
    let previous: KeySignatureExercise | null = null
    for (let i = 0; i < DRAWS; i++) {
      previous = keySignaturesMode.generate(keyCfg(over), previous, mistakes, {})
      shown.push(previous)
    }
    return shown
  }

  function countBy(values: string[]): Map<string, number> {
    const counts = new Map<string, number>()
    for (const v of values) counts.set(v, (counts.get(v) ?? 0) + 1)
    return counts
  }

  const repeatsOf = (shown: KeySignatureExercise[]) =>
    shown.flatMap((ex, i) =>
      i > 0 && signature(ex.notationSpec) === signature(shown[i - 1].notationSpec) ? [`${shown[i - 1].name}, ${ex.name}`] : [],
    )

  it.each([
    ['both', { pool: 'both' }, 11],
    ['both, scales in either clef', { pool: 'both', displayMode: 'scale', clef: 'both' }, 11],
    ['majors', { pool: 'majors' }, 11],
    ['minors', { pool: 'minors' }, 9],
  ] as Array<[string, Partial<KeySignaturesModeConfig>, number]>)(
    'keys %s: no signature twice running, each as often as the others, B’s and D♭’s included',
    (_label, over, signatures) => {
      const shown = drawRun(over)
      expect(repeatsOf(shown)).toEqual([])
      const bySignature = countBy(shown.map((ex) => signature(ex.notationSpec)))
      expect(bySignature.size).toBe(signatures)
      const even = DRAWS / signatures
      for (const [sig, n] of bySignature) {
        expect(n, sig).toBeGreaterThan(even * 0.8)
        expect(n, sig).toBeLessThan(even * 1.2)
      }
    },
  )

  it.each([
    ['both', 'C minor', { Cm: 3 }, ['Eb', 'Cm']],
    ['both', 'E♭ major', { Eb: 3 }, ['Eb', 'Cm']],
    ['both', 'B major, many times', { B: 20 }, ['B']],
    ['both', 'D♭ major', { Db: 3 }, ['Db']],
    ['majors', 'D major', { D: 3 }, ['D']],
    ['minors', 'C minor', { Cm: 3 }, ['Cm']],
  ] as Array<[KeySignaturesModeConfig['pool'], string, Record<string, number>, string[]]>)(
    'keys %s, misses on %s: the signature comes back more often, each of its keys too',
    (pool, _label, mistakes, keys) => {
      const shown = drawRun({ pool }, mistakes)
      const missed = signature(keys[0])
      const bySignature = countBy(shown.map((ex) => signature(ex.notationSpec)))
      const otherSignatures = [...bySignature].filter(([sig]) => sig !== missed).map(([, n]) => n)
      expect(bySignature.get(missed)).toBeGreaterThan(2 * Math.max(...otherSignatures))
      const byKey = countBy(shown.map((ex) => ex.notationSpec))
      const otherKeys = [...byKey].filter(([id]) => signature(id) !== missed).map(([, n]) => n)
      const otherKeyMean = otherKeys.reduce((a, b) => a + b, 0) / otherKeys.length
      for (const id of keys) expect(byKey.get(id), id).toBeGreaterThan(2 * otherKeyMean)
      // With one key to a signature the fifth draw may stand; with both, what was just shown is never asked again.
      if (pool === 'both') expect(repeatsOf(shown)).toEqual([])
    },
  )
})
