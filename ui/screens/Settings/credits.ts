// What the credits name. Everything comes from what ships: the score sections and the
// acknowledgement's corpus are worked out from the catalogue rows, so a row taken out
// of the catalogue takes its credit with it.

import type { ScoreEntry } from '@/screens/Practice/score-library/catalogue'

export const PIANO_SAMPLES = {
  name: 'Salamander Grand Piano',
  author: 'Alexander Holm',
  license: 'CC BY 3.0',
  licenseUrl: 'https://creativecommons.org/licenses/by/3.0/',
} as const

export const OPENSCORE_LIEDER_URL = 'https://github.com/OpenScore/Lieder'

/** Typefaces drawn by the program, each under the SIL Open Font License 1.1. */
export const BUNDLED_FONTS: readonly { name: string; use: string }[] = [
  { name: 'DM Sans', use: 'interface text' },
  { name: 'Bodoni Moda', use: 'headings' },
  { name: 'JetBrains Mono', use: 'figures and code' },
  { name: 'Bravura', use: 'music notation' },
  { name: 'Academico', use: 'notation text' },
]
export const FONT_LICENSE = 'SIL Open Font License 1.1'

export interface ScoreCredits {
  own: readonly ScoreEntry[]
  editions: readonly ScoreEntry[]
  openscore: readonly ScoreEntry[]
  total: number
}

export function scoreCredits(catalogue: readonly ScoreEntry[]): ScoreCredits {
  return {
    own: catalogue.filter((e) => e.license === 'own-encoding'),
    editions: catalogue.filter((e) => e.license === 'cc0-edition'),
    openscore: catalogue.filter((e) => e.license === 'cc0-openscore'),
    total: catalogue.length,
  }
}

/** The byline of an outside edition: the composer and the collection it comes from. */
export function editionByline(e: ScoreEntry): string {
  return e.editionSource ? `${e.composer} · ${e.editionSource}` : e.composer
}
