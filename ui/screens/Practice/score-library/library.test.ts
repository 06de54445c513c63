import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { resetClock, setClockForTesting } from '@/base/clock'
import { gradeFor, headlineFor } from './grades'
import { decodeScoreBytes } from './score-bytes'
import {
  PRACTICE_BESTS_KEY,
  RECENT_MAX_BYTES,
  RECENT_SCORES_KEY,
  addRecentScore,
  bestGradeFor,
  decodeRecentScore,
  displayName,
  practiceBests,
  recentScores,
  recordPracticeBest,
  relativeAge,
  reloadLibraryForTesting,
  removeRecentScore,
} from './library-store'

let now = 1_700_000_000_000
beforeEach(() => {
  localStorage.clear()
  reloadLibraryForTesting()
  setClockForTesting({ now: () => now })
})
afterEach(() => {
  resetClock()
  vi.restoreAllMocks()
})

const bytes = (s: string) => new TextEncoder().encode(s)

describe('grades', () => {
  it.each([
    [100, 'SSS', 'Flawless!'],
    [99.5, 'SSS', 'Flawless!'],
    [99.49, 'SS', 'Brilliant!'],
    [95, 'S', 'Superb!'],
    [72, 'B', 'Solid work'],
    [54.9, 'D', 'Keep at it'],
    [-3, 'D', 'Keep at it'],
  ])('%s %% → %s', (pct, letter, headline) => {
    expect(gradeFor(pct).letter).toBe(letter)
    expect(headlineFor(letter)).toBe(headline)
  })
  it('colours follow the combo ranks', () => {
    expect(gradeFor(100).color).toBe('#ef4444')
    expect(gradeFor(10).color).toBe('#71717a')
  })
})

describe('personal bests', () => {
  it('stores a better run rounded to one decimal; an equal one is not new; the better mode is shown', () => {
    expect(recordPracticeBest('Song', 'wait', 95.0)).toBe(true)
    expect(recordPracticeBest('Song', 'wait', 95.0)).toBe(false)
    expect(recordPracticeBest('Song', 'wait', 95.04)).toBe(true)
    expect(practiceBests.value['Song|wait']).toEqual({ letter: 'S', pct: 95, at: now })
    expect(JSON.parse(localStorage.getItem(PRACTICE_BESTS_KEY)!)['Song|wait'].pct).toBe(95)
    expect(bestGradeFor('Song')?.letter).toBe('S')
    recordPracticeBest('Song', 'tempo', 99.6)
    expect(bestGradeFor('Song')?.letter).toBe('SSS')
    expect(bestGradeFor('Other')).toBeNull()
  })
  it('unreadable stored values give an empty map and list', () => {
    localStorage.setItem(PRACTICE_BESTS_KEY, '[1,2]')
    localStorage.setItem(RECENT_SCORES_KEY, '{"a":1}')
    reloadLibraryForTesting()
    expect(practiceBests.value).toEqual({})
    expect(recentScores.value).toEqual([])
  })
})

describe('recent files', () => {
  it('keeps six, newest first, one per name; a known name moves to the head with its new content', () => {
    for (let i = 1; i <= 7; i++) {
      now += 1000
      addRecentScore(`s${i}.musicxml`, bytes(`<x>${i}</x>`))
    }
    expect(recentScores.value.map((e) => e.name)).toEqual(['s7', 's6', 's5', 's4', 's3', 's2'].map((n) => `${n}.musicxml`))
    now += 1000
    addRecentScore('s4.musicxml', bytes('<x>new</x>'))
    expect(recentScores.value[0]).toMatchObject({ name: 's4.musicxml', addedAt: now })
    expect(decodeRecentScore(recentScores.value[0])).toBe('<x>new</x>')
    expect(recentScores.value).toHaveLength(6)
    removeRecentScore('s4.musicxml')
    expect(JSON.parse(localStorage.getItem(RECENT_SCORES_KEY)!)).toHaveLength(5)
  })

  it('a file of exactly 2,000,000 bytes is kept, one byte more is not; the text budget drops the oldest', () => {
    addRecentScore('big.mxl', new Uint8Array(RECENT_MAX_BYTES + 1))
    expect(recentScores.value).toEqual([])
    addRecentScore('a.mxl', new Uint8Array(RECENT_MAX_BYTES))
    addRecentScore('b.mxl', new Uint8Array(RECENT_MAX_BYTES))
    expect(recentScores.value.map((e) => e.name)).toEqual(['b.mxl'])
  }, 20_000)

  it('a full storage drops the oldest entries until the write fits', () => {
    addRecentScore('a.xml', bytes('a'))
    addRecentScore('b.xml', bytes('b'))
    const real = localStorage.setItem.bind(localStorage)
    vi.spyOn(localStorage, 'setItem').mockImplementation((k: string, v: string) => {
      if (k === RECENT_SCORES_KEY && JSON.parse(v).length > 1) throw new Error('QuotaExceededError')
      real(k, v)
    })
    addRecentScore('c.xml', bytes('c'))
    expect(recentScores.value.map((e) => e.name)).toEqual(['c.xml'])
  })

  it.each([
    [0.9, 'today'],
    [1.5, 'yesterday'],
    [29.9, '29 days ago'],
  ])('an age of %s days reads "%s"', (days, text) => {
    expect(relativeAge(now - days * 86_400_000, now)).toBe(text)
  })

  it('names lose their score extension in any case', () => {
    expect(displayName('song.MXL')).toBe('song')
    expect(displayName('a.b.musicxml')).toBe('a.b')
    expect(displayName('notes.txt')).toBe('notes.txt')
  })
})

describe('decodeScoreBytes', () => {
  it('zips stay binary, UTF-8 loses its mark, UTF-16 is read as such', () => {
    expect(decodeScoreBytes(new Uint8Array([0x50, 0x4b, 0x03, 0x04, 0xff]))).toBe('PK\x03\x04\xff')
    expect(decodeScoreBytes(new Uint8Array([0xef, 0xbb, 0xbf, 0x3c, 0x61, 0x3e]))).toBe('<a>')
    expect(decodeScoreBytes(new Uint8Array([0xff, 0xfe, 0x3c, 0, 0x61, 0, 0x3e, 0]))).toBe('<a>')
  })
})
