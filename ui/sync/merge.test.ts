import { describe, expect, it } from 'vitest'
import {
  MAX_DAILY_SCORE_IDS,
  MAX_ERASED,
  joinErased,
  mergeGameRuns,
  mergeSnapshots,
  mergeStoreEntry,
  resetOf,
  runKey,
  snapshotBytes,
  type SyncStoreEntry,
} from './merge'

const e = (data: unknown, updated_at: number): SyncStoreEntry => ({ data, updated_at })
const run = (score: number, date: string, durationSecs = 60, peakCombo = 'A') => ({ score, date, durationSecs, peakCombo })

describe('merge rules per section', () => {
  it.each([
    {
      name: 'achievements: union, the earlier unlock time, the larger lap count',
      section: 'achievements',
      local: e({ unlocked: { first: 1000, mine: 5 }, travelLaps: 2 }, 10),
      remote: e({ unlocked: { first: 900, theirs: 7, bad: 'x' }, travelLaps: 3 }, 20),
      merged: e({ unlocked: { first: 900, mine: 5, theirs: 7 }, travelLaps: 3 }, 20),
    },
    {
      name: 'progress: per-key maximum of bests, larger totals',
      section: 'progress',
      local: e({ personalBests: { notes: 5000 }, skillBests: { a: 3 }, longestStreak: 4, totalSessions: 120, totalNotes: 10, totalPracticeSecs: 50 }, 30),
      remote: e({ personalBests: { notes: 8000, intervals: 300 }, skillBests: 'junk', longestStreak: 9, totalSessions: 80, totalNotes: NaN }, 5),
      merged: e({ personalBests: { notes: 8000, intervals: 300 }, skillBests: { a: 3 }, longestStreak: 9, totalSessions: 120, totalNotes: 10, totalPracticeSecs: 50 }, 30),
    },
    {
      name: 'settings: the later stamp wins whole',
      section: 'settings',
      local: e({ scoreBpm: 90, scoreTheme: 'dark' }, 10),
      remote: e({ scoreBpm: 120 }, 11),
      merged: e({ scoreBpm: 120 }, 11),
    },
    {
      name: 'settings: equal stamps keep local',
      section: 'settings',
      local: e({ scoreBpm: 90 }, 10),
      remote: e({ scoreBpm: 120 }, 10),
      merged: e({ scoreBpm: 90 }, 10),
    },
    {
      name: 'audio: newer wins, a bad stamp counts 0',
      section: 'audio',
      local: e({ volume: 0.2 }, 'x' as unknown as number),
      remote: e({ volume: 0.9 }, 1),
      merged: e({ volume: 0.9 }, 1),
    },
    {
      name: 'an unknown section merges newer-wins',
      section: 'future',
      local: e({ a: 1 }, 3),
      remote: e({ a: 2 }, 2),
      merged: e({ a: 1 }, 3),
    },
    {
      name: 'activity: both lists, valid dates, sorted, no duplicates',
      section: 'activity',
      local: e({ activeDays: ['2026-03-02', '2026-03-01', 'nope'] }, 1),
      remote: e({ activeDays: ['2026-03-01', '2026-02-28'] }, 2),
      merged: e({ activeDays: ['2026-02-28', '2026-03-01', '2026-03-02'] }, 2),
    },
    {
      name: 'reflection: the later goal, the higher rating per date',
      section: 'reflection',
      local: e({ goal: { text: 'mine', setAt: 5 }, ratings: { '2026-03-01': 2, '2026-03-02': 4 } }, 9),
      remote: e({ goal: { text: 'theirs', setAt: 6 }, ratings: { '2026-03-01': 3 } }, 1),
      merged: e({ goal: { text: 'theirs', setAt: 6 }, ratings: { '2026-03-01': 3, '2026-03-02': 4 } }, 9),
    },
    {
      name: 'reflection: an equal setAt keeps the local goal; a missing one takes the other',
      section: 'reflection',
      local: e({ goal: { text: 'mine', setAt: 6 } }, 1),
      remote: e({ goal: { text: 'theirs', setAt: 6 } }, 1),
      merged: e({ goal: { text: 'mine', setAt: 6 }, ratings: {} }, 1),
    },
  ])('$name', ({ section, local, remote, merged }) => {
    expect(mergeStoreEntry(section, local, remote)).toEqual(merged)
  })

  it('activity keeps the last 30 days', () => {
    const days = Array.from({ length: 40 }, (_, i) => `2026-01-${String(i + 1).padStart(2, '0')}`).filter((d) => d <= '2026-01-31')
    const more = Array.from({ length: 9 }, (_, i) => `2026-02-0${i + 1}`)
    const out = mergeStoreEntry('activity', e({ activeDays: days }, 1), e({ activeDays: more }, 1)).data as { activeDays: string[] }
    expect(out.activeDays).toHaveLength(30)
    expect(out.activeDays[out.activeDays.length - 1]).toBe('2026-02-09')
    expect(out.activeDays[0]).toBe('2026-01-11')
  })
})

describe('game runs', () => {
  it('15 local and 15 remote with 3 shared merge to the best 20 of 27, equal scores earlier date first', () => {
    const shared = [run(500, '2026-01-01T00:00:00Z'), run(400, '2026-01-02T00:00:00Z'), run(300, '2026-01-03T00:00:00Z')]
    const local = [...shared, ...Array.from({ length: 12 }, (_, i) => run(100 + i * 10, `2026-02-${String(i + 1).padStart(2, '0')}`))]
    const remote = [...shared.map((r) => ({ ...r })), ...Array.from({ length: 12 }, (_, i) => run(105 + i * 10, `2026-03-${String(i + 1).padStart(2, '0')}`))]
    const merged = mergeGameRuns(local, remote)
    expect(merged).toHaveLength(20)
    const all = [...local, ...remote.slice(3)].map((r) => r.score).sort((a, b) => b - a)
    expect(merged.map((r) => r.score)).toEqual(all.slice(0, 20))
    expect(new Set(merged.map((r) => `${r.date}|${r.score}`)).size).toBe(20)
  })

  it('orders by score, then date, then duration; drops entries without a numeric score', () => {
    const merged = mergeGameRuns(
      [run(10, 'b', 30), run(10, 'a', 50), { score: '99', date: 'z' }, null],
      [run(10, 'a', 20), 'junk', run(12, 'c')],
    )
    expect(merged.map((r) => [r.score, r.date, r.durationSecs])).toEqual([
      [12, 'c', 60],
      [10, 'a', 20],
      [10, 'a', 50],
      [10, 'b', 30],
    ])
  })

  it('the game-runs section merges per score id, a missing side counting empty', () => {
    const out = mergeStoreEntry(
      'game-scores',
      e({ runs: { blitz: [run(5, 'a')], cascade: 'bad' } }, 1),
      e({ runs: { blitz: [run(7, 'b')], session: [run(1, 'c')] } }, 2),
    )
    expect(out).toEqual(e({ runs: { blitz: [run(7, 'b'), run(5, 'a')], cascade: [], session: [run(1, 'c')] } }, 2))
  })
  it('keeps the latest daily-challenge lists only, so the document stays bounded', () => {
    const ids = (n: number, from: number) =>
      Object.fromEntries(Array.from({ length: n }, (_, i) => [`daily-2026${String(from + i).padStart(4, '0')}`, [run(1, 'd')]]))
    const out = mergeStoreEntry('game-scores', e({ runs: { ...ids(70, 1000), blitz: [run(2, 'b')] } }, 1), e({ runs: ids(70, 1070) }, 1))
    const kept = Object.keys((out.data as { runs: object }).runs)
    expect(kept).toHaveLength(MAX_DAILY_SCORE_IDS + 1)
    expect(kept).toContain('blitz')
    expect(kept).toContain('daily-20261139')
    expect(kept).not.toContain('daily-20261019')
  })
})

describe('snapshots', () => {
  it('keeps sections of either side, local order first, and carries unknown ones along', () => {
    const local = { stores: { settings: e({ a: 1 }, 5), achievements: e({ unlocked: { x: 3 }, travelLaps: 0 }, 1) } }
    const remote = { stores: { future: e({ z: 1 }, 9), achievements: e({ unlocked: { y: 4 }, travelLaps: 1 }, 2) } }
    const merged = mergeSnapshots(local, remote)
    expect(Object.keys(merged.stores)).toEqual(['settings', 'achievements', 'future'])
    expect(merged.stores.future).toEqual(e({ z: 1 }, 9))
    expect(merged.stores.achievements).toEqual(e({ unlocked: { x: 3, y: 4 }, travelLaps: 1 }, 2))
  })

  it('a side that has not taken the reset in counts as empty in what a reset clears, however late its stamp', () => {
    // Totals stamped after the reset but merged from before it: the stamp cannot tell.
    const notTaken = {
      stores: {
        progress: e({ totalSessions: 2, totalNotes: 13 }, 900),
        achievements: e({ unlocked: { old: 1 }, travelLaps: 4 }, 900),
        'game-scores': e({ runs: { blitz: [{ score: 5, date: 'x' }] } }, 900),
        settings: e({ a: 1 }, 100),
        activity: e({ activeDays: ['2026-01-01'] }, 900),
      },
    }
    const resetSide = {
      reset_at: 200,
      reset_id: 'r1',
      stores: { progress: e({ totalSessions: 0, totalNotes: 0 }, 200), settings: e({ a: 2 }, 50), activity: e({ activeDays: ['2026-01-02'] }, 50) },
    }
    for (const [local, remote] of [
      [notTaken, resetSide],
      [resetSide, notTaken],
    ]) {
      const merged = mergeSnapshots(local, remote)
      expect([merged.reset_at, merged.reset_id]).toEqual([200, 'r1'])
      expect(merged.stores.progress.data).toMatchObject({ totalSessions: 0, totalNotes: 0 })
      // A section on the behind side only is emptied too.
      expect(merged.stores.achievements).toEqual(e({ unlocked: {}, travelLaps: 0 }, 900))
      expect(merged.stores['game-scores'].data).toEqual({ runs: {} })
      // Settings and active days are not cleared by a reset.
      expect(merged.stores.settings).toEqual(e({ a: 1 }, 100))
      expect(merged.stores.activity.data).toEqual({ activeDays: ['2026-01-01', '2026-01-02'] })
    }
  })

  it.each<[string, object, object, [number, string | undefined], number]>([
    // [case, local reset, remote reset, merged reset, totalNotes of local 7 and remote 5]
    ['the same reset at a later (fast clock) time gives way to the earlier one', { reset_at: 9e12, reset_id: 'r1' }, { reset_at: 200, reset_id: 'r1' }, [200, 'r1'], 7],
    ['the same reset written without its id by an older copy', { reset_at: 200, reset_id: 'r1' }, { reset_at: 200 }, [200, 'r1'], 7],
    ['a later reset makes the other side behind', { reset_at: 300, reset_id: 'r2' }, { reset_at: 200, reset_id: 'r1' }, [300, 'r2'], 7],
    ['an earlier local reset is behind the remote one', { reset_at: 200, reset_id: 'r1' }, { reset_at: 300, reset_id: 'r2' }, [300, 'r2'], 5],
    ['no reset on either side', {}, {}, [0, undefined], 7],
  ])('%s', (_n, lr, rr, [at, id], notes) => {
    const merged = mergeSnapshots(
      { ...lr, stores: { progress: e({ totalNotes: 7 }, 1) } },
      { ...rr, stores: { progress: e({ totalNotes: 5 }, 1) } },
    )
    expect([merged.reset_at ?? 0, merged.reset_id]).toEqual([at, id])
    expect((merged.stores.progress.data as { totalNotes: number }).totalNotes).toBe(notes)
  })

  it.each<[string, object, object, string]>([
    // [case, local reset, remote reset, the id of the merged one]
    ['the reset made after reading a later revision wins, whatever its clock says', { reset_at: 9e12, reset_id: 'r1', reset_revision_read: 4 }, { reset_at: 100, reset_id: 'r2', reset_revision_read: 5 }, 'r2'],
    ['two resets made after reading the same revision: the later time', { reset_at: 300, reset_id: 'r1', reset_revision_read: 5 }, { reset_at: 200, reset_id: 'r2', reset_revision_read: 5 }, 'r1'],
    ['one reset in two copies keeps its lists', { reset_at: 300, reset_id: 'r1', reset_revision_read: 5, reset_erased: { runs: ['k'], unlocks: [] } }, { reset_at: 300, reset_id: 'r1' }, 'r1'],
  ])('%s', (_n, lr, rr, id) => {
    for (const [l, r] of [[lr, rr], [rr, lr]]) {
      const merged = mergeSnapshots({ ...l, stores: {} }, { ...r, stores: {} })
      expect(merged.reset_id).toBe(id)
    }
    const one = mergeSnapshots({ ...lr, stores: {} }, { ...rr, stores: {} })
    expect(resetOf(one).erased.runs).toEqual(resetOf(lr).erased.runs.length ? resetOf(lr).erased.runs : resetOf(rr).erased.runs)
  })

  it('a reset names at most its limit of runs, the latest ones', () => {
    const keys = Array.from({ length: MAX_ERASED + 10 }, (_, i) => runKey('blitz', { date: new Date(1e12 + i * 1000).toISOString(), score: i }))
    const joined = joinErased({ runs: keys, unlocks: ['a'] }, { runs: keys.slice(0, 5), unlocks: ['a', 'b'] })
    expect(joined.runs).toHaveLength(MAX_ERASED)
    expect(joined.runs).toContain(keys[keys.length - 1])
    expect(joined.runs).not.toContain(keys[0])
    expect(joined.unlocks).toEqual(['a', 'b'])
  })

  it('malformed remote snapshots merge as empty', () => {
    const local = { stores: { settings: e({ a: 1 }, 5) } }
    expect(mergeSnapshots(local, 'junk' as never)).toEqual(local)
    expect(mergeSnapshots(local, { stores: null } as never)).toEqual(local)
  })

  it('counts the bytes of the UTF-8 text', () => {
    expect(snapshotBytes({ a: 'é' })).toBe(JSON.stringify({ a: 'é' }).length + 1)
  })
})
