import { describe, expect, it } from 'vitest'
import type { HarmonyCompassExercise } from '@/training/contract'
import { STATIONS, chordPlace, compassView, moveArc, placeSlot, playedKeys, slotPoint, stationState } from './compass-geometry'
import { sampleExercise as exercise } from './compass-exercise.testing'

const outer = STATIONS.filter((s) => s.ring === 'outer')
const inner = STATIONS.filter((s) => s.ring === 'inner')

const place = (key: number, roman: string) => chordPlace(key, roman)

describe('wheel stations', () => {
  it('runs the major keys clockwise from C at the top and their relative minors inside', () => {
    expect(outer.map((s) => s.label)).toEqual(['C', 'G', 'D', 'A', 'E', 'B', 'F♯', 'D♭', 'A♭', 'E♭', 'B♭', 'F'])
    expect(inner.map((s) => s.label)).toEqual(['a', 'e', 'b', 'f♯', 'd♭', 'a♭', 'e♭', 'b♭', 'f', 'c', 'g', 'd'])
    // E major's relative is d♭, F major's d.
    expect(inner[outer.findIndex((s) => s.label === 'E')].label).toBe('d♭')
    expect(inner[outer.findIndex((s) => s.label === 'F')].label).toBe('d')
  })

  it('places stations at their rounded points with the sizes and label drops of each ring', () => {
    expect(outer[0]).toMatchObject({ x: 130, y: 22, r: 15, labelY: 26 })
    expect(outer[3]).toMatchObject({ x: 238, y: 130 })
    expect(outer[1]).toMatchObject({ x: 184, y: 36.5 }) // 130 + 108·cos(−60°) = 184, 130 − 93.53
    expect(inner[0]).toMatchObject({ x: 130, y: 54, r: 12, labelY: 57.5 })
    expect(inner[6]).toMatchObject({ x: 130, y: 206 })
    const p = slotPoint(2, 108)
    expect(p.x).toBeCloseTo(223.53, 2)
    expect(p.y).toBeCloseTo(76, 6)
  })
})

describe('where a chord stands', () => {
  it.each([
    ['I', 0, false],
    ['vi', 9, true],
    ['vii°', 11, true], // diminished: inner b
    ['V7/ii', 9, false], // dominant seventh on A: outer
    ['iiø', 2, false], // half-diminished counts as major: outer D
    ['♭VII', 10, false],
  ])('%s in C → root %i, minor %s', (roman, root, minor) => {
    expect(place(0, roman)).toEqual({ root, minor })
  })

  it('a numeral without a function has no place and lights nothing', () => {
    expect(place(0, 'XIV')).toBeNull()
    expect(STATIONS.every((s) => stationState(s, null, null) === 'normal')).toBe(true)
  })

  it('minor chords take their relative major’s slot', () => {
    expect(placeSlot({ root: 9, minor: true })).toBe(0)
    expect(placeSlot({ root: 11, minor: true })).toBe(2)
    expect(placeSlot({ root: 1, minor: false })).toBe(7)
  })

  it('lights here on the ring of its quality and was only where here is not', () => {
    const states = (here: string, was: string | null) =>
      STATIONS.filter((s) => stationState(s, place(0, here), was ? place(0, was) : null) !== 'normal').map(
        (s) => `${s.label}:${stationState(s, place(0, here), was ? place(0, was) : null)}`,
      )
    expect(states('vii°', 'I')).toEqual(['C:was', 'b:here'])
    expect(states('V7/ii', null)).toEqual(['A:here'])
    expect(states('V', 'V7')).toEqual(['G:here'])
  })
})

describe('move arc', () => {
  const arc = (a: string, b: string, key = 0) => moveArc(place(key, a), place(key, b))

  it('I → V in C runs clockwise on the outer radius from C to G', () => {
    expect(arc('I', 'V')).toEqual({ d: 'M 130.0 22.0 A 108 108 0 0 1 184.0 36.5', sweep: 1, radius: 108 })
  })

  it('I → vi runs from outer C to inner a with the mean radius', () => {
    expect(arc('I', 'vi')).toEqual({ d: 'M 130.0 22.0 A 92 92 0 0 1 130.0 54.0', sweep: 1, radius: 92 })
  })

  it.each([
    ['C → F (slot 11)', 'I', 'IV', 0],
    ['C → D♭ (slot 7)', 'I', '♭II7', 0],
    ['C → B (slot 5)', 'I', 'VII7', 1],
    ['C → F♯ (exactly six slots)', 'I', 'I', 1],
  ])('%s turns with sweep %i', (_name, from, to, sweep) => {
    // F♯ is not a function of C: take it as the tonic of F♯ major against C's tonic.
    const a = place(0, from)
    const b = to === 'I' ? place(6, 'I') : place(0, to)
    expect(moveArc(a, b)?.sweep).toBe(sweep)
  })

  it('draws nothing for a repeated chord or an unknown numeral', () => {
    expect(arc('V', 'V7')).toBeNull()
    expect(arc('I', 'XIV')).toBeNull()
    expect(arc('XIV', 'I')).toBeNull()
  })
})

describe('what the display reads from an exercise', () => {
  it('the first exercise lights the tonic only: no arc, no crumbs, no arrival, no celebration', () => {
    const v = compassView(exercise({}))
    expect(v).toMatchObject({ here: { root: 0, minor: false }, was: null, arc: null, crumbs: [], arrival: null, cadence: null })
  })

  it('after a move: was, arc, crumbs and the arrival with its voice-leading', () => {
    const v = compassView(exercise({ fromRoman: 'V', toRoman: 'I', trail: ['I', 'V'] }))
    expect(v.was).toEqual({ root: 0, minor: false })
    expect(v.arc?.sweep).toBe(1)
    expect(v.crumbs).toEqual(['I', 'V'])
    expect(v.arrival?.why).toMatch(/leading tone/)
    expect(v.arrival?.leading).toContain('G holds')
  })

  it('repeating the chord marks no was station and draws no arc', () => {
    const v = compassView(exercise({ fromRoman: 'V7', trail: ['I', 'V', 'V7'] }))
    expect(v.was).toBeNull()
    expect(v.arc).toBeNull()
  })

  it.each([
    [['I', 'ii', 'V', 'I'], 'the ii–V–I'],
    [['IV', '♭VII', 'I'], 'the backdoor cadence'],
    [['I', 'V'], null],
  ])('trail %j celebrates %s', (trail, cadence) => {
    expect(compassView(exercise({ fromRoman: trail[trail.length - 1], trail })).cadence).toBe(cadence)
  })

  it('journey fields are read only when complete', () => {
    expect(compassView(exercise({ journeyName: 'The 2–5–1', journeyStep: 2, journeySize: 4 })).journey).toEqual({
      name: 'The 2–5–1',
      step: 2,
      size: 4,
    })
    expect(compassView(exercise({})).journey).toBeNull()
  })
})

describe('a journey step that changes key', () => {
  // The pivot journey in C: I, vi, then ii of G (shift +7), V7, I.
  const pivot = (over: Partial<HarmonyCompassExercise>) =>
    exercise({ journeyId: 'pivot-fourth', journeyName: 'The Pivot Modulation', journeySize: 5, ...over })

  it('the step into the new key still shows the chords where they were played, in the old key', () => {
    const e = pivot({ keyPc: 7, keyName: 'G major', fromRoman: 'vi', toRoman: 'ii', trail: ['I', 'vi'], journeyStep: 3 })
    expect(playedKeys(e)).toEqual({ here: 0, was: 0 })
    const v = compassView(e)
    expect(v.keyName).toBe('C major')
    expect(v.here).toEqual({ root: 9, minor: true }) // a, not G major's vi (e)
    expect(v.was).toEqual({ root: 0, minor: false })
    expect(v.arrival?.leading.length).toBeGreaterThan(0)
  })

  it('one step on, the pivot chord is the same A minor in both keys: no arc, no was, nothing explained', () => {
    const e = pivot({ keyPc: 7, keyName: 'G major', fromRoman: 'ii', toRoman: 'V7', trail: ['I', 'vi', 'ii'], journeyStep: 4 })
    expect(playedKeys(e)).toEqual({ here: 7, was: 0 })
    const v = compassView(e)
    expect(v.keyName).toBe('G major')
    expect(v).toMatchObject({ here: { root: 9, minor: true }, was: null, arc: null, arrival: null })
  })

  it('after a key drop the arc runs from C to the new key’s dominant, E♭7', () => {
    // The modulating Brisvane from C: I, V7 (shift −4, so in A♭), I, ...
    const e = exercise({
      journeyId: 'brisvane-multikey',
      journeyName: 'The Brisvane, modulating',
      journeySize: 7,
      journeyStep: 3,
      keyPc: 8,
      keyName: 'Ab major',
      fromRoman: 'V7',
      toRoman: 'I',
      trail: ['I', 'V7'],
    })
    expect(playedKeys(e)).toEqual({ here: 8, was: 0 })
    const v = compassView(e)
    expect(v.here).toEqual({ root: 3, minor: false }) // E♭7, the new key's V7
    expect(v.was).toEqual({ root: 0, minor: false })
    expect(v.arc?.sweep).toBe(0) // C (slot 0) to E♭ (slot 9): the short way, counter-clockwise
    expect(v.arrival).toBeNull()
  })

  it('an unknown journey or a step out of range falls back to the exercise key', () => {
    expect(playedKeys(exercise({ keyPc: 5, journeyId: 'nope', journeyStep: 2 }))).toEqual({ here: 5, was: 5 })
    expect(playedKeys(exercise({ keyPc: 5, journeyId: 'pivot-fourth', journeyStep: 9 }))).toEqual({ here: 5, was: 5 })
  })
})
