import { createPinia, setActivePinia } from 'pinia'
import { mount } from '@vue/test-utils'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { useGameScoresStore, type GameRun } from '@/records/game-scores-store'
import GameOverCard from './GameOverCard.vue'
import GameSetup from './GameSetup.vue'

beforeEach(() => {
  setActivePinia(createPinia())
  localStorage.clear()
  vi.spyOn(console, 'warn').mockImplementation(() => {})
})

const run = (score: number, peakCombo = 'B'): GameRun => ({ score, peakCombo, durationSecs: 30, date: '2026-12-14T12:00:00.000Z' })
const setup = () =>
  mount(GameSetup, {
    props: { game: { name: 'Blitz', icon: 'zap', tagline: 't' }, scoreId: 'blitz', playTitle: 'Run', playDescription: 'd', playFeatures: ['a'], playCta: 'Go' },
  })

describe('pre-game screen', () => {
  it('with no runs: no standing, an empty board and no badge', () => {
    const w = setup()
    expect(w.find('.no-runs-title').text()).toBe('No runs yet')
    expect(w.find('.no-runs-sub').text()).toBe('Your first run sets the mark')
    expect(w.find('.board-empty').text()).toBe('The board is empty. Claim the top line.')
    expect(w.find('.best-badge').exists()).toBe(false)
  })

  it('stands a best of 4000 at Sharp with 0 % toward Pro, and lists the top five runs', async () => {
    const g = useGameScoresStore()
    for (const s of [100, 4000, 300, 2500, 50, 900, 10]) g.record('blitz', run(s, s === 4000 ? 'SSS' : 'Q'))
    const w = setup()
    expect(w.find('.standing-rank').text()).toBe('Sharp')
    expect(w.find('.standing-best').text()).toBe('4,000 pts')
    expect(w.find('.fill').attributes('style')).toContain('width: 0%')
    expect(w.find('.to-next').text()).toBe('6,000 pts · Pro')
    expect(w.findAll('.place').map((p) => p.text())).toEqual(['01', '02', '03', '04', '05'])
    expect(w.findAll('.board-score').map((p) => p.text())).toEqual(['4,000', '2,500', '900', '300', '100'])
    expect(w.findAll('.board-combo')[0].attributes('style')).toContain('color: #ef4444')
    expect(w.findAll('.board-combo')[1].attributes('style')).toContain('color: #71717a')
    expect(w.find('.best-badge').text()).toBe('BEST 4,000')

    g.record('blitz', run(80000))
    await w.vm.$nextTick()
    expect(w.find('.top-of-ladder').text()).toBe('Legend — the top of the ladder')
    expect(w.find('.track').exists()).toBe(false)
  })
})

describe('result card', () => {
  it.each([
    [{ score: 4500, best: 4500, isNewBest: true, rankedUp: true }, '▲ RANK UP — SHARP', 'New high score!'],
    [{ score: 3000, best: 3000, isNewBest: true, rankedUp: false }, '★ NEW RECORD', 'New high score!'],
    [{ score: 0, best: 0, isNewBest: false, rankedUp: false }, null, 'Run over'],
  ])('%o', (props, verdict, title) => {
    const w = mount(GameOverCard, { props: { ...props, peakCombo: 'A' } })
    expect(w.find('.verdict').exists() ? w.find('.verdict').text() : null).toBe(verdict)
    expect(w.find('.over-title').text()).toBe(title)
    expect(w.find('.peak').text()).toBe('A')
    w.findAll('button')[1].trigger('click')
    w.findAll('button')[0].trigger('click')
    expect([w.emitted('retry')?.length, w.emitted('exit')?.length]).toEqual([1, 1])
  })
})
