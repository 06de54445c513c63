// Scale patterns (a scale played in order, in one of six directions or practice
// patterns) and key signatures (name the key by its tonic, or play its scale).
import { clock } from '@/base/clock'
import { pitchClassName } from '@/theory/note-names'
import { pitchName } from '@/theory/staff-spelling'
import { applyPattern, buildPitches } from '@/theory/fingering-tables'
import type { Clef, KeySignatureExercise, KeySignaturesModeConfig, MistakeCounts, ScaleExercise, ScalesModeConfig } from './contract'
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
  weightByMistakes,
} from './contract'
import { scaleRootSpelling, scaleRowSpelling, writtenNames } from './exercise-spelling'
import { validateInOrder, validateSequence } from './in-order'
import { KEY_TABLE, isMinorKey, keyById, relativeKey, signatureAccidentals, type KeyEntry } from './key-table'

export type ScaleId =
  | 'major'
  | 'natural_minor'
  | 'harmonic_minor'
  | 'melodic_minor'
  | 'dorian'
  | 'phrygian'
  | 'lydian'
  | 'mixolydian'
  | 'locrian'
  | 'major_pentatonic'
  | 'minor_pentatonic'
  | 'blues'
  | 'whole_tone'
  | 'chromatic'

export interface ScaleType {
  readonly id: ScaleId
  readonly name: string
  /** Semitones above the root, ascending, starting at 0. */
  readonly intervals: readonly number[]
  readonly difficulty: number
}

function sc(id: ScaleId, name: string, intervals: number[], difficulty: number): ScaleType {
  return Object.freeze({ id, name, intervals: Object.freeze(intervals), difficulty })
}

/** Keyed by id, in table order. */
export const SCALE_TYPES: Readonly<Record<ScaleId, ScaleType>> = Object.freeze({
  major: sc('major', 'Major', [0, 2, 4, 5, 7, 9, 11], 1),
  natural_minor: sc('natural_minor', 'Natural Minor', [0, 2, 3, 5, 7, 8, 10], 1.1),
  harmonic_minor: sc('harmonic_minor', 'Harmonic Minor', [0, 2, 3, 5, 7, 8, 11], 1.4),
  melodic_minor: sc('melodic_minor', 'Melodic Minor', [0, 2, 3, 5, 7, 9, 11], 1.4),
  dorian: sc('dorian', 'Dorian', [0, 2, 3, 5, 7, 9, 10], 1.2),
  phrygian: sc('phrygian', 'Phrygian', [0, 1, 3, 5, 7, 8, 10], 1.3),
  lydian: sc('lydian', 'Lydian', [0, 2, 4, 6, 7, 9, 11], 1.3),
  mixolydian: sc('mixolydian', 'Mixolydian', [0, 2, 4, 5, 7, 9, 10], 1.2),
  locrian: sc('locrian', 'Locrian', [0, 1, 3, 5, 6, 8, 10], 1.4),
  major_pentatonic: sc('major_pentatonic', 'Major Pentatonic', [0, 2, 4, 7, 9], 0.9),
  minor_pentatonic: sc('minor_pentatonic', 'Minor Pentatonic', [0, 3, 5, 7, 10], 0.9),
  blues: sc('blues', 'Blues', [0, 3, 5, 6, 7, 10], 1.2),
  whole_tone: sc('whole_tone', 'Whole Tone', [0, 2, 4, 6, 8, 10], 1.3),
  chromatic: sc('chromatic', 'Chromatic', [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11], 1.5),
})

export interface ScaleGroup {
  readonly label: string
  readonly scales: readonly ScaleId[]
}

export const SCALE_CATEGORIES: Readonly<Record<'scale' | 'mode' | 'pentatonic' | 'symmetric', ScaleGroup>> =
  Object.freeze({
    scale: { label: 'Scales', scales: ['major', 'natural_minor', 'harmonic_minor', 'melodic_minor'] },
    mode: { label: 'Modes', scales: ['dorian', 'phrygian', 'lydian', 'mixolydian', 'locrian'] },
    pentatonic: { label: 'Pentatonic & Blues', scales: ['major_pentatonic', 'minor_pentatonic', 'blues'] },
    symmetric: { label: 'Symmetric', scales: ['whole_tone', 'chromatic'] },
  })

export const SCALE_PRESETS: Readonly<Record<'common' | 'modes' | 'pentatonic', ScaleGroup>> = Object.freeze({
  common: { label: 'Major + Minor', scales: ['major', 'natural_minor'] },
  modes: { label: 'Church Modes', scales: ['dorian', 'phrygian', 'lydian', 'mixolydian', 'locrian'] },
  pentatonic: { label: 'Pentatonic', scales: ['major_pentatonic', 'minor_pentatonic'] },
})

export type ScaleDirection = ScalesModeConfig['direction']

export interface ScalePatternInfo {
  readonly label: string
  readonly abbr: string
  readonly hint?: string
}

/** The values of a scale configuration's direction, in the order the views offer them. */
export const SCALE_PATTERNS: Readonly<Record<ScaleDirection, ScalePatternInfo>> = Object.freeze({
  ascending: { label: 'Ascending', abbr: '↑' },
  descending: { label: 'Descending', abbr: '↓' },
  'up-down': { label: 'Up & Down', abbr: '↑↓' },
  'broken-thirds': {
    label: 'Broken 3rds',
    abbr: '3',
    hint: 'Pairs a third apart from every step — C-E, D-F, E-G… the classic evenness drill',
  },
  sequences: {
    label: 'Sequences',
    abbr: '4',
    hint: 'Overlapping four-note runs climbing the scale — C-D-E-F, D-E-F-G…',
  },
  zigzag: { label: 'Zigzag', abbr: '∿', hint: 'Up three, dip back one — C-D-E-D, E-F-G-F…' },
})

const FALLBACK_SCALE: ScaleId = 'major'

/** The notes of a scale in the order the direction asks; the melodic minor comes down as the natural minor. */
export function scaleSequence(rootMidi: number, scale: ScaleType, direction: string, octaves: number): number[] {
  const up = buildPitches(rootMidi, scale.intervals, octaves)
  const down =
    scale.id === 'melodic_minor' ? buildPitches(rootMidi, SCALE_TYPES.natural_minor.intervals, octaves) : up
  if (direction === 'descending') return down.slice().reverse()
  if (direction === 'up-down') return [...up, ...down.slice(0, -1).reverse()]
  return applyPattern(up, direction)
}

// ---------------------------------------------------------------- scales

const DIRECTION_FACTOR: ReadonlyMap<string, number> = new Map([
  ['broken-thirds', 1.25],
  ['up-down', 1.2],
  ['sequences', 1.2],
  ['zigzag', 1.2],
])

export const scalesMode = defineMode<ScalesModeConfig, ScaleExercise>({
  id: 'scales',
  name: 'Scale Patterns',
  defaultConfig: (): ScalesModeConfig => ({
    clef: 'treble',
    scaleTypes: ['major', 'natural_minor'],
    direction: 'ascending',
    octaves: 1,
    rootPool: 'natural',
    displayMode: 'notation',
    showFingering: true,
  }),

  generate(config, previous, mistakes): ScaleExercise {
    const clef = resolveClef(config.clef)
    const weighted = knownCandidates(config.scaleTypes, SCALE_TYPES, SCALE_TYPES[FALLBACK_SCALE], mistakes)
    const { item: scale, root } = drawItemAndRoot(
      weighted,
      rootPoolPitchClasses(config.rootPool),
      (s, r) => previous !== null && previous.scaleId === s.id && previous.rootPitchClass === r,
    )

    const octaves = octavesOf(config)
    const rootMidi = rootMidiFor(root, clef)
    const sequence = scaleSequence(rootMidi, scale, config.direction, octaves)
    // The root as the staff writes it: C# major is written in D♭.
    const written = scaleRootSpelling({ scaleId: scale.id, rootPitchClass: root, sequence, direction: config.direction })
    const rootName = written ? pitchName(written) : pitchClassName(root)
    return {
      id: `${scale.id}-${root}-${config.direction}-${clock.now()}`,
      rootMidi,
      rootPitchClass: root,
      scaleId: scale.id,
      scaleName: scale.name,
      rootName,
      label: `${rootName} ${scale.name}`,
      sequence,
      clef,
      direction: config.direction,
      octaves,
      displayMode: config.displayMode,
    }
  },

  validate: validateSequence,

  difficulty(config): number {
    const ids = config.scaleTypes ?? []
    if (ids.length === 0) return 1
    const mean = ids.map((id) => tableEntry(SCALE_TYPES, id)?.difficulty ?? 1).reduce((a, b) => a + b, 0) / ids.length
    const directionFactor = DIRECTION_FACTOR.get(config.direction) ?? 1
    const octaveFactor = config.octaves >= 2 ? 1.25 : 1
    const poolFactor = config.rootPool === 'all_12' ? 1.15 : 1
    const displayFactor = config.displayMode === 'symbol' ? 1.1 : 1
    return roundDifficulty(mean * directionFactor * octaveFactor * poolFactor * displayFactor)
  },

  hint: (exercise) => `${exercise.label} = ${writtenNames(exercise.sequence, scaleRowSpelling(exercise)).join(' ')}`,
})

// ---------------------------------------------------------------- key signatures

/** With keys "majors" or "minors" a key is its own signature: drawn again while it repeats the one shown, five draws at most. */
function drawKey(pool: string, previous: KeySignatureExercise | null, mistakes: Readonly<MistakeCounts>): KeyEntry {
  const minors = pool === 'minors'
  const keys = weightByMistakes(KEY_TABLE.filter((k) => isMinorKey(k.id) === minors), (k) => k.id, mistakes)
  return drawAvoidingRepeat(
    () => pickRandom(keys),
    (k) => previous !== null && previous.notationSpec === k.notationSpec,
  )
}

/** The major key of the signature a key is written with. */
function signatureOf(key: KeyEntry): string {
  return isMinorKey(key.id) ? relativeKey(key).id : key.id
}

/** Each signature with the keys of the table it is written for: a major key, then its relative minor if held. */
const SIGNATURES: ReadonlyArray<{ id: string; keys: readonly KeyEntry[] }> = KEY_TABLE.filter(
  (k) => !isMinorKey(k.id),
).map((major) => ({ id: major.id, keys: KEY_TABLE.filter((k) => signatureOf(k) === major.id) }))

/**
 * With keys "both" the player sees a signature, not a key: the signature is drawn, then one of its
 * keys. A miss on either key brings the signature back, B's and D♭'s (one key each in the table)
 * come as often as the others, and the signature just shown is left out of the draw.
 */
function drawSignatureKey(previous: KeySignatureExercise | null, mistakes: Readonly<MistakeCounts>): KeyEntry {
  const shown = previous && keyById(previous.notationSpec)
  const candidates = SIGNATURES.filter((s) => !shown || s.id !== signatureOf(shown))
  const misses: MistakeCounts = {}
  for (const s of candidates) misses[s.id] = s.keys.reduce((n, k) => n + (mistakes[k.id] ?? 0), 0)
  return pickRandom(pickRandom(weightByMistakes(candidates, (s) => s.id, misses)).keys)
}

/** The exercise asking `key` under the signature of `drawn`: its tonic, or its scale tonic to tonic. */
function keyExercise(key: KeyEntry, drawn: KeyEntry, clef: Clef, answer: KeySignatureExercise['answer'], id: string): KeySignatureExercise {
  const tonic = rootMidiFor(key.tonicPc, clef)
  const intervals = isMinorKey(key.id) ? SCALE_TYPES.natural_minor.intervals : SCALE_TYPES.major.intervals
  return {
    id,
    keyId: key.id,
    name: key.name,
    notationSpec: drawn.notationSpec,
    tonicPc: key.tonicPc,
    clef,
    answer,
    sequence: answer === 'tonic' ? [tonic] : buildPitches(tonic, intervals, 1),
    accidentals: signatureAccidentals(drawn),
  }
}

export const keySignaturesMode = defineMode<KeySignaturesModeConfig, KeySignatureExercise>({
  id: 'key-signatures',
  name: 'Key Signatures',
  defaultConfig: (): KeySignaturesModeConfig => ({ clef: 'treble', pool: 'majors', displayMode: 'tonic' }),

  generate(config, previous, mistakes): KeySignatureExercise {
    const clef = resolveClef(config.clef)
    const key = config.pool === 'both' ? drawSignatureKey(previous, mistakes) : drawKey(config.pool, previous, mistakes)
    const answer: KeySignatureExercise['answer'] = config.displayMode === 'scale' ? 'scale' : 'tonic'
    const exercise = keyExercise(key, key, clef, answer, `${key.id}-${answer}-${clock.now()}`)
    // A signature alone never tells a major key from its relative minor.
    return config.pool === 'both' ? { ...exercise, relative: relativeKey(key).name } : exercise
  },

  settle(exercise, note): KeySignatureExercise {
    if (exercise.relative === undefined) return exercise
    const drawn = keyById(exercise.notationSpec)
    if (!drawn) return exercise
    const pc = pitchClassOf(note)
    const { relative: _relative, ...asked } = exercise
    if (pc === drawn.tonicPc) return asked
    const other = relativeKey(drawn)
    return pc === other.tonicPc ? keyExercise(other, drawn, exercise.clef, exercise.answer, exercise.id) : exercise
  },

  // Recognising the key is the point, not the register: any octave will do.
  validate: (note, exercise, hadWrong, pressed) => validateInOrder(note, exercise.sequence, hadWrong, pressed, true),

  difficulty(config): number {
    const poolFactor = config.pool === 'both' ? 1.25 : config.pool === 'minors' ? 1.15 : 1
    return roundDifficulty(poolFactor * (config.displayMode === 'scale' ? 1.3 : 1))
  },

  hint(exercise): string {
    const n = exercise.accidentals
    const count = n === 0 ? 'no accidentals' : `${n} ${n === 1 ? 'accidental' : 'accidentals'}`
    const keys = exercise.relative === undefined ? exercise.name : `${exercise.name} or ${exercise.relative}`
    return `${keys} (${count})`
  },
})
