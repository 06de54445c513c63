// The songbook of guided journeys: every journey with how often it was completed.
import { PROGRESSIONS, stepRoman } from '@/theory/root-travel'
import type { JourneyMastery } from '@/training/harmony-compass-mode'

export interface SongbookCard {
  id: string
  name: string
  /** Times completed; 0 when never. */
  count: number
  numerals: string
  blurb: string
}

export interface Songbook {
  heading: string
  cards: SongbookCard[]
}

export function songbook(mastery: Readonly<JourneyMastery>): Songbook {
  const cards = PROGRESSIONS.map((p) => {
    const stored = Object.prototype.hasOwnProperty.call(mastery, p.id) ? mastery[p.id] : 0
    return {
      id: p.id,
      name: p.name,
      count: typeof stored === 'number' && stored > 0 ? stored : 0,
      numerals: p.romans.map((step) => stepRoman(step)).join(' – '),
      blurb: p.blurb,
    }
  })
  const mastered = cards.filter((c) => c.count > 0).length
  return { heading: `Songbook — ${mastered} of ${cards.length} mastered`, cards }
}
