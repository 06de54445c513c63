import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, nextTick, reactive } from 'vue'
import { mount } from '@vue/test-utils'

// The services the start-up sequence drives, as plain recorders.
const calls: string[] = []
const progress = reactive({
  sessions: [] as { id: string }[],
  recorded: 0,
  init: vi.fn(),
})
const audioStore = reactive({ volume: 0.8, soundbankId: 'grand-piano' })
const engine = {
  setVolume: vi.fn((v: number) => calls.push(`setVolume ${v}`)),
  setSoundbank: vi.fn((id: string) => calls.push(`setSoundbank ${id}`)),
  unlock: vi.fn(),
  prewarm: vi.fn(async () => void calls.push('prewarm')),
}
const achievements = { refresh: vi.fn((opts?: { silent?: boolean }) => void calls.push(opts?.silent ? 'refresh silent' : 'refresh')) }

vi.mock('@/data/progress-store', () => ({ useProgressStore: () => progress }))
vi.mock('@/audio/audio-store', () => ({ useAudioStore: () => audioStore }))
vi.mock('@/audio/use-audio', () => ({ useAudio: () => engine }))
vi.mock('@/midi/midi-store', () => ({
  useMidiStore: () => ({
    autoConnect: async () => void calls.push('autoConnect'),
    startWatching: () => void calls.push('startWatching'),
  }),
}))
vi.mock('@/records/achievements-store', () => ({ useAchievementsStore: () => achievements }))
vi.mock('@/sync/sync-store', () => ({ useSyncStore: () => ({ init: async () => void calls.push('sync.init') }) }))
vi.mock('@/updates/updater', () => ({ useUpdater: () => ({ check: async (silent = true) => void calls.push(`check ${silent}`) }) }))

const { useStartup, releaseNotesDue, needsOnboarding } = await import('./startup')
const { ONBOARDED_KEY } = await import('@/base/constants')
const { APP_VERSION, LAST_SEEN_VERSION_KEY } = await import('@/updates/release-notes')

let resolveInit!: () => void
beforeEach(() => {
  calls.length = 0
  progress.sessions = []
  progress.recorded = 0
  progress.init = vi.fn(() => {
    calls.push('progress.init')
    return new Promise<void>((r) => (resolveInit = r))
  })
  vi.clearAllMocks()
  localStorage.clear()
})
const mounted: { unmount(): void }[] = []
afterEach(() => {
  for (const w of mounted.splice(0)) w.unmount()
  localStorage.clear()
})

function mountStartup() {
  let api!: ReturnType<typeof useStartup>
  const wrapper = mount(
    defineComponent({
      setup() {
        api = useStartup()
        return () => h('div')
      },
    }),
  )
  mounted.push(wrapper)
  return { wrapper, api }
}

describe('release notes rule', () => {
  it.each([
    ['first run (nothing stored)', null, false],
    ['empty value counts as nothing', '', false],
    ['same version', APP_VERSION, false],
    ['older version', '0.7.2', true],
    ['newer version (a downgrade)', '9.0.0', true],
  ])('%s', (_n, stored, due) => {
    if (stored !== null) localStorage.setItem(LAST_SEEN_VERSION_KEY, stored)
    expect(releaseNotesDue()).toBe(due)
    expect(localStorage.getItem(LAST_SEEN_VERSION_KEY)).toBe(APP_VERSION)
    expect(releaseNotesDue()).toBe(false)
  })
})

describe('onboarding flag', () => {
  it.each([
    [null, true],
    ['', true],
    ['1', false],
  ])('stored %j → onboarding %s', (stored, shown) => {
    if (stored !== null) localStorage.setItem(ONBOARDED_KEY, stored)
    expect(needsOnboarding()).toBe(shown)
  })

  it('done stores "1" and hides the overlay', () => {
    const { api } = mountStartup()
    expect(api.showOnboarding.value).toBe(true)
    api.onboardingDone()
    expect(api.showOnboarding.value).toBe(false)
    expect(localStorage.getItem(ONBOARDED_KEY)).toBe('1')
  })
})

describe('start-up sequence', () => {
  it('starts every service in order without waiting for the progress load', async () => {
    localStorage.setItem(LAST_SEEN_VERSION_KEY, '0.7.0')
    const { api } = mountStartup()
    expect(calls).toEqual([
      'setVolume 0.8',
      'setSoundbank grand-piano',
      'progress.init',
      'sync.init',
      'check true',
      'autoConnect',
      'startWatching',
    ])
    expect(api.showWhatsNew.value).toBe(true)
    resolveInit()
    await Promise.resolve()
    await Promise.resolve()
    expect(calls[calls.length - 1]).toBe('refresh silent')
  })

  it.each([
    ['just after the first frame', true],
    ['after a while when no frame is drawn (hidden window)', false],
  ])('warms the audio up %s, once', (_n, frameDrawn) => {
    const frames: FrameRequestCallback[] = []
    const drawFrames = () => {
      for (const cb of frames.splice(0)) cb(0)
    }
    vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => frames.push(cb))
    vi.useFakeTimers({ toFake: ['setTimeout'] })
    try {
      mountStartup()
      expect(calls).not.toContain('prewarm')
      if (frameDrawn) {
        drawFrames()
        vi.advanceTimersByTime(0)
      } else {
        vi.advanceTimersByTime(499)
        expect(calls).not.toContain('prewarm')
        vi.advanceTimersByTime(1)
      }
      expect(calls.filter((c) => c === 'prewarm')).toHaveLength(1)
      drawFrames()
      vi.advanceTimersByTime(1000)
      expect(calls.filter((c) => c === 'prewarm')).toHaveLength(1)
    } finally {
      vi.useRealTimers()
      vi.unstubAllGlobals()
    }
  })

  it('only a run recorded on the page toasts: not the first load, nor sessions loaded later', async () => {
    mountStartup()
    // The load replaces the cache, then resolves: all before the flag is up.
    progress.sessions = [{ id: 'old-2' }, { id: 'old-1' }]
    resolveInit()
    await Promise.resolve()
    await Promise.resolve()
    await nextTick()
    expect(achievements.refresh.mock.calls).toEqual([[{ silent: true }]])
    // an import or a sync reloads the cache
    progress.sessions = [{ id: 'imported' }, ...progress.sessions]
    expect(achievements.refresh.mock.calls).toEqual([[{ silent: true }]])
    progress.recorded++
    expect(achievements.refresh.mock.calls).toEqual([[{ silent: true }], []])
  })

  it('passes volume and soundbank changes to the engine', async () => {
    mountStartup()
    audioStore.volume = 0.35
    audioStore.soundbankId = 'organ'
    await nextTick()
    expect(engine.setVolume).toHaveBeenLastCalledWith(0.35)
    expect(engine.setSoundbank).toHaveBeenLastCalledWith('organ')
    audioStore.volume = 0.8
    audioStore.soundbankId = 'grand-piano'
  })

  it('unlocks audio once per first press kind, and on every focus and return to view', () => {
    mountStartup()
    window.dispatchEvent(new Event('pointerdown'))
    window.dispatchEvent(new Event('pointerdown'))
    window.dispatchEvent(new Event('keydown'))
    window.dispatchEvent(new Event('keydown'))
    expect(engine.unlock).toHaveBeenCalledTimes(2)
    window.dispatchEvent(new Event('focus'))
    window.dispatchEvent(new Event('focus'))
    document.dispatchEvent(new Event('visibilitychange'))
    expect(engine.unlock).toHaveBeenCalledTimes(5)
  })
})
