// The lesson staff examples as drawn: one stave each, their note values, signs and clefs.
import { mount } from '@vue/test-utils'
import { describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { LESSON_CATALOGUE, type LessonBlock } from './catalogue'
import LessonStaff from './LessonStaff.vue'

vi.spyOn(console, 'warn').mockImplementation(() => undefined)

const SHARP = '\uE262'
const FLAT = '\uE260'
const WHOLE_HEAD = '\uE0A2'
const HALF_HEAD = '\uE0A3'
const BLACK_HEAD = '\uE0A4'
const FLAGS_8 = ['\uE240', '\uE241']
const FLAGS_16 = ['\uE242', '\uE243']
const TIME_4 = '\uE084'

type Staff = Extract<LessonBlock, { type: 'staff' }>
const examples = LESSON_CATALOGUE.flatMap((l) =>
  l.blocks.filter((b): b is Staff => b.type === 'staff').map((b) => ({ lesson: l.id, ...b })),
)
const example = (caption: string) => examples.find((e) => e.caption.startsWith(caption))!

function draw(e: Staff) {
  const w = mount(LessonStaff, { props: { notes: e.notes, clef: e.clef, time: e.time, caption: e.caption } })
  return { w, el: w.element as HTMLElement }
}
const texts = (el: Element, glyph: string | string[]) =>
  [...el.querySelectorAll('text')].filter((t) => [glyph].flat().includes(t.textContent ?? '')).length
const staveNotes = (el: Element) => [...el.querySelectorAll('g.vf-stavenote')]

describe('LessonStaff', () => {
  it.each(examples.map((e) => [e.caption, e] as const))('draws "%s" on one stave, scaling with its frame', (_, e) => {
    const { el, w } = draw(e)
    const svg = el.querySelector('svg')!
    expect(svg.getAttribute('viewBox')).toBe('0 0 460 130')
    expect(svg.style.width).toBe('100%')
    expect(svg.style.height).toBe('auto')
    expect(el.querySelectorAll('g.vf-stave')).toHaveLength(1)
    expect(staveNotes(el)).toHaveLength(e.notes.length)
    expect(el.querySelector('figcaption')!.textContent).toBe(e.caption)
    // Only the accidentals example carries signs.
    const signs = texts(el, [SHARP, FLAT])
    expect(signs).toBe(e.caption.startsWith('F and F♯') ? 2 : 0)
    expect(svg.getAttribute('fill')).toBe('#e4e4e7')
    w.unmount()
  })

  it('draws a sharp before the second note and a flat before the fourth', () => {
    const { el } = draw(example('F and F♯'))
    expect(staveNotes(el).map((n) => [texts(n, SHARP), texts(n, FLAT)])).toEqual([
      [0, 0],
      [1, 0],
      [0, 0],
      [0, 1],
    ])
  })

  it('draws whole, half, quarter, eighth and sixteenth, flags on the last two', () => {
    const { el } = draw(example('Whole · half'))
    const n = staveNotes(el)
    expect(n.map((g) => [texts(g, WHOLE_HEAD), texts(g, HALF_HEAD), texts(g, BLACK_HEAD)])).toEqual([
      [1, 0, 0],
      [0, 1, 0],
      [0, 0, 1],
      [0, 0, 1],
      [0, 0, 1],
    ])
    expect(n.map((g) => [texts(g, FLAGS_8), texts(g, FLAGS_16)])).toEqual([
      [0, 0],
      [0, 0],
      [0, 0],
      [1, 0],
      [0, 1],
    ])
  })

  it('draws the time signature only where one is given', () => {
    expect(texts(draw(example('4/4')).el.querySelector('.vf-timesignature')!, TIME_4)).toBe(2)
    expect(draw(example('Right hand')).el.querySelector('.vf-timesignature')).toBeNull()
  })

  it('draws middle C below the treble stave and above the bass stave, on a ledger line', () => {
    const headY = (el: Element) => {
      const lines = [...el.querySelectorAll('g.vf-stave path')].map((p) => Number(/M\S+ (\S+)L/.exec(p.getAttribute('d')!)![1]))
      const head = [...el.querySelectorAll('g.vf-stavenote text')].find((t) => t.textContent === WHOLE_HEAD)!
      return { top: Math.min(...lines), bottom: Math.max(...lines), y: Number(head.getAttribute('y')) }
    }
    const treble = headY(draw(example('Middle C below')).el)
    const bass = headY(draw(example('…and the same key')).el)
    expect(treble.y).toBeGreaterThan(treble.bottom)
    expect(bass.y).toBeLessThan(bass.top)
  })

  it('redraws when its notes change', async () => {
    const { w, el } = draw(example('Treble spaces'))
    expect(staveNotes(el)).toHaveLength(4)
    await w.setProps({ notes: example('Treble lines').notes })
    await nextTick()
    expect(staveNotes(el)).toHaveLength(5)
    expect(w.find('figcaption').exists()).toBe(true)
    await w.setProps({ caption: undefined })
    expect(w.find('figcaption').exists()).toBe(false)
  })
})
