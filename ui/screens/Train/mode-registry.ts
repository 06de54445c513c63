// The one table through which the Train screen reaches a training mode: its store,
// the components that show and configure it, the texts of its session view, how a
// stored display mode reads, whether its cards and attempts are kept, and its tips.
import type { Component } from 'vue'
import { noteName } from '@/theory/note-names'
import { writtenNoteName } from '@/theory/staff-spelling'
import {
  arpeggioExerciseFingering,
  chordExerciseFingering,
  scaleExerciseFingering,
  scaleFingering,
} from '@/theory/fingering-tables'
import NoteDisplay from '@/notation/NoteDisplay.vue'
import {
  ArpeggioDisplay,
  ChordDisplay,
  ChordProgressionDisplay,
  IntervalDisplay,
  KeyNoteDisplay,
  KeySignatureDisplay,
  ScaleDisplay,
} from '@/notation'
import {
  ArpeggioConfig,
  ChordConfig,
  HarmonyCompassConfig,
  IntervalConfig,
  KeySignatureConfig,
  NoteConfig,
  ProgressionConfig,
  ScaleConfig,
} from '@/notation/config'
import { HarmonyCompassDisplay } from '@/notation/compass'
import GradedReadingConfig from '@/notation/config/GradedReadingConfig.vue'
import { exerciseNoteSpeller } from '@/training/exercise-spelling'
import type {
  ArpeggiosModeConfig,
  ChordProgressionsModeConfig,
  ChordsModeConfig,
  GradedReadingModeConfig,
  HarmonyCompassModeConfig,
  IntervalsModeConfig,
  KeySignaturesModeConfig,
  NotesModeConfig,
  ScalesModeConfig,
  ArpeggioExercise,
  ChordExercise,
  Exercise,
  HarmonyCompassExercise,
  IntervalExercise,
  KeyNoteExercise,
  KeySignatureExercise,
  ModeConfig,
  ModeId,
  NoteExercise,
  ProgressionExercise,
  ScaleExercise,
  TrainingMode,
} from '@/training/contract'
import type { ExamOptions, ExamResult, FeedbackKind, NoteAttempt, SequenceProgress, TrainingStats } from '@/training/training-session-store'
import type { CardMap, MistakeCounts } from '@/training/contract'
import { isMinorKey, readingGrade } from '@/training/key-table'
import { gradedReadingMode, notesMode } from '@/training/note-modes'
import { intervalsMode } from '@/training/interval-mode'
import { arpeggiosMode, chordsMode } from '@/training/chord-modes'
import { keySignaturesMode, scalesMode } from '@/training/scale-modes'
import { harmonyCompassMode } from '@/training/harmony-compass-mode'
import { chordProgressionsMode } from '@/training/progression-mode'
import {
  useArpeggioTrainingStore,
  useChordTrainingStore,
  useGradedReadingTrainingStore,
  useHarmonyCompassTrainingStore,
  useIntervalTrainingStore,
  useKeySignatureTrainingStore,
  useProgressionTrainingStore,
  useScaleTrainingStore,
  useTrainingStore,
} from '@/training/training-stores'


export interface ModeTip {
  title: string
  body: string
}

/** What the Train screen uses of a mode's training-session store, whatever the mode. */
export interface SessionStore {
  config: ModeConfig
  cards: CardMap
  attempts: NoteAttempt[]
  active: boolean
  currentExercise: Exercise | null
  feedback: FeedbackKind
  progress: SequenceProgress
  stats: TrainingStats
  sessionMistakes: MistakeCounts
  score: number
  lastScore: number
  timeRemaining: number
  finished: boolean
  examResult: ExamResult
  start(exam?: ExamOptions): void
  finish(): void
  stop(): void
  check(note: number): void
}

type Fingers = readonly (number | null)[] | null

// The runtime is read with the exercise and configuration of its own mode; the table
// below types each entry against them, the screen sees the erased form.
/* eslint-disable @typescript-eslint/no-explicit-any */
export interface ModeRuntime {
  mode: TrainingMode<any, any>
  useStore: () => SessionStore
  display: Component
  displayProps(exercise: any, config: any): Record<string, unknown>
  configComponent: Component
  sequenced: boolean
  fingering?: (exercise: any, config: any) => Fingers
  trainTitle: string
  promptHint(config: any): string
  idlePrompt: string
  wrongText(exercise: any): string
  correctLabel?: (exercise: any) => string
  displayModeLabel(value: string | null | undefined): string
  logsAttempts: boolean
  tips: readonly ModeTip[]
}
/* eslint-enable @typescript-eslint/no-explicit-any */

interface TypedRuntime<C, E> {
  mode: TrainingMode<ModeConfig, Exercise> | TrainingMode<never, never>
  useStore: () => unknown
  display: Component
  displayProps(exercise: E, config: C): Record<string, unknown>
  configComponent: Component
  sequenced: boolean
  fingering?: (exercise: E, config: C) => Fingers
  trainTitle: string
  promptHint(config: C): string
  idlePrompt: string
  wrongText(exercise: E): string
  correctLabel?: (exercise: E) => string
  displayModeLabel(value: string | null | undefined): string
  logsAttempts: boolean
  tips: readonly ModeTip[]
}

function entry<C, E>(runtime: TypedRuntime<C, E>): ModeRuntime {
  return Object.freeze(runtime) as unknown as ModeRuntime
}

const hintOf =
  <E>(mode: { hint?(exercise: E): string }) =>
  (exercise: E): string =>
    mode.hint?.(exercise) ?? ''

/** The note of a reading exercise as its key writes it. */
const readInKey = (e: KeyNoteExercise): string =>
  writtenNoteName(e.note, exerciseNoteSpeller('graded-reading', e)?.(e.note) ?? null)

const staffOrLetter = (v: string | null | undefined) => (v === 'notation' ? 'Staff' : 'Letter')
const notationOrSymbol = (v: string | null | undefined) => (v === 'notation' ? 'Notation' : 'Symbol')
const recallOrRead = (c: { displayMode?: string }, recall: string) =>
  c.displayMode === 'symbol' ? recall : 'read · exact pitches'

/** One octave of the key's scale, ascending, in the hand of the clef; none while either of two keys may be played. */
export function keySignatureFingering(exercise: KeySignatureExercise, config: { displayMode?: string }): Fingers {
  if (config.displayMode !== 'scale' || exercise.relative !== undefined) return null
  return scaleFingering(
    exercise.tonicPc,
    isMinorKey(exercise.keyId) ? 'natural_minor' : 'major',
    1,
    'ascending',
    exercise.clef === 'bass' ? 'left' : 'right',
  )
}

// ---------------------------------------------------------------- tips

const tip = (title: string, body: string): ModeTip => Object.freeze({ title, body })

const NOTES_TIPS = [
  tip(
    'Treble = right hand, Bass = left hand',
    'Notes on the treble staff usually belong to the right hand and notes on the bass staff to the left. Practise each clef with the hand that will play it, so reading and reaching become one habit.',
  ),
  tip(
    'Learn the landmarks first',
    'Fix a few notes you can name instantly: middle C, the treble G line and the bass F line. Read every other note as a step or a skip from the nearest landmark instead of counting from the bottom.',
  ),
  tip(
    'Treble clef — lines & spaces',
    'The treble lines from the bottom are E G B D F; the spaces spell F A C E. Once those two patterns are automatic, any note on the staff is at most one step away from something you know.',
  ),
  tip(
    'Bass clef — lines & spaces',
    'The bass lines from the bottom are G B D F A; the spaces are A C E G. The bass clef sits one line and one space off the treble, so do not read it as if it were treble shifted down.',
  ),
  tip(
    'Say the note name aloud',
    'Naming each note out loud as you play it ties the picture, the name and the key together. It slows you down at first and speeds you up for good.',
  ),
  tip(
    'Master each pool before expanding',
    'Stay with a small note pool until your first-try accuracy is high and steady. Adding notes too early spreads your attention thin and lets weak notes hide among the easy ones.',
  ),
  tip(
    'Ledger lines are a separate skill',
    'Notes above and below the staff are read by counting short lines, which is a different habit from reading the staff itself. Switch on the extended range only once the staff notes feel easy.',
  ),
  tip(
    "Don't look at your hands",
    'Keep your eyes on the screen and find the keys by feel. Every glance down breaks the reading and costs you time you will not have when reading real music.',
  ),
  tip(
    'Train before you Exam',
    'Use Train mode (spaced repetition) to build fluency, then Exam to test under pressure. Jumping straight to Exam with unfamiliar notes wastes attempts and tanks your score.',
  ),
]

const GRADED_READING_TIPS = [
  tip(
    'Read in the key, not note-by-note',
    'Look at the key signature before the note and decide which sharps or flats are in force. Then every note of that letter is already altered, and you play the key rather than a string of accidentals.',
  ),
  tip(
    'Learn key signatures by order of sharps/flats',
    'Sharps always arrive in the order F C G D A E B, and flats in the reverse order. Knowing the order tells you exactly which notes a signature changes without counting them one by one.',
  ),
  tip(
    'Anchor on the landmarks',
    'Middle C and the clef lines stay fixed whatever the key. Find the note from its landmark first, then apply the signature to it.',
  ),
  tip(
    'Work one grade at a time',
    'Each grade adds keys and widens the range a little. Stay with a grade until its keys feel familiar before you move to the next one.',
  ),
  tip(
    'Both clefs',
    'Every grade asks notes in both clefs. If one clef lags behind, give it extra attention rather than letting the stronger clef carry your score.',
  ),
  tip(
    "Don't look at your hands",
    'Sight-reading means eyes on the page. Find the keys by touch and trust the distances between them.',
  ),
  tip(
    'A practice guide, not the official syllabus',
    'The grades here follow the usual growth of keys and range in graded reading exams, but they are a practice guide. Check your own exam board’s requirements for the exact keys and ranges.',
  ),
]

const INTERVAL_TIPS = [
  tip(
    'What is an interval?',
    'An interval is the distance between two notes, named by how many letter names it spans and by its exact size in semitones. The exercise gives you a root and an interval; you play the note that lies that distance away.',
  ),
  tip(
    'Count semitones from the root',
    'Every key counts, black or white, when you count semitones. A major third is four semitones, a perfect fifth seven; counting on the keyboard is slow at first but always gives the right answer.',
  ),
  tip(
    'Learn landmark intervals first',
    'The octave, the perfect fifth and the perfect fourth are the easiest to see and to feel under the hand. Learn them solidly and find the others as a step more or less.',
  ),
  tip(
    'The tritone is 6 semitones',
    'The tritone sits exactly halfway through the octave, six semitones from the root. It is the same distance up or down, which makes it a handy landmark of its own.',
  ),
  tip(
    'Associate intervals with songs',
    'Pick a melody you know well for each interval, one whose first two notes make that distance. Hearing the interval in your head helps you find it under your fingers.',
  ),
  tip(
    'Descending intervals are harder',
    'Most players think upwards by habit, so counting down takes more effort. Practise the downward direction on its own once the upward one feels easy.',
  ),
  tip(
    'Build up gradually',
    'Start with a few intervals and add more as your first-try accuracy climbs. A small set learnt well beats all twelve guessed at.',
  ),
]

const CHORD_TIPS = [
  tip(
    'Symbol vs Notation mode',
    'Symbol mode shows a chord name like "Cm7" — you must recall the notes and play them in any voicing (any octave, any order). Notation mode renders the chord on the staff — you read the exact notes and play those specific pitches.',
  ),
  tip(
    'Triads — major, minor, diminished, augmented',
    'A triad stacks two thirds on a root. Major is a major third then a minor third, minor the reverse; diminished is two minor thirds and augmented two major thirds.',
  ),
  tip(
    'How a 7th chord is built',
    'A seventh chord adds one more third on top of a triad. Which triad and which seventh together give the chord its name: a major triad with a minor seventh is a dominant seventh.',
  ),
  tip(
    'Half-diminished (m7♭5) is not the same as diminished 7',
    'Both start from a diminished triad. The half-diminished chord adds a minor seventh above the root; the diminished seventh adds a diminished seventh, one semitone lower, so it is built of minor thirds all the way up.',
  ),
  tip(
    'Any order, any timing — but wrong notes count',
    "You can arpeggiate the chord or play it as a block. The exercise completes when every required tone has been pressed. Pressing a note that isn't in the chord counts as a mistake — but you can recover and finish the chord.",
  ),
  tip(
    'Inversions only appear in Notation mode',
    'In Symbol mode any voicing is accepted, so inversion is moot. In Notation mode, inversion changes the bass note and the visual chord stack — useful for reading practice and voice-leading.',
  ),
  tip(
    'Build up gradually',
    'Begin with major and minor triads, then add diminished and augmented, then the sevenths. Each new quality is easier once the ones before it are automatic.',
  ),
]

const ARPEGGIO_TIPS = [
  tip(
    'What is an arpeggio?',
    'An arpeggio plays the tones of a chord one after another instead of together. It trains your hand to find chord shapes as a melody, which is how they often appear in real music.',
  ),
  tip(
    'Symbol vs Notation mode',
    'Symbol mode shows a chord name like "Cm7" — recall the tones and play them in order in any octave. Notation mode renders the run on the staff — read and play those exact pitches. Order always matters.',
  ),
  tip(
    'Ascending, descending, up & down',
    'Each pattern asks the same tones in a different order. Practise one direction until it flows before combining them, and keep the turn at the top as smooth as the rest.',
  ),
  tip(
    'Start with one octave',
    'One octave keeps the hand in one position and lets you focus on the chord tones. Add a second octave once the shape is secure.',
  ),
  tip(
    'Thumb-under for smooth runs',
    'Over more than one octave, pass the thumb under the hand to reach the next group of notes. Move the wrist sideways with it so the line does not break.',
  ),
  tip(
    'Hear the chord underneath',
    'While you play the tones one by one, keep the whole chord in your ear. Knowing where the run is heading makes each next note easier to find.',
  ),
  tip(
    'Build up gradually',
    'Start with major and minor triads in one octave, then add sevenths, more octaves and the harder patterns. Speed comes after the shapes are sure.',
  ),
]

const HARMONY_COMPASS_TIPS = [
  tip(
    'Harmony is a map, not a list',
    'Chords in a key stand in fixed relations to each other, like places on a map. Think of each move as a direction from where you are, not as a new chord to look up.',
  ),
  tip(
    'The cadences are the landmarks',
    'The moves that end phrases — dominant to tonic, subdominant to tonic, dominant to the sixth — are the ones you will meet most. Learn their feel and the rest of the map falls into place around them.',
  ),
  tip(
    'Secondary dominants: borrow a signpost',
    'A secondary dominant is the dominant of a chord other than the tonic. It points strongly at its target, so when you see one, look one fifth below it for where it wants to go.',
  ),
  tip(
    'Voicing is yours',
    'The compass checks pitch classes, not voicings — play the chord in any octave or inversion. Smooth voice leading (move as little as possible) is the real-world skill; try landing each move with minimal hand travel.',
  ),
]

const KEY_SIGNATURE_TIPS = [
  tip(
    'The order of sharps and flats',
    'Sharps are always added in the order F C G D A E B, and flats in the reverse order B E A D G C F. A signature always holds the first few of its list, never a gap.',
  ),
  tip(
    'Two quick recognition tricks',
    'With sharps, the major key is one semitone above the last sharp. With flats, the major key is the second-to-last flat; one flat alone is F major.',
  ),
  tip(
    'Every signature has two names',
    'Each signature belongs to a major key and to its relative minor, three semitones below. Decide which one is meant from the exercise, then find its tonic.',
  ),
  tip(
    'Why play the answer?',
    'Naming a key is theory; finding its tonic under your fingers is fluency. The scale answer goes further — one octave with the standard fingering shown, so recognition and technique reinforce each other.',
  ),
]

const SCALE_TIPS = [
  tip(
    'What the exercise asks',
    'You are shown a scale by name in Symbol mode, or written out on the staff in Notation mode. Play its notes in order from the first to the last; a wrong note counts as a mistake, and you carry on from where you were.',
  ),
  tip(
    'Symbol vs Notation mode',
    'Symbol mode names the scale — recall its notes and play them in order in any octave. Notation mode writes the run on the staff — read and play those exact pitches.',
  ),
  tip(
    'Major scale formula',
    'Every major scale follows the same steps: whole, whole, half, whole, whole, whole, half. Start from any key, follow the pattern, and the right sharps or flats appear by themselves.',
  ),
  tip(
    'The three minor scales',
    'The natural minor follows the key signature; the harmonic minor raises the seventh; the melodic minor raises the sixth and seventh going up and usually returns to natural minor coming down.',
  ),
  tip(
    'Modes are the major scale from a different degree',
    'Dorian is the major scale played from its second note, Mixolydian from its fifth, and so on. Same notes, different home, so each mode has its own colour.',
  ),
  tip(
    'Pentatonics drop the half-steps',
    'The major pentatonic leaves out the fourth and seventh degrees of the major scale, so it has no semitone steps at all. That is why it sounds open and is hard to play wrong.',
  ),
  tip(
    'Start one octave, ascending',
    'One octave going up is the simplest form of any scale. Get it clean and even with the fingering shown before adding octaves or changing direction.',
  ),
]

const PROGRESSION_TIPS = [
  tip(
    'What the exercise asks',
    'You are shown a chord progression (by name in Symbol mode, or written out on the staff in Notation mode). Play each chord in turn — all of a chord’s tones, in any order, then move to the next chord.',
  ),
  tip(
    'Roman numerals = scale degrees',
    'A Roman numeral names a chord by the scale degree of its root: upper case for major, lower case for minor. The same numerals work in every key, which is what makes transposing easy.',
  ),
  tip(
    'ii–V–I is the backbone of jazz',
    'The chord on the second degree leads to the dominant, which resolves home. Learn it in every key and you will recognise it inside most standards.',
  ),
  tip(
    'I–V–vi–IV is the pop progression',
    'Tonic, dominant, relative minor, subdominant: four chords behind a huge number of popular songs. Once it is in your hands, try starting it from a different chord of the four.',
  ),
  tip(
    'The 12-bar blues',
    'Four bars on the tonic, two on the subdominant, two back on the tonic, then dominant, subdominant, tonic and a turnaround. Its fixed form makes it the easiest long progression to memorise.',
  ),
  tip(
    'Voice-leading: move the least',
    'Between chords, keep the notes they share and move the others to the nearest chord tone. Your hand stays in one place and the progression sounds connected.',
  ),
  tip(
    'Start in easy keys',
    'Learn each progression first in keys with few sharps or flats, so the shapes and not the accidentals take your attention. Then move it around the circle.',
  ),
]

// ---------------------------------------------------------------- the registry

const ENTRIES: ReadonlyArray<readonly [ModeId, ModeRuntime]> = [
  [
    'notes',
    entry<NotesModeConfig, NoteExercise>({
      mode: notesMode,
      useStore: useTrainingStore,
      display: NoteDisplay,
      displayProps: (e, c) => ({ midi: e.note, clef: e.clef, displayMode: c.displayMode }),
      configComponent: NoteConfig,
      sequenced: false,
      trainTitle: 'TRAIN',
      promptHint: () => 'spaced repetition',
      idlePrompt: 'play the note',
      wrongText: (e) => 'that was ' + noteName(e.note),
      displayModeLabel: staffOrLetter,
      logsAttempts: true,
      tips: NOTES_TIPS,
    }),
  ],
  [
    'graded-reading',
    entry<GradedReadingModeConfig, KeyNoteExercise>({
      mode: gradedReadingMode,
      useStore: useGradedReadingTrainingStore,
      display: KeyNoteDisplay,
      displayProps: (e) => ({ midi: e.note, clef: e.clef, keyId: e.keyId }),
      configComponent: GradedReadingConfig,
      sequenced: false,
      trainTitle: 'TRAIN · READING',
      promptHint: () => 'read in key',
      idlePrompt: 'play the note',
      wrongText: (e) => 'that was ' + readInKey(e),
      correctLabel: readInKey,
      displayModeLabel: (v) => (v ? (readingGrade(v)?.label ?? v) : (v ?? '')),
      logsAttempts: false,
      tips: GRADED_READING_TIPS,
    }),
  ],
  [
    'intervals',
    entry<IntervalsModeConfig, IntervalExercise>({
      mode: intervalsMode,
      useStore: useIntervalTrainingStore,
      display: IntervalDisplay,
      displayProps: (e, c) => ({ exercise: e, displayMode: c.displayMode }),
      configComponent: IntervalConfig,
      sequenced: false,
      trainTitle: 'TRAIN · INTERVALS',
      promptHint: () => 'spaced repetition',
      idlePrompt: 'play the target note',
      wrongText: hintOf(intervalsMode),
      displayModeLabel: staffOrLetter,
      logsAttempts: false,
      tips: INTERVAL_TIPS,
    }),
  ],
  [
    'chords',
    entry<ChordsModeConfig, ChordExercise>({
      mode: chordsMode,
      useStore: useChordTrainingStore,
      display: ChordDisplay,
      displayProps: (e, c) => ({ exercise: e, fingering: chordExerciseFingering(e, c) }),
      configComponent: ChordConfig,
      sequenced: true,
      fingering: (e, c) => chordExerciseFingering(e, c),
      trainTitle: 'TRAIN · CHORDS',
      promptHint: (c) => recallOrRead(c, 'recall · any voicing'),
      idlePrompt: 'play the chord',
      wrongText: hintOf(chordsMode),
      correctLabel: (e) => e.symbol,
      displayModeLabel: notationOrSymbol,
      logsAttempts: false,
      tips: CHORD_TIPS,
    }),
  ],
  [
    'arpeggios',
    entry<ArpeggiosModeConfig, ArpeggioExercise>({
      mode: arpeggiosMode,
      useStore: useArpeggioTrainingStore,
      display: ArpeggioDisplay,
      displayProps: (e, c) => ({ exercise: e, fingering: arpeggioExerciseFingering(e, c) }),
      configComponent: ArpeggioConfig,
      sequenced: true,
      fingering: (e, c) => arpeggioExerciseFingering(e, c),
      trainTitle: 'TRAIN · ARPEGGIOS',
      promptHint: (c) => recallOrRead(c, 'recall · play in order'),
      idlePrompt: 'play the arpeggio in order',
      wrongText: hintOf(arpeggiosMode),
      correctLabel: (e) => e.symbol,
      displayModeLabel: notationOrSymbol,
      logsAttempts: false,
      tips: ARPEGGIO_TIPS,
    }),
  ],
  [
    'harmony-compass',
    entry<HarmonyCompassModeConfig, HarmonyCompassExercise>({
      mode: harmonyCompassMode,
      useStore: useHarmonyCompassTrainingStore,
      display: HarmonyCompassDisplay,
      displayProps: (e) => ({ exercise: e }),
      configComponent: HarmonyCompassConfig,
      sequenced: true,
      trainTitle: 'TRAIN · HARMONY COMPASS',
      promptHint: () => 'navigate · play the destination chord',
      idlePrompt: 'read the instruction — play where it points',
      wrongText: hintOf(harmonyCompassMode),
      correctLabel: (e) => e.toRoman + ' · ' + e.symbol,
      displayModeLabel: (v) => (v === 'mixture' ? 'Mixture' : v === 'secondary' ? 'Secondary' : 'Diatonic'),
      logsAttempts: false,
      tips: HARMONY_COMPASS_TIPS,
    }),
  ],
  [
    'key-signatures',
    entry<KeySignaturesModeConfig, KeySignatureExercise>({
      mode: keySignaturesMode,
      useStore: useKeySignatureTrainingStore,
      display: KeySignatureDisplay,
      displayProps: (e) => ({ exercise: e }),
      configComponent: KeySignatureConfig,
      sequenced: true,
      fingering: keySignatureFingering,
      trainTitle: 'TRAIN · KEY SIGNATURES',
      promptHint: (c) =>
        c.displayMode === 'tonic' ? 'read the signature · play the tonic' : 'read the signature · play the scale',
      idlePrompt: 'which key is this?',
      wrongText: hintOf(keySignaturesMode),
      correctLabel: (e) => e.name,
      displayModeLabel: (v) => (v === 'scale' ? 'Scale' : 'Tonic'),
      logsAttempts: false,
      tips: KEY_SIGNATURE_TIPS,
    }),
  ],
  [
    'scales',
    entry<ScalesModeConfig, ScaleExercise>({
      mode: scalesMode,
      useStore: useScaleTrainingStore,
      display: ScaleDisplay,
      displayProps: (e, c) => ({ exercise: e, fingering: scaleExerciseFingering(e, c) }),
      configComponent: ScaleConfig,
      sequenced: true,
      fingering: (e, c) => scaleExerciseFingering(e, c),
      trainTitle: 'TRAIN · SCALES',
      promptHint: (c) => recallOrRead(c, 'recall · play in order'),
      idlePrompt: 'play the scale in order',
      wrongText: hintOf(scalesMode),
      correctLabel: (e) => e.label,
      displayModeLabel: (v) => (v === 'notation' ? 'Notation' : 'Name'),
      logsAttempts: false,
      tips: SCALE_TIPS,
    }),
  ],
  [
    'chord-progressions',
    entry<ChordProgressionsModeConfig, ProgressionExercise>({
      mode: chordProgressionsMode,
      useStore: useProgressionTrainingStore,
      display: ChordProgressionDisplay,
      displayProps: (e) => ({ exercise: e }),
      configComponent: ProgressionConfig,
      sequenced: true,
      trainTitle: 'TRAIN · PROGRESSIONS',
      promptHint: (c) =>
        c.displayMode === 'roman'
          ? 'transpose · play by function'
          : c.displayMode === 'symbol'
            ? 'recall · play in order'
            : 'read · play in order',
      idlePrompt: 'play the progression in order',
      wrongText: hintOf(chordProgressionsMode),
      correctLabel: (e) =>
        e.displayMode === 'roman' ? e.label + ' = ' + e.chords.map((c) => c.symbol).join(' ') : e.label,
      displayModeLabel: (v) => (v === 'notation' ? 'Notation' : v === 'roman' ? 'Roman' : 'Symbol'),
      logsAttempts: false,
      tips: PROGRESSION_TIPS,
    }),
  ],
]

/** Mode id -> runtime, iterated in registry order. */
export const MODE_REGISTRY: ReadonlyMap<ModeId, ModeRuntime> = new Map(ENTRIES)

export function modeRuntime(id: string): ModeRuntime | undefined {
  return MODE_REGISTRY.get(id as ModeId)
}

/** The label of a stored session's display mode; "" for a mode not in the registry. */
export function displayModeLabel(modeId: string, value: string | null | undefined): string {
  return modeRuntime(modeId)?.displayModeLabel(value) ?? ''
}
