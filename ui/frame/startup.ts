// What the root component brings to life when the page starts, and the overlays'
// first-run rules. Kept out of App.vue so the order and the rules can be tested.
import { getCurrentInstance, onMounted, onUnmounted, ref, watch } from 'vue'
import { useRouter } from 'vue-router'
import { useAudioStore } from '@/audio/audio-store'
import { useAudio } from '@/audio/use-audio'
import { useProgressStore } from '@/data/progress-store'
import { useMidiStore } from '@/midi/midi-store'
import { noticeRendererRecovery } from '@/screens/Practice/score-display/recovery'
import { useAchievementsStore } from '@/records/achievements-store'
import { useSyncStore } from '@/sync/sync-store'
import { APP_VERSION, LAST_SEEN_VERSION_KEY } from '@/updates/release-notes'
import { useUpdater } from '@/updates/updater'
import { ONBOARDED_KEY } from '@/base/constants'
import { afterFirstPaint } from '@/base/after-paint'
import { whenIdle } from '@/base/when-idle'

const WARM_IDLE_TIMEOUT_MS = 4000
const FIRST_PRESS_EVENTS = ['pointerdown', 'touchstart', 'keydown'] as const

/** True until the first-run wizard has been completed once. */
export function needsOnboarding(storage: Storage = localStorage): boolean {
  return !storage.getItem(ONBOARDED_KEY)
}

export function markOnboarded(storage: Storage = localStorage): void {
  storage.setItem(ONBOARDED_KEY, '1')
}

/**
 * Release notes open once after the version changed (either way); a first run has
 * nothing stored and shows none. The running version is recorded in every case.
 */
export function releaseNotesDue(storage: Storage = localStorage): boolean {
  const lastSeen = storage.getItem(LAST_SEEN_VERSION_KEY)
  const due = !!lastSeen && lastSeen !== APP_VERSION
  storage.setItem(LAST_SEEN_VERSION_KEY, APP_VERSION)
  return due
}

/** Call once from the root component's setup. */
export function useStartup() {
  const audioStore = useAudioStore()
  const progress = useProgressStore()
  const midi = useMidiStore()
  const achievements = useAchievementsStore()
  const sync = useSyncStore()
  const updater = useUpdater()
  const engine = useAudio()
  // Absent where a test mounts the start-up without the app's router.
  const router = getCurrentInstance()?.appContext.config.globalProperties.$router ? useRouter() : undefined

  const showOnboarding = ref(needsOnboarding())
  const showWhatsNew = ref(false)
  let firstProgressLoaded = false

  watch(() => audioStore.volume, (v) => engine.setVolume(v), { immediate: true })
  watch(() => audioStore.soundbankId, (id) => engine.setSoundbank(id), { immediate: true })

  // Only a run recorded on this page toasts, once it is in the totals too; history that
  // arrives otherwise (the first load, an import, a sync) unlocks silently where it lands.
  watch(
    () => progress.recorded,
    () => {
      if (firstProgressLoaded) achievements.refresh()
    },
    { flush: 'sync' },
  )

  // Browsers start audio suspended until the user interacts; the engine resumes it here.
  const unlock = () => engine.unlock()
  const unlockWhenVisible = () => {
    if (!document.hidden) unlock()
  }

  onMounted(() => {
    void progress.init().then(() => {
      achievements.refresh({ silent: true })
      firstProgressLoaded = true
    })
    void sync.init()
    void updater.check()
    void midi.autoConnect()
    midi.startWatching()
    // Creating the audio context holds the page for tens of milliseconds: it waits until
    // the first screen is on display, long before any recording could be ready anyway.
    afterFirstPaint(() => void engine.prewarm())
    noticeRendererRecovery(router)
    // The score renderer is made ready at idle, so that a first score opens as fast as a later one.
    afterFirstPaint(() => whenIdle(() => void import('@/screens/Practice/score-display/warm').then((m) => m.warmScoreRenderer()), WARM_IDLE_TIMEOUT_MS))

    for (const type of FIRST_PRESS_EVENTS) window.addEventListener(type, unlock, { once: true })
    window.addEventListener('focus', unlock)
    document.addEventListener('visibilitychange', unlockWhenVisible)

    if (releaseNotesDue()) showWhatsNew.value = true
  })

  onUnmounted(() => {
    for (const type of FIRST_PRESS_EVENTS) window.removeEventListener(type, unlock)
    window.removeEventListener('focus', unlock)
    document.removeEventListener('visibilitychange', unlockWhenVisible)
  })

  function onboardingDone(): void {
    markOnboarded()
    showOnboarding.value = false
  }

  return { showOnboarding, showWhatsNew, onboardingDone }
}
