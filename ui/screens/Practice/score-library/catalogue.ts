// Temporary stand-in for the built-in score catalogue: a few rows so the library and the
// loader can be built and tested before the generated module lands.

export type ScoreTierId = 'beginner' | 'intermediate' | 'advanced' | 'virtuoso'

export interface ScoreTier {
  id: ScoreTierId
  label: string
  blurb: string
}

export type ScoreLicense = 'own-encoding' | 'cc0-edition' | 'cc0-openscore'

export interface ScoreEntry {
  id: string
  title: string
  composer: string
  tier: ScoreTierId
  file: string
  license: ScoreLicense
  editionSource?: string
  note: string
  badge?: string
}

export const SCORE_TIERS: readonly ScoreTier[] = [
  { id: 'beginner', label: 'Beginner', blurb: 'First tunes — single lines and party pieces' },
  { id: 'intermediate', label: 'Intermediate', blurb: 'Two hands, first real pieces — around Grades 1–4' },
  { id: 'advanced', label: 'Advanced', blurb: 'The famous repertoire, unsimplified — around Grades 5–8' },
  { id: 'virtuoso', label: 'Virtuoso', blurb: 'The summit — diploma pieces and marathons' },
]

export const SCORE_CATALOGUE: readonly ScoreEntry[] = [
  {
    id: 'bach-applicatio-bwv994',
    title: 'Applicatio in C major, BWV 994',
    composer: 'Johann Sebastian Bach',
    tier: 'beginner',
    file: 'bach-applicatio-bwv994.mxl',
    license: 'cc0-edition',
    editionSource: 'Mutopia Project',
    note: 'C major · 4/4 · first fingering study',
  },
  {
    id: 'mozart-minuet-k2',
    title: 'Minuet in F major, K. 2',
    composer: 'Wolfgang Amadeus Mozart',
    tier: 'intermediate',
    file: 'mozart-minuet-k2.mxl',
    license: 'cc0-edition',
    editionSource: 'Mutopia Project',
    note: 'F major · 3/4 · minuet steps',
  },
]
