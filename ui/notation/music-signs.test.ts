import { describe, expect, it } from 'vitest'
import { splitMusicSigns } from './music-signs'

describe('music signs in running text', () => {
  it('cuts a text at each sign, clefs outside the basic plane included, keeping the rest as written', () => {
    const pieces = splitMusicSigns('The treble clef (𝄞), the bass clef (𝄢); F♯ and B♭, F𝄪 and B𝄫, then C♮.')
    expect(pieces.map((p) => p.sign?.id ?? p.text)).toEqual([
      'The treble clef (', 'gClef', '), the bass clef (', 'fClef', '); F', 'sharp', ' and B', 'flat', ', F',
      'doubleSharp', ' and B', 'doubleFlat', ', then C', 'natural', '.',
    ])
    expect(pieces.map((p) => p.text).join('')).toBe('The treble clef (𝄞), the bass clef (𝄢); F♯ and B♭, F𝄪 and B𝄫, then C♮.')
    // Each sign is drawn by the notation font's own code point, in its private area.
    for (const p of pieces) if (p.sign) expect(p.sign.glyph.codePointAt(0)).toBeGreaterThanOrEqual(0xe000)
  })

  it('leaves a text without signs, or an empty one, alone', () => {
    expect(splitMusicSigns('Middle C · ½ step')).toEqual([{ text: 'Middle C · ½ step' }])
    expect(splitMusicSigns('')).toEqual([])
    expect(splitMusicSigns('♯♭')).toHaveLength(2)
  })
})
