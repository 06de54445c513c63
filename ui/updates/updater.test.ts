import { beforeEach, describe, expect, it } from 'vitest'
import { setUpdaterHostForTesting, useUpdater } from './updater'
import type { DownloadEvent, UpdateHandle } from './updater-host'

const offer: UpdateHandle = { rid: 1, version: '0.7.4', currentVersion: '0.7.3', date: null, body: 'notes', rawJson: {} }

interface Script {
  check: () => Promise<UpdateHandle | null>
  events?: DownloadEvent[]
  install?: () => Promise<void>
}

let calls: string[] = []
let seen: number[] = []

function host(s: Script, desktop = true) {
  setUpdaterHostForTesting(
    {
      updater: async () => ({
        checkForUpdate: s.check,
        downloadAndInstall: async (_u: UpdateHandle, on: (e: DownloadEvent) => void) => {
          calls.push('download')
          for (const e of s.events ?? []) {
            on(e)
            seen.push(useUpdater().progress.value)
          }
          await (s.install ?? (async () => {}))()
        },
      }),
      process: async () => ({
        relaunch: async () => {
          calls.push(`relaunch in ${useUpdater().status.value}`)
        },
      }),
    },
    desktop,
  )
}

beforeEach(() => {
  calls = []
  seen = []
  const u = useUpdater()
  u.status.value = 'idle'
  u.version.value = null
  u.error.value = null
  u.progress.value = 0
})

describe('updater', () => {
  it.each([
    ['silent, nothing newer', true, async (): Promise<UpdateHandle | null> => null, 'idle', null],
    ['manual, nothing newer', false, async (): Promise<UpdateHandle | null> => null, 'uptodate', null],
    ['silent, server down', true, () => Promise.reject('the update server answered 500'), 'idle', 'the update server answered 500'],
    ['manual, server down', false, () => Promise.reject('the update server answered 500'), 'error', 'the update server answered 500'],
    ['silent, offered', true, async () => offer, 'available', null],
  ] as const)('%s', async (_name, silent, check, status, error) => {
    host({ check })
    const u = useUpdater()
    await u.check(silent)
    expect(u.status.value).toBe(status)
    expect(u.error.value).toBe(error)
  })

  it('installs with progress, then restarts from "ready"', async () => {
    host({
      check: async () => offer,
      events: [
        { event: 'Started', data: { contentLength: 200 } },
        { event: 'Progress', data: { chunkLength: 50 } },
        { event: 'Progress', data: { chunkLength: 150 } },
        { event: 'Finished', data: {} },
      ],
    })
    const u = useUpdater()
    await u.check(true)
    expect(u.version.value).toBe('0.7.4')
    await u.installAndRelaunch()
    expect(seen).toEqual([0, 25, 100, 100])
    expect(calls).toEqual(['download', 'relaunch in ready'])
  })

  it('an unannounced size shows 0 % until finished', async () => {
    host({
      check: async () => offer,
      events: [{ event: 'Started', data: {} }, { event: 'Progress', data: { chunkLength: 10 } }, { event: 'Finished', data: {} }],
    })
    const u = useUpdater()
    await u.check()
    await u.installAndRelaunch()
    expect(seen).toEqual([0, 0, 100])
  })

  it('a refused package ends in "error" and does not restart', async () => {
    host({ check: async () => offer, install: () => Promise.reject("The update was refused: the update's signature does not match its contents") })
    const u = useUpdater()
    await u.check()
    await u.installAndRelaunch()
    expect(u.status.value).toBe('error')
    expect(u.error.value).toMatch(/refused/)
    expect(calls).toEqual(['download'])
  })

  it('"Later" hides the offer and keeps the version', async () => {
    host({ check: async () => offer })
    const u = useUpdater()
    await u.check()
    u.dismiss()
    expect(u.status.value).toBe('idle')
    expect(u.version.value).toBe('0.7.4')
  })

  it('does nothing off the desktop', async () => {
    host({ check: async () => offer }, false)
    const u = useUpdater()
    await u.check(false)
    await u.installAndRelaunch()
    expect(u.status.value).toBe('idle')
    expect(calls).toEqual([])
  })
})
