// The harmony compass wheel as numbers: where the twenty-four key stations sit, which
// station a chord lights, and the arc of a move between two chords. The component only
// paints what these functions return.
import { pitchClassName } from '@/theory/note-names'
import {
  CIRCLE_OF_FIFTHS,
  KEY_NAMES,
  PROGRESSIONS,
  describeVoiceLeading,
  findMove,
  harmonicFunction,
  recogniseCadence,
  stepShift,
} from '@/theory/root-travel'
import type { HarmonyCompassExercise } from '@/training/contract'

/** The wheel's coordinate box is 0 0 SIZE SIZE around (CENTER, CENTER). */
export const WHEEL = Object.freeze({
  SIZE: 260,
  CENTER: 130,
  OUTER_RADIUS: 108,
  INNER_RADIUS: 76,
  OUTER_STATION: 15,
  INNER_STATION: 12,
  /** Label baselines below a station's centre, so the text sits centred in it. */
  OUTER_LABEL_DROP: 4,
  INNER_LABEL_DROP: 3.5,
})

export type Ring = 'outer' | 'inner'

export interface Point {
  x: number
  y: number
}

export interface Station {
  ring: Ring
  slot: number
  /** Pitch class of the key the station names. */
  pc: number
  label: string
  x: number
  y: number
  r: number
  labelY: number
}

/** Where a chord stands on the wheel: its root and whether it lights the minor ring. */
export interface ChordPlace {
  root: number
  minor: boolean
}

export type StationState = 'normal' | 'here' | 'was'

export interface MoveArc {
  d: string
  /** 1 clockwise, 0 counter-clockwise. */
  sweep: 0 | 1
  radius: number
}

const mod12 = (n: number) => ((n % 12) + 12) % 12
const round1 = (n: number) => Math.round(n * 10) / 10
const fixed1 = (n: number) => round1(n).toFixed(1)

/** Degrees clockwise from the positive x axis; slot 0 is at the top. */
export function slotAngle(slot: number): number {
  return -90 + 30 * slot
}

/** The point at a slot and radius, unrounded. */
export function slotPoint(slot: number, radius: number): Point {
  const a = (slotAngle(slot) * Math.PI) / 180
  return { x: WHEEL.CENTER + radius * Math.cos(a), y: WHEEL.CENTER + radius * Math.sin(a) }
}

function station(ring: Ring, slot: number): Station {
  const outer = ring === 'outer'
  // The inner ring holds each outer key's relative minor.
  const pc = outer ? CIRCLE_OF_FIFTHS[slot] : mod12(CIRCLE_OF_FIFTHS[slot] + 9)
  const p = slotPoint(slot, outer ? WHEEL.OUTER_RADIUS : WHEEL.INNER_RADIUS)
  const x = round1(p.x)
  const y = round1(p.y)
  return {
    ring,
    slot,
    pc,
    label: outer ? KEY_NAMES[pc] : KEY_NAMES[pc].toLowerCase(),
    x,
    y,
    r: outer ? WHEEL.OUTER_STATION : WHEEL.INNER_STATION,
    labelY: round1(y + (outer ? WHEEL.OUTER_LABEL_DROP : WHEEL.INNER_LABEL_DROP)),
  }
}

const SLOTS = Array.from({ length: 12 }, (_, i) => i)

/** The twelve major stations, then the twelve minor ones, each ring clockwise from the top. */
export const STATIONS: readonly Station[] = Object.freeze([
  ...SLOTS.map((i) => station('outer', i)),
  ...SLOTS.map((i) => station('inner', i)),
])

/** The chord's place in a key, or null for a numeral the tables give no function. */
export function chordPlace(keyPc: number, roman: string): ChordPlace | null {
  const f = harmonicFunction(roman)
  if (!f) return null
  // Only minor and diminished chords sit on the minor ring; sevenths of any other kind count as major.
  return { root: mod12(keyPc + f.degree), minor: f.quality === 'min' || f.quality === 'dim' }
}

function samePlace(a: ChordPlace | null, b: ChordPlace | null): boolean {
  return a !== null && b !== null && a.root === b.root && a.minor === b.minor
}

export function stationState(s: Station, here: ChordPlace | null, was: ChordPlace | null): StationState {
  const at = (p: ChordPlace | null) => p !== null && p.root === s.pc && p.minor === (s.ring === 'inner')
  if (at(here)) return 'here'
  if (at(was)) return 'was'
  return 'normal'
}

/** Slot of a chord: its root's, or for a minor chord its relative major's. */
export function placeSlot(p: ChordPlace): number {
  const pc = p.minor ? mod12(p.root + 3) : p.root
  return (CIRCLE_OF_FIFTHS as readonly number[]).indexOf(pc)
}

const ringRadius = (p: ChordPlace) => (p.minor ? WHEEL.INNER_RADIUS : WHEEL.OUTER_RADIUS)

/**
 * One elliptical arc from the previous chord's station to the current one, turning the
 * short way round (clockwise for a move of up to six slots); null when either chord has
 * no place or both stand on the same station.
 */
export function moveArc(was: ChordPlace | null, here: ChordPlace | null): MoveArc | null {
  if (!was || !here || samePlace(was, here)) return null
  const fromSlot = placeSlot(was)
  const toSlot = placeSlot(here)
  const start = slotPoint(fromSlot, ringRadius(was))
  const end = slotPoint(toSlot, ringRadius(here))
  const radius = (ringRadius(was) + ringRadius(here)) / 2
  const sweep: 0 | 1 = mod12(toSlot - fromSlot) <= 6 ? 1 : 0
  return {
    d: `M ${fixed1(start.x)} ${fixed1(start.y)} A ${radius} ${radius} 0 0 ${sweep} ${fixed1(end.x)} ${fixed1(end.y)}`,
    sweep,
    radius,
  }
}

// ---------------------------------------------------------------- the exercise as the display reads it

export interface Arrival {
  why: string | null
  leading: string[]
}

export interface CompassView {
  /** The key named in the centre: that of the chord stood on. */
  keyName: string
  here: ChordPlace | null
  was: ChordPlace | null
  previous: string | null
  arc: MoveArc | null
  /** The numerals played, shown once there is more than the first one. */
  crumbs: string[]
  arrival: Arrival | null
  cadence: string | null
  journey: { name: string; step: number; size: number } | null
}

/**
 * The keys the chord stood on and the one before it were played in. At a journey step
 * that changes key the exercise's key is already the new one while both chords still
 * belong to the old one (and one step later the previous chord does); the journey's own
 * steps tell by how much. Elsewhere both are the exercise's key.
 */
export function playedKeys(e: HarmonyCompassExercise): { here: number; was: number } {
  const journey = e.journeyId === undefined ? undefined : PROGRESSIONS.find((p) => p.id === e.journeyId)
  const k = typeof e.journeyStep === 'number' ? e.journeyStep - 1 : -1
  if (!journey || !Number.isInteger(k) || k < 0 || k >= journey.romans.length) return { here: e.keyPc, was: e.keyPc }
  const here = mod12(e.keyPc - stepShift(journey.romans[k]))
  // Before the first step the previous journey's last key held, which is this one's too.
  const was = k >= 1 ? mod12(here - stepShift(journey.romans[k - 1])) : here
  return { here, was }
}

export function compassView(e: HarmonyCompassExercise): CompassView {
  const trail = Array.isArray(e.trail) ? e.trail : []
  const previous = trail.length > 1 ? trail[trail.length - 2] : null
  const keys = playedKeys(e)
  const here = chordPlace(keys.here, e.fromRoman)
  const was = previous === null ? null : chordPlace(keys.was, previous)

  // Across a key change the two numerals name chords of different keys: no move of the
  // tables joins them, so nothing is explained.
  let arrival: Arrival | null = null
  if (previous !== null && keys.was === keys.here) {
    const why = findMove(previous, e.fromRoman)?.why ?? null
    const leading = describeVoiceLeading(keys.here, previous, e.fromRoman)
    if (why || leading.length > 0) arrival = { why, leading }
  }

  const journey =
    e.journeyName !== undefined && e.journeyStep !== undefined && e.journeySize !== undefined
      ? { name: e.journeyName, step: e.journeyStep, size: e.journeySize }
      : null

  return {
    keyName: keys.here === e.keyPc ? e.keyName : `${pitchClassName(keys.here)} major`,
    here,
    was: samePlace(was, here) ? null : was,
    previous,
    arc: moveArc(was, here),
    crumbs: trail.length > 1 ? trail.slice() : [],
    arrival,
    cadence: recogniseCadence(trail),
    journey,
  }
}
