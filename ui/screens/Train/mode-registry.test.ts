import { describe, expect, it } from 'vitest'
import { scaleFingering } from '@/theory/fingering-tables'
import { TRAINING_MODES } from '@/training/catalogue'
import type { KeySignatureExercise, ProgressionExercise } from '@/training/contract'
import { MODE_REGISTRY, displayModeLabel, keySignatureFingering } from './mode-registry'

const keySig = (over: Partial<KeySignatureExercise>): KeySignatureExercise => ({
  id: 'k',
  keyId: 'D',
  name: 'D major',
  notationSpec: 'D',
  tonicPc: 2,
  clef: 'treble',
  answer: 'scale',
  sequence: [],
  accidentals: 2,
  ...over,
})

describe('mode registry', () => {
  it('has one entry per catalogue mode, in registry order, each naming its own mode', () => {
    expect([...MODE_REGISTRY.keys()]).toEqual([
      'notes',
      'graded-reading',
      'intervals',
      'chords',
      'arpeggios',
      'harmony-compass',
      'key-signatures',
      'scales',
      'chord-progressions',
    ])
    expect(new Set(MODE_REGISTRY.keys())).toEqual(new Set(TRAINING_MODES.map((m) => m.id)))
    for (const [id, rt] of MODE_REGISTRY) expect(rt.mode.id).toBe(id)
    expect([...MODE_REGISTRY.values()].filter((rt) => rt.logsAttempts).map((rt) => rt.mode.id)).toEqual(['notes'])
  })

  it('keeps 59 tips, a title and one to three sentences each, in the listed order', () => {
    const counts = Object.fromEntries([...MODE_REGISTRY].map(([id, rt]) => [id, rt.tips.length]))
    expect(counts).toEqual({
      notes: 9,
      'graded-reading': 7,
      intervals: 7,
      chords: 7,
      arpeggios: 7,
      'harmony-compass': 4,
      'key-signatures': 4,
      scales: 7,
      'chord-progressions': 7,
    })
    expect(MODE_REGISTRY.get('notes')!.tips.map((t) => t.title).slice(-2)).toEqual([
      "Don't look at your hands",
      'Train before you Exam',
    ])
    for (const rt of MODE_REGISTRY.values())
      for (const t of rt.tips) {
        const sentences = t.body.split(/(?<=[.!?])\s+(?=[A-Z])/).length
        expect(sentences, t.title).toBeGreaterThanOrEqual(1)
        expect(sentences, t.title).toBeLessThanOrEqual(3)
      }
  })

  it.each([
    ['graded-reading', 'g3', 'Grade 3'],
    ['graded-reading', 'g99', 'g99'],
    ['notes', 'notation', 'Staff'],
    ['notes', 'letter', 'Letter'],
    ['chords', 'notation', 'Notation'],
    ['chords', 'symbol', 'Symbol'],
    ['harmony-compass', 'secondary', 'Secondary'],
    ['harmony-compass', undefined, 'Diatonic'],
    ['key-signatures', 'scale', 'Scale'],
    ['scales', 'symbol', 'Name'],
    ['chord-progressions', 'roman', 'Roman'],
    ['practice', 'anything', ''],
  ])('labels the display mode of %s %s as "%s"', (mode, value, label) => {
    expect(displayModeLabel(mode, value)).toBe(label)
  })

  it.each([
    ['chords', 'symbol', 'recall · any voicing'],
    ['chords', 'notation', 'read · exact pitches'],
    ['key-signatures', 'tonic', 'read the signature · play the tonic'],
    ['key-signatures', 'scale', 'read the signature · play the scale'],
    ['chord-progressions', 'roman', 'transpose · play by function'],
    ['chord-progressions', 'symbol', 'recall · play in order'],
    ['chord-progressions', 'notation', 'read · play in order'],
    ['intervals', 'letter', 'spaced repetition'],
  ])('%s with display %s prompts "%s"', (mode, displayMode, hint) => {
    expect(MODE_REGISTRY.get(mode as never)!.promptHint({ displayMode })).toBe(hint)
  })

  it('names a roman progression with its chord symbols, others by label alone', () => {
    const rt = MODE_REGISTRY.get('chord-progressions')!
    const e = {
      label: 'ii–V–I',
      displayMode: 'roman',
      chords: [{ symbol: 'Dm' }, { symbol: 'G' }, { symbol: 'C' }],
    } as unknown as ProgressionExercise
    expect(rt.correctLabel!(e)).toBe('ii–V–I = Dm G C')
    expect(rt.correctLabel!({ ...e, displayMode: 'symbol' })).toBe('ii–V–I')
  })

  it('prints the key-signature scale fingering only for the scale answer, in the hand of the clef', () => {
    expect(keySignatureFingering(keySig({}), { displayMode: 'tonic' })).toBeNull()
    expect(keySignatureFingering(keySig({}), { displayMode: 'scale' })).toEqual(
      scaleFingering(2, 'major', 1, 'ascending', 'right'),
    )
    expect(keySignatureFingering(keySig({ keyId: 'Bm', tonicPc: 11, clef: 'bass' }), { displayMode: 'scale' })).toEqual(
      scaleFingering(11, 'natural_minor', 1, 'ascending', 'left'),
    )
    // D major's and B minor's fingerings differ: none until the first note tells which is played.
    expect(keySignatureFingering(keySig({ relative: 'B minor' }), { displayMode: 'scale' })).toBeNull()
  })

  it('gives the note and interval texts of a wrong answer', () => {
    expect(MODE_REGISTRY.get('notes')!.wrongText({ note: 61, clef: 'treble', id: 'x' })).toBe('that was C#4')
    expect(MODE_REGISTRY.get('graded-reading')!.correctLabel!({ note: 70 })).toBe('Bb4')
  })
})
