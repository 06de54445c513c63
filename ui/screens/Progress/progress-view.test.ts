import { describe, expect, it } from 'vitest'
import { achievementCells, bestBarWidth, formatPractised, sessionAge } from './progress-view'
import { achievementContext } from '@/records/test-fixtures'
import { ACHIEVEMENTS } from '@/records/achievements'
import { hasGlyph } from './glyphs'

const ctx = achievementContext

describe('progress screen figures', () => {
  it('best bars show the place within the rank band', () => {
    expect([bestBarWidth(1500), bestBarWidth(0), bestBarWidth(4250), bestBarWidth(99_999) > 99, bestBarWidth(100_000), bestBarWidth(250_000)]).toEqual([
      4, 4, 50, true, 100, 100,
    ])
    expect(bestBarWidth(1600)).toBe(4)
    expect(bestBarWidth(7000 + 4200)).toBeCloseTo(20)
  })

  it('writes practice time and session ages', () => {
    expect([125, 59, 0, 60].map(formatPractised)).toEqual(['2h 5m', '59m', '0m', '1h 0m'])
    const now = Date.UTC(2026, 11, 14, 12)
    const ago = (ms: number) => sessionAge(new Date(now - ms).toISOString(), now)
    expect([ago(59_000), ago(90_000), ago(59 * 60_000), ago(3 * 3_600_000), ago(29 * 86_400_000)]).toEqual(['just now', '1m ago', '59m ago', '3h ago', '29d ago'])
    expect(ago(36 * 86_400_000)).toBe(new Date(now - 36 * 86_400_000).toLocaleDateString())
  })

  it('orders the cells unlocked first, then by rarity, hides locked secrets and rounds the bars', () => {
    const unlocked = new Set(['maestro', 'first-steps', 'early-bird'])
    const cells = achievementCells(ctx({ totalNotes: 996, totalSessions: 3 }), (id) => unlocked.has(id))
    expect(cells.slice(0, 3).map((c) => c.achievement.id)).toEqual(['first-steps', 'early-bird', 'maestro'])
    expect(cells.slice(3).every((c) => !c.done)).toBe(true)
    const orders = cells.slice(3).map((c) => c.order)
    expect(orders).toEqual([...orders].sort((a, b) => a - b))
    const cell = (id: string) => cells.find((c) => c.achievement.id === id)!
    expect(cell('note-to-self').bar).toBe(100) // 99.6 %
    expect(cell('warming-up').bar).toBe(30)
    expect(cell('five-figures').bar).toBe(10)
    expect(cell('centurion').bar).toBe(3)
    expect(cell('blitzed').bar).toBe(0)
    expect(cell('first-steps').bar).toBeNull()
    expect(cell('midnight-oil')).toMatchObject({ hidden: true, title: '???', body: 'Secret — keep playing to reveal.', bar: null })
    expect(cell('early-bird')).toMatchObject({ hidden: false, title: 'Early Bird', body: 'Practise before 7 a.m.' })
  })
})

describe('achievement glyphs', () => {
  it('every achievement has a glyph to draw', () => {
    for (const a of ACHIEVEMENTS) expect(hasGlyph(a.icon), a.icon).toBe(true)
  })
})
