import { describe, expect, it } from 'vitest'
import { mergeStoreEntry } from './merge'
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
    )
    expect(snapshot.reset_at).toBe(AT)
    expect(snapshot.stores.settings.updated_at).toBe(AT + STAMP_ALLOWANCE_MS)
    expect(snapshot.stores.progress.updated_at).toBe(AT)
    expect(snapshot.stores.later).toEqual({ data: { x: 1 }, updated_at: 5 })
    expect(faults).toHaveLength(2)
  })

  it('reads own keys only, here and in the merge', () => {
    const remote = JSON.parse('{"stores":{"achievements":{"data":{"unlocked":{"toString":1,"a":2}},"updated_at":1}}}')
    const { snapshot } = checkRemoteSnapshot(remote, AT, known)
    expect(snapshot.stores.achievements.data).toEqual({ unlocked: { a: 2 }, travelLaps: 0 })
    // a local side with such a key (stored by an older version) does not turn it into NaN
    const merged = mergeStoreEntry('achievements', { data: { unlocked: { a: 5 } }, updated_at: 1 }, { data: { unlocked: { toString: 3, hasOwnProperty: 4 } }, updated_at: 1 })
    expect(merged.data).toEqual({ unlocked: { a: 5 }, travelLaps: 0 })
  })
})
