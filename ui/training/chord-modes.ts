// Chord flashcards (every tone, any order) and arpeggios (the tones one at a time,
// in a fixed pattern). Both can walk their roots round the circle (key travel).
import { clock } from '@/base/clock'
import { writtenChordSymbol } from '@/theory/staff-spelling'
import {
  CHORD_DIFFICULTY,
  CHORD_QUALITIES,
  INVERSIONS,
  nextTravelRoot,
  voiceChord,
  type ChordQuality,
  type ChordQualityId,
  type InversionId,
} from '@/theory/root-travel'
import { applyPattern, buildPitches } from '@/theory/fingering-tables'
import type {
  ArpeggioExercise,
  ArpeggiosModeConfig,
  ChordExercise,
  ChordsModeConfig,
  Clef,
  MistakeCounts,
  RootTravel,
  ValidationResult,
} from './contract'
import {
  defineMode,
  drawAvoidingRepeat,
  drawItemAndRoot,
  knownCandidates,
  octavesOf,
  pickRandom,
  pitchClassOf,
  resolveClef,
  rootMidiFor,
  rootPoolPitchClasses,
  roundDifficulty,
  tableEntry,
} from './contract'
import { arpeggioRowSpelling, chordSpelling, writtenNames } from './exercise-spelling'
import { validateSequence } from './in-order'

const FALLBACK_QUALITY: ChordQualityId = 'maj'

/** The configured qualities the table knows, or the fallback; weighted by this session's misses. */
function qualityCandidates(ids: readonly string[] | undefined, mistakes: Readonly<MistakeCounts>): ChordQuality[] {
  return knownCandidates(ids, CHORD_QUALITIES, CHORD_QUALITIES[FALLBACK_QUALITY], mistakes)
}

function travelOf(config: { rootTravel?: RootTravel | string }): RootTravel {
  const t = config.rootTravel
  return t === 'fifths' || t === 'fourths' ? t : 'random'
}

function meanChordDifficulty(ids: readonly string[]): number {
  const weights = ids.map((id) => tableEntry(CHORD_DIFFICULTY, id) ?? 1)
  return weights.reduce((a, b) => a + b, 0) / weights.length
}

function travelFactor(config: { rootPool: string; rootTravel?: string }): number {
  return config.rootPool === 'all_12' || travelOf(config) !== 'random' ? 1.15 : 1
}

function distinctPitchClasses(notes: readonly number[]): number[] {
  return [...new Set(notes.map(pitchClassOf))]
}

// ---------------------------------------------------------------- chords

/** Inversions a quality can take: none above its tone count − 1; root position when none is left. */
function usableInversions(allowed: readonly InversionId[], quality: ChordQuality): InversionId[] {
  const usable = allowed.filter((inv) => INVERSIONS[inv] <= quality.intervals.length - 1)
  return usable.length > 0 ? usable : ['root']
}

function allowedInversions(config: ChordsModeConfig): InversionId[] {
  if (config.displayMode === 'symbol') return ['root']
  const known = (config.inversions ?? []).filter((inv) => Object.prototype.hasOwnProperty.call(INVERSIONS, inv))
  return known.length > 0 ? known : ['root']
}

export const chordsMode = defineMode<ChordsModeConfig, ChordExercise>({
  id: 'chords',
  name: 'Chord Flashcards',
  defaultConfig: (): ChordsModeConfig => ({
    clef: 'treble',
    qualities: ['maj', 'min'],
    inversions: ['root'],
    displayMode: 'notation',
    rootPool: 'natural',
    rootTravel: 'random',
    showFingering: true,
  }),

  generate(config, previous, mistakes): ChordExercise {
    const clef = resolveClef(config.clef)
    const qualities = qualityCandidates(config.qualities, mistakes)
    const allowed = allowedInversions(config)
    const travel = travelOf(config)

    let pick: { quality: ChordQuality; inversion: InversionId; root: number }
    if (travel !== 'random') {
      const root = nextTravelRoot(previous ? previous.rootPitchClass : null, travel)
      const quality = pickRandom(qualities)
      pick = { quality, inversion: pickRandom(usableInversions(allowed, quality)), root }
    } else {
      const pool = rootPoolPitchClasses(config.rootPool)
      pick = drawAvoidingRepeat(
        () => {
          const quality = pickRandom(qualities)
          const inversion = pickRandom(usableInversions(allowed, quality))
          return { quality, inversion, root: pickRandom(pool) }
        },
        (d) =>
          previous !== null &&
          previous.qualityId === d.quality.id &&
          previous.inversion === d.inversion &&
          previous.rootPitchClass === d.root,
      )
    }

    const { quality, inversion, root } = pick
    const rootMidi = rootMidiFor(root, clef)
    const notes = voiceChord(rootMidi, quality.intervals, inversion)
    return {
      id: `${quality.id}-${inversion}-${root}-${clock.now()}`,
      rootMidi,
      rootPitchClass: root,
      qualityId: quality.id,
      qualityName: quality.name,
      symbol: writtenChordSymbol(root, quality.id),
      notes,
      pitchClasses: distinctPitchClasses(notes),
      inversion,
      clef,
      displayMode: config.displayMode,
    }
  },

  validate(note, exercise, hadWrong, pressed): ValidationResult {
    const firstTry = !hadWrong
    // Exact pitches when read from the staff; any octave and voicing when recalled from a symbol.
    const exact = exercise.displayMode === 'notation'
    const map = (n: number) => (exact ? n : pitchClassOf(n))
    const targets = new Set(exact ? exercise.notes : exercise.pitchClasses)
    if (!targets.has(map(note))) return { correct: false, firstTry }
    const got = new Set<number>([map(note)])
    for (const n of pressed ?? []) got.add(map(n))
    for (const t of targets) if (!got.has(t)) return { correct: false, firstTry, partial: true }
    return { correct: true, firstTry }
  },

  difficulty(config): number {
    const ids = config.qualities ?? []
    if (ids.length === 0) return 1
    let inversionFactor = 1
    if (config.displayMode !== 'symbol') {
      const n = (config.inversions ?? []).length
      inversionFactor = n >= 4 ? 1.3 : n === 3 ? 1.2 : n === 2 ? 1.1 : 1
    }
    const displayFactor = config.displayMode === 'symbol' ? 1.1 : 1
    return roundDifficulty(meanChordDifficulty(ids) * inversionFactor * travelFactor(config) * displayFactor)
  },

  hint: (exercise) =>
    `${exercise.symbol}${exercise.inversion === 'root' ? '' : ` (${exercise.inversion} inv)`} = ${writtenNames(
      exercise.notes,
      chordSpelling(exercise),
    ).join(' · ')}`,
})

// ---------------------------------------------------------------- arpeggios

const PATTERN_FACTOR: ReadonlyMap<string, number> = new Map([
  ['broken-chord', 1.25],
  ['up-down', 1.2],
  ['alberti', 1.1],
])

export const arpeggiosMode = defineMode<ArpeggiosModeConfig, ArpeggioExercise>({
  id: 'arpeggios',
  name: 'Arpeggios',
  defaultConfig: (): ArpeggiosModeConfig => ({
    clef: 'treble',
    qualities: ['maj', 'min'],
    pattern: 'ascending',
    octaves: 1,
    rootPool: 'natural',
    displayMode: 'notation',
    rootTravel: 'random',
    showFingering: true,
  }),

  generate(config, previous, mistakes): ArpeggioExercise {
    const clef: Clef = resolveClef(config.clef)
    let qualities = qualityCandidates(config.qualities, mistakes)
    // The Alberti figure is written for three tones.
    if (config.pattern === 'alberti') {
      qualities = qualities.filter((q) => q.intervals.length === 3)
      if (qualities.length === 0) qualities = [CHORD_QUALITIES[FALLBACK_QUALITY]]
    }
    const travel = travelOf(config)

    let pick: { quality: ChordQuality; root: number }
    if (travel !== 'random') {
      const root = nextTravelRoot(previous ? previous.rootPitchClass : null, travel)
      pick = { quality: pickRandom(qualities), root }
    } else {
      const { item, root } = drawItemAndRoot(
        qualities,
        rootPoolPitchClasses(config.rootPool),
        (q, r) => previous !== null && previous.qualityId === q.id && previous.rootPitchClass === r,
      )
      pick = { quality: item, root }
    }

    const { quality, root } = pick
    const octaves = octavesOf(config)
    const rootMidi = rootMidiFor(root, clef)
    return {
      id: `${quality.id}-${root}-${config.pattern}-${clock.now()}`,
      rootMidi,
      rootPitchClass: root,
      qualityId: quality.id,
      qualityName: quality.name,
      symbol: writtenChordSymbol(root, quality.id),
      sequence: applyPattern(buildPitches(rootMidi, quality.intervals, octaves), config.pattern),
      clef,
      pattern: config.pattern,
      octaves,
      displayMode: config.displayMode,
    }
  },

  validate: validateSequence,

  difficulty(config): number {
    const ids = config.qualities ?? []
    if (ids.length === 0) return 1
    const patternFactor = PATTERN_FACTOR.get(config.pattern) ?? 1
    const octaveFactor = config.octaves >= 2 ? 1.25 : 1
    const displayFactor = config.displayMode === 'symbol' ? 1.1 : 1
    return roundDifficulty(meanChordDifficulty(ids) * patternFactor * octaveFactor * travelFactor(config) * displayFactor)
  },

  hint: (exercise) => `${exercise.symbol} = ${writtenNames(exercise.sequence, arpeggioRowSpelling(exercise)).join(' ')}`,
})
