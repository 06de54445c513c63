// Groups the chord and arpeggio panels share: key travel, the roots it locks, the
// chord presets and one quality pool per chord category.
import {
  CHORD_CATEGORIES,
  CHORD_QUALITIES,
  CHORD_SETS,
  KEY_TRAVEL_OPTIONS,
  type ChordCategory,
  type ChordQualityId,
} from '@/theory/root-travel'
import type { RootPool, RootTravel } from '@/training/contract'
import { ROOT_POOL_OPTIONS, choiceButtons, listButtons, presetButtons, type GroupButton } from './panel-kit'

interface TravelConfig {
  rootTravel?: RootTravel
  rootPool: RootPool
}

/** An absent travel reads as "random". */
export function keyTravelButtons(c: TravelConfig): GroupButton[] {
  return choiceButtons(
    c.rootTravel ?? 'random',
    KEY_TRAVEL_OPTIONS.map(
      (o) => [o.value, o.label, o.value === 'random' ? 'Shuffled roots' : 'Walk all 12 keys around the circle'] as const,
    ),
    (v) => (c.rootTravel = v),
  )
}

/** Travelling round the circle visits every key, so the root pool is moot and locked. */
export function rootPoolButtons(c: TravelConfig, lockedByTravel: boolean): GroupButton[] {
  const locked = lockedByTravel && (c.rootTravel ?? 'random') !== 'random'
  return choiceButtons(c.rootPool, ROOT_POOL_OPTIONS, (v) => (c.rootPool = v)).map(
    (b) => (locked ? { ...b, disabled: true, title: 'The circle visits all 12 keys' } : b),
  )
}

interface QualityConfig {
  qualities: string[]
}

export function chordPresetButtons(c: QualityConfig): GroupButton[] {
  return presetButtons(
    c.qualities,
    Object.values(CHORD_SETS).map((s) => ({ label: s.label, items: s.qualities as readonly string[] })),
    (next) => (c.qualities = next),
  )
}

const CATEGORY_LABELS: Readonly<Record<ChordCategory, string>> = {
  triad: 'Triads',
  sus: 'Sus',
  '6th': '6ths',
  '7th': '7ths',
}

export interface PoolSpec {
  label: string
  buttons: GroupButton[]
}

/** One pool per chord category; `disable` may lock a quality with a reason. */
export function qualityPools(
  c: QualityConfig,
  disable: (id: ChordQualityId) => string | null = () => null,
): PoolSpec[] {
  return (Object.keys(CHORD_CATEGORIES) as ChordCategory[]).map((category) => ({
    label: CATEGORY_LABELS[category],
    buttons: listButtons(
      c.qualities,
      CHORD_CATEGORIES[category].map((id) => {
        const reason = disable(id)
        return {
          value: id as string,
          text: CHORD_QUALITIES[id].suffix || 'maj',
          ...(reason ? { disabled: true, title: reason } : {}),
        }
      }),
      (next) => (c.qualities = next),
    ),
  }))
}
