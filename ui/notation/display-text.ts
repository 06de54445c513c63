// The words around the staves of the mode displays, kept as plain functions so every
// display words a caption the same way.
import { PATTERN_LABELS } from '@/theory/fingering-tables'
import { keyById, type KeyEntry } from '@/training/key-table'
import { SCALE_PATTERNS } from '@/training/scale-modes'

function own<T extends object>(table: T, key: string): key is Extract<keyof T, string> {
  return Object.prototype.hasOwnProperty.call(table, key)
}

export function directionArrow(direction: string): '↑' | '↓' {
  return direction === 'ascending' ? '↑' : '↓'
}

/** "1st inversion"; null in root position. */
export function inversionCaption(inversion: string): string | null {
  return inversion === 'root' ? null : `${inversion} inversion`
}

export function octaveCaption(octaves: number): string {
  return `${octaves} ${octaves === 1 ? 'octave' : 'octaves'}`
}

/** "⋰ Broken Chord"; "" for a pattern the table does not know. */
export function arpeggioPatternCaption(pattern: string): string {
  if (!own(PATTERN_LABELS, pattern)) return ''
  const p = PATTERN_LABELS[pattern]
  return `${p.abbr} ${p.label}`
}

/** "3 Broken 3rds"; "" for a direction the table does not know. */
export function scaleDirectionCaption(direction: string): string {
  if (!own(SCALE_PATTERNS, direction)) return ''
  const p = SCALE_PATTERNS[direction]
  return `${p.abbr} ${p.label}`
}

export function accidentalCaption(count: number): string {
  if (count === 0) return 'no accidentals'
  return `${count} ${count === 1 ? 'accidental' : 'accidentals'}`
}

export function keySignatureTask(answer: string): string {
  return answer === 'tonic' ? 'name it — play the tonic' : 'prove it — play the scale'
}

export const ROMAN_JOINER = '  ·  '

export function romanLine(chords: readonly { roman: string }[]): string {
  return chords.map((c) => c.roman).join(ROMAN_JOINER)
}

/** The key a key-note display draws in: C major when the id is unknown. */
export function keyForNote(keyId: string): KeyEntry {
  return keyById(keyId) ?? keyById('C')!
}
