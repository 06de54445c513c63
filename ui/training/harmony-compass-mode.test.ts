import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { resetClock } from '@/base/clock'
import { PROGRESSIONS, movesFrom } from '@/theory/root-travel'
import type { HarmonyCompassExercise, HarmonyCompassModeConfig } from './contract'
import { JOURNEY_MASTERY_KEY, harmonyCompassMode, readJourneyMastery } from './harmony-compass-mode'
import { NOW, at, script, seeded } from './modes.testing'

beforeEach(() => localStorage.clear())
afterEach(() => {
  resetClock()
  vi.restoreAllMocks()
})

const journeyPick = (id: string) => at(PROGRESSIONS.findIndex((p) => p.id === id), PROGRESSIONS.length)

const cfg = (over: Partial<HarmonyCompassModeConfig> = {}): HarmonyCompassModeConfig => ({
  ...harmonyCompassMode.defaultConfig(),
  ...over,
})

function run(n: number, config: HarmonyCompassModeConfig, first: HarmonyCompassExercise | null = null) {
  const out: HarmonyCompassExercise[] = []
  let prev = first
  for (let i = 0; i < n; i++) out.push((prev = harmonyCompassMode.generate(config, prev, {}, {})))
  return out
}

function play(ex: HarmonyCompassExercise, notes: number[]): string[] {
  const pressed = new Set<number>()
  return notes.map((n) => {
    const r = harmonyCompassMode.validate(n, ex, false, pressed)
    if (r.correct) return 'correct'
    if (r.partial) {
      pressed.add(n)
      return 'partial'
    }
    return 'wrong'
  })
}

describe('harmony compass, explore', () => {
  it('gives a fresh default record every call, without a mission', () => {
    const a = harmonyCompassMode.defaultConfig()
    a.mission = 'journeys'
    expect(harmonyCompassMode.defaultConfig()).toEqual({ clef: 'treble', displayMode: 'diatonic', keyPool: 'c', sevenths: false })
  })

  it('starts on I in C and sends the player along one move', () => {
    script(0, 1 / 5 + 0.01) // key pool "c", then the second move from I: to V
    const ex = harmonyCompassMode.generate(cfg(), null, {}, {})
    expect(ex).toEqual({
      id: `0-I-V-${NOW}`,
      keyPc: 0,
      keyName: 'C major',
      fromRoman: 'I',
      toRoman: 'V',
      label: 'Go straight to the dominant',
      symbol: 'G',
      notes: [67, 71, 74],
      pitchClasses: [7, 11, 2],
      clef: 'treble',
      tier: 'diatonic',
      trail: ['I'],
    })
  })

  it('from I in the diatonic tier goes to IV, V, vi, ii or iii', () => {
    seeded(21)
    const seen = new Set<string>()
    for (let i = 0; i < 200; i++) seen.add(harmonyCompassMode.generate(cfg(), null, {}, {}).toRoman)
    expect([...seen].sort()).toEqual(['IV', 'V', 'ii', 'iii', 'vi'].sort())
  })

  it('stands on the chord just reached, keeps the key, and keeps the last eight romans', () => {
    seeded(5)
    const exs = run(11, cfg({ keyPool: 'all_12', displayMode: 'mixture' }))
    for (let i = 1; i < exs.length; i++) {
      expect(exs[i].fromRoman).toBe(exs[i - 1].toRoman)
      expect(exs[i].keyPc).toBe(exs[0].keyPc)
      expect(exs[i].trail[exs[i].trail.length - 1]).toBe(exs[i].fromRoman)
    }
    expect(exs[5].trail).toHaveLength(6)
    expect(exs[5].trail).toEqual(['I', ...exs.slice(0, 5).map((e) => e.toRoman)])
    expect(exs[10].trail).toHaveLength(8)
    expect(exs[10].trail).toEqual(exs.slice(2, 10).map((e) => e.toRoman))
  })

  it('avoids the move back to the chord just left while more than two moves exist', () => {
    const fromV = movesFrom('V', 'diatonic')
    expect(fromV.length).toBeGreaterThan(2)
    const back = fromV.findIndex((m) => m.to.roman === 'I')
    const other = fromV.findIndex((m) => m.to.roman !== 'I')
    script(0, at(1, 5))
    const onV = harmonyCompassMode.generate(cfg(), null, {}, {})
    expect([onV.fromRoman, onV.toRoman]).toEqual(['I', 'V'])
    script(at(back, fromV.length), at(back, fromV.length), at(other, fromV.length))
    expect(harmonyCompassMode.generate(cfg(), onV, {}, {}).toRoman).toBe(fromV[other].to.roman)
    // The fifth draw stands.
    script(...Array(5).fill(at(back, fromV.length)))
    expect(harmonyCompassMode.generate(cfg(), onV, {}, {}).toRoman).toBe('I')

    // From ii there are only two moves (V and V7), so going back to V is allowed.
    const fromIi = movesFrom('ii', 'diatonic')
    expect(fromIi.map((m) => m.to.roman)).toEqual(['V', 'V7'])
    script(0)
    expect(harmonyCompassMode.generate(cfg(), { ...onV, fromRoman: 'V', toRoman: 'ii' }, {}, {}).toRoman).toBe('V')
  })

  it('weights moves by this session’s misses, keyed by their label', () => {
    const fromI = movesFrom('I', 'diatonic')
    // [IV, V, V, V, vi, ii, iii] with the dominant move missed twice: 0.45 × 7 = 3.15 → V.
    script(0, 0.45)
    expect(harmonyCompassMode.generate(cfg(), null, { [fromI[1].label]: 2 }, {}).toRoman).toBe('V')
    script(0, 0.45)
    expect(harmonyCompassMode.generate(cfg(), null, {}, {}).toRoman).toBe(fromI[2].to.roman)
  })

  it('with sevenths makes V a dominant seventh that needs four pitch classes', () => {
    script(0, at(1, 5))
    const ex = harmonyCompassMode.generate(cfg({ sevenths: true, clef: 'bass' }), null, {}, {})
    expect([ex.toRoman, ex.symbol, ex.notes]).toEqual(['V', 'G7', [55, 59, 62, 65]])
    expect(play(ex, [43, 71, 62])).toEqual(['partial', 'partial', 'partial'])
    expect(play(ex, [43, 71, 62, 77])).toEqual(['partial', 'partial', 'partial', 'correct'])
  })

  it('judges pitch classes only: any voicing, octave, order and doubling', () => {
    script(0, at(1, 5))
    const ex = harmonyCompassMode.generate(cfg(), null, {}, {}) // G major
    expect(play(ex, [50, 43, 55, 83])).toEqual(['partial', 'partial', 'partial', 'correct'])
    expect(play(ex, [60])).toEqual(['wrong'])
    expect(harmonyCompassMode.validate(60, ex, true, new Set())).toEqual({ correct: false, firstTry: false })
  })

  it.each([
    [{}, 1],
    [{ displayMode: 'secondary' }, 1.25],
    [{ displayMode: 'mixture', keyPool: 'all_12', sevenths: true }, 2.24],
    [{ keyPool: 'natural', displayMode: 'secondary' }, 1.44],
  ] as Array<[Partial<HarmonyCompassModeConfig>, number]>)('difficulty of %j is %d', (over, expected) => {
    expect(harmonyCompassMode.difficulty(cfg(over))).toBe(expected)
  })

  it('hints the destination, its symbol and its notes', () => {
    script(0, at(1, 5))
    expect(harmonyCompassMode.hint!(harmonyCompassMode.generate(cfg(), null, {}, {}))).toBe('V = G (G4 · B4 · D5)')
  })
})

describe('harmony compass, journeys', () => {
  const journeys = cfg({ mission: 'journeys' })

  it('walks a four-step journey, then counts it mastered when the next exercise is generated', () => {
    script(0, journeyPick('pop-loop'))
    const exs = run(4, journeys)
    expect(exs.map((e) => e.toRoman)).toEqual(['I', 'V', 'vi', 'IV'])
    expect(exs.map((e) => e.journeyStep)).toEqual([1, 2, 3, 4])
    expect(exs.map((e) => e.journeyPlan!.length)).toEqual([3, 2, 1, 0])
    expect(exs.every((e) => e.journeyId === 'pop-loop' && e.journeySize === 4)).toBe(true)
    expect(exs[0]).toMatchObject({ journeyName: 'The Pop Loop', fromRoman: 'I', label: 'Now the I', trail: ['I'] })
    expect(exs[1].label).toBe('Go straight to the dominant')
    // A run that ends on the last step counts nothing.
    expect(localStorage.getItem(JOURNEY_MASTERY_KEY)).toBeNull()

    script(journeyPick('two-five-one'))
    const next = harmonyCompassMode.generate(journeys, exs[3], {}, {})
    expect(readJourneyMastery()).toEqual({ 'pop-loop': 1 })
    expect(next).toMatchObject({ journeyId: 'two-five-one', journeyStep: 1, journeySize: 3, fromRoman: 'IV', toRoman: 'ii' })

    const again = run(2, journeys, next)
    expect(again.map((e) => e.journeyPlan)).toEqual([['I'], []])
    script(journeyPick('pop-loop'))
    harmonyCompassMode.generate(journeys, again[0], {}, {}) // the plan was not empty yet
    expect(readJourneyMastery()).toEqual({ 'pop-loop': 1 })
    script(journeyPick('pop-loop'))
    harmonyCompassMode.generate(journeys, again[1], {}, {})
    expect(readJourneyMastery()).toEqual({ 'pop-loop': 1, 'two-five-one': 1 })
  })

  it('moves the key with a shifted step and keeps it there', () => {
    script(0, journeyPick('brisvane-multikey'))
    const exs = run(4, journeys)
    expect(exs.map((e) => e.keyPc)).toEqual([0, 8, 8, 4])
    expect(exs[1]).toMatchObject({ toRoman: 'V7', symbol: 'Eb7', keyName: 'Ab major', label: 'Drop a major third — new tonal centre.' })
    expect(exs[2]).toMatchObject({ symbol: 'Ab', fromRoman: 'V7' })
    expect(exs[1].journeyPlan![0]).toBe('I')
  })

  it('turns every journey roman into a chord', () => {
    for (const journey of PROGRESSIONS) {
      let prev: HarmonyCompassExercise | null = null
      script(0, journeyPick(journey.id))
      for (let i = 0; i < journey.romans.length; i++) {
        prev = harmonyCompassMode.generate(cfg({ mission: 'journeys', sevenths: i % 2 === 0 }), prev, {}, {})
        expect(prev.notes.length, `${journey.id} step ${i + 1}`).toBeGreaterThanOrEqual(3)
        expect(prev.symbol).not.toBe('')
      }
    }
  })

  it('reads an unreadable mastery record as empty and never lets storage stop the next exercise', () => {
    localStorage.setItem(JOURNEY_MASTERY_KEY, '{oops')
    expect(readJourneyMastery()).toEqual({})
    localStorage.setItem(JOURNEY_MASTERY_KEY, '[1,2]')
    expect(readJourneyMastery()).toEqual({})
    localStorage.setItem(JOURNEY_MASTERY_KEY, JSON.stringify({ pelko: 2, bad: 'x' }))
    expect(readJourneyMastery()).toEqual({ pelko: 2 })

    script(0, journeyPick('pelko'))
    const exs = run(3, journeys)
    expect(exs[exs.length - 1].journeyPlan).toEqual([])
    const failing = vi.spyOn(localStorage, 'setItem').mockImplementation(() => {
      throw new Error('QuotaExceededError')
    })
    script(journeyPick('pelko'))
    expect(harmonyCompassMode.generate(journeys, exs[2], {}, {}).journeyStep).toBe(1)
    failing.mockRestore()
    expect(readJourneyMastery()).toEqual({ pelko: 2 })

    script(journeyPick('pelko'))
    harmonyCompassMode.generate(journeys, exs[2], {}, {})
    expect(readJourneyMastery()).toEqual({ pelko: 3 })
  })

  it('ignores the session’s misses when choosing a journey', () => {
    script(0, journeyPick('tesulo'))
    const misses = Object.fromEntries(movesFrom('I', 'mixture').map((m) => [m.label, 9]))
    expect(harmonyCompassMode.generate(journeys, null, misses, {}).journeyId).toBe('tesulo')
  })
})
