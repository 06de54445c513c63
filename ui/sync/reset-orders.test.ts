// Two devices on one account, each with its own stores, storage, database and clock, run
// through the orders in which players met resets coming back or getting lost. Every order
// is run with each device's clock a year, ten minutes or ten seconds behind, right, or ten
// seconds, ten minutes or a year ahead; what each player sees is checked at the end.
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia, type Pinia } from 'pinia'
import { resetClock, setClockForTesting } from '@/base/clock'
import { setHostForTesting } from '@/host/index'
import { setSqlDriverForTesting } from '@/data/db'
import type { SqlDriver } from '@/data/sql-driver'
import { useProgressStore } from '@/data/progress-store'
import { openTestDb, type TestDb } from '@/data/testing/sqlite-test-driver'
import { ACHIEVEMENTS, useAchievementsStore } from '@/records/achievements-store'
import { useGameScoresStore } from '@/records/game-scores-store'
import { saveSession } from './account'
import { installFakeService, type FakeRequest } from './fake-service.testing'
import { makeReset } from './snapshot'
import { MESSAGES, useSyncStore } from './sync-store'

const T0 = Date.UTC(2026, 11, 14, 12)
const S = 1000
const MIN = 60 * S
const YEAR = 365 * 86_400_000
const SKEWS: [string, number][] = [
  ['a year behind', -YEAR],
  ['10 min behind', -10 * MIN],
  ['10 s behind', -10 * S],
  ['right', 0],
  ['10 s ahead', 10 * S],
  ['10 min ahead', 10 * MIN],
  ['a year ahead', YEAR],
]

interface Device {
  name: string
  pinia: Pinia
  storage: Record<string, string>
  db: TestDb
  driver: SqlDriver
  skew: number
  /** Statements held until the test lets them go. */
  hold: { when: (q: string) => boolean; reached: () => void; gate: Promise<void> } | null
}

let real = T0
let current: Device | null = null
const devices: Device[] = []

function device(name: string, skew: number): Device {
  const db = openTestDb()
  const d: Device = {
    name,
    pinia: createPinia(),
    storage: { 'notewarden:sync:enabled': '1' },
    db,
    skew,
    hold: null,
    driver: {
      async execute(q, v) {
        const h = d.hold
        if (h?.when(q)) {
          d.hold = null
          h.reached()
          await h.gate
        }
        return db.driver.execute(q, v)
      },
      select: (q, v) => db.driver.select(q, v),
    },
  }
  devices.push(d)
  return d
}

function use(d: Device): void {
  if (current === d) return
  if (current) current.storage = Object.fromEntries(Object.keys(localStorage).map((k) => [k, localStorage.getItem(k)!]))
  localStorage.clear()
  for (const [k, v] of Object.entries(d.storage)) localStorage.setItem(k, v)
  setActivePinia(d.pinia)
  setSqlDriverForTesting(d.driver)
  setClockForTesting({ now: () => real + d.skew })
  current = d
}

/** One second of real time passes between two steps. */
const tick = () => void (real += S)

// The account: one document, its revision moved by every stored upload.
const account = { revision: 0, doc: null as null | { schema_version: number; revision: number; blob: unknown } }
let putGate: Promise<void> | null = null

function answer(req: FakeRequest) {
  if (req.path !== 'sync') return { status: 404 }
  if (req.method === 'GET') return account.doc ? { status: 200, body: structuredClone(account.doc) } : { status: 404 }
  const store = () => {
    const body = req.body as { revision_read: number; blob: unknown; schema_version: number }
    if (account.doc && body.revision_read !== account.revision) return { status: 409, body: structuredClone(account.doc) }
    account.revision++
    account.doc = { schema_version: body.schema_version, revision: account.revision, blob: structuredClone(body.blob) }
    return { status: 200, body: { revision: account.revision } }
  }
  const gate = putGate
  return gate ? gate.then(store) : store()
}

async function sync(d: Device): Promise<void> {
  use(d)
  tick()
  const s = useSyncStore()
  await s.doSync({ manual: true })
  // A device whose clock runs ahead stamps its sections in the other's future: corrected.
  expect([null, MESSAGES.corrected], `${d.name} synced`).toContain(s.error)
}

async function record(d: Device, notes: number): Promise<string> {
  use(d)
  tick()
  const id = await useProgressStore().record({ mode: 'notes', type: 'train', score: 10, accuracy: 1, notesAnswered: notes, difficulty: 1, durationSecs: 30 })
  useAchievementsStore().refresh({ silent: true })
  return id
}

function blitz(d: Device, score: number): void {
  use(d)
  tick()
  useGameScoresStore().record('blitz', { score, peakCombo: 'D', durationSecs: 20, date: new Date(real + d.skew).toISOString() })
  useAchievementsStore().refresh({ silent: true })
}

/** Settings › Data › Reset all progress, as the dialog runs it. */
async function reset(d: Device): Promise<void> {
  use(d)
  tick()
  const held = await makeReset(async () => {
    if (!(await useProgressStore().reset())) return false
    useAchievementsStore().clear()
    useGameScoresStore().clear()
    return true
  })
  expect(held).toBe(true)
}

interface Seen {
  totals: [number, number]
  blitz: number[]
  rows: string[]
}

function seen(d: Device): Seen {
  use(d)
  const p = useProgressStore()
  return {
    totals: [p.totalSessions, p.totalNotes],
    blitz: (useGameScoresStore().runs.blitz ?? []).map((r) => r.score),
    rows: (d.db.raw.prepare('SELECT id FROM sessions ORDER BY date').all() as { id: string }[]).map((r) => r.id),
  }
}

/** Both devices show the same unlocks, and the records left on one of them earn each again. */
function unlocksEarned(a: Device, b: Device): void {
  const ids: string[][] = []
  const earned = new Set<string>()
  for (const d of [a, b]) {
    use(d)
    const store = useAchievementsStore()
    const ctx = store.getContext()
    ids.push(Object.keys(store.unlocked).sort())
    for (const x of ACHIEVEMENTS) if (x.check(ctx)) earned.add(x.id)
  }
  expect(ids[1], 'the unlocks on both').toEqual(ids[0])
  expect(ids[0].filter((id) => !earned.has(id)), 'unlocks no record earns').toEqual([])
}

async function twoDevices(skewA: number, skewB: number): Promise<[Device, Device]> {
  real = T0
  account.revision = 0
  account.doc = null
  putGate = null
  const a = device('A', skewA)
  const b = device('B', skewB)
  for (const d of [a, b]) {
    use(d)
    await useProgressStore().init()
  }
  return [a, b]
}

const CLEARED: Seen = { totals: [0, 0], blitz: [], rows: [] }

/** After `rounds`, neither device shows anything from before the reset; what they play next stays. */
async function bothCleared(a: Device, b: Device, rounds: Device[]): Promise<void> {
  for (const d of rounds) await sync(d)
  for (const d of [a, b]) expect(seen(d), d.name).toEqual(CLEARED)
  unlocksEarned(a, b)
  await laterRunsStay(a, b, CLEARED)
}

/** After both took the reset in, what either records stays, whoever syncs. */
async function laterRunsStay(a: Device, b: Device, before: Seen): Promise<void> {
  const mine = await record(a, 3)
  blitz(b, 20)
  for (const d of [a, b, a, b]) await sync(d)
  for (const d of [a, b]) {
    expect(seen(d).totals).toEqual([before.totals[0] + 1, before.totals[1] + 3])
    expect(seen(d).blitz).toEqual([...before.blitz, 20].sort((x, y) => y - x))
  }
  expect(seen(a).rows).toContain(mine)
  unlocksEarned(a, b)
}

let svc: ReturnType<typeof installFakeService>
const puts = () => svc.requests.filter((r) => r.method === 'PUT').length

beforeAll(() => {
  svc = installFakeService(answer)
  saveSession({ token: 't', email: null })
})
afterAll(() => {
  setHostForTesting(null)
  setSqlDriverForTesting(null)
  resetClock()
  for (const d of devices) d.db.close()
})

const CLOCKS = SKEWS.flatMap(([na, sa]) => SKEWS.map(([nb, sb]) => [`A ${na}, B ${nb}`, sa, sb] as [string, number, number]))

describe('a reset between two devices, whatever their clocks', () => {
  it.each(CLOCKS)('the receiving device syncs within seconds of the reset (%s)', async (_n, skewA, skewB) => {
    const [a, b] = await twoDevices(skewA, skewB)
    await record(a, 5)
    blitz(a, 50)
    await record(a, 6)
    await sync(a)
    await sync(b)
    expect(seen(b).blitz).toEqual([50])
    await reset(a)
    await sync(a)
    await bothCleared(a, b, [b, a, b, a])
  })

  it.each(CLOCKS)('the other device syncs before the reset is uploaded (%s)', async (_n, skewA, skewB) => {
    const [a, b] = await twoDevices(skewA, skewB)
    await record(b, 9)
    await record(b, 4)
    await sync(b)
    await sync(a)
    expect(seen(a).totals).toEqual([2, 13])
    await reset(b) // and B does not sync yet
    const six = await record(a, 6)
    await sync(a)
    for (const d of [b, a, b, a]) await sync(d)
    // Neither device had seen the other's step: the run of 6 notes stays where its date
    // (A's clock) falls after the reset's time (B's clock).
    const placedAfter = T0 + 6 * S + skewA >= T0 + 5 * S + skewB
    for (const d of [a, b]) {
      expect(seen(d), d.name).toEqual(placedAfter ? { totals: [1, 6], blitz: [], rows: d === a ? [six] : [] } : CLEARED)
    }
    unlocksEarned(a, b)
    await laterRunsStay(a, b, seen(a))
  })

  it.each(CLOCKS)('the device that reset syncs again after the other played (%s)', async (_n, skewA, skewB) => {
    const [a, b] = await twoDevices(skewA, skewB)
    await record(a, 5)
    await record(b, 7)
    for (const d of [b, a, b]) await sync(d)
    await reset(b)
    await sync(b)
    await sync(a) // erased once
    expect(seen(a)).toEqual(CLEARED)
    const run = await record(a, 17)
    blitz(a, 120)
    for (const d of [a, a, b, a, b]) await sync(d)
    for (const d of [a, b]) {
      expect(seen(d), d.name).toEqual({ totals: [1, 17], blitz: [120], rows: d === a ? [run] : [] })
    }
    unlocksEarned(a, b)
  })

  it.each(CLOCKS)('a reset made here while the round erases for the other device’s reset (%s)', async (_n, skewA, skewB) => {
    const [a, b] = await twoDevices(skewA, skewB)
    await record(a, 5)
    await record(b, 8)
    for (const d of [a, b, a]) await sync(d)
    await reset(b)
    await record(b, 7)
    blitz(b, 70)
    await sync(b)

    // A's round holds in the erase for B's reset while A's player resets.
    use(a)
    let reached!: () => void
    let release!: () => void
    const inErase = new Promise<void>((r) => (reached = r))
    a.hold = { when: (q) => q.startsWith('DELETE FROM note_attempts WHERE'), reached, gate: new Promise((r) => (release = r)) }
    tick()
    const round = useSyncStore().doSync({ manual: true })
    await inErase
    await reset(a)
    release()
    await round
    expect(seen(a)).toEqual(CLEARED)
    await bothCleared(a, b, [a, b, a, b])
  })

  it.each(CLOCKS)('a reset made while the upload is answered 409, and a run played meanwhile (%s)', async (_n, skewA, skewB) => {
    const [a, b] = await twoDevices(skewA, skewB)
    await record(a, 9)
    await record(a, 4)
    blitz(a, 90)
    blitz(b, 50)
    for (const d of [a, b, a]) await sync(d)
    for (const d of [a, b]) expect(seen(d).totals).toEqual([2, 13])

    // B's upload is held; A syncs meanwhile, so B's is answered 409.
    use(b)
    let release!: () => void
    putGate = new Promise<void>((r) => (release = r))
    svc.requests.length = 0
    tick()
    const round = useSyncStore().doSync({ manual: true })
    await vi.waitFor(() => expect(puts()).toBeGreaterThan(0))
    putGate = null
    await sync(a)
    await reset(b)
    blitz(b, 30) // played on B while its upload waits
    use(b)
    release()
    await round
    expect(seen(b)).toEqual({ totals: [0, 0], blitz: [30], rows: [] })
    for (const d of [b, a, b, a]) await sync(d)
    for (const d of [a, b]) {
      const s = seen(d)
      expect([s.totals, s.blitz], d.name).toEqual([[0, 0], [30]])
    }
    unlocksEarned(a, b)
  })
})
