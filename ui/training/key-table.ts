// The twenty keys the reading and key-signature exercises use, their spellings,
// and the graded reading levels built on them.
import type { Clef } from './contract'
import { pitchClassOf } from './contract'

export type Letter = 'c' | 'd' | 'e' | 'f' | 'g' | 'a' | 'b'
export type InKeyAccidental = '#' | 'b' | 'n'

export interface KeyEntry {
  id: string
  name: string
  tonicPc: number
  notationSpec: string
  /** The seven scale pitch classes from the tonic up (natural minor for minor keys). */
  scalePcs: number[]
  /** Letter of each scale pitch class. */
  letterForPc: Record<number, Letter>
  /** Minor keys: the leading note a semitone below the tonic, spelled on the seventh letter. */
  raised7?: { pc: number; letter: Letter; accidental: '#' | 'n' }
}

const LETTERS: readonly Letter[] = ['c', 'd', 'e', 'f', 'g', 'a', 'b']
export const LETTER_PCS: Readonly<Record<Letter, number>> = { c: 0, d: 2, e: 4, f: 5, g: 7, a: 9, b: 11 }
const MAJOR_STEPS = [0, 2, 4, 5, 7, 9, 11]
const MINOR_STEPS = [0, 2, 3, 5, 7, 8, 10]
const BLACK_KEYS = new Set([1, 3, 6, 8, 10])

export function isMinorKey(id: string): boolean {
  return id.endsWith('m')
}

function makeKey(id: string, name: string, tonicPc: number, tonicLetter: Letter): KeyEntry {
  const minor = isMinorKey(id)
  const steps = minor ? MINOR_STEPS : MAJOR_STEPS
  const scalePcs = steps.map((s) => (tonicPc + s) % 12)
  const first = LETTERS.indexOf(tonicLetter)
  const letterForPc: Record<number, Letter> = {}
  scalePcs.forEach((pc, i) => {
    letterForPc[pc] = LETTERS[(first + i) % 7]
  })
  const entry: KeyEntry = { id, name, tonicPc, notationSpec: id, scalePcs, letterForPc }
  if (minor) {
    const pc = (tonicPc + 11) % 12
    const letter = LETTERS[(first + 6) % 7]
    entry.raised7 = { pc, letter, accidental: LETTER_PCS[letter] === pc ? 'n' : '#' }
  }
  return entry
}

export const KEY_TABLE: readonly KeyEntry[] = [
  makeKey('C', 'C major', 0, 'c'),
  makeKey('G', 'G major', 7, 'g'),
  makeKey('D', 'D major', 2, 'd'),
  makeKey('A', 'A major', 9, 'a'),
  makeKey('E', 'E major', 4, 'e'),
  makeKey('F', 'F major', 5, 'f'),
  makeKey('Bb', 'B♭ major', 10, 'b'),
  makeKey('Eb', 'E♭ major', 3, 'e'),
  makeKey('Ab', 'A♭ major', 8, 'a'),
  makeKey('B', 'B major', 11, 'b'),
  makeKey('Db', 'D♭ major', 1, 'd'),
  makeKey('Am', 'A minor', 9, 'a'),
  makeKey('Dm', 'D minor', 2, 'd'),
  makeKey('Em', 'E minor', 4, 'e'),
  makeKey('Gm', 'G minor', 7, 'g'),
  makeKey('Bm', 'B minor', 11, 'b'),
  makeKey('Cm', 'C minor', 0, 'c'),
  makeKey('F#m', 'F♯ minor', 6, 'f'),
  makeKey('C#m', 'C♯ minor', 1, 'c'),
  makeKey('Fm', 'F minor', 5, 'f'),
]

const KEYS_BY_ID = new Map(KEY_TABLE.map((k) => [k.id, k]))

export function keyById(id: string): KeyEntry | undefined {
  return KEYS_BY_ID.get(id)
}

/**
 * The key that shares this one's signature: the minor on a major key's sixth degree, the
 * major on a minor key's third. B and D♭ major have theirs (G♯ and B♭ minor) outside the table.
 */
export function relativeKey(key: KeyEntry): KeyEntry {
  const toMajor = isMinorKey(key.id)
  const pc = key.scalePcs[toMajor ? 2 : 5]
  const letter = key.letterForPc[pc]
  const shift = (pc - LETTER_PCS[letter] + 12) % 12
  const [sign, symbol] = shift === 1 ? ['#', '♯'] : shift === 11 ? ['b', '♭'] : ['', '']
  const id = letter.toUpperCase() + sign + (toMajor ? '' : 'm')
  const name = `${letter.toUpperCase()}${symbol} ${toMajor ? 'major' : 'minor'}`
  return keyById(id) ?? makeKey(id, name, pc, letter)
}

/** Sharps or flats in the key's signature: how many of its scale notes are black keys. */
export function signatureAccidentals(key: KeyEntry): number {
  return key.scalePcs.filter((pc) => BLACK_KEYS.has(pc)).length
}

// Outside the key every black key is written sharp.
const OUTSIDE_LETTERS: readonly Letter[] = ['c', 'c', 'd', 'd', 'e', 'f', 'f', 'g', 'g', 'a', 'a', 'b']
const OUTSIDE_SHARP = new Set([1, 3, 6, 8, 10])

export interface InKeySpelling {
  /** Letter, slash, octave: the signature or `accidental` supplies the sign. */
  key: string
  accidental: InKeyAccidental | null
}

/** How a note is written under the key's signature. */
export function spellInKey(note: number, key: KeyEntry): InKeySpelling {
  const pc = pitchClassOf(note)
  // Written under its letter's octave, so B♯ sounding as C4 is "b/3".
  const octaveOf = (letter: Letter) => Math.round((note - LETTER_PCS[letter]) / 12) - 1
  if (key.raised7 && pc === key.raised7.pc) {
    const { letter, accidental } = key.raised7
    return { key: `${letter}/${octaveOf(letter)}`, accidental }
  }
  const letter = key.letterForPc[pc]
  if (letter) return { key: `${letter}/${octaveOf(letter)}`, accidental: null }
  return {
    key: `${OUTSIDE_LETTERS[pc]}/${Math.floor(note / 12) - 1}`,
    accidental: OUTSIDE_SHARP.has(pc) ? '#' : null,
  }
}

// ---------------------------------------------------------------- graded reading

export interface ReadingGrade {
  id: string
  label: string
  keyIds: string[]
  clefs: Clef[]
  range: Record<Clef, { min: number; max: number }>
  difficulty: number
}

const G3_KEYS = ['C', 'G', 'D', 'A', 'F', 'Bb', 'Eb', 'Dm', 'Am', 'Em', 'Gm', 'Bm']
const G5_KEYS = ['C', 'G', 'D', 'A', 'E', 'F', 'Bb', 'Eb', 'Ab', 'Dm', 'Am', 'Em', 'Gm', 'Bm', 'F#m', 'Cm']
const G6_KEYS = [...G5_KEYS, 'C#m', 'Fm']

function grade(
  id: string,
  label: string,
  keyIds: string[],
  treble: [number, number],
  bass: [number, number],
  difficulty: number,
): ReadingGrade {
  return {
    id,
    label,
    keyIds,
    clefs: ['treble', 'bass'],
    range: { treble: { min: treble[0], max: treble[1] }, bass: { min: bass[0], max: bass[1] } },
    difficulty,
  }
}

export const READING_GRADES: readonly ReadingGrade[] = [
  grade('initial', 'Initial', ['C', 'Dm'], [60, 72], [48, 60], 0.8),
  grade('g1', 'Grade 1', ['C', 'G', 'F', 'Dm', 'Am'], [59, 74], [47, 62], 1),
  grade('g2', 'Grade 2', ['C', 'G', 'D', 'F', 'Dm', 'Am', 'Em', 'Gm'], [57, 77], [45, 64], 1.1),
  grade('g3', 'Grade 3', G3_KEYS, [55, 79], [43, 67], 1.2),
  grade('g4', 'Grade 4', G3_KEYS, [53, 81], [41, 69], 1.3),
  grade('g5', 'Grade 5', G5_KEYS, [52, 84], [40, 72], 1.4),
  grade('g6', 'Grade 6', G6_KEYS, [48, 86], [36, 74], 1.5),
  grade('g7', 'Grade 7', G6_KEYS, [45, 88], [33, 77], 1.6),
  grade('g8', 'Grade 8', [...G6_KEYS, 'B', 'Db'], [43, 91], [31, 79], 1.7),
]

export function readingGrade(id: string): ReadingGrade | undefined {
  return READING_GRADES.find((g) => g.id === id)
}
