// Made-up sessions and achievement contexts for the progress tests: every field at a plain
// value, each test naming only what it is about.
import type { SessionRecord } from '@/data/repositories'
import type { AchievementContext } from './achievements'

let seq = 0

/** A ten-note training session with ids s1, s2, …; by default on a Wednesday, noon local time. */
export function session(over: Partial<SessionRecord> = {}): SessionRecord {
  seq++
  return {
    id: `s${seq}`,
    mode: 'notes',
    type: 'train',
    score: 0,
    accuracy: 0.8,
    notesAnswered: 10,
    difficulty: 1,
    durationSecs: 60,
    date: new Date(2026, 11, 9, 12, 0).toISOString(),
    ...over,
  }
}

/** A player with nothing done yet. */
export function achievementContext(over: Partial<AchievementContext> = {}): AchievementContext {
  return {
    sessions: [],
    totalSessions: 0,
    totalNotes: 0,
    totalPracticeSecs: 0,
    currentStreak: 0,
    longestStreak: 0,
    overallBest: 0,
    rankIndex: 0,
    gamesPlayed: 0,
    gameBests: {},
    bestGameComboIdx: -1,
    travelLaps: 0,
    ...over,
  }
}
