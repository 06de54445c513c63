// The `sync` store: the account session, device pairing, the sync switch and the sync
// rounds (download the cloud copy, merge it into the stores, upload the merged result).
import { defineStore } from 'pinia'
import { ref, watch } from 'vue'
import { clock } from '@/base/clock'
import { useErrorStore } from '@/base/error-store'
import * as hostWindow from '@/host/window'
import {
  PRIVACY_VERSION,
  accountApi,
  accountKey,
  apiRequest,
  clearSession,
  deviceLabel,
  lastAccountEmail,
  learnEmail,
  loadSession,
  recordConsent,
  restoreSession,
  type AccountSession,
  type DevicePairing,
} from './account'
import { onDirty } from '@/data/change-stamps'
import { finiteOrZero, isObject } from '@/data/stored-json'
import { checkRemoteSnapshot } from './section-check'
import {
  applySnapshot,
  assembleSnapshot,
  eraseBeforeReset,
  forgetReset,
  isLaterReset,
  localReset,
  mergeSnapshots,
  rebaseReset,
  recordReset,
  resetOf,
  resetSettled,
  resetsMadeHere,
  snapshotBytes,
  syncRegistry,
  type SyncSnapshot,
} from './snapshot'
import {
  claimUnnamedRecords,
  currentHistory,
  firstSeen,
  forgetRevisions,
  hasRead,
  isOtherHistory,
  noteRead,
  noteUpload,
  recordsBelongTo,
  startRecords,
  syncedWith,
} from './revisions'
import { randomUuid } from '@/base/uuid'

export type PairingStatus = 'idle' | 'starting' | 'waiting' | 'denied' | 'expired'
export type SyncResult =
  | 'ok'
  | 'signed-out'
  | 'schema-newer'
  | 'offline'
  | 'too-large'
  | 'conflict-lost'
  | 'corrected'
  /** A reset from another device could not be taken in here: nothing was applied or uploaded. */
  | 'erase-failed'

export const SYNC_DEBOUNCE_MS = 60_000
export const CLOSE_SYNC_TIMEOUT_MS = 3000
export const SYNC_MAX_BYTES = 262_144
export const SYNC_SCHEMA_VERSION = 1

export const ENABLED_KEY = 'notewarden:sync:enabled'
export const LAST_SYNCED_KEY = 'notewarden:sync:lastSyncedAt'

export const MESSAGES = {
  signIn: 'Could not reach the server. Check your connection and try again.',
  tooLarge: `Your sync data is over the size limit, so it was not uploaded. Your progress is safe on this device. Please email ${__APP_CONFIG__.supportEmail}.`,
  expired: 'Your session has expired. Sign in again to keep syncing.',
  offline: 'Could not reach the server. Your progress is safe on this device and will sync next time.',
  newer: 'Your synced data was written by a newer version of Notewarden. Update this app to sync again.',
  corrected:
    'Your cloud copy held values that cannot be right, so they were left out or corrected. Your progress on this device is safe.',
  resetWaits:
    "A progress reset from another device could not be applied yet: this device's storage is busy or can't be written right now. Nothing was synced and your progress here is kept; the reset will be tried again at the next sync.",
  notDeleted: 'Could not reach the server. Your cloud data was not deleted; try again in a moment.',
  deleteExpired: 'Your session has expired. Sign in again, then delete your cloud data.',
} as const

function readItem(key: string): string | null {
  try {
    return localStorage.getItem(key)
  } catch {
    return null
  }
}

function writeItem(key: string, value: string | null): void {
  try {
    if (value === null) localStorage.removeItem(key)
    else localStorage.setItem(key, value)
  } catch {
    /* kept for this run only */
  }
}

function storedLastSynced(): number | null {
  const n = parseInt(readItem(LAST_SYNCED_KEY) ?? '', 10)
  return Number.isFinite(n) && n !== 0 ? n : null
}

const schemaOf = (d: Record<string, unknown>) => finiteOrZero(d.schema_version)

/**
 * The records start afresh for `account`: nothing another account's copies told, or its
 * resets, orders or erases anything there, and this device joins it as one that never synced.
 */
function beginRecords(account: string): void {
  forgetReset()
  startRecords(account)
}

/** The account's revisions started again (its copy was deleted): nothing read of the old run counts. */
function restartRevisions(): void {
  forgetRevisions()
  rebaseReset()
}

/** Whether this device has synced with `account`, by records that name it. */
const hasSynced = (account: string) => storedLastSynced() !== null && syncedWith(account)

const SECTION_NAMES = syncRegistry.map((s) => s.name)

interface Taken {
  local: SyncSnapshot
  faults: boolean
  /** When the local side of `local` was read from the stores (this device's clock). */
  assembledAt: number
  /** `resetsMadeHere` when it was. */
  made: number
}

/**
 * Merges a downloaded copy into the local state and applies it, unless a limit refuses the
 * round ("too-large") or a reset could not be taken in ("erase-failed"): then nothing
 * local has changed but what the reset erases. Only the copy's valid values are merged
 * (`faults` tells whether it held others). A reset this device has not taken in yet erases
 * what it must here before the local side is assembled again; a reset it has taken in never
 * erases anything again. The local side is always read from the stores afresh, so a run
 * recorded while the round waited is merged too; and when a reset is made here meanwhile,
 * what was merged before it is dropped and merged again from what the reset left.
 */
async function takeRemote(account: string, blob: unknown, revision: number): Promise<Taken | 'too-large' | 'erase-failed'> {
  const checked = checkRemoteSnapshot(blob, clock.now(), SECTION_NAMES, revision)
  if (checked.overLimit) return 'too-large'
  if (isOtherHistory(checked.snapshot.history_id)) restartRevisions()
  // From here on a reset made on this device comes after this copy, whatever the clocks.
  noteRead(revision, checked.snapshot)
  const remote = checked.snapshot
  const reset = resetOf(remote)
  for (;;) {
    await resetSettled()
    const made = resetsMadeHere()
    let assembledAt = clock.now()
    let merged = mergeSnapshots(assembleSnapshot(), remote)
    // An erase below only makes the local side smaller, so this bound holds after it too.
    if (snapshotBytes(merged) > SYNC_MAX_BYTES) return 'too-large'
    if (isLaterReset(reset, localReset())) {
      // A device that never synced had no part in what the reset erased: its whole history
      // joins, in every section, as if recorded after the reset.
      if (!hasSynced(account)) recordReset(reset)
      else {
        const erased = await eraseBeforeReset(reset, firstSeen(reset, clock.now()))
        if (erased === 'refused') return 'erase-failed'
        await resetSettled()
        if (erased === 'superseded' || resetsMadeHere() !== made) continue
      }
      assembledAt = clock.now()
      merged = mergeSnapshots(assembleSnapshot(), remote)
    }
    await applySnapshot(merged)
    await resetSettled()
    if (resetsMadeHere() !== made) continue
    return { local: merged, faults: checked.faults.length > 0, assembledAt, made }
  }
}

/** The local state alone, when the account holds no copy yet. */
async function takeLocal(): Promise<Taken> {
  await resetSettled()
  return { local: assembleSnapshot(), faults: false, assembledAt: clock.now(), made: resetsMadeHere() }
}

/** One sync round. Never throws: every outcome is a result. */
export async function runSync(): Promise<SyncResult> {
  let session = loadSession()
  if (!session) return 'signed-out'
  if (session.email === null) {
    // The sign-in could not learn whose account this is: the records wait until it is known.
    // An account the service itself knows no e-mail for goes by the empty name.
    const who = await learnEmail()
    if (who === 'expired') {
      clearSession()
      return 'signed-out'
    }
    if (who === 'unknown') return 'offline'
    session = { ...session, email: who.email }
  }
  const account = accountKey(session.email)
  if (!recordsBelongTo(account)) beginRecords(account)
  let revision = 0
  let downloaded = false
  let blob: unknown = null
  try {
    const r = await apiRequest('GET', 'sync', { token: session.token })
    if (r.http === 200 && isObject(r.data)) {
      if (schemaOf(r.data) > SYNC_SCHEMA_VERSION) return 'schema-newer'
      revision = finiteOrZero(r.data.revision)
      downloaded = true
      blob = r.data.blob
    } else if (r.http === 401) {
      clearSession()
      return 'signed-out'
    } else if (r.http !== 404) {
      return 'offline'
    } else if (hasRead()) {
      // The copy this device read is gone: the service counts its revisions from the start.
      restartRevisions()
    }
  } catch {
    return 'offline'
  }

  // Values of the cloud copy that were left out or corrected: the round still uploads
  // (which repairs the copy) and then says so.
  let corrected = false
  const take = async (): Promise<Taken | 'too-large' | 'erase-failed'> => {
    const taken = downloaded ? await takeRemote(account, blob, revision) : await takeLocal()
    if (typeof taken !== 'string') corrected ||= taken.faults
    return taken
  }

  let taken = await take()
  // The first upload of a run of revisions names it; later ones carry the name they read.
  let firstOfRun = randomUuid()
  let restarted = false
  for (let attempt = 0; attempt < 2; attempt++) {
    if (typeof taken === 'string') return taken
    // Nothing assembled before a reset made here is uploaded.
    await resetSettled()
    if (resetsMadeHere() !== taken.made) {
      taken = await take()
      attempt--
      continue
    }
    const history = currentHistory() ?? firstOfRun
    const local: SyncSnapshot = { ...taken.local, history_id: history }
    if (snapshotBytes(local) > SYNC_MAX_BYTES) return 'too-large'
    let r
    try {
      r = await apiRequest('PUT', 'sync', {
        token: session.token,
        body: {
          schema_version: SYNC_SCHEMA_VERSION,
          revision_read: revision,
          blob: local,
          device_label: deviceLabel(),
          terms_version: PRIVACY_VERSION,
        },
      })
    } catch {
      return 'offline'
    }
    if (r.http === 200) {
      const stored = isObject(r.data) ? finiteOrZero(r.data.revision) : 0
      if (stored > 0 && stored <= revision) {
        // The service held no copy when this upload came (it was deleted meanwhile) and started
        // its revisions again with it, under the name of the run read before. Nothing read of
        // that run counts; the copy goes up again at once under a name of the new run's own, so
        // that no device takes the new run for the one it read.
        restartRevisions()
        if (restarted) return corrected ? 'corrected' : 'ok'
        restarted = true
        revision = stored
        downloaded = false
        firstOfRun = randomUuid()
        taken = await take()
        attempt--
        continue
      }
      // This upload is the copy of the next revision: what it holds, this device has read.
      noteRead(stored > revision ? stored : revision + 1, local)
      noteUpload(revision, taken.assembledAt, history)
      recordConsent()
      return corrected ? 'corrected' : 'ok'
    }
    if (r.http === 401) {
      clearSession()
      return 'signed-out'
    }
    if (r.http === 413) return 'too-large'
    if (r.http !== 409 || !isObject(r.data)) return 'offline'
    revision = finiteOrZero(r.data.revision)
    if (schemaOf(r.data) > SYNC_SCHEMA_VERSION) return 'schema-newer'
    // The other copy is merged with the stores as they are now, not with what this round
    // assembled before its upload: a reset or a run made meanwhile is in them.
    downloaded = true
    blob = r.data.blob
    taken = await take()
  }
  return 'conflict-lost'
}

export async function deleteCloudData(): Promise<boolean> {
  const session = loadSession()
  if (!session) return false
  try {
    const r = await apiRequest('DELETE', 'sync', { token: session.token })
    if (r.http === 200) return true
    if (r.http === 401) clearSession()
    return false
  } catch {
    return false
  }
}

// The one dirty listener of the page's sync store (a new store, as in tests, replaces it).
let offDirty: (() => void) | null = null

export const useSyncStore = defineStore('sync', () => {
  const session = ref<AccountSession | null>(loadSession())
  const pairing = ref<DevicePairing | null>(null)
  const pairingStatus = ref<PairingStatus>('idle')
  const enabled = ref(readItem(ENABLED_KEY) === '1')
  const lastSyncedAt = ref<number | null>(storedLastSynced())
  const syncing = ref(false)
  const error = ref<string | null>(null)

  let poll: { cancel(): void } | null = null
  let timer: ReturnType<typeof setTimeout> | null = null
  let closing = false
  let initialized = false

  async function init(): Promise<void> {
    session.value = await restoreSession()
    if (!initialized) {
      initialized = true
      offDirty?.()
      offDirty = onDirty(() => {
        if (!enabled.value || !session.value || timer !== null) return
        timer = setTimeout(() => {
          timer = null
          void doSync()
        }, SYNC_DEBOUNCE_MS)
      })
      // The close is held only while a final sync could be needed; otherwise the window
      // closes without asking the page at all.
      watch(() => enabled.value && session.value !== null, holdClose, { immediate: true })
    }
    if (enabled.value && session.value) void doSync()
  }

  let closeListener: Promise<(() => void) | null> | null = null

  function holdClose(hold: boolean): void {
    if (hold && !closeListener) {
      closeListener = hostWindow.onCloseRequested(() => void onClose()).catch(() => null)
    } else if (!hold && closeListener && !closing) {
      const pending = closeListener
      closeListener = null
      void pending.then((unlisten) => unlisten?.())
    }
  }

  async function onClose(): Promise<void> {
    if (closing || !enabled.value || !session.value) {
      // The host holds every close while the page listens: let this one through.
      await finishClose()
      return
    }
    closing = true
    if (timer !== null) {
      clearTimeout(timer)
      timer = null
    }
    await new Promise<void>((resolve) => {
      const t = setTimeout(resolve, CLOSE_SYNC_TIMEOUT_MS)
      runSync()
        .catch(() => 'offline')
        .finally(() => {
          clearTimeout(t)
          resolve()
        })
    })
    await finishClose()
  }

  async function finishClose(): Promise<void> {
    try {
      await hostWindow.destroy()
    } catch {
      await hostWindow.close().catch(() => {})
    }
  }

  async function signIn(): Promise<void> {
    if (pairingStatus.value === 'starting' || pairingStatus.value === 'waiting') return
    error.value = null
    pairingStatus.value = 'starting'
    const lastEmail = lastAccountEmail()
    const p = await accountApi.startPairing()
    if (pairingStatus.value !== 'starting') return // cancelled meanwhile
    if (!p) {
      pairingStatus.value = 'idle'
      error.value = MESSAGES.signIn
      return
    }
    pairing.value = p
    pairingStatus.value = 'waiting'
    const running = accountApi.pollForApproval(p)
    poll = running
    const outcome = await running.done
    if (poll !== running) return // cancelled and perhaps replaced by a newer sign-in
    poll = null
    pairing.value = null
    if (outcome === 'ok') {
      session.value = loadSession()
      // The records go on only for the account they were kept for, known by its e-mail
      // (records kept before they named one: the account signed in to last). While the e-mail
      // is unknown nothing changes here: the first round that learns it decides.
      const email = session.value?.email ?? null
      if (email === null) claimUnnamedRecords(lastEmail ?? '')
      else if (!recordsBelongTo(email, accountKey(email) === accountKey(lastEmail))) beginRecords(email)
      pairingStatus.value = 'idle'
      if (enabled.value) void doSync()
    } else if (outcome === 'denied' || outcome === 'expired') {
      pairingStatus.value = outcome
    } else {
      pairingStatus.value = 'idle'
    }
  }

  function cancelSignIn(): void {
    poll?.cancel()
    poll = null
    pairing.value = null
    pairingStatus.value = 'idle'
  }

  async function signOut(): Promise<void> {
    await accountApi.signOut()
    session.value = null
    error.value = null
    // A round still running is of the account signed out of: its records go after it.
    await roundEnded()
    beginRecords('')
  }

  function setEnabled(on: boolean): void {
    enabled.value = on
    writeItem(ENABLED_KEY, on ? '1' : '0')
    error.value = null
    if (on && session.value) void doSync()
  }

  // The round `doSync` runs, while it runs.
  let round: Promise<void> | null = null

  async function roundEnded(): Promise<void> {
    while (round) await round
  }

  function doSync(opts: { manual?: boolean } = {}): Promise<void> {
    if (syncing.value || !enabled.value || !session.value) return Promise.resolve()
    const running = syncRound(opts.manual === true)
    round = running
    void running.finally(() => {
      if (round === running) round = null
    })
    return running
  }

  async function syncRound(manual: boolean): Promise<void> {
    syncing.value = true
    if (manual) error.value = null
    try {
      const result = await runSync()
      // The round may have learnt the session's e-mail.
      const now = loadSession()
      if (session.value && now?.token === session.value.token) session.value = now
      switch (result) {
        case 'ok':
          lastSyncedAt.value = clock.now()
          writeItem(LAST_SYNCED_KEY, String(lastSyncedAt.value))
          error.value = null
          break
        case 'too-large':
          error.value = MESSAGES.tooLarge
          break
        case 'corrected':
          // Synced all the same: the corrected copy is the one in the cloud now.
          lastSyncedAt.value = clock.now()
          writeItem(LAST_SYNCED_KEY, String(lastSyncedAt.value))
          error.value = MESSAGES.corrected
          break
        case 'signed-out':
          session.value = loadSession()
          if (!session.value) error.value = MESSAGES.expired
          break
        case 'offline':
        case 'conflict-lost':
          if (manual) error.value = MESSAGES.offline
          break
        case 'schema-newer':
          if (manual) error.value = MESSAGES.newer
          break
        case 'erase-failed':
          // Said at every round it happens, automatic or not: the reset waits for the next.
          error.value = MESSAGES.resetWaits
          useErrorStore().report(new Error(MESSAGES.resetWaits), 'sync')
          break
      }
    } catch {
      if (manual) error.value = MESSAGES.offline
    } finally {
      syncing.value = false
    }
  }

  async function deleteCloud(): Promise<boolean> {
    error.value = null
    // A round under way would store its copy again, over the revisions of the old run.
    await roundEnded()
    const deleted = await deleteCloudData()
    if (deleted) {
      restartRevisions()
      setEnabled(false)
      lastSyncedAt.value = null
      writeItem(LAST_SYNCED_KEY, null)
    } else {
      session.value = loadSession()
      error.value = session.value ? MESSAGES.notDeleted : MESSAGES.deleteExpired
    }
    return deleted
  }

  return {
    session, pairing, pairingStatus, enabled, lastSyncedAt, syncing, error,
    init, signIn, cancelSignIn, signOut, setEnabled, doSync, deleteCloud,
  }
})
