// One training or exam run of one mode: asks the mode for exercises, judges every
// played note, keeps the run's figures and feedback state, feeds the combo meter,
// grades note cards and counts exam points. It never touches the database: the
// Train screen hands it cards before a run and records the run from its members.
import { defineStore } from 'pinia'
import { computed, ref, shallowRef, type Ref } from 'vue'
import { clock } from '@/base/clock'
import { FEEDBACK_TIMINGS, SM2_GRADES } from '@/base/constants'
import { useErrorStore } from '@/base/error-store'
import { markDirty } from '@/data/change-stamps'
import { pointsFor } from '@/data/scoring'
import type { NoteAttempt } from '@/data/repositories'
import type {
  ChordExercise,
  Exercise,
  HarmonyCompassExercise,
  MistakeCounts,
  ModeConfig,
  NoteExercise,
  TrainingMode,
} from './contract'
import { pitchClassOf } from './contract'
import { gradeNote, type CardMap } from './sm2'
import { useComboStore } from './combo-store'

export type { NoteAttempt }

export type FeedbackKind = 'idle' | 'correct' | 'partial' | 'wrong'
export type RunVariant = 'train' | 'exam'

export interface TrainingStats {
  exercisesCompleted: number
  firstAttemptCorrect: number
  /** Every note judged while the run was active and not waiting to advance. */
  totalAttempts: number
  /** Epoch ms. */
  startTime: number
}

export interface SequenceProgress {
  collected: number
  total: number
}

export interface ExamResult {
  score: number
  notesAnswered: number
  /** 0–1. */
  firstTryRate: number
  difficulty: number
  /** The chosen length, not the time used. */
  durationSecs: number
}

export interface Sequencing<E> {
  /** The value a right note adds to the pressed set. */
  accumulate(note: number, pressed: ReadonlySet<number>, exercise: E): number
  progress(exercise: E, pressed: ReadonlySet<number>): SequenceProgress
}

export interface SpacedRepetitionOptions<E> {
  logAttempt(exercise: E, correct: boolean, firstTry: boolean, responseMs: number): NoteAttempt
  /** Replaces the exercise's card in the map with its graded review. */
  updateCard(exercise: E, cards: CardMap, grade: number): void
}

// The mode alone fixes the exercise type; the other options are checked against it.
export interface TrainingStoreOptions<C extends ModeConfig, E extends Exercise> {
  mode: TrainingMode<C, E>
  mistakeKey(exercise: NoInfer<E>): string | number
  sequencing?: Sequencing<NoInfer<E>>
  spacedRepetition?: SpacedRepetitionOptions<NoInfer<E>>
}

export interface ExamOptions {
  durationSecs: number
}

// ---------------------------------------------------------------- sequencing kinds

/** Chords: every tone pressed in any order; exact pitches in notation, pitch classes otherwise. */
export const chordToneSequencing: Sequencing<ChordExercise> = {
  accumulate: (note) => note,
  progress(exercise, pressed) {
    const exact = exercise.displayMode === 'notation'
    const targets = new Set(exact ? exercise.notes : exercise.pitchClasses)
    const hit = new Set<number>()
    for (const n of pressed) {
      const v = exact ? n : pitchClassOf(n)
      if (targets.has(v)) hit.add(v)
    }
    return { collected: hit.size, total: targets.size }
  },
}

/** Runs played in order: the set holds 0, 1, 2, … so its size is the position reached. */
export const countInOrderSequencing: Sequencing<{ sequence: readonly number[] }> = {
  accumulate: (_note, pressed) => pressed.size,
  progress: (exercise, pressed) => ({ collected: pressed.size, total: exercise.sequence.length }),
}

/** Harmony compass: the chord's pitch classes, in any octave and voicing. */
export const chordPitchClassSequencing: Sequencing<HarmonyCompassExercise> = {
  accumulate: (note) => note,
  progress(exercise, pressed) {
    const targets = new Set(exercise.pitchClasses)
    const hit = new Set<number>()
    for (const n of pressed) {
      const pc = pitchClassOf(n)
      if (targets.has(pc)) hit.add(pc)
    }
    return { collected: hit.size, total: targets.size }
  },
}

/** Note flashcards: one logged attempt per answer and first miss, SM-2 cards per note. */
export const noteSpacedRepetition: SpacedRepetitionOptions<NoteExercise> = {
  logAttempt: (exercise, correct, firstTry, responseMs) => ({
    note: exercise.note,
    clef: exercise.clef,
    correct,
    firstTry,
    responseMs,
  }),
  updateCard(exercise, cards, grade) {
    gradeNote(cards, exercise.note, grade)
  },
}

// ---------------------------------------------------------------- key-travel laps

export const TRAVEL_LAPS_KEY = 'notewarden:travelLaps'
/** Twelve roots make one lap of the circle. */
export const TRAVEL_LAP_SIZE = 12

/** Laps of key travel counted so far; a missing or unreadable value counts 0. */
export function readTravelLaps(): number {
  let raw: string | null = null
  try {
    raw = localStorage.getItem(TRAVEL_LAPS_KEY)
  } catch {
    return 0
  }
  if (raw === null || raw.trim() === '') return 0
  const n = Number(raw)
  return Number.isInteger(n) ? n : 0
}

function countTravelLap(): void {
  localStorage.setItem(TRAVEL_LAPS_KEY, String(readTravelLaps() + 1))
  markDirty('achievements')
}

// ---------------------------------------------------------------- the factory

function freshStats(): TrainingStats {
  return { exercisesCompleted: 0, firstAttemptCorrect: 0, totalAttempts: 0, startTime: clock.now() }
}

export function defineTrainingStore<C extends ModeConfig, E extends Exercise>(
  id: string,
  options: TrainingStoreOptions<C, E>,
) {
  const { mode, sequencing, spacedRepetition } = options

  return defineStore(id, () => {
    const config = ref(mode.defaultConfig()) as Ref<C>
    const variant = ref<RunVariant>('train')
    const active = ref(false)
    const currentExercise = shallowRef<E | null>(null)
    const feedback = ref<FeedbackKind>('idle')
    const hadWrong = ref(false)
    const stats = ref<TrainingStats>(freshStats())
    const sessionMistakes = ref<MistakeCounts>({})
    const pressedSet = ref(new Set<number>()) as Ref<Set<number>>
    const cards = ref<CardMap>({})
    const attempts = ref<NoteAttempt[]>([])
    const score = ref(0)
    const lastScore = ref(0)
    const timeRemaining = ref(0)
    const finished = ref(false)

    const accuracy = computed<number | null>(() => {
      const { exercisesCompleted, firstAttemptCorrect } = stats.value
      return exercisesCompleted === 0 ? null : Math.round((100 * firstAttemptCorrect) / exercisesCompleted)
    })
    const progress = computed<SequenceProgress>(() => {
      const exercise = currentExercise.value
      if (!sequencing || !exercise) return { collected: 0, total: 0 }
      return sequencing.progress(exercise, pressedSet.value)
    })

    let exerciseStartedAt = 0
    let lastProgressAt = 0
    let comboFirstTry = true
    let examTimer: ReturnType<typeof setInterval> | null = null
    let advanceTimer: ReturnType<typeof setTimeout> | null = null
    let wrongTimers: Array<ReturnType<typeof setTimeout>> = []

    // Fixed when an exam starts: the multiplier of every answer's points, and its chosen length.
    const examMeta = ref({ difficulty: 1, durationSecs: 0 })

    const examResult = computed<ExamResult>(() => {
      const { exercisesCompleted, firstAttemptCorrect } = stats.value
      return {
        score: score.value,
        notesAnswered: exercisesCompleted,
        firstTryRate: exercisesCompleted === 0 ? 0 : firstAttemptCorrect / exercisesCompleted,
        difficulty: examMeta.value.difficulty,
        durationSecs: examMeta.value.durationSecs,
      }
    })

    const combo = useComboStore()

    function clearWrongTimers(): void {
      for (const t of wrongTimers) clearTimeout(t)
      wrongTimers = []
    }

    // A timer of an earlier run (or exercise) must never act on the current one.
    function clearTimers(): void {
      if (examTimer !== null) clearInterval(examTimer)
      examTimer = null
      if (advanceTimer !== null) clearTimeout(advanceTimer)
      advanceTimer = null
      clearWrongTimers()
    }

    function nextExercise(): void {
      clearWrongTimers()
      feedback.value = 'idle'
      hadWrong.value = false
      pressedSet.value = new Set()
      exerciseStartedAt = lastProgressAt = clock.now()
      comboFirstTry = true
      // An exam is neither weighted by the session's misses nor by the card schedule.
      const exam = variant.value === 'exam'
      currentExercise.value = mode.generate(
        config.value,
        currentExercise.value,
        exam ? {} : sessionMistakes.value,
        exam ? {} : cards.value,
      )
    }

    function start(exam?: ExamOptions): void {
      stats.value = freshStats()
      attempts.value = []
      sessionMistakes.value = {}
      pressedSet.value = new Set()
      score.value = 0
      lastScore.value = 0
      finished.value = false

      variant.value = exam ? 'exam' : 'train'
      active.value = true
      clearTimers()

      if (exam) {
        examMeta.value = { difficulty: mode.difficulty(config.value), durationSecs: exam.durationSecs }
        timeRemaining.value = exam.durationSecs
        examTimer = setInterval(() => {
          timeRemaining.value -= 1
          if (timeRemaining.value <= 0) finish()
        }, 1000)
      }

      combo.start()
      nextExercise()
    }

    function finish(): void {
      clearTimers()
      active.value = false
      feedback.value = 'idle'
      combo.stop()
      finished.value = true
    }

    function stop(): void {
      clearTimers()
      active.value = false
      feedback.value = 'idle'
      currentExercise.value = null
      pressedSet.value = new Set()
      combo.stop()
    }

    function countLapSafely(): void {
      try {
        countTravelLap()
      } catch (error) {
        // The answer still counts and the run goes on; only the lap is lost.
        useErrorStore().report(error, 'travel laps')
      }
    }

    function check(note: number): void {
      let exercise = currentExercise.value
      if (!active.value || !exercise || feedback.value === 'correct') return
      // Before its first right note, an exercise with more than one answer takes the one begun.
      if (mode.settle && pressedSet.value.size === 0) {
        exercise = mode.settle(exercise, note)
        currentExercise.value = exercise
      }

      const now = clock.now()
      const response = now - exerciseStartedAt
      const comboTime = now - lastProgressAt
      stats.value.totalAttempts += 1
      const training = variant.value === 'train'

      const result = mode.validate(note, exercise, hadWrong.value, sequencing ? pressedSet.value : undefined)

      if (result.correct) {
        if (sequencing) pressedSet.value.add(sequencing.accumulate(note, pressedSet.value, exercise))
        feedback.value = 'correct'
        stats.value.exercisesCompleted += 1
        if (result.firstTry) stats.value.firstAttemptCorrect += 1

        const travel = (config.value as { rootTravel?: string }).rootTravel
        if ((travel === 'fifths' || travel === 'fourths') && stats.value.exercisesCompleted % TRAVEL_LAP_SIZE === 0) {
          countLapSafely()
        }

        if (!training) {
          const points = pointsFor(result.firstTry, response, examMeta.value.difficulty)
          score.value += points
          lastScore.value = points
        }

        if (spacedRepetition) {
          attempts.value.push(spacedRepetition.logAttempt(exercise, true, result.firstTry, response))
          if (training) {
            const grade = result.firstTry ? SM2_GRADES.PERFECT : SM2_GRADES.CORRECT_RETRY
            spacedRepetition.updateCard(exercise, cards.value, grade)
          }
        }

        combo.hit(comboFirstTry, comboTime)

        advanceTimer = setTimeout(() => {
          advanceTimer = null
          if (active.value) nextExercise()
        }, FEEDBACK_TIMINGS.CORRECT_ADVANCE_MS)
        return
      }

      if (result.partial) {
        const before = pressedSet.value.size
        if (sequencing) pressedSet.value.add(sequencing.accumulate(note, pressedSet.value, exercise))
        if (pressedSet.value.size > before) {
          combo.hit(comboFirstTry, comboTime)
          lastProgressAt = now
          comboFirstTry = true
        }
        // A running wrong display is not cut short.
        if (feedback.value !== 'wrong') feedback.value = 'partial'
        return
      }

      // A wrong note: only the first one on an exercise is counted and graded.
      if (!hadWrong.value) {
        if (training) {
          const key = String(options.mistakeKey(exercise))
          sessionMistakes.value[key] = (sessionMistakes.value[key] ?? 0) + 1
        }
        if (spacedRepetition) {
          attempts.value.push(spacedRepetition.logAttempt(exercise, false, true, response))
          if (training) spacedRepetition.updateCard(exercise, cards.value, SM2_GRADES.WRONG)
        }
      }
      hadWrong.value = true
      comboFirstTry = false
      feedback.value = 'wrong'
      combo.miss()

      const timer = setTimeout(() => {
        wrongTimers = wrongTimers.filter((t) => t !== timer)
        if (feedback.value !== 'wrong') return
        feedback.value = sequencing && progress.value.collected > 0 ? 'partial' : 'idle'
      }, FEEDBACK_TIMINGS.WRONG_FEEDBACK_MS)
      wrongTimers.push(timer)
    }

    return {
      config,
      variant,
      active,
      currentExercise,
      feedback,
      hadWrong,
      stats,
      sessionMistakes,
      pressedSet,
      cards,
      attempts,
      score,
      lastScore,
      timeRemaining,
      finished,
      accuracy,
      progress,
      examResult,
      start,
      finish,
      stop,
      check,
    }
  })
}
