// Two devices, each with its own stores, storage, database, clock and account session, run
// through the orders in which players met resets coming back or getting lost: on one account,
// across two, and around a deleted cloud copy. Every order is run with each device's clock a
// year, ten minutes or ten seconds behind, right, or ten seconds, ten minutes or a year ahead;
// what each player sees is checked at the end.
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
import { clearSession, loadSession, saveSession, type AccountSession } from './account'
import { installFakeService, type FakeAnswer, type FakeRequest } from './fake-service.testing'
import { LAST_READ_KEY, OWNER_KEY, RESET_SEEN_KEY } from './revisions'
import { localReset, makeReset } from './snapshot'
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
  session: AccountSession | null
  /** Statements held until the test lets them go. */
  hold: { when: (q: string) => boolean; reached: () => void; gate: Promise<void> } | null
  /** Writes refused, as by a database another program holds. */
  refuse: boolean
}

let real = T0
let current: Device | null = null
const devices: Device[] = []

function device(name: string, skew: number, session: AccountSession | null): Device {
  const db = openTestDb()
  const d: Device = {
    name,
    pinia: createPinia(),
    storage: { 'notewarden:sync:enabled': '1' },
    db,
    skew,
    session,
    hold: null,
    refuse: false,
    driver: {
      async execute(q, v) {
        if (d.refuse) throw new Error('database is locked')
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
  if (current) {
    current.storage = storage()
    current.session = loadSession()
  }
  localStorage.clear()
  for (const [k, v] of Object.entries(d.storage)) localStorage.setItem(k, v)
  if (d.session) saveSession(d.session)
  else clearSession()
  setActivePinia(d.pinia)
  setSqlDriverForTesting(d.driver)
  setClockForTesting({ now: () => real + d.skew })
  current = d
}

const storage = () => Object.fromEntries(Object.keys(localStorage).map((k) => [k, localStorage.getItem(k)!]))

/** One second of real time passes between two steps. */
const tick = () => void (real += S)

// The service: one document per account, its revision moved by every stored upload and
// counted from the start again once the document is deleted.
interface Doc {
  schema_version: number
  revision: number
  blob: Record<string, unknown>
}
interface Account {
  revision: number
  doc: Doc | null
}
const accounts = new Map<string, Account>()
const tokens = new Map<string, string>()
const ONE = 'one@example.org'
const accountOf = (name: string): Account => {
  if (!accounts.has(name)) accounts.set(name, { revision: 0, doc: null })
  return accounts.get(name)!
}
let putGate: Promise<void> | null = null
/** The next download is served this copy instead (an older one, served late). */
let servedOnce: Doc | null = null
/** Uploads that do not reach the service. */
let lostUploads = 0
/** The account the next approved pairing signs in to. */
let pairingFor = ''

function answer(req: FakeRequest): FakeAnswer {
  const who = tokens.get((req.headers.Authorization ?? '').replace(/^Bearer /, ''))
  switch (req.path) {
    case 'device/start':
      return { status: 200, body: { device_code: 'd', user_code: 'U', interval: 0.001, expires_in: 60 } }
    case 'device/poll': {
      const token = `t${tokens.size}`
      tokens.set(token, pairingFor)
      return { status: 200, body: { status: 'ok', token } }
    }
    case 'me':
      return who ? { status: 200, body: { email: who } } : { status: 401 }
    case 'logout':
      return { status: 200, body: {} }
  }
  if (req.path !== 'sync') return { status: 404 }
  if (!who) return { status: 401 }
  const account = accountOf(who)
  if (req.method === 'GET') {
    const served = servedOnce ?? account.doc
    servedOnce = null
    return served ? { status: 200, body: structuredClone(served) } : { status: 404 }
  }
  if (req.method === 'DELETE') {
    account.doc = null
    account.revision = 0
    return { status: 200, body: {} }
  }
  if (lostUploads > 0) {
    lostUploads--
    return 'network-error'
  }
  const store = () => {
    const body = req.body as { revision_read: number; blob: Record<string, unknown>; schema_version: number }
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

/** Settings › Account › Sign in, approved for `email`; the round that follows has ended. */
async function signInto(d: Device, email: string): Promise<void> {
  use(d)
  tick()
  pairingFor = email
  const s = useSyncStore()
  await s.signIn()
  expect(s.session?.email).toBe(email)
  await vi.waitFor(() => expect(s.syncing).toBe(false))
}

/** Settings › Account › Sign out on this device. */
async function signOut(d: Device): Promise<void> {
  use(d)
  tick()
  await useSyncStore().signOut()
}

/** The revision the last reset `d` made or took in had read. */
function resetRead(d: Device): number {
  use(d)
  return localReset().revisionRead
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

/** Both devices signed in to one account, or (`signedIn` false) to none yet. */
/** B plays 4 notes and Blitz 40, syncs, resets, plays 6 notes and Blitz 60, syncs: answers the 6-note run's id. */
async function playResetPlay(b: Device): Promise<string> {
  await record(b, 4)
  blitz(b, 40)
  await sync(b)
  await reset(b)
  const six = await record(b, 6)
  blitz(b, 60)
  await sync(b)
  return six
}

async function twoDevices(skewA: number, skewB: number, signedIn = true): Promise<[Device, Device]> {
  real = T0
  accounts.clear()
  tokens.clear()
  tokens.set('t', ONE)
  putGate = null
  servedOnce = null
  lostUploads = 0
  const session = signedIn ? { token: 't', email: null } : null
  const a = device('A', skewA, session)
  const b = device('B', skewB, session)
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

/** Starts a round on `d` whose upload waits at the service until `release` lets it in. */
async function heldUpload(d: Device): Promise<{ round: Promise<void>; release: () => void }> {
  use(d)
  let open!: () => void
  putGate = new Promise<void>((r) => (open = r))
  svc.requests.length = 0
  tick()
  const round = useSyncStore().doSync({ manual: true })
  await vi.waitFor(() => expect(puts()).toBeGreaterThan(0))
  putGate = null
  return {
    round,
    release() {
      use(d)
      open()
    },
  }
}

beforeAll(() => {
  svc = installFakeService(answer)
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
    // The erase holds its transaction: the player's reset goes in once it has ended.
    const resetting = reset(a)
    release()
    await resetting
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
    const { round, release } = await heldUpload(b)
    await sync(a)
    await reset(b)
    blitz(b, 30) // played on B while its upload waits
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

  it.each(CLOCKS)('a device signed into another account brings none of the first one’s resets there (%s)', async (_n, skewA, skewB) => {
    const [a, b] = await twoDevices(skewA, skewB, false)
    await signInto(a, 'x@example.org')
    await signInto(b, 'y@example.org')
    await record(a, 3)
    for (let i = 0; i < 8; i++) await sync(a)
    await reset(a)
    await sync(a)
    const six = await playResetPlay(b)
    // The first account's reset had read a later revision of its own account.
    expect(resetRead(a)).toBeGreaterThan(resetRead(b))

    await signOut(a)
    await signInto(a, 'y@example.org')
    for (const d of [b, a, b, a]) await sync(d)
    for (const d of [a, b]) expect(seen(d), d.name).toEqual({ totals: [1, 6], blitz: [60], rows: d === b ? [six] : [] })
    unlocksEarned(a, b)
    await laterRunsStay(b, a, seen(b))
  })

  it.each(CLOCKS)('the cloud copy deleted: resets from before it order and erase nothing of what comes after (%s)', async (_n, skewA, skewB) => {
    const [a, b] = await twoDevices(skewA, skewB)
    await record(a, 3)
    await sync(a)
    await sync(b)
    for (let i = 0; i < 7; i++) await sync(a)
    await reset(a)
    await sync(a)
    const readBefore = resetRead(a)
    use(a)
    expect(await useSyncStore().deleteCloud()).toBe(true) // the service counts from 1 again

    const six = await playResetPlay(b)
    expect(accountOf(ONE).revision).toBeLessThan(readBefore)
    use(a)
    useSyncStore().setEnabled(true)
    await vi.waitFor(() => expect(useSyncStore().syncing).toBe(false))
    for (const d of [b, a, b, a]) await sync(d)
    for (const d of [a, b]) expect(seen(d), d.name).toEqual({ totals: [1, 6], blitz: [60], rows: d === b ? [six] : [] })
    unlocksEarned(a, b)
    await laterRunsStay(b, a, seen(b))
  })

  it.each(CLOCKS)('an upload held while the other device deletes the cloud copy starts the new run: a reset made later in it stands (%s)', async (_n, skewA, skewB) => {
    const [a, b] = await twoDevices(skewA, skewB)
    await record(a, 3)
    for (let i = 0; i < 4; i++) for (const d of [a, b]) await sync(d)

    // B's upload waits while B's player resets and A deletes the cloud copy; it is then stored
    // as the first revision of the new run.
    const { round, release } = await heldUpload(b)
    await reset(b)
    use(a)
    expect(await useSyncStore().deleteCloud()).toBe(true)
    release()
    await round
    const nine = await record(b, 9) // after B's reset, and before A's
    blitz(b, 90)

    use(a)
    useSyncStore().setEnabled(true)
    await vi.waitFor(() => expect(useSyncStore().syncing).toBe(false))
    await reset(a)
    for (const d of [a, b, a, b]) await sync(d)
    // Neither device had seen B's run when A reset: it stays where its date (B's clock) falls
    // after the time of A's reset (A's clock).
    const placedAfter = skewB - skewA >= 2 * S
    for (const d of [a, b]) {
      expect(seen(d), d.name).toEqual(placedAfter ? { totals: [1, 9], blitz: [90], rows: d === b ? [nine] : [] } : CLEARED)
    }
    unlocksEarned(a, b)
    await laterRunsStay(b, a, seen(b))
  })

  it.each(CLOCKS)('an older copy served after later ones: a reset made then comes after every reset taken in before (%s)', async (_n, skewA, skewB) => {
    const [a, b] = await twoDevices(skewA, skewB)
    await record(a, 5)
    blitz(b, 50)
    for (const d of [a, b, a, b]) await sync(d)
    const fourth = structuredClone(accountOf(ONE).doc!)
    expect(fourth.revision).toBe(4)
    for (const d of [a, b, a, b]) await sync(d)
    await reset(b)
    expect(resetRead(b)).toBe(8)
    await sync(b)
    await record(b, 7) // after B's reset; A reads it below
    await sync(b)
    await sync(a)
    await record(a, 9)
    blitz(a, 90)
    await sync(a)
    await sync(b)

    // A's round is served the fourth copy again, and its upload waits while A resets.
    servedOnce = fourth
    const { round, release } = await heldUpload(a)
    await reset(a)
    release()
    await round // answered 409
    await bothCleared(a, b, [b, a, b, a])
  })

  it.each(CLOCKS)('a copy whose reset read a revision past its own: corrected, and a reset made after taking it in stands (%s)', async (_n, skewA, skewB) => {
    const [a, b] = await twoDevices(skewA, skewB)
    await record(a, 5)
    blitz(b, 50)
    for (const d of [a, b, a]) await sync(d)
    // A device stored the next copy with a reset that read a revision no copy has yet.
    tick()
    const account = accountOf(ONE)
    account.revision++
    account.doc = { ...account.doc!, revision: account.revision, blob: { ...account.doc!.blob, reset_at: real, reset_id: 'far', reset_revision_read: 1e12 } }

    // A takes it in, but its upload does not reach the service; B takes it in and says so.
    use(a)
    lostUploads = 1
    tick()
    await useSyncStore().doSync({ manual: true })
    expect(useSyncStore().error).toBe(MESSAGES.offline)
    use(b)
    tick()
    await useSyncStore().doSync({ manual: true })
    expect(useSyncStore().error).toBe(MESSAGES.corrected)

    await reset(a) // after taking that reset in
    await bothCleared(a, b, [a, b, a, b])
  })

  it.each(CLOCKS)('an erase the database refuses changes nothing anywhere until it holds (%s)', async (_n, skewA, skewB) => {
    const [a, b] = await twoDevices(skewA, skewB)
    await record(a, 5)
    blitz(a, 50)
    await record(a, 6)
    for (const d of [a, b]) await sync(d)
    await reset(b)
    await sync(b)

    // A's database is held by another program while A takes B's reset in.
    const shown = seen(a)
    use(a)
    const unlocked = { ...useAchievementsStore().unlocked }
    expect(shown.blitz).toEqual([50])
    expect(Object.keys(unlocked)).not.toHaveLength(0)
    const kept = storage()
    const cloud = structuredClone(accountOf(ONE).doc)
    a.refuse = true
    for (const manual of [true, false]) {
      use(a)
      tick()
      await useSyncStore().doSync({ manual })
      expect(useSyncStore().error).toBe(MESSAGES.resetWaits)
      expect(seen(a)).toEqual(shown)
      use(a)
      expect(useAchievementsStore().unlocked).toEqual(unlocked)
      // Only what the rounds know of the account's copies moved.
      const stored = storage()
      for (const key of [LAST_READ_KEY, RESET_SEEN_KEY, OWNER_KEY]) delete stored[key], delete kept[key]
      expect(stored).toEqual(kept)
      expect(accountOf(ONE).doc).toEqual(cloud)
    }
    a.refuse = false
    await bothCleared(a, b, [a, b, a, b])
  })
})
