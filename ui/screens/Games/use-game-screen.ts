// What every game screen wires the same way around its rules: the run, the midi notes
// routed to the game while the screen is mounted, the teardown on leaving, and the
// figures its result card shows. Each screen keeps its own start, retry and drawing.
import { computed, onUnmounted } from 'vue'
import { useMidiStore, type NoteOffListener, type NoteOnListener } from '@/midi/midi-store'
import { useComboStore } from '@/training/combo-store'
import { useGameRun, type GameRunHandle } from './use-game-run'

export interface GameEngine {
  noteOn(note: number, velocity: number): void
  /** Only a game that listens to releases has it. */
  noteOff?(note: number): void
  dispose(): void
}

type MidiStore = ReturnType<typeof useMidiStore>
type ComboStore = ReturnType<typeof useComboStore>

export function useGameScreen<G extends GameEngine>(
  scoreId: string,
  create: (run: GameRunHandle, combo: ComboStore, midi: MidiStore) => G,
  maxLives = 3,
) {
  const midi = useMidiStore()
  const combo = useComboStore()
  const run = useGameRun(scoreId, maxLives)
  const game = create(run, combo, midi)

  const onNoteOn: NoteOnListener = (note, velocity) => game.noteOn(note, velocity)
  const onNoteOff: NoteOffListener | null = game.noteOff ? (note) => game.noteOff?.(note) : null
  midi.onNoteOn(onNoteOn)
  if (onNoteOff) midi.onNoteOff(onNoteOff)
  onUnmounted(() => {
    midi.offNoteOn(onNoteOn)
    if (onNoteOff) midi.offNoteOff(onNoteOff)
    game.dispose()
    combo.stop()
  })

  /** The run's figures as GameOverCard takes them (`v-bind="result"`). */
  const result = computed(() => ({
    score: run.score,
    best: run.best,
    isNewBest: run.isNewBest,
    rankedUp: run.rankedUp,
    peakCombo: combo.peakRank,
  }))

  return { midi, combo, run, game, result }
}
