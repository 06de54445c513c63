import { describe, expect, it } from 'vitest'
import { computeStreak, difficultyMultiplier, maxMerge, nextRankFor, pointsFor, rankForScore, skillKey } from './scoring'

describe('pointsFor', () => {
  it.each([
    // firstTry, responseMs, difficulty, points
    [true, 1000, 1, 200],
    [true, 3000, 1, 167],
    [true, 6000, 1, 100],
    [false, 2000, 1.2, 120],
    [true, 400, 1, 200], // faster than 500 ms counts as 500
    [true, 2500, 1, 200],
    [true, 5000, 1, 100],
    [true, 60000, 1, 100],
    [true, 0, 1.872, 374],
    [false, 4000, 0.56, 35], // 50 × 0.56 × 1.25 = 35
    [true, 3333, 1, 150], // 150.015…
    [true, 4000, 1.3, 163], // 162.5 rounds up
  ])('first try %s after %i ms at ×%f gives %i', (firstTry, ms, difficulty, points) => {
    expect(pointsFor(firstTry, ms, difficulty)).toBe(points)
  })
})

describe('difficultyMultiplier', () => {
  it.each([
    [{ notePool: 'natural', clef: 'treble', displayMode: 'notation' }, 1],
    [{ notePool: 'all_12', clef: 'both', displayMode: 'notation', extendedRange: true }, 1.872],
    [{ notePool: 'cde', clef: 'treble', displayMode: 'letter' }, 0.56],
    [{ notePool: 'g_major', clef: 'bass' }, 1.21],
    [{ notePool: 'unknown', clef: 'constructor', displayMode: 'toString' }, 1],
    [{}, 1],
  ])('%o gives %f', (config, expected) => {
    expect(difficultyMultiplier(config)).toBeCloseTo(expected, 10)
  })
})

describe('ranks', () => {
  it.each([
    [0, 'novice', 'apprentice'],
    [-5, 'novice', 'apprentice'],
    [1499, 'novice', 'apprentice'],
    [1500, 'apprentice', 'musician'],
    [6999, 'apprentice', 'musician'],
    [7000, 'musician', 'virtuoso'],
    [28000, 'virtuoso', 'maestro'],
    [99999, 'virtuoso', 'maestro'],
    [100000, 'maestro', null],
    [5e6, 'maestro', null],
  ])('%i is %s, next %s', (score, rank, next) => {
    expect(rankForScore(score).id).toBe(rank)
    expect(nextRankFor(score)?.id ?? null).toBe(next)
  })
})

describe('skill keys and merging', () => {
  it('keys a skill by mode and display mode, or the mode alone', () => {
    expect(skillKey('notes', 'letter')).toBe('notes:letter')
    expect(skillKey('notes', '')).toBe('notes')
    expect(skillKey('notes', null)).toBe('notes')
  })

  it('takes the larger value per key, local keys first', () => {
    expect(maxMerge({ notes: 5000, chords: 10 }, { notes: 8000, intervals: 300 })).toEqual({ notes: 8000, chords: 10, intervals: 300 })
    expect(Object.keys(maxMerge({ b: 1 }, { a: 2, b: 0 }))).toEqual(['b', 'a'])
  })
})

// Days are written as offsets from "today" (0 = today, 1 = yesterday …), UTC.
const NOW = Date.UTC(2026, 11, 14, 15, 0, 0)
const days = (...offsets: number[]) => offsets.map((o) => new Date(NOW - o * 86_400_000).toISOString().slice(0, 10))

describe('computeStreak', () => {
  it.each([
    ['five days in a row', [0, 1, 2, 3, 4], 5, 5, false],
    ['a rest day yesterday', [0, 2, 3, 4], 4, 4, true],
    ['nothing yet today', [1, 2, 3], 3, 3, false],
    ['two missing days end the walk', [0, 3, 4, 5, 6], 1, 4, false],
    ['no practice at all', [], 0, 0, false],
    ['only long ago', [40, 41], 0, 2, false],
    ['missed today and yesterday', [2, 3], 0, 2, false],
    ['a rest day right before the stop is not active', [0, 1, 2, 3], 4, 4, false],
    ['a rest day inside the streak is active', [0, 1, 2, 3, 5], 5, 5, true],
    // a second rest day 8 days after the first is bridged too
    ['two rest days 8 apart', [0, 2, 3, 4, 5, 6, 7, 8, 10, 11], 10, 10, true],
    // rest days only 6 apart: the walk stops at the second; the longest run,
    // measured from the day after the gap, still bridges it
    ['two rest days 6 apart', [0, 2, 3, 4, 5, 6, 8, 9], 6, 8, true],
    // today, yesterday missed, 9 days practised, then two missed days: the older
    // rest day, directly before the stop, decides the flag
    ['stop right after a second rest day', [0, 2, 3, 4, 5, 6, 7, 8, 9, 10], 10, 10, false],
  ])('%s', (_name, offsets, current, longest, restDayActive) => {
    expect(computeStreak(days(...offsets), NOW)).toEqual({ current, longest, restDayActive })
  })

  it('bridges a gap in the longest run: days 1, 2, 4, 5 give 4; days 1, 2, 5 give 2', () => {
    expect(computeStreak(['2026-03-01', '2026-03-02', '2026-03-04', '2026-03-05'], NOW)).toEqual({
      current: 0,
      longest: 4,
      restDayActive: false,
    })
    expect(computeStreak(['2026-03-01', '2026-03-02', '2026-03-05'], NOW).longest).toBe(2)
  })

  it('lets bridged days in the longest run lie 6 days apart, measured from the day after the gap', () => {
    // 1 2 _ 4 5 6 7 8 _ 10 : bridged 3 and 9 (6 apart; 10 − 3 = 7)
    const run = ['01', '02', '04', '05', '06', '07', '08', '10'].map((d) => `2026-03-${d}`)
    expect(computeStreak(run, NOW).longest).toBe(8)
    // 1 2 _ 4 5 6 7 _ 9 : 9 − 3 = 6, too close: a new run starts at 9
    const short = ['01', '02', '04', '05', '06', '07', '09'].map((d) => `2026-03-${d}`)
    expect(computeStreak(short, NOW).longest).toBe(6)
  })

  it('uses UTC dates: late evening in New York is already tomorrow', () => {
    const lateEvening = Date.UTC(2026, 11, 15, 2, 30) // 21:30 on the 14th in New York
    expect(computeStreak(['2026-12-15'], lateEvening).current).toBe(1)
    expect(computeStreak(['2026-12-13', '2026-12-14'], lateEvening).current).toBe(2)
  })

  it('ignores days that are not date keys', () => {
    expect(computeStreak(['garbage', '', ...days(0)], NOW).current).toBe(1)
  })
})
