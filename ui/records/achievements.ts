// The fixed list of achievements: each one a pure condition over one snapshot of
// the player's records, so a refresh can evaluate them all against the same state.
import type { SessionRecord } from '@/data/repositories'
import { RANKS, type Rank } from '@/data/scoring'
import { TRAINING_MODES } from '@/training/catalogue'

/** How long each unlock toast stays before the next one shows. */
export const TOAST_MS = 5200

export type RarityId = 'common' | 'rare' | 'epic' | 'legendary'

export const RARITY: Readonly<Record<RarityId, { label: string; color: string; order: number }>> = {
  common: { label: 'Common', color: '#a1a1aa', order: 0 },
  rare: { label: 'Rare', color: '#8b5cf6', order: 1 },
  epic: { label: 'Epic', color: '#ec4899', order: 2 },
  legendary: { label: 'Legendary', color: '#fbbf24', order: 3 },
}

export interface AchievementContext {
  sessions: readonly SessionRecord[]
  totalSessions: number
  totalNotes: number
  totalPracticeSecs: number
  currentStreak: number
  longestStreak: number
  overallBest: number
  rankIndex: number
  gamesPlayed: number
  gameBests: Record<string, number>
  bestGameComboIdx: number
  travelLaps: number
}

export interface Progress {
  current: number
  target: number
}

export interface Achievement {
  id: string
  name: string
  desc: string
  /** A glyph of the application's line-icon set. */
  icon: string
  rarity: RarityId
  secret?: true
  check(ctx: AchievementContext): boolean
  progress?(ctx: AchievementContext): Progress
}

export function progressToward(value: number, target: number): Progress {
  return { current: Math.min(value, target), target }
}

export const isFlawless = (s: SessionRecord): boolean => s.accuracy >= 0.999 && s.notesAnswered >= 20

export function reachedRank(ctx: AchievementContext, rank: Rank['id']): boolean {
  return ctx.rankIndex >= RANKS.findIndex((r) => r.id === rank)
}

export function examModes(ctx: AchievementContext): Set<string> {
  return new Set(ctx.sessions.filter((s) => s.type === 'exam').map((s) => s.mode))
}

export function hasBreakOfDays(sessions: readonly SessionRecord[], days: number): boolean {
  const times = sessions.map((s) => Date.parse(s.date)).sort((a, b) => a - b)
  for (let i = 1; i < times.length; i++) if (times[i] - times[i - 1] >= days * 86_400_000) return true
  return false
}

export function scorePlaythroughs(ctx: AchievementContext, scoreMode?: string): SessionRecord[] {
  return ctx.sessions.filter(
    (s) => s.mode === 'practice' && s.notesAnswered >= 20 && (scoreMode === undefined || s.displayMode === scoreMode),
  )
}

export const AVAILABLE_MODE_IDS: readonly string[] = TRAINING_MODES.filter((m) => m.available).map((m) => m.id)

const localHour = (s: SessionRecord) => new Date(s.date).getHours()
const localWeekday = (s: SessionRecord) => new Date(s.date).getDay()
const any = (ctx: AchievementContext, p: (s: SessionRecord) => boolean) => ctx.sessions.some(p)
const hasModes = (ctx: AchievementContext, modes: readonly string[]) => {
  const played = new Set(ctx.sessions.map((s) => s.mode))
  return modes.every((m) => played.has(m))
}
const gameBest = (ctx: AchievementContext, id: string) => ctx.gameBests[id] ?? 0

type Def = Omit<Achievement, 'check' | 'progress' | 'secret'>

/** An achievement reached when a number reaches its target; the bar shows the way there. */
function counting(def: Def, value: (ctx: AchievementContext) => number, target: number): Achievement {
  return { ...def, check: (ctx) => value(ctx) >= target, progress: (ctx) => progressToward(value(ctx), target) }
}

function when(def: Def, check: (ctx: AchievementContext) => boolean): Achievement {
  return { ...def, check }
}

function secret(def: Def, check: (ctx: AchievementContext) => boolean): Achievement {
  return { ...def, secret: true, check }
}

const a = (id: string, name: string, desc: string, icon: string, rarity: RarityId): Def => ({ id, name, desc, icon, rarity })

export const ACHIEVEMENTS: readonly Achievement[] = Object.freeze([
  when(a('first-steps', 'First Steps', 'Complete your very first session.', 'footprints', 'common'), (c) => c.totalSessions >= 1),
  counting(a('warming-up', 'Warming Up', 'Complete 10 sessions.', 'activity', 'common'), (c) => c.totalSessions, 10),
  when(a('test-subject', 'Test Subject', 'Complete your first exam.', 'clipboard-check', 'common'), (c) => any(c, (s) => s.type === 'exam')),
  counting(a('note-to-self', 'Note to Self', 'Play 1,000 notes.', 'music', 'common'), (c) => c.totalNotes, 1_000),
  counting(a('sixty-minutes', 'Sixty Minutes', 'Practise for one hour in total.', 'clock', 'common'), (c) => c.totalPracticeSecs, 3_600),
  counting(a('threes-company', "Three's Company", 'Reach a 3-day practice streak.', 'flame', 'common'), (c) => c.longestStreak, 3),
  when(a('apprenticed', 'Apprenticed', 'Climb to the rank of Apprentice.', 'star', 'common'), (c) => reachedRank(c, 'apprentice')),
  when(a('bass-face', 'Bass Face', 'Finish a session reading the bass clef.', 'arrow-down-wide-narrow', 'common'), (c) =>
    any(c, (s) => s.clef === 'bass'),
  ),
  counting(a('centurion', 'Centurion', 'Complete 100 sessions.', 'shield', 'rare'), (c) => c.totalSessions, 100),
  counting(
    a('round-trip', 'Round Trip', 'Travel a full lap of the circle of fifths — all 12 keys in one session.', 'compass', 'rare'),
    (c) => c.travelLaps,
    1,
  ),
  counting(
    a('grand-tour', 'Grand Tour', 'Complete 12 laps of the circle. Every key, twelve times over.', 'globe', 'epic'),
    (c) => c.travelLaps,
    12,
  ),
  counting(a('five-figures', 'Five-Figure Fingers', 'Play 10,000 notes.', 'piano', 'rare'), (c) => c.totalNotes, 10_000),
  counting(a('ten-hours', 'Ten-Hour Tone', 'Practise for ten hours in total.', 'hourglass', 'rare'), (c) => c.totalPracticeSecs, 36_000),
  counting(a('week-warrior', 'Week Warrior', 'Reach a 7-day practice streak.', 'flame', 'rare'), (c) => c.longestStreak, 7),
  when(a('card-carrying', 'Card-Carrying Musician', 'Climb to the rank of Musician.', 'music-2', 'rare'), (c) => reachedRank(c, 'musician')),
  when(a('flawless', 'Flawless Victory', 'Finish a session at 100% accuracy (20+ notes).', 'gem', 'rare'), (c) => any(c, isFlawless)),
  when(a('marathon', 'Marathon', 'Answer 100+ notes in a single session.', 'route', 'rare'), (c) => any(c, (s) => s.notesAnswered >= 100)),
  when(a('jack-of-all', 'Jack of All Trades', 'Play every training mode at least once.', 'shapes', 'rare'), (c) =>
    hasModes(c, AVAILABLE_MODE_IDS),
  ),
  when(a('theory-buff', 'Theory Buff', 'Play chords, arpeggios, scales and progressions.', 'library', 'rare'), (c) =>
    hasModes(c, ['chords', 'arpeggios', 'scales', 'chord-progressions']),
  ),
  when(a('twelve-tone', 'Twelve Tone', '95%+ accuracy on the full chromatic pool.', 'grid-3x3', 'rare'), (c) =>
    any(c, (s) => s.notePool === 'all_12' && s.accuracy >= 0.95 && s.notesAnswered >= 20),
  ),
  when(a('high-roller', 'High Roller', 'Score 10,000+ in a single exam.', 'trending-up', 'rare'), (c) => any(c, (s) => s.score >= 10_000)),
  // 295, not 300: a five-minute exam's recorded length may fall a few seconds short.
  when(a('long-haul', 'The Long Haul', 'Finish a 5-minute exam.', 'timer', 'rare'), (c) =>
    any(c, (s) => s.type === 'exam' && s.durationSecs >= 295),
  ),
  when(a('ledgerdemain', 'Ledgerdemain', 'Finish a session with extended (ledger-line) range.', 'move-vertical', 'rare'), (c) =>
    any(c, (s) => s.extendedRange === true),
  ),
  when(a('sight-reader', 'Sight Reader', 'Complete a Graded Reading exam.', 'graduation-cap', 'rare'), (c) =>
    any(c, (s) => s.type === 'exam' && s.mode === 'graded-reading'),
  ),
  counting(a('lifer', 'Lifer', 'Complete 500 sessions.', 'infinity', 'epic'), (c) => c.totalSessions, 500),
  counting(a('note-machine', 'Note Machine', 'Play 50,000 notes.', 'cpu', 'epic'), (c) => c.totalNotes, 50_000),
  counting(a('woodshedder', 'Woodshedder', 'Practise for fifty hours in total.', 'axe', 'epic'), (c) => c.totalPracticeSecs, 180_000),
  counting(a('unstoppable', 'Unstoppable', 'Reach a 30-day practice streak.', 'flame', 'epic'), (c) => c.longestStreak, 30),
  when(a('virtuosity', 'Virtuosity', 'Climb to the rank of Virtuoso.', 'zap', 'epic'), (c) => reachedRank(c, 'virtuoso')),
  counting(
    a('perfectionist', 'Perfectionist', 'Finish 10 sessions at 100% accuracy.', 'diamond', 'epic'),
    (c) => c.sessions.filter(isFlawless).length,
    10,
  ),
  when(a('off-the-charts', 'Off the Charts', 'Score 30,000+ in a single exam.', 'rocket', 'epic'), (c) => any(c, (s) => s.score >= 30_000)),
  counting(a('decathlete', 'Decathlete', 'Take an exam in 5 different modes.', 'medal', 'epic'), (c) => examModes(c).size, 5),
  counting(a('the-hundred', 'The Hundred', 'Reach a 100-day practice streak.', 'flame', 'legendary'), (c) => c.longestStreak, 100),
  when(a('maestro', 'Maestro', 'Ascend to the highest rank.', 'crown', 'legendary'), (c) => reachedRank(c, 'maestro')),
  when(a('grand-slam', 'Grand Slam', 'Take an exam in every single mode.', 'trophy', 'legendary'), (c) => {
    const modes = examModes(c)
    return AVAILABLE_MODE_IDS.every((m) => modes.has(m))
  }),
  secret(a('early-bird', 'Early Bird', 'Practise before 7 a.m.', 'sunrise', 'rare'), (c) => any(c, (s) => localHour(s) < 7)),
  secret(a('midnight-oil', 'Burning the Midnight Oil', 'Practise between midnight and 5 a.m.', 'moon', 'rare'), (c) =>
    any(c, (s) => localHour(s) <= 4),
  ),
  secret(a('weekend-warrior', 'Weekend Warrior', 'Practise on both a Saturday and a Sunday.', 'tent', 'rare'), (c) => {
    const days = new Set(c.sessions.map(localWeekday))
    return days.has(0) && days.has(6)
  }),
  secret(a('welcome-back', 'Welcome Back', 'Return for a session after a 7-day break.', 'undo-2', 'epic'), (c) =>
    hasBreakOfDays(c.sessions, 7),
  ),
  when(a('first-blood', 'First Blood', 'Play your first game.', 'gamepad-2', 'common'), (c) => c.gamesPlayed >= 1),
  counting(a('blitzed', 'Blitzed', 'Score 5,000 in Blitz.', 'zap', 'rare'), (c) => gameBest(c, 'blitz'), 5_000),
  when(a('combo-king', 'Combo King', 'Reach an S-rank combo in a game.', 'flame', 'rare'), (c) => c.bestGameComboIdx >= 4),
  counting(a('blitz-master', 'Blitz Master', 'Score 15,000 in Blitz.', 'swords', 'epic'), (c) => gameBest(c, 'blitz'), 15_000),
  when(a('triple-s', 'S-S-S!', 'Reach the maximum SSS combo in a game.', 'flame', 'epic'), (c) => c.bestGameComboIdx >= 6),
  counting(a('blitz-legend', 'Blitz Legend', 'Score 40,000 in Blitz.', 'crown', 'legendary'), (c) => gameBest(c, 'blitz'), 40_000),
  counting(a('sideman', 'Sideman', 'Score 5,000 in The Session.', 'audio-lines', 'rare'), (c) => gameBest(c, 'session'), 5_000),
  counting(a('house-band', 'House Band', 'Score 15,000 in The Session.', 'music-4', 'epic'), (c) => gameBest(c, 'session'), 15_000),
  counting(a('bandleader', 'Bandleader', 'Score 40,000 in The Session.', 'star', 'legendary'), (c) => gameBest(c, 'session'), 40_000),
  when(a('page-one', 'Page One', 'Play a score from start to finish.', 'file-music', 'common'), (c) => scorePlaythroughs(c).length >= 1),
  counting(a('repertoire', 'Repertoire', 'Finish 10 score play-throughs.', 'library', 'rare'), (c) => scorePlaythroughs(c).length, 10),
  when(a('metronome-mind', 'Metronome Mind', 'Play a full score 100% in time in Tempo mode.', 'timer', 'epic'), (c) =>
    scorePlaythroughs(c, 'tempo').some(isFlawless),
  ),
])
