import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { useAudioStore } from '@/audio/audio-store'
import { useSettingsStore } from '@/data/settings-store'
import { useAchievementsStore } from '@/records/achievements-store'
import { useGameScoresStore } from '@/records/game-scores-store'
import { getStamp, onDirty } from '@/data/change-stamps'
import { RESET_AT_KEY, RESET_ID_KEY, TRAVEL_LAPS_KEY, applySnapshot, assembleSnapshot } from './snapshot'

beforeEach(() => {
  setActivePinia(createPinia())
  localStorage.clear()
})

describe('applying a snapshot', () => {
  it('applies valid fields only, sets the stamps, and calls no dirty listener', async () => {
    const settings = useSettingsStore()
    const audio = useAudioStore()
    const heard = vi.fn()
    const off = onDirty(heard)
    const before = { start: settings.keyboardStart, end: settings.keyboardEnd, bank: audio.soundbankId }
    await applySnapshot({
      stores: {
        settings: { data: { keyboardStart: 60, keyboardEnd: 48, scoreBpm: 500, scoreTheme: 'dark', practiceCombo: 'yes' }, updated_at: 77 },
        audio: { data: { volume: 3, soundbankId: 'no-such-bank' }, updated_at: 88 },
        achievements: { data: { unlocked: { 'first-steps': 5, b: 'x', 'not-in-this-version': 6 }, travelLaps: 'many' }, updated_at: 99 },
        future: { data: { x: 1 }, updated_at: 5 },
      },
      reset_at: 1234,
    })
    off()
    expect([settings.keyboardStart, settings.keyboardEnd]).toEqual([before.start, before.end])
    expect(settings.scoreBpm).toBe(208)
    expect(settings.scoreTheme).toBe('dark')
    expect(settings.practiceCombo).toBe(true)
    expect(audio.volume).toBe(1)
    expect(audio.soundbankId).toBe(before.bank)
    expect(useAchievementsStore().unlocked).toEqual({ 'first-steps': 5 })
    expect(localStorage.getItem(TRAVEL_LAPS_KEY)).toBe('0')
    expect([getStamp('settings'), getStamp('audio'), getStamp('achievements'), getStamp('future')]).toEqual([77, 88, 99, 0])
    expect(localStorage.getItem(RESET_AT_KEY)).toBe('1234')
    expect(heard).not.toHaveBeenCalled()
  })

  it.each<[string, object, [string, string]]>([
    ['keeps a reset made here while the round ran', { reset_at: 100, reset_id: 'older' }, ['500', 'mine']],
    ['takes the earlier time another device gave this same reset', { reset_at: 300, reset_id: 'mine' }, ['300', 'mine']],
  ])('%s', async (_n, reset, kept) => {
    localStorage.setItem(RESET_AT_KEY, '500')
    localStorage.setItem(RESET_ID_KEY, 'mine')
    await applySnapshot({ stores: {}, ...reset })
    expect([localStorage.getItem(RESET_AT_KEY), localStorage.getItem(RESET_ID_KEY)]).toEqual(kept)
    expect(assembleSnapshot()).toMatchObject({ reset_at: Number(kept[0]), reset_id: kept[1] })
  })

  it('assembles every section in order, with its stamp', () => {
    localStorage.setItem(TRAVEL_LAPS_KEY, '3')
    const snap = assembleSnapshot()
    expect(Object.keys(snap.stores)).toEqual(['achievements', 'game-scores', 'progress', 'settings', 'audio', 'activity', 'reflection'])
    expect(snap.stores.achievements).toEqual({ data: { unlocked: {}, travelLaps: 3 }, updated_at: 0 })
    expect(snap.reset_at).toBeUndefined()
  })
})

describe('the game-scores section', () => {
  it('carries the game-scores store out and back in', async () => {
    const run = { score: 4200, peakCombo: 'A', durationSecs: 60, date: '2026-12-14T12:00:00.000Z' }
    useGameScoresStore().record('blitz-normal', run)
    const snap = await assembleSnapshot()
    expect(snap.stores['game-scores'].data).toEqual({ runs: { 'blitz-normal': [run] } })
    setActivePinia(createPinia())
    localStorage.clear()
    await applySnapshot({ stores: { 'game-scores': { data: { runs: { 'cascade-easy': [run] } }, updated_at: 5 } }, reset_at: 0 })
    expect(useGameScoresStore().runs).toEqual({ 'cascade-easy': [run] })
  })
})
