import { describe, expect, it } from 'vitest'
import { ACHIEVEMENTS, RARITY, type AchievementContext } from './achievements'
import { achievementContext, session } from './test-fixtures'

const DAY = 86_400_000
const s = session
const at = (y: number, mo: number, d: number, h: number, mi = 0) => new Date(y, mo, d, h, mi).toISOString()

const ctx = achievementContext

const ALL_MODES = ['notes', 'graded-reading', 'intervals', 'chords', 'arpeggios', 'scales', 'key-signatures', 'harmony-compass', 'chord-progressions']
const byId = (id: string) => ACHIEVEMENTS.find((a) => a.id === id)!

// For each achievement: contexts just short of its condition, and contexts that meet it.
const CASES: Record<string, { no: Partial<AchievementContext>[]; yes: Partial<AchievementContext>[] }> = {
  'first-steps': { no: [{ totalSessions: 0 }], yes: [{ totalSessions: 1 }] },
  'warming-up': { no: [{ totalSessions: 9 }], yes: [{ totalSessions: 10 }] },
  'test-subject': { no: [{ sessions: [s()] }], yes: [{ sessions: [s(), s({ type: 'exam' })] }] },
  'note-to-self': { no: [{ totalNotes: 999 }], yes: [{ totalNotes: 1000 }] },
  'sixty-minutes': { no: [{ totalPracticeSecs: 3599 }], yes: [{ totalPracticeSecs: 3600 }] },
  'threes-company': { no: [{ longestStreak: 2, currentStreak: 3 }], yes: [{ longestStreak: 3 }] },
  apprenticed: { no: [{ rankIndex: 0 }], yes: [{ rankIndex: 1 }, { rankIndex: 4 }] },
  'bass-face': { no: [{ sessions: [s({ clef: 'treble' }), s({ clef: 'both' })] }], yes: [{ sessions: [s({ clef: 'bass' })] }] },
  centurion: { no: [{ totalSessions: 99 }], yes: [{ totalSessions: 100 }] },
  'round-trip': { no: [{ travelLaps: 0 }], yes: [{ travelLaps: 1 }] },
  'grand-tour': { no: [{ travelLaps: 11 }], yes: [{ travelLaps: 12 }] },
  'five-figures': { no: [{ totalNotes: 9999 }], yes: [{ totalNotes: 10000 }] },
  'ten-hours': { no: [{ totalPracticeSecs: 35999 }], yes: [{ totalPracticeSecs: 36000 }] },
  'week-warrior': { no: [{ longestStreak: 6 }], yes: [{ longestStreak: 7 }] },
  'card-carrying': { no: [{ rankIndex: 1 }], yes: [{ rankIndex: 2 }] },
  flawless: {
    no: [{ sessions: [s({ accuracy: 1, notesAnswered: 19 }), s({ accuracy: 0.998, notesAnswered: 40 })] }],
    yes: [{ sessions: [s({ accuracy: 0.999, notesAnswered: 20 })] }],
  },
  marathon: { no: [{ sessions: [s({ notesAnswered: 99 })] }], yes: [{ sessions: [s({ notesAnswered: 100 })] }] },
  'jack-of-all': {
    no: [{ sessions: ALL_MODES.slice(1).map((mode) => s({ mode })) }],
    yes: [{ sessions: ALL_MODES.map((mode, i) => s({ mode, type: i % 2 ? 'exam' : 'train' })) }],
  },
  'theory-buff': {
    no: [{ sessions: ['chords', 'arpeggios', 'scales'].map((mode) => s({ mode })) }],
    yes: [{ sessions: ['chords', 'arpeggios', 'scales', 'chord-progressions'].map((mode) => s({ mode })) }],
  },
  'twelve-tone': {
    no: [
      {
        sessions: [
          s({ notePool: 'all_12', accuracy: 0.949, notesAnswered: 50 }),
          s({ notePool: 'all_12', accuracy: 1, notesAnswered: 19 }),
          s({ notePool: 'natural', accuracy: 1, notesAnswered: 50 }),
        ],
      },
    ],
    yes: [{ sessions: [s({ notePool: 'all_12', accuracy: 0.95, notesAnswered: 20 })] }],
  },
  'high-roller': { no: [{ sessions: [s({ score: 9999 })] }], yes: [{ sessions: [s({ score: 10000 })] }] },
  'long-haul': {
    no: [{ sessions: [s({ type: 'exam', durationSecs: 294 }), s({ type: 'train', durationSecs: 600 })] }],
    yes: [{ sessions: [s({ type: 'exam', durationSecs: 295 })] }],
  },
  ledgerdemain: { no: [{ sessions: [s({ extendedRange: false }), s()] }], yes: [{ sessions: [s({ extendedRange: true })] }] },
  'sight-reader': {
    no: [{ sessions: [s({ mode: 'graded-reading' }), s({ mode: 'notes', type: 'exam' })] }],
    yes: [{ sessions: [s({ mode: 'graded-reading', type: 'exam' })] }],
  },
  lifer: { no: [{ totalSessions: 499 }], yes: [{ totalSessions: 500 }] },
  'note-machine': { no: [{ totalNotes: 49999 }], yes: [{ totalNotes: 50000 }] },
  woodshedder: { no: [{ totalPracticeSecs: 179999 }], yes: [{ totalPracticeSecs: 180000 }] },
  unstoppable: { no: [{ longestStreak: 29 }], yes: [{ longestStreak: 30 }] },
  virtuosity: { no: [{ rankIndex: 2 }], yes: [{ rankIndex: 3 }] },
  perfectionist: {
    no: [{ sessions: Array.from({ length: 9 }, () => s({ accuracy: 1, notesAnswered: 20 })) }],
    yes: [{ sessions: Array.from({ length: 10 }, () => s({ accuracy: 1, notesAnswered: 20 })) }],
  },
  'off-the-charts': { no: [{ sessions: [s({ score: 29999 })] }], yes: [{ sessions: [s({ score: 30000 })] }] },
  decathlete: {
    no: [{ sessions: [...ALL_MODES.slice(0, 4).map((mode) => s({ mode, type: 'exam' })), s({ mode: 'scales' })] }],
    yes: [{ sessions: ALL_MODES.slice(0, 5).map((mode) => s({ mode, type: 'exam' })) }],
  },
  'the-hundred': { no: [{ longestStreak: 99 }], yes: [{ longestStreak: 100 }] },
  maestro: { no: [{ rankIndex: 3 }], yes: [{ rankIndex: 4 }] },
  'grand-slam': {
    no: [{ sessions: [...ALL_MODES.slice(1).map((mode) => s({ mode, type: 'exam' })), s({ mode: 'notes' })] }],
    yes: [{ sessions: ALL_MODES.map((mode) => s({ mode, type: 'exam' })) }],
  },
  'early-bird': {
    no: [{ sessions: [s({ date: at(2026, 11, 9, 7, 0) })] }],
    yes: [{ sessions: [s({ date: at(2026, 11, 9, 6, 59) })] }, { sessions: [s({ date: at(2026, 11, 9, 5, 0) })] }],
  },
  'midnight-oil': {
    no: [{ sessions: [s({ date: at(2026, 11, 9, 5, 0) }), s({ date: at(2026, 11, 9, 23, 59) })] }],
    yes: [{ sessions: [s({ date: at(2026, 11, 9, 4, 59) })] }, { sessions: [s({ date: at(2026, 11, 9, 0, 0) })] }],
  },
  'weekend-warrior': {
    // 12 December 2026 is a Saturday, the 13th a Sunday.
    no: [{ sessions: [s({ date: at(2026, 11, 12, 12) }), s({ date: at(2026, 11, 19, 12) })] }],
    yes: [{ sessions: [s({ date: at(2026, 11, 12, 12) }), s({ date: at(2026, 11, 13, 12) })] }],
  },
  'welcome-back': {
    no: [{ sessions: [s({ date: new Date(0).toISOString() }), s({ date: new Date(7 * DAY - 1).toISOString() })] }],
    yes: [{ sessions: [s({ date: new Date(7 * DAY).toISOString() }), s({ date: new Date(3 * DAY).toISOString() }), s({ date: new Date(0).toISOString() }), s({ date: new Date(14 * DAY).toISOString() })] }],
  },
  'first-blood': { no: [{ gamesPlayed: 0 }], yes: [{ gamesPlayed: 1 }] },
  blitzed: { no: [{ gameBests: { blitz: 4999, session: 9000, cascade: 9000 } }], yes: [{ gameBests: { blitz: 5000 } }] },
  'combo-king': { no: [{ bestGameComboIdx: 3 }], yes: [{ bestGameComboIdx: 4 }] },
  'blitz-master': { no: [{ gameBests: { blitz: 14999 } }], yes: [{ gameBests: { blitz: 15000 } }] },
  'triple-s': { no: [{ bestGameComboIdx: 5 }], yes: [{ bestGameComboIdx: 6 }] },
  'blitz-legend': { no: [{ gameBests: { blitz: 39999 } }], yes: [{ gameBests: { blitz: 40000 } }] },
  sideman: { no: [{ gameBests: { session: 4999, blitz: 9000, 'daily-20261209': 9000 } }], yes: [{ gameBests: { session: 5000 } }] },
  'house-band': { no: [{ gameBests: { session: 14999 } }], yes: [{ gameBests: { session: 15000 } }] },
  bandleader: { no: [{ gameBests: { session: 39999 } }], yes: [{ gameBests: { session: 40000 } }] },
  'page-one': {
    no: [{ sessions: [s({ mode: 'practice', notesAnswered: 19 }), s({ mode: 'notes', notesAnswered: 50 })] }],
    yes: [{ sessions: [s({ mode: 'practice', notesAnswered: 20, displayMode: 'wait' })] }],
  },
  repertoire: {
    no: [{ sessions: Array.from({ length: 9 }, () => s({ mode: 'practice', notesAnswered: 30 })) }],
    yes: [{ sessions: Array.from({ length: 10 }, () => s({ mode: 'practice', notesAnswered: 30 })) }],
  },
  'metronome-mind': {
    no: [
      {
        sessions: [
          s({ mode: 'practice', displayMode: 'wait', accuracy: 1, notesAnswered: 40 }),
          s({ mode: 'practice', displayMode: 'tempo', accuracy: 0.99, notesAnswered: 40 }),
        ],
      },
    ],
    yes: [{ sessions: [s({ mode: 'practice', displayMode: 'tempo', accuracy: 1, notesAnswered: 20 })] }],
  },
}

describe('the achievement list', () => {
  it('has 51 unique ids with the rarity split, four secrets and 24 progress bars', () => {
    expect(ACHIEVEMENTS).toHaveLength(51)
    expect(new Set(ACHIEVEMENTS.map((a) => a.id)).size).toBe(51)
    const count = (r: string) => ACHIEVEMENTS.filter((a) => a.rarity === r).length
    expect([count('common'), count('rare'), count('epic'), count('legendary')]).toEqual([10, 22, 14, 5])
    expect(ACHIEVEMENTS.filter((a) => a.secret).map((a) => a.id)).toEqual(['early-bird', 'midnight-oil', 'weekend-warrior', 'welcome-back'])
    expect(ACHIEVEMENTS.filter((a) => a.progress)).toHaveLength(24)
    expect(Object.keys(CASES)).toEqual(ACHIEVEMENTS.map((a) => a.id))
    for (const a of ACHIEVEMENTS) {
      expect(RARITY[a.rarity], a.id).toBeDefined()
    }
  })

  it('nothing is earned by an empty history', () => {
    expect(ACHIEVEMENTS.filter((a) => a.check(ctx())).map((a) => a.id)).toEqual([])
  })

  describe.each(Object.entries(CASES))('%s', (id, { no, yes }) => {
    it('stays locked just short of its condition and unlocks on it', () => {
      for (const c of no) expect(byId(id).check(ctx(c))).toBe(false)
      for (const c of yes) expect(byId(id).check(ctx(c))).toBe(true)
    })
  })

  it('progress bars stop at their target', () => {
    expect(byId('note-to-self').progress!(ctx({ totalNotes: 420 }))).toEqual({ current: 420, target: 1000 })
    expect(byId('note-to-self').progress!(ctx({ totalNotes: 5000 }))).toEqual({ current: 1000, target: 1000 })
    expect(byId('blitzed').progress!(ctx())).toEqual({ current: 0, target: 5000 })
    expect(byId('decathlete').progress!(ctx({ sessions: [s({ type: 'exam' }), s({ type: 'exam' })] }))).toEqual({ current: 1, target: 5 })
  })
})
