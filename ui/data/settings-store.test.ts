import { beforeEach, describe, expect, it } from 'vitest'
import { nextTick } from 'vue'
import { createPinia, setActivePinia } from 'pinia'
import { clearDirtyMarksForTesting, dirtyMarksForTesting } from '@/data/change-stamps'
import { OBSOLETE_SCORE_ZOOM_KEY, SETTINGS_DEFAULTS, loadSettings, useSettingsStore } from './settings-store'

beforeEach(() => {
  setActivePinia(createPinia())
  localStorage.clear()
  clearDirtyMarksForTesting()
})

const from = (stored: Record<string, string>) => loadSettings((k) => stored[k] ?? null)

describe('loading stored settings', () => {
  it.each<[string, Record<string, string>, Partial<typeof SETTINGS_DEFAULTS>]>([
    ['nothing stored', {}, SETTINGS_DEFAULTS],
    ['start above end', { 'notewarden:kbStart': '84', 'notewarden:kbEnd': '60' }, { keyboardStart: 48, keyboardEnd: 84 }],
    ['start equal to end', { 'notewarden:kbStart': '60', 'notewarden:kbEnd': '60' }, { keyboardStart: 48, keyboardEnd: 84 }],
    ['start below the 88 keys', { 'notewarden:kbStart': '20' }, { keyboardStart: 48, keyboardEnd: 84 }],
    ['end at the top key', { 'notewarden:kbEnd': '108' }, { keyboardStart: 48, keyboardEnd: 108 }],
    ['end past the top key', { 'notewarden:kbEnd': '109' }, { keyboardEnd: 84 }],
    ['leading integer', { 'notewarden:kbStart': '60px', 'notewarden:kbEnd': ' 72' }, { keyboardStart: 60, keyboardEnd: 72 }],
    ['unparsable range', { 'notewarden:kbStart': 'low', 'notewarden:kbEnd': '' }, { keyboardStart: 48, keyboardEnd: 84 }],
    ['start valid but end out of range and below it', { 'notewarden:kbStart': '90', 'notewarden:kbEnd': '200' }, { keyboardStart: 48, keyboardEnd: 84 }],
    ['tempo too fast', { 'notewarden:scoreBpm': '250' }, { scoreBpm: 90 }],
    ['slowest tempo', { 'notewarden:scoreBpm': '40' }, { scoreBpm: 40 }],
    ['fastest tempo', { 'notewarden:scoreBpm': '208' }, { scoreBpm: 208 }],
    ['calibration at the low end', { 'notewarden:calibrationMs': '-200' }, { calibrationMs: -200 }],
    ['calibration past the low end', { 'notewarden:calibrationMs': '-201' }, { calibrationMs: 0 }],
    ['calibration in range', { 'notewarden:calibrationMs': '35' }, { calibrationMs: 35 }],
    ['theme in other case', { 'notewarden:scoreTheme': 'Dark' }, { scoreTheme: 'light' }],
    ['dark theme', { 'notewarden:scoreTheme': 'dark' }, { scoreTheme: 'dark' }],
    ['tempo mode', { 'notewarden:scoreMode': 'tempo' }, { scoreMode: 'tempo' }],
    ['unknown mode', { 'notewarden:scoreMode': 'TEMPO' }, { scoreMode: 'wait' }],
    ['combo off', { 'notewarden:practiceCombo': '0' }, { practiceCombo: false }],
    ['combo garbage', { 'notewarden:practiceCombo': 'false' }, { practiceCombo: true }],
    ['keyboard collapsed', { 'notewarden:practiceKbCollapsed': '1' }, { practiceKeyboardCollapsed: true }],
    ['keyboard collapsed garbage', { 'notewarden:practiceKbCollapsed': 'true' }, { practiceKeyboardCollapsed: false }],
  ])('%s', (_name, stored, expected) => {
    expect(from(stored)).toMatchObject(expected)
  })
})

describe('the settings store', () => {
  it('writes changed values under their keys and marks settings once per moment', async () => {
    const s = useSettingsStore()
    s.keyboardStart = 36
    s.keyboardEnd = 96
    s.practiceCombo = false
    s.scoreBpm = 250 // not checked on assignment
    await nextTick()
    expect(localStorage.getItem('notewarden:kbStart')).toBe('36')
    expect(localStorage.getItem('notewarden:kbEnd')).toBe('96')
    expect(localStorage.getItem('notewarden:practiceCombo')).toBe('0')
    expect(localStorage.getItem('notewarden:scoreBpm')).toBe('250')
    expect(localStorage.getItem('notewarden:scoreTheme')).toBeNull() // untouched
    expect(dirtyMarksForTesting()).toEqual(['settings'])
    s.scoreZoom = 1.5 // memory only
    await nextTick()
    expect(dirtyMarksForTesting()).toEqual(['settings'])

    setActivePinia(createPinia())
    const next = useSettingsStore()
    expect([next.keyboardStart, next.keyboardEnd, next.practiceCombo, next.scoreBpm, next.scoreZoom]).toEqual([36, 96, false, 90, 1])
  })

  it('removes the obsolete zoom key at start', () => {
    localStorage.setItem(OBSOLETE_SCORE_ZOOM_KEY, '1.4')
    useSettingsStore()
    expect(localStorage.getItem(OBSOLETE_SCORE_ZOOM_KEY)).toBeNull()
  })
})
