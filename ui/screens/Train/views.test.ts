// The Train screen's views on their own: circle of key travel, progress row, exam clock,
// result card, rating prompt, setup and sidebar.
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { useProgressStore } from '@/data/progress-store'
import { useReflectionStore } from '@/data/reflection-store'
import type { SessionRecord } from '@/data/repositories'
import { MODE_REGISTRY } from '@/screens/Train/mode-registry'
import { useIntervalTrainingStore } from '@/training/training-stores'
import type { ChordExercise, KeySignatureExercise } from '@/training/contract'
import CircleTravelHud from './CircleTravelHud.vue'
import ExamResults from './ExamResults.vue'
import ExamSession from './ExamSession.vue'
import ExerciseView from './ExerciseView.vue'
import ModeSetup from './ModeSetup.vue'
import SessionRatingPrompt from './SessionRatingPrompt.vue'
import { TRAINING_MODES } from '@/training/catalogue'

vi.mock('@/data/change-stamps', () => ({ markDirty: vi.fn() }))

const STUBS = {
  NoteDisplay: true,
  IntervalDisplay: true,
  ChordDisplay: true,
  KeySignatureDisplay: true,
  PressedNoteDisplay: true,
  VirtualPiano: true,
  MidiKeyboardDisplay: true,
  ComboMeter: true,
  IntervalConfig: true,
}

beforeEach(() => {
  vi.useFakeTimers({ now: new Date(2026, 5, 1, 10) })
  localStorage.clear()
  setActivePinia(createPinia())
})
afterEach(() => {
  vi.useRealTimers()
})

const entry = (id: string) => TRAINING_MODES.find((m) => m.id === id)!

describe('circle of key travel', () => {
  it('shows station, visited roots and lap for travel by fourths', () => {
    const w = mount(CircleTravelHud, { props: { travel: 'fourths', currentPc: 10, exercisesDone: 24 } })
    expect(w.attributes('title')).toBe('Circle of fourths — station 3 of 12')
    const visited = w.findAll('.station.visited text, .station.current text').map((t) => t.text())
    expect(visited.sort()).toEqual(['B♭', 'C', 'F'].sort())
    expect(w.find('.station.current text').text()).toBe('B♭')
    expect(w.find('.lap').text()).toBe('↺lap 3')
    const stations = w.findAll('.station circle')
    expect([stations[0].attributes('cx'), stations[0].attributes('cy')]).toEqual(['60', '16'])
    expect([stations[1].attributes('cx'), stations[1].attributes('cy')]).toEqual(['82', '21.89'])
  })
})

describe('progress row', () => {
  const chord = (over: Partial<ChordExercise> = {}): ChordExercise => ({
    id: 'c',
    rootMidi: 60,
    rootPitchClass: 0,
    qualityId: 'maj',
    qualityName: 'Major',
    symbol: 'C',
    notes: [60, 64, 67],
    pitchClasses: [0, 4, 7],
    inversion: 'root',
    clef: 'bass',
    displayMode: 'notation',
    ...over,
  })
  const mountRow = (runtimeId: string, exercise: unknown, config: object, total: number, collected = 1) =>
    mount(ExerciseView, {
      props: {
        runtime: MODE_REGISTRY.get(runtimeId as never)!,
        exercise: exercise as never,
        config: config as never,
        progress: { collected, total },
        exercisesDone: 0,
      },
      global: { stubs: STUBS },
    })

  it('prints fingers with the hand when they fit the answer, dots otherwise, nothing unsequenced', () => {
    const fingered = mountRow('chords', chord(), { displayMode: 'notation', showFingering: true }, 3)
    expect(fingered.find('.hand').text()).toBe('LH')
    expect(fingered.find('.hand').attributes('title')).toBe('Suggested standard fingering')
    expect(fingered.findAll('.finger')).toHaveLength(3)
    expect(fingered.findAll('.finger.lit')).toHaveLength(1)

    const mismatched = mountRow('chords', chord(), { displayMode: 'notation', showFingering: true }, 4, 2)
    expect(mismatched.find('.hand').exists()).toBe(false)
    expect(mismatched.findAll('.progress-dot')).toHaveLength(4)
    expect(mismatched.findAll('.progress-dot.lit')).toHaveLength(2)

    const tonic: KeySignatureExercise = {
      id: 'k', keyId: 'G', name: 'G major', notationSpec: 'G', tonicPc: 7, clef: 'treble', answer: 'tonic', sequence: [67], accidentals: 1,
    }
    expect(mountRow('key-signatures', tonic, { displayMode: 'tonic' }, 1).findAll('.progress-dot')).toHaveLength(1)

    const single = mountRow('intervals', { id: 'i', rootNote: 60, targetNote: 64, clef: 'treble' }, { displayMode: 'letter' }, 0)
    expect(single.find('.progress-row').exists()).toBe(false)
  })

  it('shows the circle only for travel by fifths or fourths with a numeric root', () => {
    expect(mountRow('chords', chord(), { rootTravel: 'fifths' }, 3).findComponent(CircleTravelHud).exists()).toBe(true)
    expect(mountRow('chords', chord(), { rootTravel: 'random' }, 3).findComponent(CircleTravelHud).exists()).toBe(false)
  })
})

describe('exam view', () => {
  it('counts down from 3:00 and turns red at ten seconds', async () => {
    const w = mount(ExamSession, {
      props: { modeId: 'intervals', config: MODE_REGISTRY.get('intervals')!.mode.defaultConfig(), duration: 180 },
      global: { stubs: STUBS },
    })
    await flushPromises()
    expect(w.find('.exam-clock').text()).toBe('3:00')
    vi.advanceTimersByTime(171_000)
    await flushPromises()
    expect(w.find('.exam-clock').text()).toBe('0:09')
    expect(w.find('.exam-clock').classes()).toContain('low')
    w.unmount()
    expect(useIntervalTrainingStore().active).toBe(false)
  })
})

describe('result card', () => {
  const result = (score: number) => ({ score, notesAnswered: 12, firstTryRate: 0.834, difficulty: 1.1, durationSecs: 60 })

  it('ranks the exam by its own score and shows the way to the next rank', () => {
    const w = mount(ExamResults, { props: { result: result(28000) } })
    expect(w.find('.rank-label').text()).toBe('VIRTUOSO')
    expect(w.find('.to-next').text()).toBe('72,000 pts to Maestro')
    expect(w.findAll('.figure').map((f) => f.text())).toEqual(['12ANSWERED', '83%FIRST-TRY', '×1.10DIFFICULTY'])
  })

  it('says MAXIMUM RANK at the top', () => {
    const w = mount(ExamResults, { props: { result: result(100000) } })
    expect(w.find('.to-next').text()).toBe('MAXIMUM RANK')
    expect(w.find('.rank-bar').exists()).toBe(false)
  })
})

describe('rating prompt', () => {
  it('stores the rating for today, thanks, and closes 1.4 s later', async () => {
    const w = mount(SessionRatingPrompt)
    expect(w.find('[role="group"]').attributes('aria-label')).toBe('Rate this session')
    await w.findAll('.rating')[2].trigger('click')
    expect(useReflectionStore().todayRating).toBe(3)
    expect(w.text()).toBe('Noted. See you tomorrow.')
    vi.advanceTimersByTime(1399)
    expect(w.emitted('done')).toBeUndefined()
    vi.advanceTimersByTime(1)
    expect(w.emitted('done')).toHaveLength(1)
  })

  it('skips at once, and a prompt closed early never calls done', async () => {
    const w = mount(SessionRatingPrompt)
    await w.find('.skip').trigger('click')
    expect(w.emitted('done')).toHaveLength(1)
    const early = mount(SessionRatingPrompt)
    await early.findAll('.rating')[0].trigger('click')
    early.unmount()
    vi.advanceTimersByTime(2000)
    expect(early.emitted('done')).toBeUndefined()
  })
})

describe('setup view', () => {
  it('follows the configuration with the difficulty, shows the readiness hint and the best of the display mode', async () => {
    const progress = useProgressStore()
    const train = (accuracy: number) => ({ mode: 'intervals', type: 'train', accuracy }) as SessionRecord
    progress.sessions = [train(0.6), train(0.7)]
    const w = mount(ModeSetup, { props: { mode: entry('intervals') }, global: { stubs: STUBS } })
    const runtime = MODE_REGISTRY.get('intervals')!
    const config = w.findComponent({ name: 'IntervalConfig' }).props('config') as { direction: string }
    expect(w.find('.difficulty-value').text()).toBe(`×${runtime.mode.difficulty(runtime.mode.defaultConfig()).toFixed(2)}`)
    config.direction = 'both'
    await flushPromises()
    expect(w.find('.difficulty-value').text()).toBe(`×${runtime.mode.difficulty({ ...runtime.mode.defaultConfig(), direction: 'both' }).toFixed(2)}`)

    await w.find('.session-card.exam').trigger('click')
    expect(w.find('.readiness').text()).toContain('Recent Train accuracy here is 65% —')
    // Clicks inside the expanded area leave the card open.
    await w.findAll('.duration')[2].trigger('click')
    expect(w.find('.duration.chosen').text()).toBe('5 min')
    await w.find('.start-exam').trigger('click')
    expect(w.emitted('exam')![0][1]).toBe(300)
    expect(w.find('.duration').exists()).toBe(true)
    expect(w.find('.rank-block .rank-label').text()).toBe('Unranked')
    expect(w.find('.rank-block .block-label').text()).toBe('YOUR RANK · STAFF')
  })
})
