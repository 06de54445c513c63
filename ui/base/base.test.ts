import { describe, expect, it } from 'vitest'
import { COMBO_RANKS, COMBO_METER, KEYBOARD, ROUTES, SM2_GRADES, FEEDBACK_TIMINGS, AUDIO_DEFAULTS } from './constants'
import { detectPlatform } from './platform'
import { useResetSignals } from './reset-signals'

describe('constants', () => {
  it('combo ranks rise, start at 0 and end inside the meter range', () => {
    const mins = COMBO_RANKS.map((r) => r.min)
    expect(COMBO_RANKS.map((r) => r.rank)).toEqual(['D', 'C', 'B', 'A', 'S', 'SS', 'SSS'])
    expect(mins).toEqual([...mins].sort((a, b) => a - b))
    expect(mins[0]).toBe(COMBO_METER.MIN)
    expect(mins[mins.length - 1]).toBeLessThan(COMBO_METER.MAX)
  })

  it('holds the values other modules rely on', () => {
    expect(FEEDBACK_TIMINGS).toEqual({ CORRECT_ADVANCE_MS: 800, WRONG_FEEDBACK_MS: 1000 })
    expect(SM2_GRADES).toEqual({ PERFECT: 5, CORRECT_RETRY: 3, WRONG: 1 })
    expect(KEYBOARD.MAX_MIDI - KEYBOARD.MIN_MIDI + 1).toBe(88)
    expect(AUDIO_DEFAULTS.DEFAULT_VOLUME).toBe(0.8)
    expect(Object.values(ROUTES)).toEqual(['/', '/practice', '/train', '/games', '/lessons', '/progress', '/analytics', '/settings'])
  })
})

describe('detectPlatform', () => {
  const WIN = 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/102.0 Safari/537.36'
  const LINUX = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) QtWebEngine/6.4.2 Chrome/102.0 Safari/537.36'
  const MAC = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15'
  const ANDROID = 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Mobile Safari/537.36'
  const IPHONE = 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Mobile/15E148'

  it.each([
    ['Windows', WIN, 0, { isDesktop: true, isWindows: true, isMac: false, isLinux: false, isIOS: false, isAndroid: false }],
    ['Linux web view', LINUX, 0, { isDesktop: true, isWindows: false, isMac: false, isLinux: true }],
    ['Mac', MAC, 0, { isDesktop: true, isMac: true, isIOS: false }],
    ['Mac with one touch point', MAC, 1, { isDesktop: true, isMac: true }],
    ['iPad posing as a Mac', MAC, 5, { isIOS: true, isDesktop: false, isMac: false, isWindows: false, isLinux: false }],
    ['iPhone', IPHONE, 5, { isIOS: true, isDesktop: false, isMac: false }],
    ['Android (whose agent also says Linux)', ANDROID, 5, { isAndroid: true, isDesktop: false, isLinux: false }],
    ['no user agent at all', '', 0, { isDesktop: true, isMac: false, isWindows: false, isLinux: false }],
  ])('%s', (_n, ua, touch, expected) => {
    expect(detectPlatform(ua, touch)).toMatchObject(expected)
  })
})

describe('useResetSignals', () => {
  it('shares one set of counters; each reset adds 1 to its own', () => {
    const a = useResetSignals()
    const b = useResetSignals()
    const start = [a.trainResetSignal.value, a.gamesResetSignal.value, a.practiceResetSignal.value]
    a.resetTrain()
    b.resetTrain()
    b.resetGames()
    expect(b.trainResetSignal.value).toBe(start[0] + 2)
    expect(a.gamesResetSignal.value).toBe(start[1] + 1)
    expect(a.practiceResetSignal.value).toBe(start[2])
  })
})
