// Single-note modes: note flashcards (spaced repetition over a note pool) and
// graded reading (one note of a key under its signature). Both want the exact pitch.
import { clock } from '@/base/clock'
import { difficultyMultiplier } from '@/data/scoring'
import { notesForConfig } from '@/theory/note-names'
import type {
  GradedReadingModeConfig,
  KeyNoteExercise,
  NoteExercise,
  NotesModeConfig,
  ValidationResult,
} from './contract'
import { defineMode, pickRandom, pitchClassOf, resolveClef, weightByMistakes } from './contract'
import { KEY_TABLE, keyById, readingGrade } from './key-table'
import { pickDueNote } from './sm2'

export const NOTE_POOL_EMPTY = 'Note pool is empty'

function exactPitch(note: number, target: number, hadWrong: boolean): ValidationResult {
  return { correct: note === target, firstTry: !hadWrong }
}

/** Drops the note just asked, unless it is the only one there is. */
function withoutPrevious(candidates: number[], previous: { note: number } | null): number[] {
  if (!previous || candidates.length <= 1) return candidates
  return candidates.filter((n) => n !== previous.note)
}

export const notesMode = defineMode<NotesModeConfig, NoteExercise>({
  id: 'notes',
  name: 'Note Flashcards',
  defaultConfig: (): NotesModeConfig => ({
    clef: 'treble',
    notePool: 'natural',
    extendedRange: false,
    spacedRepetition: true,
    displayMode: 'notation',
  }),
  generate(config, previous, mistakes, cards): NoteExercise {
    if (notesForConfig(config).length === 0) throw new Error(NOTE_POOL_EMPTY)
    // The clef comes first and the note from its own range, so "both" never writes a
    // bass note high on the treble staff's ledger lines or the other way round.
    const clef = resolveClef(config.clef)
    const all = notesForConfig({ ...config, clef })
    if (all.length === 0) throw new Error(NOTE_POOL_EMPTY)
    const candidates = withoutPrevious(all, previous)
    const note = config.spacedRepetition
      ? pickDueNote(weightByMistakes(candidates, (n) => n, mistakes), cards)
      : pickRandom(candidates)
    return { id: `${note}-${clock.now()}`, note, clef }
  },
  validate: (note, exercise, hadWrong) => exactPitch(note, exercise.note, hadWrong),
  difficulty: (config) => difficultyMultiplier(config),
})

const DEFAULT_GRADE = 'g1'

export const gradedReadingMode = defineMode<GradedReadingModeConfig, KeyNoteExercise>({
  id: 'graded-reading',
  name: 'Graded Reading',
  defaultConfig: (): GradedReadingModeConfig => ({ displayMode: DEFAULT_GRADE }),
  generate(config, previous, mistakes): KeyNoteExercise {
    const grade = readingGrade(config.displayMode) ?? readingGrade(DEFAULT_GRADE)!
    const clef = pickRandom(grade.clefs)
    const key = keyById(pickRandom(grade.keyIds)) ?? KEY_TABLE[0]
    const { min, max } = grade.range[clef]
    const candidates: number[] = []
    for (let n = min; n <= max; n++) if (key.scalePcs.includes(pitchClassOf(n))) candidates.push(n)
    // The leading note of a minor key is asked from Grade 1 up.
    const g1 = readingGrade(DEFAULT_GRADE)!
    if (key.raised7 && grade.difficulty >= g1.difficulty) {
      for (let n = min; n <= max; n++) if (pitchClassOf(n) === key.raised7.pc) candidates.push(n)
    }
    const note = pickRandom(weightByMistakes(withoutPrevious(candidates, previous), (n) => n, mistakes))
    return { id: `${note}-${key.id}-${clock.now()}`, note, clef, keyId: key.id }
  },
  validate: (note, exercise, hadWrong) => exactPitch(note, exercise.note, hadWrong),
  difficulty: (config) => readingGrade(config.displayMode)?.difficulty ?? 1,
})
