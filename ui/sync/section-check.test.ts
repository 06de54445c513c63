import { describe, expect, it } from 'vitest'
import { MAX_ERASED, mergeStoreEntry } from './merge'
import { STAMP_ALLOWANCE_MS, checkRemoteSnapshot, isDate } from './section-check'

describe('dates', () => {
  it.each([
    ['2026-12-14', true],
    ['2024-02-29', true],
    ['2026-12-14T09:30Z', true],
    ['2026-12-14T23:59:59.123456+05:30', true],
    ['2026-02-29', false],
    ['2026-02-30T10:00:00.000Z', false],
    ['2026-04-31', false],
    ['2026-13-01', false],
    ['2026-12-14T24:00:00Z', false],
    ['2026-12-14T10:60Z', false],
    ['2026-12-14T10:00', false],
    ['2026-12-14 10:00Z', false],
    ['1', false],
  ])('%s: %s', (text, ok) => {
    expect(isDate(text)).toBe(ok)
  })
})

describe('a remote snapshot', () => {
  const AT = 1_800_000_000_000
  const known = ['achievements', 'progress', 'settings']

  it('keeps stamps up to the allowance, takes later ones as the answer time, and carries unknown sections', () => {
    const { snapshot, faults } = checkRemoteSnapshot(
      {
        reset_at: 1e308,
        stores: {
          settings: { data: {}, updated_at: AT + STAMP_ALLOWANCE_MS },
          progress: { data: {}, updated_at: AT + STAMP_ALLOWANCE_MS + 1 },
          later: { data: { x: 1 }, updated_at: 5 },
        },
      },
      AT,
      known,
      9,
    )
    expect(snapshot.reset_at).toBeUndefined()
    expect(snapshot.stores.settings.updated_at).toBe(AT + STAMP_ALLOWANCE_MS)
    expect(snapshot.stores.progress.updated_at).toBe(AT)
    expect(snapshot.stores.later).toEqual({ data: { x: 1 }, updated_at: 5 })
    expect(faults).toEqual(['a stamp is in the future', 'the reset time is invalid'])
  })

  it.each<[string, object, object, string[], boolean]>([
    // [case, reset fields sent, reset fields kept, faults, over the limit]
    [
      'a reset a year ahead is kept as sent, with its revision and lists',
      { reset_at: AT + 3e10, reset_id: 'r', reset_revision_read: 4, reset_erased: { runs: ['blitz|x|5'], unlocks: ['first-steps'] } },
      { reset_at: AT + 3e10, reset_id: 'r', reset_revision_read: 4, reset_erased: { runs: ['blitz|x|5'], unlocks: ['first-steps'] } },
      [],
      false,
    ],
    ['a revision that is no count is left out', { reset_at: 5, reset_revision_read: -1 }, { reset_at: 5 }, ['the reset revision is invalid'], false],
    ['a revision past the copy’s own (9) is taken as the copy’s', { reset_at: 5, reset_revision_read: 1e12 }, { reset_at: 5, reset_revision_read: 9 }, ['the reset revision is later than the copy'], false],
    ['the name of the run of revisions is kept; one that is no short text is left out', { history_id: 'run-1' }, { history_id: 'run-1' }, [], false],
    ['a run name of 65 characters is left out', { history_id: 'x'.repeat(65) }, {}, ['the history id is invalid'], false],
    ['lists holding other than names are left out', { reset_at: 5, reset_erased: { runs: [7] } }, { reset_at: 5 }, ['the reset lists are invalid'], false],
    ['longer lists refuse the copy', { reset_at: 5, reset_erased: { runs: Array(MAX_ERASED + 1).fill('k'), unlocks: [] } }, { reset_at: 5 }, [`a reset names more than ${MAX_ERASED} records`], true],
  ])('%s', (_n, sent, kept, faults, overLimit) => {
    const checked = checkRemoteSnapshot({ ...sent, stores: {} }, AT, known, 9)
    expect(checked.snapshot).toEqual({ ...kept, stores: {} })
    expect([checked.faults, checked.overLimit]).toEqual([faults, overLimit])
  })

  it('reads own keys only, here and in the merge', () => {
    const remote = JSON.parse('{"stores":{"achievements":{"data":{"unlocked":{"toString":1,"a":2}},"updated_at":1}}}')
    const { snapshot } = checkRemoteSnapshot(remote, AT, known, 9)
    expect(snapshot.stores.achievements.data).toEqual({ unlocked: { a: 2 }, travelLaps: 0 })
    // a local side with such a key (stored by an older version) does not turn it into NaN
    const merged = mergeStoreEntry('achievements', { data: { unlocked: { a: 5 } }, updated_at: 1 }, { data: { unlocked: { toString: 3, hasOwnProperty: 4 } }, updated_at: 1 })
    expect(merged.data).toEqual({ unlocked: { a: 5 }, travelLaps: 0 })
  })
})
