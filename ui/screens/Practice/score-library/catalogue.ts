// Stand-in until the score library lands: the catalogue's shape with a few rows.
export const SCORE_TIERS = ['beginner', 'intermediate', 'advanced', 'virtuoso'] as const
export type ScoreTier = (typeof SCORE_TIERS)[number]

export interface ScoreEntry {
  id: string
  title: string
  composer: string
  tier: ScoreTier
  file: string
  license: 'own-encoding' | 'cc0-edition' | 'cc0-openscore'
  editionSource?: string
  note: string
  badge?: string
}

export const SCORE_CATALOGUE: readonly ScoreEntry[] = [
  { id: 'ode-to-joy', title: 'Ode to Joy', composer: 'Ludwig van Beethoven', tier: 'beginner', file: 'ode-to-joy.mxl', license: 'own-encoding', note: 'C major · 4/4' },
  { id: 'bach-applicatio-bwv994', title: 'Applicatio in C major, BWV 994', composer: 'Johann Sebastian Bach', tier: 'beginner', file: 'bach-applicatio-bwv994.mxl', license: 'cc0-edition', editionSource: 'Mutopia Project', note: 'C major · 4/4' },
  { id: 'schubert-lied', title: 'Heidenröslein', composer: 'Franz Schubert', tier: 'advanced', file: 'schubert-heidenroslein.mxl', license: 'cc0-openscore', note: 'G major · 2/4' },
]
