// What the progress screen derives from the stores, kept apart from the drawing.
import { nextRankFor, rankForScore } from '@/data/scoring'
import { ACHIEVEMENTS, RARITY, type Achievement, type AchievementContext } from '@/records/achievements'

/** How far a best score stands within its own rank band, in percent (at least a 4 % sliver). */
export function bestBarWidth(score: number): number {
  const r = rankForScore(score)
  const n = nextRankFor(score)
  if (!n) return 100
  return Math.min(100, Math.max(4, ((score - r.minScore) / (n.minScore - r.minScore)) * 100))
}

export function formatPractised(minutes: number): string {
  const m = Math.max(0, Math.round(minutes))
  const h = Math.floor(m / 60)
  return h > 0 ? `${h}h ${m % 60}m` : `${m}m`
}

const MINUTE = 60_000
const HOUR = 60 * MINUTE
const DAY = 24 * HOUR

export function sessionAge(dateIso: string, now: number): string {
  const t = Date.parse(dateIso)
  const elapsed = now - t
  if (elapsed < MINUTE) return 'just now'
  if (elapsed < HOUR) return `${Math.floor(elapsed / MINUTE)}m ago`
  if (elapsed < DAY) return `${Math.floor(elapsed / HOUR)}h ago`
  if (elapsed < 30 * DAY) return `${Math.floor(elapsed / DAY)}d ago`
  return new Date(t).toLocaleDateString()
}

export interface AchievementCell {
  achievement: Achievement
  done: boolean
  hidden: boolean
  title: string
  body: string
  color: string
  order: number
  /** Percent toward the target, for a locked achievement that counts; null otherwise. */
  bar: number | null
}

/** Unlocked first, then common to legendary; list order within equal keys. */
export function achievementCells(ctx: AchievementContext, isUnlocked: (id: string) => boolean): AchievementCell[] {
  const cells = ACHIEVEMENTS.map((a): AchievementCell => {
    const done = isUnlocked(a.id)
    const hidden = !!a.secret && !done
    const p = !done && a.progress ? a.progress(ctx) : null
    return {
      achievement: a,
      done,
      hidden,
      title: hidden ? '???' : a.name,
      body: hidden ? 'Secret — keep playing to reveal.' : a.desc,
      color: RARITY[a.rarity].color,
      order: RARITY[a.rarity].order,
      bar: p ? Math.round((p.current / p.target) * 100) : null,
    }
  })
  return cells.sort((x, y) => Number(y.done) - Number(x.done) || x.order - y.order)
}
