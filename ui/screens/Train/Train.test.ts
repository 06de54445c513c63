// The Train screen's flow over a real (in-process) database: runs started from the
// hub, fed notes through the midi store, recorded, and their cards kept or not.
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia, type Pinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { getDb, setSqlDriverForTesting } from '@/data/db'
import { resetStorageWarningForTesting } from '@/data/storage-warning'
import { openTestDb, type TestDb } from '@/data/testing/sqlite-test-driver'
import { useMidiStore } from '@/midi/midi-store'
import { resetClock, seededRandom, setClockForTesting } from '@/base/clock'
import { useResetSignals } from '@/base/reset-signals'
import { useReflectionStore } from '@/data/reflection-store'
import type { NoteExercise } from '@/training/contract'
import { useIntervalTrainingStore, useTrainingStore, useHarmonyCompassTrainingStore } from '@/training/training-stores'
import type { IntervalExercise } from '@/training/contract'
import Train from './Train.vue'

vi.mock('@/data/change-stamps', () => ({ markDirty: vi.fn() }))

const STUBS = {
  NoteDisplay: true,
  IntervalDisplay: true,
  PressedNoteDisplay: true,
  VirtualPiano: true,
  MidiKeyboardDisplay: true,
  ComboMeter: true,
}

let db: TestDb
let pinia: Pinia
let wrapper: VueWrapper | null = null

beforeEach(() => {
  vi.useFakeTimers({ now: Date.UTC(2026, 5, 1, 9) })
  setClockForTesting({ random: seededRandom(5) })
  localStorage.clear()
  resetStorageWarningForTesting()
  vi.spyOn(console, 'error').mockImplementation(() => {})
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  db = openTestDb()
  setSqlDriverForTesting(db.driver)
  pinia = createPinia()
  setActivePinia(pinia)
})

afterEach(async () => {
  wrapper?.unmount()
  wrapper = null
  // Let the closing run save its cards before the database goes.
  await flushPromises()
  setSqlDriverForTesting(null)
  db.close()
  resetClock()
  vi.useRealTimers()
  vi.restoreAllMocks()
})

async function mountTrain(): Promise<VueWrapper> {
  wrapper = mount(Train, { global: { plugins: [pinia], stubs: STUBS } })
  await flushPromises()
  return wrapper
}

async function click(w: VueWrapper, selector: string): Promise<void> {
  await w.find(selector).trigger('click')
  await flushPromises()
}

async function openTraining(w: VueWrapper, mode: string): Promise<void> {
  await click(w, `.mode-card[data-mode="${mode}"]`)
  await click(w, '.session-card.train')
}

const rows = (sql: string) => db.raw.prepare(sql).all() as Record<string, unknown>[]

async function play(note: number): Promise<void> {
  useMidiStore().noteOn(note)
  await nextTick()
}

async function answerNote(wrongFirst = false): Promise<number> {
  const store = useTrainingStore()
  const note = (store.currentExercise as NoteExercise).note
  if (wrongFirst) await play(note === 60 ? 61 : 60)
  await play(note)
  vi.advanceTimersByTime(800)
  await flushPromises()
  return note
}

describe('Train screen', () => {
  it('runs a note-flashcard session to its record, attempts, cards, insight and rating prompt', async () => {
    const w = await mountTrain()
    expect(w.findAll('.mode-card').map((c) => c.attributes('data-mode'))).toEqual([
      'notes',
      'graded-reading',
      'intervals',
      'chords',
      'arpeggios',
      'scales',
      'key-signatures',
      'harmony-compass',
      'chord-progressions',
    ])
    await openTraining(w, 'notes')
    expect(w.find('[data-screen="Train"]').attributes('data-stage')).toBe('train')

    const first = await answerNote()
    const second = await answerNote(true)
    await answerNote()
    expect(w.find('.stat-correct').text()).toBe('✓ 2')
    expect(w.find('.stat-wrong').text()).toBe('✗ 1')

    await click(w, '.stop')
    expect(w.find('[data-screen="Train"]').attributes('data-stage')).toBe('setup')
    const sessions = rows('SELECT mode, type, notes_answered, accuracy FROM sessions')
    expect(sessions).toEqual([{ mode: 'notes', type: 'train', notes_answered: 3, accuracy: 2 / 3 }])
    const attempts = rows('SELECT note, correct, first_try FROM note_attempts')
    expect(attempts).toHaveLength(4)
    expect(attempts).toContainEqual({ note: second, correct: 0, first_try: 1 })
    expect(attempts).toContainEqual({ note: second, correct: 1, first_try: 0 })
    expect(attempts).toContainEqual({ note: first, correct: 1, first_try: 1 })

    const cards = rows("SELECT note, total_attempts, total_correct FROM card_states WHERE mode = 'notes'")
    expect(cards.find((c) => c.note === second)).toMatchObject({ total_attempts: 2, total_correct: 1 })
    expect(w.find('.rating-prompt').exists()).toBe(true)
  })

  it('records nothing for a run stopped before any answer, nor for one left by the Train link', async () => {
    const w = await mountTrain()
    await openTraining(w, 'notes')
    await click(w, '.stop')
    expect(rows('SELECT * FROM sessions')).toEqual([])
    expect(w.find('.rating-prompt').exists()).toBe(false)
    expect(w.find('.insight').exists()).toBe(false)

    await click(w, '.session-card.train')
    await answerNote()
    useResetSignals().resetTrain()
    await flushPromises()
    expect(w.find('[data-screen="Train"]').attributes('data-stage')).toBe('hub')
    expect(rows('SELECT * FROM sessions')).toEqual([])
    // Leaving still closes the run and keeps its cards.
    expect(rows('SELECT * FROM card_states')).toHaveLength(1)
    expect(useTrainingStore().active).toBe(false)
  })

  it('does not start a run whose view is gone before its cards arrive', async () => {
    const w = await mountTrain()
    await click(w, '.mode-card[data-mode="notes"]')
    await w.find('.session-card.train').trigger('click')
    // Before the card load has settled, the player leaves.
    useResetSignals().resetTrain()
    await flushPromises()
    expect(useTrainingStore().active).toBe(false)
    expect(useTrainingStore().currentExercise).toBeNull()
    expect(db.log.some((q) => q.startsWith('INSERT INTO card_states'))).toBe(false)
  })

  it('does not save over the stored cards when they could not be loaded', async () => {
    await getDb()
    db.raw
      .prepare("INSERT INTO card_states (id, mode, note, interval_days, repetitions, ease_factor, next_review, total_attempts, total_correct) VALUES ('a','notes',60,6,2,2.6,0,9,8)")
      .run()
    const w = await mountTrain()
    db.failWhen = (q) => q.includes('FROM card_states')
    await openTraining(w, 'notes')
    db.failWhen = null
    await answerNote()
    await click(w, '.stop')
    expect(rows('SELECT note, total_attempts FROM card_states')).toEqual([{ note: 60, total_attempts: 9 }])
    expect(rows('SELECT * FROM sessions')).toHaveLength(1)
  })

  it('starts the next run of a mode only after the last one has saved its cards', async () => {
    const w = await mountTrain()
    await openTraining(w, 'notes')
    await answerNote()
    let releaseSave!: () => void
    const held = new Promise<void>((r) => (releaseSave = r))
    const execute = db.driver.execute.bind(db.driver)
    db.driver.execute = async (q, v) => {
      if (q.startsWith('INSERT INTO card_states')) await held
      return execute(q, v)
    }
    await click(w, '.stop')
    await click(w, '.session-card.train')
    // The old run is still saving: the new one has not begun.
    expect(useTrainingStore().stats.exercisesCompleted).toBe(1)
    expect(db.log.filter((q) => q.includes('FROM card_states WHERE mode')).length).toBe(1 + 1)
    releaseSave()
    await flushPromises()
    expect(useTrainingStore().active).toBe(true)
    expect(useTrainingStore().stats.exercisesCompleted).toBe(0)
    // It read the cards the first run saved.
    expect(Object.keys(useTrainingStore().cards)).toHaveLength(1)
  })

  it('records nothing for a run left while the last run of its mode was still saving', async () => {
    const w = await mountTrain()
    await openTraining(w, 'notes')
    await answerNote()
    let releaseSave!: () => void
    const held = new Promise<void>((r) => (releaseSave = r))
    const execute = db.driver.execute.bind(db.driver)
    db.driver.execute = async (q, v) => {
      if (q.startsWith('INSERT INTO card_states')) await held
      return execute(q, v)
    }
    await click(w, '.stop')
    await click(w, '.session-card.train')
    await click(w, '.stop')
    releaseSave()
    await flushPromises()
    expect(rows('SELECT * FROM sessions')).toHaveLength(1)
    expect(useTrainingStore().active).toBe(false)
  })

  it('runs an exam to its results, recorded with the chosen length and the points earned', async () => {
    useReflectionStore().rate(3)
    const w = await mountTrain()
    await click(w, '.mode-card[data-mode="intervals"]')
    await click(w, '.session-card.exam')
    const durations = w.findAll('.duration')
    expect(durations.map((d) => d.text())).toEqual(['1 min', '3 min', '5 min'])
    await durations[0].trigger('click')
    await click(w, '.start-exam')
    expect(w.find('.exam-clock').text()).toBe('1:00')

    const store = useIntervalTrainingStore()
    await play((store.currentExercise as IntervalExercise).targetNote)
    const points = store.score
    expect(points).toBeGreaterThan(0)
    expect(w.find('.feedback:not(.feedback-leave-active)').text()).toBe(`✓ +${points}`)
    vi.advanceTimersByTime(20_000)
    await flushPromises()
    await click(w, '.abort')

    expect(w.find('[data-screen="Train"]').attributes('data-stage')).toBe('results')
    expect(w.find('.score').text()).toBe(points.toLocaleString())
    expect(rows('SELECT mode, type, score, duration_secs, notes_answered FROM sessions')).toEqual([
      { mode: 'intervals', type: 'exam', score: points, duration_secs: 60, notes_answered: 1 },
    ])
    expect(rows('SELECT * FROM note_attempts')).toEqual([])
    // Already rated today: no prompt.
    expect(w.find('.rating-prompt').exists()).toBe(false)

    await click(w, '.retry')
    expect(w.find('[data-screen="Train"]').attributes('data-stage')).toBe('exam')
    expect(useIntervalTrainingStore().stats.exercisesCompleted).toBe(0)
  })

  it('shows the insight above the rating prompt, never one over the other', async () => {
    const w = await mountTrain()
    await openTraining(w, 'notes')
    const store = useTrainingStore()
    for (let i = 0; i < 12 && !w.find('.insight').exists(); i++) await answerNote(i % 2 === 1)
    await click(w, '.stop')
    // In the set-up's own band below its column.
    const stack = w.find('.mode-setup .prompts')
    expect(stack.find('.insight').text()).toMatch(/^Weakest today: .+ first try\) — start there tomorrow\.$/)
    expect(stack.findAll('.prompts > *').map((e) => e.classes()[0])).toEqual(['insight', 'rating-prompt'])
    expect(store.active).toBe(false)
  })

  it('gives a new compass run the default mission whatever an earlier run used', async () => {
    const compass = useHarmonyCompassTrainingStore()
    compass.config = { ...compass.config, mission: 'journeys' }
    const w = await mountTrain()
    await openTraining(w, 'harmony-compass')
    expect(compass.config.mission).toBeUndefined()
    expect(compass.active).toBe(true)
  })
})
