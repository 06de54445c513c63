import { afterEach, describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import { reactive } from 'vue'
import { PROGRESSIONS } from '@/theory/root-travel'
import { JOURNEY_MASTERY_KEY, harmonyCompassMode } from '@/training/harmony-compass-mode'
import HarmonyCompassConfig from '../config/HarmonyCompassConfig.vue'
import HarmonyCompassDisplay from './HarmonyCompassDisplay.vue'
import { songbook } from './songbook'
import { sampleExercise as exercise } from './compass-exercise.testing'

describe('HarmonyCompassDisplay', () => {
  it('first exercise: the tonic lit, no arc, empty slots that keep their place', () => {
    const w = mount(HarmonyCompassDisplay, { props: { exercise: exercise(), completed: 2 } })
    expect(w.find('svg').attributes('aria-hidden')).toBe('true')
    expect(w.attributes('completed')).toBeUndefined()
    expect(w.findAll('.station.here').map((s) => s.attributes('data-key'))).toEqual(['C'])
    expect(w.findAll('.station.was')).toHaveLength(0)
    expect(w.find('.arc').exists()).toBe(false)
    expect(w.find('.key-name').text()).toBe('C major')
    expect(w.find('.numeral').text()).toBe('I')
    expect(w.find('.prompt-label').text()).toBe('Go straight to the dominant')
    expect(w.find('.target').text()).toBe('V')
    expect(w.find('.journey-slot').text()).toBe('')
    expect(w.find('.trail-slot').text()).toBe('')
    expect(w.find('.arrival').exists()).toBe(false)
    expect(w.find('.celebration').exists()).toBe(false)
  })

  it('after ii, V, I in a journey: here, was, arc, crumbs, arrival chips and the celebration', async () => {
    const w = mount(HarmonyCompassDisplay, { props: { exercise: exercise() } })
    await w.setProps({
      exercise: exercise({
        id: 'e2',
        fromRoman: 'I',
        toRoman: 'vi',
        trail: ['I', 'ii', 'V', 'I'],
        journeyName: 'The 2–5–1',
        journeyStep: 2,
        journeySize: 4,
      }),
    })
    expect(w.findAll('.station.here').map((s) => s.attributes('data-key'))).toEqual(['C'])
    expect(w.findAll('.station.was').map((s) => s.attributes('data-key'))).toEqual(['G'])
    expect(w.find('.arc').attributes('d')).toBe('M 184.0 36.5 A 108 108 0 0 0 130.0 22.0')
    expect(w.find('.journey-name').text()).toBe('✦ The 2–5–1')
    expect(w.find('.journey-step').text()).toBe('step 2 / 4')
    expect(w.findAll('.crumb').map((c) => c.text())).toEqual(['I', 'ii', 'V', 'I', '?'])
    expect(w.find('.why').text()).not.toBe('')
    const chips = w.findAll('.chip')
    expect(chips.find((c) => c.text() === 'G holds')?.classes()).toContain('holds')
    expect(chips.some((c) => !c.classes('holds'))).toBe(true)
    expect(w.find('.celebration').text()).toBe('✦ that was the ii–V–I ✦')
  })

  it('a numeral without a function lights nothing and draws no arc', () => {
    const w = mount(HarmonyCompassDisplay, { props: { exercise: exercise({ fromRoman: 'XIV', trail: ['I', 'XIV'] }) } })
    expect(w.findAll('.station.here')).toHaveLength(0)
    expect(w.find('.arc').exists()).toBe(false)
  })
})

describe('songbook', () => {
  afterEach(() => localStorage.clear())

  it('with no counts: none mastered, every journey in table order with its numerals', () => {
    const book = songbook({})
    expect(book.heading).toBe(`Songbook — 0 of ${PROGRESSIONS.length} mastered`)
    expect(book.cards.map((c) => c.id)).toEqual(PROGRESSIONS.map((p) => p.id))
    expect(book.cards[0]).toMatchObject({ name: 'The 2–5–1', numerals: 'ii – V7 – I', count: 0 })
  })

  it('a journey completed three times carries ✦ 3 and counts once; zero counts do not', () => {
    localStorage.setItem(JOURNEY_MASTERY_KEY, JSON.stringify({ 'royal-road': 3, 'pop-loop': 0 }))
    const w = mount(HarmonyCompassConfig, { props: { config: reactive(harmonyCompassMode.defaultConfig()) } })
    expect(w.find('.songbook .heading').text()).toBe(`Songbook — 1 of ${PROGRESSIONS.length} mastered`)
    const done = w.findAll('.card.done')
    expect(done).toHaveLength(1)
    expect(done[0].find('.name').text()).toBe('The Royal Road')
    expect(done[0].find('.badge').text()).toBe('✦ 3')
  })

  it('an unreadable record leaves every journey uncompleted', () => {
    localStorage.setItem(JOURNEY_MASTERY_KEY, '{not json')
    const w = mount(HarmonyCompassConfig, { props: { config: reactive(harmonyCompassMode.defaultConfig()) } })
    expect(w.findAll('.card.done')).toHaveLength(0)
    expect(w.findAll('.card')).toHaveLength(PROGRESSIONS.length)
  })
})

describe('HarmonyCompassConfig', () => {
  it('reads an absent mission as explore and edits each field in place', async () => {
    const config = reactive(harmonyCompassMode.defaultConfig())
    const w = mount(HarmonyCompassConfig, { props: { config } })
    const group = (label: string) =>
      w.findAll('.toggle-group').find((g) => g.find('.group-label').text() === label)!
    expect(w.findAll('.toggle-group .group-label').map((l) => l.text())).toEqual([
      'Mission', 'Map depth', 'Keys', 'Chords', 'Clef',
    ])
    expect(group('Mission').findAll('button.on').map((b) => b.text())).toEqual(['Explore'])
    expect(group('Keys').findAll('button').map((b) => b.text())).toEqual(['C only', 'White keys', 'All 12'])
    expect(group('Map depth').findAll('button')[1].attributes('title')).toBe('+ secondary dominants — tonicize your neighbours')

    await group('Mission').findAll('button')[1].trigger('click')
    await group('Map depth').findAll('button')[2].trigger('click')
    await group('Keys').findAll('button')[2].trigger('click')
    await group('Chords').findAll('button')[1].trigger('click')
    await group('Clef').findAll('button')[1].trigger('click')
    expect(config).toMatchObject({ mission: 'journeys', displayMode: 'mixture', keyPool: 'all_12', sevenths: true, clef: 'bass' })
    expect(group('Mission').findAll('button.on').map((b) => b.text())).toEqual(['Journeys'])
  })
})
