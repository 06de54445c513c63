// Chord progressions: a named progression in a key, played chord by chord, every
// tone of a chord (any order) before the next. The store remembers a right note as
// a chord slot, chord index × CHORD_SLOT_STRIDE + pitch, so progress is per chord.
import { clock } from '@/base/clock'
import {
  CHORD_DIFFICULTY,
  CHORD_QUALITIES,
  voiceChord,
  type ChordQualityId,
} from '@/theory/root-travel'
import {
  keyTonic,
  letterIndex,
  onLetter,
  pitchName,
  romanDegree,
  writtenChordSymbol,
  type SpelledPitch,
} from '@/theory/staff-spelling'
import type {
  ChordProgressionsModeConfig,
  Clef,
  ProgressionChord,
  ProgressionExercise,
  ValidationResult,
} from './contract'
import {
  defineMode,
  drawItemAndRoot,
  knownCandidates,
  pitchClassOf,
  resolveClef,
  rootMidiFor,
  rootPoolPitchClasses,
  roundDifficulty,
  tableEntry,
} from './contract'
import type { Sequencing } from './training-session-store'

export type ProgressionId =
  | 'ii_V_I'
  | 'ii_V_i_minor'
  | 'I_IV_V'
  | 'I_V_vi_IV'
  | 'I_vi_IV_V'
  | 'blues'
  | 'I_vi_ii_V'
  | 'vi_ii_V_I'
  | 'circle_of_fifths'
  | 'corvanel'
  | 'andalusian'
  | 'blues_full'

export interface ChordStep {
  /** Semitones above the key. */
  readonly offset: number
  readonly quality: ChordQualityId
  /** The quality used when sevenths are on, where the general rule would choose another. */
  readonly seventh?: ChordQualityId
  readonly roman: string
}

export interface ProgressionType {
  readonly id: ProgressionId
  readonly name: string
  readonly steps: readonly ChordStep[]
}

/** A progression is in a minor key when its chord on the tonic is minor. */
export function isMinorProgression(type: ProgressionType): boolean {
  return type.steps.some((s) => s.offset === 0 && s.quality === 'min')
}

/** "ii:2:min" or "I:0:maj/dom7". */
function steps(spec: string): ChordStep[] {
  return spec.split(' ').map((s) => {
    const [roman, offset, qualities] = s.split(':')
    const [quality, seventh] = qualities.split('/') as [ChordQualityId, ChordQualityId | undefined]
    const step: ChordStep = { offset: Number(offset), quality, roman, ...(seventh ? { seventh } : {}) }
    return Object.freeze(step)
  })
}

function prog(id: ProgressionId, name: string, spec: string): ProgressionType {
  return Object.freeze({ id, name, steps: Object.freeze(steps(spec)) })
}

const BLUES_FULL = [0, 5, 0, 0, 5, 5, 0, 0, 7, 5, 0, 7]
  .map((offset) => `${({ 0: 'I', 5: 'IV', 7: 'V' } as Record<number, string>)[offset]}:${offset}:maj/dom7`)
  .join(' ')

/** Keyed by id, in table order. */
export const PROGRESSION_TYPES: Readonly<Record<ProgressionId, ProgressionType>> = Object.freeze({
  ii_V_I: prog('ii_V_I', 'ii–V–I', 'ii:2:min V:7:maj I:0:maj'),
  ii_V_i_minor: prog('ii_V_i_minor', 'ii–V–i (minor)', 'ii°:2:dim V:7:maj i:0:min'),
  I_IV_V: prog('I_IV_V', 'I–IV–V', 'I:0:maj IV:5:maj V:7:maj'),
  I_V_vi_IV: prog('I_V_vi_IV', 'I–V–vi–IV (pop)', 'I:0:maj V:7:maj vi:9:min IV:5:maj'),
  I_vi_IV_V: prog('I_vi_IV_V', 'I–vi–IV–V (50s)', 'I:0:maj vi:9:min IV:5:maj V:7:maj'),
  blues: prog(
    'blues',
    '12-Bar Blues (short)',
    'I:0:maj/dom7 IV:5:maj/dom7 I:0:maj/dom7 V:7:maj/dom7 IV:5:maj/dom7 I:0:maj/dom7',
  ),
  I_vi_ii_V: prog('I_vi_ii_V', 'I–vi–ii–V (turnaround)', 'I:0:maj vi:9:min ii:2:min V:7:maj'),
  vi_ii_V_I: prog('vi_ii_V_I', 'vi–ii–V–I', 'vi:9:min ii:2:min V:7:maj I:0:maj'),
  circle_of_fifths: prog(
    'circle_of_fifths',
    'Circle of Fifths',
    'I:0:maj IV:5:maj vii°:11:dim iii:4:min vi:9:min ii:2:min V:7:maj I:0:maj',
  ),
  corvanel: prog(
    'corvanel',
    'Corvanel (Canon)',
    'I:0:maj V:7:maj vi:9:min iii:4:min IV:5:maj I:0:maj IV:5:maj V:7:maj',
  ),
  andalusian: prog('andalusian', 'Andalusian Cadence', 'i:0:min ♭VII:10:maj/dom7 ♭VI:8:maj V:7:maj'),
  blues_full: prog('blues_full', '12-Bar Blues (full)', BLUES_FULL),
})

const PROGRESSION_IDS = Object.keys(PROGRESSION_TYPES) as ProgressionId[]

export interface ProgressionPreset {
  readonly label: string
  readonly ids: readonly ProgressionId[]
}

export const PROGRESSION_PRESETS: Readonly<Record<'beginner' | 'pop' | 'jazz' | 'all', ProgressionPreset>> =
  Object.freeze({
    beginner: { label: 'Beginner', ids: ['I_IV_V', 'I_V_vi_IV'] },
    pop: { label: 'Pop', ids: ['I_V_vi_IV', 'I_vi_IV_V', 'corvanel'] },
    jazz: { label: 'Jazz', ids: ['ii_V_I', 'ii_V_i_minor', 'I_vi_ii_V', 'vi_ii_V_I', 'circle_of_fifths'] },
    all: { label: 'Everything', ids: PROGRESSION_IDS },
  })

export const CHORD_SLOT_STRIDE = 128

const FALLBACK_PROGRESSION: ProgressionId = 'ii_V_I'

function qualityDifficulty(id: string): number {
  return tableEntry(CHORD_DIFFICULTY, id) ?? 1
}

/** The seventh chord a triad grows into on a given degree; four-tone and sus chords stay. */
export function seventhQualityFor(quality: ChordQualityId, offset: number): ChordQualityId {
  switch (quality) {
    case 'maj':
      return pitchClassOf(offset) === 7 ? 'dom7' : 'maj7'
    case 'min':
      return 'min7'
    case 'dim':
      return 'm7b5'
    case 'aug':
      return 'aug7'
    default:
      return quality
  }
}

export function seventhRoman(roman: string, seventh: ChordQualityId, base: ChordQualityId): string {
  if (seventh === base) return roman
  if (seventh === 'maj7') return `${roman}maj7`
  if (seventh === 'm7b5') return `${roman.replace('°', '')}ø`
  return `${roman}7`
}

/** A chord's root on the letter its numeral names above the tonic's letter (V of A is E, ♭VII of A is G); null if none. */
export function numeralRoot(rootPitchClass: number, tonicLetter: number, roman: string): SpelledPitch | null {
  const degree = romanDegree(roman)
  return degree === null ? null : onLetter(rootPitchClass, tonicLetter + degree)
}

export function buildProgressionChords(
  progressionId: string,
  key: number,
  clef: Clef,
  sevenths: boolean,
): ProgressionChord[] {
  const type = tableEntry(PROGRESSION_TYPES, progressionId)
  if (!type) return []
  // Each root on the letter its numeral names above the key's tonic, as the staff writes it.
  const tonic = letterIndex(keyTonic(key, isMinorProgression(type)).letter)
  return type.steps.map((step) => {
    const quality = sevenths ? (step.seventh ?? seventhQualityFor(step.quality, step.offset)) : step.quality
    const rootPitchClass = pitchClassOf(key + step.offset)
    const rootMidi = rootMidiFor(rootPitchClass, clef)
    const notes = voiceChord(rootMidi, CHORD_QUALITIES[quality].intervals, 'root')
    return {
      rootMidi,
      rootPitchClass,
      qualityId: quality,
      roman: sevenths ? seventhRoman(step.roman, quality, step.quality) : step.roman,
      symbol: writtenChordSymbol(numeralRoot(rootPitchClass, tonic, step.roman) ?? rootPitchClass, quality),
      notes,
      pitchClasses: [...new Set(notes.map(pitchClassOf))],
    }
  })
}

/** Mean difficulty of the progression's chords, as written (without sevenths). */
export function progressionWeight(progression: ProgressionType): number {
  const weights = progression.steps.map((s) => qualityDifficulty(s.quality))
  return weights.reduce((a, b) => a + b, 0) / weights.length
}

// ---------------------------------------------------------------- chord slots

/** Exact pitches when read from the staff; pitch classes from symbols or romans. */
function exactPitches(exercise: ProgressionExercise): boolean {
  return exercise.displayMode === 'notation'
}

function chordTones(exercise: ProgressionExercise, chord: ProgressionChord): readonly number[] {
  return exactPitches(exercise) ? chord.notes : chord.pitchClasses
}

export function answerPitch(exercise: ProgressionExercise, note: number): number {
  return exactPitches(exercise) ? note : pitchClassOf(note)
}

/** Index of the first chord with a tone still missing; the chord count when all are complete. */
export function currentChordIndex(exercise: ProgressionExercise, pressed: ReadonlySet<number>): number {
  const { chords } = exercise
  for (let i = 0; i < chords.length; i++) {
    if (chordTones(exercise, chords[i]).some((t) => !pressed.has(i * CHORD_SLOT_STRIDE + t))) return i
  }
  return chords.length
}

export function chordSlot(exercise: ProgressionExercise, note: number, pressed: ReadonlySet<number>): number {
  return currentChordIndex(exercise, pressed) * CHORD_SLOT_STRIDE + answerPitch(exercise, note)
}

/** The progression store's sequencing: chord slots collected, chords completed. */
export const chordSlotSequencing: Sequencing<ProgressionExercise> = {
  accumulate: (note, pressed, exercise) => chordSlot(exercise, note, pressed),
  progress: (exercise, pressed) => ({
    collected: currentChordIndex(exercise, pressed),
    total: exercise.chords.length,
  }),
}

// ---------------------------------------------------------------- the mode

export const chordProgressionsMode = defineMode<ChordProgressionsModeConfig, ProgressionExercise>({
  id: 'chord-progressions',
  name: 'Chord Progressions',
  defaultConfig: (): ChordProgressionsModeConfig => ({
    clef: 'treble',
    progressions: PROGRESSION_PRESETS.beginner.ids.slice(),
    keyPool: 'natural',
    sevenths: false,
    displayMode: 'notation',
  }),

  generate(config, previous, mistakes): ProgressionExercise {
    const clef = resolveClef(config.clef)
    const weighted = knownCandidates(
      config.progressions,
      PROGRESSION_TYPES,
      PROGRESSION_TYPES[FALLBACK_PROGRESSION],
      mistakes,
    )
    const { item: type, root: key } = drawItemAndRoot(
      weighted,
      rootPoolPitchClasses(config.keyPool),
      (t, k) => previous !== null && previous.progressionId === t.id && previous.keyPitchClass === k,
    )

    const keyName = pitchName(keyTonic(key, isMinorProgression(type)))
    return {
      id: `${type.id}-${key}-${clock.now()}`,
      progressionId: type.id,
      progressionName: type.name,
      keyPitchClass: key,
      keyName,
      label: `${type.name} in ${keyName}`,
      chords: buildProgressionChords(type.id, key, clef, config.sevenths === true),
      clef,
      displayMode: config.displayMode,
    }
  },

  validate(note, exercise, hadWrong, pressed): ValidationResult {
    const firstTry = !hadWrong
    const set = pressed ?? new Set<number>()
    const current = currentChordIndex(exercise, set)
    const { chords } = exercise
    if (current >= chords.length) return { correct: true, firstTry }
    // Only the current chord counts: a tone of a later chord is wrong.
    const pitch = answerPitch(exercise, note)
    const tones = chordTones(exercise, chords[current])
    if (!tones.includes(pitch)) return { correct: false, firstTry }
    const completes = tones.every((t) => t === pitch || set.has(current * CHORD_SLOT_STRIDE + t))
    if (completes && current === chords.length - 1) return { correct: true, firstTry }
    return { correct: false, firstTry, partial: true }
  },

  difficulty(config): number {
    const ids = config.progressions ?? []
    if (ids.length === 0) return 1
    const types = ids.map((id) => tableEntry(PROGRESSION_TYPES, id))
    const mean = types.map((t) => (t ? progressionWeight(t) : 1)).reduce((a, b) => a + b, 0) / ids.length
    const longFactor = types.some((t) => t !== undefined && t.steps.length >= 6) ? 1.2 : 1
    const poolFactor = config.keyPool === 'all_12' ? 1.15 : 1
    const seventhFactor = config.sevenths ? 1.15 : 1
    const displayFactor = config.displayMode === 'roman' ? 1.25 : config.displayMode === 'symbol' ? 1.1 : 1
    return roundDifficulty(mean * longFactor * poolFactor * seventhFactor * displayFactor)
  },

  hint: (exercise) => `${exercise.label} = ${exercise.chords.map((c) => c.symbol).join(' ')}`,
})
