// Music signs inside running text. The text fonts have no clefs and few accidentals, so a
// sign written in a text as its Unicode character is drawn with the notation font the
// staff drawings use, by that font's own code point for the sign.

export type MusicSignId = 'gClef' | 'fClef' | 'cClef' | 'sharp' | 'flat' | 'natural' | 'doubleSharp' | 'doubleFlat'

export interface MusicSign {
  id: MusicSignId
  /** The character as written in the text. */
  text: string
  /** The notation font's glyph for it. */
  glyph: string
}

const SIGNS: readonly MusicSign[] = [
  { id: 'gClef', text: '\u{1D11E}', glyph: '\uE050' },
  { id: 'fClef', text: '\u{1D122}', glyph: '\uE062' },
  { id: 'cClef', text: '\u{1D121}', glyph: '\uE05C' },
  { id: 'sharp', text: '\u266F', glyph: '\uE262' },
  { id: 'flat', text: '\u266D', glyph: '\uE260' },
  { id: 'natural', text: '\u266E', glyph: '\uE261' },
  { id: 'doubleSharp', text: '\u{1D12A}', glyph: '\uE263' },
  { id: 'doubleFlat', text: '\u{1D12B}', glyph: '\uE264' },
]

const BY_TEXT = new Map(SIGNS.map((s) => [s.text, s]))
const SIGN_PATTERN = new RegExp(`(${SIGNS.map((s) => s.text).join('|')})`, 'u')

/** A run of plain text, or one music sign. */
export type MusicTextPiece = { text: string; sign?: undefined } | { text: string; sign: MusicSign }

/** The text cut at its music signs, in order; plain runs are never empty. */
export function splitMusicSigns(text: string): MusicTextPiece[] {
  return text
    .split(SIGN_PATTERN)
    .filter((part) => part !== '')
    .map((part) => {
      const sign = BY_TEXT.get(part)
      return sign ? { text: part, sign } : { text: part }
    })
}
