// Judging of answers played one note at a time in a fixed order (arpeggios, scales,
// key signatures). The store's pressed set holds 0, 1, 2, … so its size is the
// position reached; a wrong note does not advance it.
import type { ValidationResult } from './contract'
import { pitchClassOf } from './contract'

export function validateInOrder(
  note: number,
  sequence: readonly number[],
  hadWrong: boolean,
  pressed: ReadonlySet<number> | undefined,
  byPitchClass: boolean,
): ValidationResult {
  const firstTry = !hadWrong
  const position = pressed?.size ?? 0
  if (position >= sequence.length) return { correct: true, firstTry }
  const expected = sequence[position]
  const matches = byPitchClass ? pitchClassOf(note) === pitchClassOf(expected) : note === expected
  if (!matches) return { correct: false, firstTry }
  return position === sequence.length - 1 ? { correct: true, firstTry } : { correct: false, firstTry, partial: true }
}

/** A run read from the staff is judged by exact pitch; one recalled from its name, by pitch class. */
export function validateSequence(
  note: number,
  exercise: { readonly sequence: readonly number[]; readonly displayMode: string },
  hadWrong: boolean,
  pressed: ReadonlySet<number> | undefined,
): ValidationResult {
  return validateInOrder(note, exercise.sequence, hadWrong, pressed, exercise.displayMode !== 'notation')
}
