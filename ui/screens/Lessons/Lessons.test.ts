// The Learn screen over happy-dom's local storage: the read record as the screen opens
// lessons, the pill, the index and reader, and where the buttons lead.
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createMemoryHistory, createRouter, type Router } from 'vue-router'
import { defineComponent } from 'vue'
import { LESSON_CATALOGUE } from './catalogue'
import Lessons from './Lessons.vue'
import { READ_RECORD_KEY, countRead, loadReadRecord, saveReadRecord, withRead } from './read-record'


const Blank = defineComponent({ render: () => null })
let router: Router
let wrapper: VueWrapper | null = null

beforeEach(async () => {
  // The engraving library measures text on a canvas, which happy-dom lacks.
  vi.spyOn(console, 'warn').mockImplementation(() => undefined)
  localStorage.clear()
  router = createRouter({
    history: createMemoryHistory(),
    routes: ['/lessons', '/train', '/practice'].map((path) => ({ path, component: Blank })),
  })
  await router.push('/lessons')
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  vi.restoreAllMocks()
})

function mountLessons(): VueWrapper {
  wrapper = mount(Lessons, { global: { plugins: [router] } })
  return wrapper
}

const stored = () => localStorage.getItem(READ_RECORD_KEY)
const pill = (w: VueWrapper) => w.get('.read-pill').text()
const open = (w: VueWrapper, id: string) => w.get(`.lesson-link[data-lesson="${id}"]`).trigger('click')

describe('read record', () => {
  it.each([
    ['missing', null, []],
    ['not JSON', '{oops', []],
    ['JSON but not a list', '{"rhythm":true}', []],
    ['a list with other values', '["rhythm", 3, null, "rhythm", "gone"]', ['rhythm', 'gone']],
  ])('loads a %s record', (_, raw, ids) => {
    if (raw !== null) localStorage.setItem(READ_RECORD_KEY, raw)
    expect(loadReadRecord()).toEqual(ids)
  })

  it('adds an id once, keeping first-opened order, and counts only catalogue ids', () => {
    expect(withRead(withRead(['a', 'b'], 'c'), 'a')).toEqual(['a', 'b', 'c'])
    expect(countRead(['rhythm', 'stray', 'middle-c'], ['middle-c', 'rhythm', 'accidentals'])).toBe(2)
  })

  it('ignores storage that refuses to be read or written', () => {
    const broken = {
      getItem: () => {
        throw new Error('unavailable')
      },
      setItem: () => {
        throw new Error('QuotaExceededError')
      },
    }
    expect(loadReadRecord(broken)).toEqual([])
    expect(() => saveReadRecord(['rhythm'], broken)).not.toThrow()
  })
})

describe('Lessons screen', () => {
  it('opens lesson 01 on a first visit and records it', () => {
    const w = mountLessons()
    expect(w.get('.lessons-header h1').text()).toBe('Learn')
    expect(w.get('.subtitle').text()).toBe('How to read music, from the staff up. Short lessons with real notation.')
    expect(pill(w)).toBe('1 / 7 read')
    expect(JSON.parse(stored()!)).toEqual(['hands-and-fingers'])
    expect(w.get('.eyebrow').text()).toBe('Lesson 1 · 6 min')
    expect(w.get('.lesson-title').text()).toBe('Hands, fingers, and staying relaxed')
    const links = w.findAll('.lesson-link')
    expect(links.map((l) => l.get('.link-number').text())).toEqual(['01', '02', '03', '04', '05', '06', '07'])
    expect(links.map((l) => l.get('.link-title').text())).toEqual(LESSON_CATALOGUE.map((l) => l.title))
    expect(links.map((l) => l.get('.link-minutes').text())).toEqual(['6 min', '4 min', '3 min', '4 min', '3 min', '4 min', '3 min'])
    expect(links.map((l) => l.classes('open'))).toEqual([true, false, false, false, false, false, false])
    expect(links.map((l) => l.find('.link-check').exists())).toEqual([true, false, false, false, false, false, false])
    // The summary belongs to the index data, not the article.
    expect(w.get('.lesson-article').text()).not.toContain(LESSON_CATALOGUE[0].summary)
  })

  it('records lessons in first-opened order; reopening one changes nothing', async () => {
    const w = mountLessons()
    await open(w, 'middle-c')
    await open(w, 'first-week')
    const expected = ['hands-and-fingers', 'middle-c', 'first-week']
    expect(JSON.parse(stored()!)).toEqual(expected)
    await open(w, 'middle-c')
    expect(JSON.parse(stored()!)).toEqual(expected)
    expect(pill(w)).toBe('3 / 7 read')
    expect(w.get('.eyebrow').text()).toBe('Lesson 3 · 3 min')
  })

  it('counts no stray ids but keeps them when writing', () => {
    localStorage.setItem(READ_RECORD_KEY, JSON.stringify(['rhythm', 'lesson-from-elsewhere']))
    const w = mountLessons()
    expect(pill(w)).toBe('2 / 7 read')
    expect(JSON.parse(stored()!)).toEqual(['rhythm', 'lesson-from-elsewhere', 'hands-and-fingers'])
  })

  it('starts with none read from a record that is not JSON, and replaces it', () => {
    localStorage.setItem(READ_RECORD_KEY, 'not json at all')
    const w = mountLessons()
    expect(pill(w)).toBe('1 / 7 read')
    expect(JSON.parse(stored()!)).toEqual(['hands-and-fingers'])
  })

  it('shows a lesson read for the rest of its life when the record cannot be written', async () => {
    vi.spyOn(localStorage, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError')
    })
    const w = mountLessons()
    await open(w, 'rhythm')
    expect(pill(w)).toBe('2 / 7 read')
    expect(w.get('.lesson-link[data-lesson="rhythm"]').find('.link-check').exists()).toBe(true)
    expect(stored()).toBeNull()
  })

  it('walks the lessons with the previous and next buttons: none before 01, none after 07', async () => {
    const w = mountLessons()
    expect(w.find('.nav-previous').exists()).toBe(false)
    expect(w.get('.nav-next').text()).toBe('The staff, and how to read it')
    for (let i = 1; i < LESSON_CATALOGUE.length; i++) await w.get('.nav-next').trigger('click')
    expect(w.get('.lesson-title').text()).toBe('Your first week with Notewarden')
    expect(w.find('.nav-next').exists()).toBe(false)
    expect(w.get('.nav-previous').text()).toBe('Sharps, flats and key signatures')
    expect(pill(w)).toBe('7 / 7 read')
    await w.get('.nav-previous').trigger('click')
    expect(w.get('.lesson-title').text()).toBe('Sharps, flats and key signatures')
  })

  it('draws every block of a lesson in order', async () => {
    const w = mountLessons()
    await open(w, 'the-staff')
    const article = w.get('.lesson-article')
    const kinds = article.element.querySelectorAll('.block-p, .block-h, .block-list, .block-tip, .lesson-staff, .block-cta')
    expect([...kinds].map((el) => el.className.split(' ')[0])).toEqual([
      'block-p', 'block-h', 'block-p', 'lesson-staff', 'block-tip', 'lesson-staff', 'block-h', 'block-p', 'lesson-staff', 'block-tip', 'block-cta',
    ])
    expect(article.findAll('figcaption').map((c) => c.text())).toEqual([
      'Treble lines: E · G · B · D · F',
      'Treble spaces: F · A · C · E',
      'Bass lines: G · B · D · F · A',
    ])
    expect(article.findAll('.block-tip svg').length).toBe(2)
  })

  it('leaves for the button routes without touching the read record', async () => {
    const w = mountLessons()
    await open(w, 'first-week')
    const before = stored()
    const ctas = w.findAll('.block-cta')
    expect(ctas.map((c) => c.text())).toEqual(['Start day one: Note Flashcards', 'Browse the score library'])
    await ctas[1].trigger('click')
    await flushPromises()
    expect(router.currentRoute.value.path).toBe('/practice')
    expect(stored()).toBe(before)
  })
})
