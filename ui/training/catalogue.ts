// The nine training modes as the hub lists them, and the name of any recorded mode.
import type { ModeId } from '@/training/contract'

export interface ModeCatalogueEntry {
  id: ModeId
  name: string
  available: boolean
  /** A glyph of the application's line-icon set. */
  icon: string
  description: string
}

const mode = (id: ModeId, name: string, icon: string, description: string): ModeCatalogueEntry =>
  Object.freeze({ id, name, available: true, icon, description })

export const TRAINING_MODES: readonly ModeCatalogueEntry[] = Object.freeze([
  mode(
    'notes',
    'Note Flashcards',
    'music',
    'Identify and play individual notes on the staff. The foundation of all sight-reading.',
  ),
  mode(
    'graded-reading',
    'Graded Reading',
    'graduation-cap',
    "Read notes in your grade's keys and range, with the key signature shown. Exam-style sight-reading prep.",
  ),
  mode(
    'intervals',
    'Interval Training',
    'ruler',
    'Given a root note and interval name, play the correct target note. Trains interval calculation across all 12 intervals.',
  ),
  mode(
    'chords',
    'Chord Flashcards',
    'layers-2',
    'Play triads, 7th chords, and jazz voicings — by symbol (recall) or by notation (reading).',
  ),
  mode('arpeggios', 'Arpeggios', 'activity', 'Play chord tones one by one — bridges chord recognition and melodic reading.'),
  mode('scales', 'Scale Patterns', 'bar-chart-2', 'Major, minor, modes, pentatonics — ascending and descending.'),
  mode(
    'key-signatures',
    'Key Signatures',
    'key',
    'Read a signature cold — play its tonic, or prove it with the scale. Majors and minors.',
  ),
  mode(
    'harmony-compass',
    'Harmony Compass',
    'compass',
    'Navigate the circle — you are at a chord, the compass names the destination, your hands find it.',
  ),
  mode(
    'chord-progressions',
    'Chord Progressions',
    'git-branch',
    'ii-V-I, 12-bar blues, and common jazz sequences played in real time.',
  ),
])

export function modeName(id: string): string {
  const entry = TRAINING_MODES.find((m) => m.id === id)
  if (entry) return entry.name
  return id === 'practice' ? 'Score Practice' : id
}
