// The exercise the compass tests start from: the first move of a session in C major, I to V.
import type { HarmonyCompassExercise } from '@/training/contract'

export function sampleExercise(over: Partial<HarmonyCompassExercise> = {}): HarmonyCompassExercise {
  return {
    id: 'e1',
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
    ...over,
  }
}
