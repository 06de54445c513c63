import { describe, expect, it } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { reactive, type Component } from 'vue'
import { arpeggiosMode, chordsMode } from '@/training/chord-modes'
import { intervalsMode } from '@/training/interval-mode'
import { chordProgressionsMode } from '@/training/progression-mode'
import { keySignaturesMode, scalesMode } from '@/training/scale-modes'
import { notesMode } from '@/training/note-modes'
import ArpeggioConfig from './ArpeggioConfig.vue'
import ChordConfig from './ChordConfig.vue'
import IntervalConfig from './IntervalConfig.vue'
import KeySignatureConfig from './KeySignatureConfig.vue'
import NoteConfig from './NoteConfig.vue'
import ProgressionConfig from './ProgressionConfig.vue'
import ScaleConfig from './ScaleConfig.vue'
import { presetOn, toggledList } from './panel-kit'

interface Seen {
  text: string
  on: boolean
  disabled: boolean
  title: string | undefined
}

/** The panel as the player sees it: group label → its buttons. */
function groups(w: VueWrapper): Record<string, Seen[]> {
  const out: Record<string, Seen[]> = {}
  for (const g of w.findAll('.toggle-group, .pool-group')) {
    out[g.find('.group-label').text()] = g.findAll('button').map((b) => ({
      text: b.text(),
      on: b.classes('on'),
      disabled: b.attributes('disabled') !== undefined,
      title: b.attributes('title'),
    }))
  }
  return out
}

const texts = (w: VueWrapper, label: string) => groups(w)[label]?.map((b) => b.text)
const onTexts = (w: VueWrapper, label: string) => groups(w)[label]?.filter((b) => b.on).map((b) => b.text)

async function press(w: VueWrapper, label: string, text: string): Promise<void> {
  const g = w.findAll('.toggle-group, .pool-group').find((x) => x.find('.group-label').text() === label)
  const b = g?.findAll('button').find((x) => x.text() === text)
  if (!b) throw new Error(`no button ${text} in ${label}`)
  await b.trigger('click')
}

function setup<C extends object>(panel: Component, config: C) {
  const c = reactive(config) as C
  return { c, w: mount(panel, { props: { config: c } }) }
}

describe('list rules', () => {
  it.each([
    [['a', 'b'], 'c', ['a', 'b', 'c']],
    [['a', 'b', 'c'], 'b', ['a', 'c']],
    [['a'], 'a', ['a']],
    [undefined, 'a', ['a']],
  ])('toggling %j with %s gives %j', (list, item, expected) => {
    expect(toggledList(list as string[] | undefined, item)).toEqual(expected)
  })

  it('a preset is on for its set in any order, not for a subset or superset', () => {
    expect(presetOn(['b', 'a'], ['a', 'b'])).toBe(true)
    expect(presetOn(['a'], ['a', 'b'])).toBe(false)
    expect(presetOn(['a', 'b', 'c'], ['a', 'b'])).toBe(false)
  })
})

describe('NoteConfig', () => {
  it('shows its groups and sets each field in place; spaced repetition is left alone', async () => {
    const { c, w } = setup(NoteConfig, notesMode.defaultConfig())
    const spaced = c.spacedRepetition
    expect(Object.keys(groups(w))).toEqual(['Display', 'Clef', 'Range', 'Note pool'])
    expect(texts(w, 'Note pool')).toEqual(['C D E', 'Natural', 'Maj. Penta', 'Min. Penta', 'G Major', 'F Major', 'Chromatic'])
    await press(w, 'Note pool', 'Chromatic')
    await press(w, 'Display', 'Letter')
    await press(w, 'Range', 'Extended')
    await press(w, 'Clef', 'Both')
    expect(c).toMatchObject({ notePool: 'all_12', displayMode: 'letter', extendedRange: true, clef: 'both', spacedRepetition: spaced })
    expect(onTexts(w, 'Note pool')).toEqual(['Chromatic'])
    await press(w, 'Note pool', 'C D E')
    expect(c.notePool).toBe('cde')
    expect(onTexts(w, 'Note pool')).toEqual(['C D E'])
  })
})

describe('IntervalConfig', () => {
  it('appends, removes, never empties, and lights presets by content', async () => {
    const { c, w } = setup(IntervalConfig, { ...intervalsMode.defaultConfig(), intervals: ['P5', 'M2', 'M3', 'm3', 'P4'] })
    expect(texts(w, 'Preset')).toEqual(['Beginner', 'Common', 'All intervals'])
    expect(texts(w, 'Intervals')).toEqual(['m2', 'M2', 'm3', 'M3', 'P4', 'TT', 'P5', 'm6', 'M6', 'm7', 'M7', 'P8'])
    expect(onTexts(w, 'Preset')).toEqual(['Beginner']) // same set, other order

    await press(w, 'Intervals', 'm6')
    expect(c.intervals).toEqual(['P5', 'M2', 'M3', 'm3', 'P4', 'm6'])
    expect(onTexts(w, 'Preset')).toEqual([])
    await press(w, 'Intervals', 'M6')
    expect(onTexts(w, 'Preset')).toEqual(['Common']) // the new list equals another preset

    await press(w, 'Preset', 'Beginner')
    expect(c.intervals).toEqual(['M2', 'm3', 'M3', 'P4', 'P5'])
    for (const t of ['M2', 'm3', 'M3', 'P4', 'P5']) await press(w, 'Intervals', t)
    expect(c.intervals).toEqual(['P5']) // the last one stays
    expect(onTexts(w, 'Intervals')).toEqual(['P5'])

    await press(w, 'Direction', 'Down')
    expect(c.direction).toBe('descending')
    expect(c.rootPool).toBe('natural')
  })

  it('a fresh record handed to the same panel is the one edited from then on', async () => {
    const { c: first, w } = setup(IntervalConfig, intervalsMode.defaultConfig())
    const fresh = reactive(intervalsMode.defaultConfig())
    await w.setProps({ config: fresh })
    await press(w, 'Intervals', 'TT')
    await press(w, 'Direction', 'Both')
    expect(fresh).toMatchObject({ direction: 'both', intervals: ['M2', 'm3', 'M3', 'P4', 'P5', 'TT'] })
    expect(first).toEqual(intervalsMode.defaultConfig())
  })
})

describe('ChordConfig', () => {
  it('inversions show only in notation display; hiding them keeps the list', async () => {
    const { c, w } = setup(ChordConfig, { ...chordsMode.defaultConfig(), displayMode: 'notation' as const, inversions: ['root', '2nd'] as Array<'root' | '1st' | '2nd' | '3rd'> })
    expect(texts(w, 'Inversions')).toEqual(['root', '1st', '2nd', '3rd'])
    expect(onTexts(w, 'Inversions')).toEqual(['root', '2nd'])
    await press(w, 'Inversions', '2nd')
    await press(w, 'Inversions', 'root')
    expect(c.inversions).toEqual(['root'])
    await press(w, 'Display', 'Symbol')
    expect(groups(w).Inversions).toBeUndefined()
    expect(c.inversions).toEqual(['root'])
  })

  it('key travel round the circle locks both root buttons without changing the pool', async () => {
    const config = chordsMode.defaultConfig()
    delete config.rootTravel
    const { c, w } = setup(ChordConfig, { ...config, rootPool: 'natural' as const })
    expect(onTexts(w, 'Key travel')).toEqual(['Random']) // absent reads as random
    expect(groups(w)['Key travel'].map((b) => b.title)).toEqual([
      'Shuffled roots',
      'Walk all 12 keys around the circle',
      'Walk all 12 keys around the circle',
    ])
    expect(groups(w).Roots.every((b) => !b.disabled && b.title === undefined)).toBe(true)

    await press(w, 'Key travel', '5ths ↻')
    expect(c.rootTravel).toBe('fifths')
    expect(groups(w).Roots).toEqual([
      { text: 'Natural', on: true, disabled: true, title: 'The circle visits all 12 keys' },
      { text: 'All 12', on: false, disabled: true, title: 'The circle visits all 12 keys' },
    ])
    await press(w, 'Roots', 'All 12')
    expect(c.rootPool).toBe('natural')
  })

  it('fingering reads an absent field as shown; quality pools and presets by category', async () => {
    const config = { ...chordsMode.defaultConfig(), qualities: ['maj', 'min'] }
    delete (config as Partial<typeof config>).showFingering
    const { c, w } = setup(ChordConfig, config)
    expect(groups(w).Fingering.map((b) => [b.text, b.on, b.title])).toEqual([
      ['Show', true, 'Show the standard hand shape under the exercise'],
      ['Hide', false, undefined],
    ])
    expect(texts(w, 'Preset')).toEqual(['Basic Triads', 'All Triads', 'Jazz 7ths', 'Common Mix', 'Everything'])
    expect(texts(w, 'Triads')).toEqual(['maj', 'm', 'dim', 'aug'])
    expect(texts(w, 'Sus')).toEqual(['sus2', 'sus4'])
    expect(texts(w, '6ths')).toEqual(['6', 'm6'])
    expect(texts(w, '7ths')).toEqual(['maj7', 'm7', '7', 'dim7', 'm7♭5', 'mMaj7', 'aug7'])
    expect(onTexts(w, 'Preset')).toEqual(['Basic Triads'])
    await press(w, 'Fingering', 'Hide')
    expect(c.showFingering).toBe(false)
    await press(w, '7ths', '7')
    expect(c.qualities).toEqual(['maj', 'min', 'dom7'])
    await press(w, 'Preset', 'Jazz 7ths')
    expect(c.qualities).toEqual(['maj7', 'min7', 'dom7', 'm7b5'])
  })
})

describe('ArpeggioConfig', () => {
  it('offers the patterns with their hints; a shaped pattern locks fingering on Hide without touching the field', async () => {
    const config = arpeggiosMode.defaultConfig()
    delete (config as Partial<typeof config>).showFingering
    const { c, w } = setup(ArpeggioConfig, config)
    expect(texts(w, 'Pattern')).toEqual(['↑ Ascending', '↓ Descending', '↑↓ Up & Down', '⋰ Broken Chord', '♪ Alberti'])
    expect(groups(w).Pattern[3].title).toMatch(/^Three-note groups/)
    expect(groups(w).Pattern[0].title).toBeUndefined()

    await press(w, 'Pattern', '⋰ Broken Chord')
    const title = 'No sourced fingering exists for shaped patterns — hints are off here'
    expect(groups(w).Fingering).toEqual([
      { text: 'Show', on: false, disabled: true, title },
      { text: 'Hide', on: true, disabled: true, title },
    ])
    expect('showFingering' in c).toBe(false)

    await press(w, 'Pattern', '↑ Ascending')
    expect(onTexts(w, 'Fingering')).toEqual(['Show'])
    expect(groups(w).Fingering[0].title).toBe('Show the standard fingering under the exercise')
  })

  it('Alberti disables the four-tone qualities only; presets stay usable', async () => {
    const { c, w } = setup(ArpeggioConfig, { ...arpeggiosMode.defaultConfig(), pattern: 'alberti' as const, qualities: ['maj'] })
    const g = groups(w)
    expect([...g.Triads, ...g.Sus].some((b) => b.disabled)).toBe(false)
    expect([...g['6ths'], ...g['7ths']].every((b) => b.disabled && b.title === 'Alberti is a three-tone figure — triads and sus chords only')).toBe(true)
    expect(g.Preset.some((b) => b.disabled)).toBe(false)
    await press(w, '7ths', 'maj7')
    expect(c.qualities).toEqual(['maj'])
    await press(w, 'Octaves', '2')
    expect(c.octaves).toBe(2)
    await press(w, 'Pattern', '↑↓ Up & Down')
    expect(groups(w)['7ths'].some((b) => b.disabled)).toBe(false)
  })
})

describe('ScaleConfig', () => {
  it('reads Name/Notation, never locks roots, and locks fingering for shaped directions', async () => {
    const { c, w } = setup(ScaleConfig, { ...scalesMode.defaultConfig(), showFingering: true })
    expect(texts(w, 'Display')).toEqual(['Name', 'Notation'])
    expect(texts(w, 'Direction')).toEqual(['↑ Ascending', '↓ Descending', '↑↓ Up & Down', '3 Broken 3rds', '4 Sequences', '∿ Zigzag'])
    expect(Object.keys(groups(w))).toEqual([
      'Display', 'Clef', 'Direction', 'Octaves', 'Roots', 'Fingering',
      'Preset', 'Scales', 'Modes', 'Pentatonic & Blues', 'Symmetric',
    ])
    await press(w, 'Direction', '∿ Zigzag')
    expect(groups(w).Roots.some((b) => b.disabled)).toBe(false)
    expect(onTexts(w, 'Fingering')).toEqual(['Hide'])
    expect(c.showFingering).toBe(true)

    await press(w, 'Preset', 'Church Modes')
    expect(c.scaleTypes).toEqual(['dorian', 'phrygian', 'lydian', 'mixolydian', 'locrian'])
    await press(w, 'Symmetric', 'Chromatic')
    expect(c.scaleTypes[c.scaleTypes.length - 1]).toBe('chromatic')
    expect(onTexts(w, 'Preset')).toEqual([])
  })
})

describe('KeySignatureConfig', () => {
  it('has three toggles with the answer titles', async () => {
    const { c, w } = setup(KeySignatureConfig, keySignaturesMode.defaultConfig())
    expect(Object.keys(groups(w))).toEqual(['Answer', 'Keys', 'Clef'])
    expect(groups(w).Answer.map((b) => b.title)).toEqual([
      'Recognise the key — play its tonic, any octave',
      'Prove the key — play its one-octave scale',
    ])
    await press(w, 'Answer', 'Scale')
    await press(w, 'Keys', 'Minors')
    expect(c).toMatchObject({ displayMode: 'scale', pool: 'minors' })
  })
})

describe('ProgressionConfig', () => {
  it('lists progressions and presets; the last progression cannot be removed', async () => {
    const { c, w } = setup(ProgressionConfig, { ...chordProgressionsMode.defaultConfig(), progressions: ['ii_V_I'] })
    expect(texts(w, 'Display')).toEqual(['Symbol', 'Roman', 'Notation'])
    expect(texts(w, 'Preset')).toEqual(['Beginner', 'Pop', 'Jazz', 'Everything'])
    expect(texts(w, 'Progressions')?.slice(0, 3)).toEqual(['ii–V–I', 'ii–V–i (minor)', 'I–IV–V'])
    await press(w, 'Progressions', 'ii–V–I')
    expect(c.progressions).toEqual(['ii_V_I'])
    await press(w, 'Preset', 'Everything')
    expect(c.progressions).toHaveLength(12)
    expect(onTexts(w, 'Preset')).toEqual(['Everything'])
    await press(w, 'Sevenths', '7ths')
    await press(w, 'Keys', 'All 12')
    expect(c).toMatchObject({ sevenths: true, keyPool: 'all_12' })
  })
})
