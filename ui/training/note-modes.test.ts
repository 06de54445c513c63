import { afterEach, describe, expect, it } from 'vitest'
import { resetClock, seededRandom, setClockForTesting } from '@/base/clock'
import type { KeyNoteExercise, NoteExercise, NotesModeConfig } from './contract'
import { drawAvoidingRepeat, resolveClef, weightByMistakes } from './contract'
import { KEY_TABLE, READING_GRADES, keyById, signatureAccidentals, spellInKey } from './key-table'
import { gradedReadingMode, notesMode } from './note-modes'
import { DAY_MS, newCard } from './sm2'
import { seeded } from './modes.testing'

afterEach(() => resetClock())

function run<E>(n: number, next: (prev: E | null) => E): E[] {
  const out: E[] = []
  let prev: E | null = null
  for (let i = 0; i < n; i++) {
    prev = next(prev)
    out.push(prev)
  }
  return out
}

describe('shared drawing rules', () => {
  it('resolves "both" per draw, in about equal numbers, and keeps a single clef as it is', () => {
    seeded(3)
    const clefs = Array.from({ length: 2000 }, () => resolveClef('both'))
    const treble = clefs.filter((c) => c === 'treble').length
    expect(treble).toBeGreaterThan(900)
    expect(treble).toBeLessThan(1100)
    expect(new Set(clefs)).toEqual(new Set(['treble', 'bass']))
    expect(resolveClef('bass')).toBe('bass')
  })

  it('repeats each candidate once per miss, plus once', () => {
    expect(weightByMistakes(['M2', 'm3', 'P5'], (x) => x, { m3: 2 })).toEqual(['M2', 'm3', 'm3', 'm3', 'P5'])
  })

  it('keeps the fifth draw when every draw repeats the previous exercise', () => {
    let draws = 0
    expect(drawAvoidingRepeat(() => ++draws, () => true)).toBe(5)
    draws = 0
    expect(drawAvoidingRepeat(() => ++draws, (d) => d < 3)).toBe(3)
  })
})

describe('notes mode', () => {
  const cfg = (over: Partial<NotesModeConfig> = {}): NotesModeConfig => ({ ...notesMode.defaultConfig(), ...over })

  it('gives a fresh default record every call', () => {
    const a = notesMode.defaultConfig()
    a.clef = 'bass'
    expect(notesMode.defaultConfig()).toEqual({
      clef: 'treble',
      notePool: 'natural',
      extendedRange: false,
      spacedRepetition: true,
      displayMode: 'notation',
    })
  })

  it('draws pool "cde" treble from 64, 72, 74, 76 and never repeats the previous note', () => {
    for (const spacedRepetition of [true, false]) {
      seeded(5)
      const config = cfg({ notePool: 'cde', spacedRepetition })
      const notes = run<NoteExercise>(200, (prev) => notesMode.generate(config, prev, {}, {})).map((e) => e.note)
      expect(new Set(notes)).toEqual(new Set([64, 72, 74, 76]))
      for (let i = 1; i < notes.length; i++) expect(notes[i]).not.toBe(notes[i - 1])
    }
  })

  it('refuses a pool that yields no note', () => {
    seeded()
    expect(() => notesMode.generate(cfg({ notePool: 'nope' as never }), null, {}, {})).toThrow('Note pool is empty')
  })

  it.each([
    [false, { treble: [64, 77], bass: [43, 57] }],
    [true, { treble: [60, 84], bass: [36, 60] }],
  ] as const)('with clef "both" (extended %s) draws the clef first and the note from its range', (extendedRange, ranges) => {
    for (const spacedRepetition of [true, false]) {
      seeded(11)
      const config = cfg({ clef: 'both', extendedRange, spacedRepetition, notePool: 'all_12' })
      const ex = run<NoteExercise>(600, (prev) => notesMode.generate(config, prev, {}, {}))
      for (const clef of ['treble', 'bass'] as const) {
        const notes = ex.filter((e) => e.clef === clef).map((e) => e.note)
        expect(Math.min(...notes)).toBe(ranges[clef][0])
        expect(Math.max(...notes)).toBe(ranges[clef][1])
      }
    }
  })

  it('with clef "both" the answer is still the exact pitch', () => {
    const e: NoteExercise = { id: 'x', note: 77, clef: 'bass' }
    expect(notesMode.validate(77, e, false)).toEqual({ correct: true, firstTry: true })
    expect(notesMode.validate(65, e, false)).toEqual({ correct: false, firstTry: true })
    expect(notesMode.validate(77, e, true)).toEqual({ correct: true, firstTry: false })
  })

  it('favours unseen and overdue notes through their cards, not the notes reviewed just now', () => {
    const now = 1_700_000_000_000
    setClockForTesting({ random: seededRandom(2), now: () => now })
    // every natural treble note but 72 has a card not yet due; 72 is unseen (weight 10 vs 1 each)
    const cards = Object.fromEntries(
      [64, 65, 67, 69, 71, 74, 76, 77].map((n) => [n, { ...newCard(n), nextReview: now + DAY_MS }]),
    )
    const notes = Array.from({ length: 400 }, () => notesMode.generate(cfg(), null, {}, cards).note)
    const share = notes.filter((n) => n === 72).length / notes.length
    expect(share).toBeGreaterThan(0.45) // 10 / 18 expected
  })

  it('rates difficulty with the note configuration multiplier', () => {
    expect(notesMode.difficulty(cfg())).toBe(1)
    expect(notesMode.difficulty(cfg({ notePool: 'cde', displayMode: 'letter' }))).toBeCloseTo(0.56, 10)
  })
})

describe('key table', () => {
  it.each([
    ['C', 0], ['G', 1], ['D', 2], ['A', 3], ['E', 4], ['F', 1], ['Bb', 2], ['Eb', 3], ['Ab', 4], ['B', 5], ['Db', 5],
    ['Am', 0], ['Dm', 1], ['Em', 1], ['Gm', 2], ['Bm', 2], ['Cm', 3], ['F#m', 3], ['C#m', 4], ['Fm', 4],
  ])('%s has %i accidentals', (id, count) => {
    expect(signatureAccidentals(keyById(id)!)).toBe(count)
  })

  it('holds twenty keys in order, majors first, with their raised sevenths', () => {
    expect(KEY_TABLE.map((k) => k.id).join(' ')).toBe(
      'C G D A E F Bb Eb Ab B Db Am Dm Em Gm Bm Cm F#m C#m Fm',
    )
    const raised = KEY_TABLE.filter((k) => k.raised7).map((k) => `${k.id}:${k.raised7!.letter}${k.raised7!.accidental}`)
    expect(raised).toEqual(['Am:g#', 'Dm:c#', 'Em:d#', 'Gm:f#', 'Bm:a#', 'Cm:bn', 'F#m:e#', 'C#m:b#', 'Fm:en'])
    expect(keyById('Bb')!.letterForPc).toEqual({ 10: 'b', 0: 'c', 2: 'd', 3: 'e', 5: 'f', 7: 'g', 9: 'a' })
  })

  it.each([
    [60, 'C#m', 'b/3', '#'], // B♯3 sounds as C4
    [71, 'Cm', 'b/4', 'n'],
    [66, 'C', 'f/4', '#'], // outside the key: sharp, sign not in the key text
    [70, 'F', 'b/4', null], // B♭ from the signature
    [65, 'F#m', 'e/4', '#'], // E♯ as the leading note of F♯ minor
    [61, 'Db', 'd/4', null],
    [59, 'C', 'b/3', null],
    [63, 'Dm', 'd/4', '#'],
  ])('spellInKey(%i, %s) = %s %s', (note, keyId, key, accidental) => {
    expect(spellInKey(note, keyById(keyId)!)).toEqual({ key, accidental })
  })
})

describe('graded reading mode', () => {
  const exercises = (grade: string, n = 600) => {
    seeded(9)
    return run<KeyNoteExercise>(n, (prev) => gradedReadingMode.generate({ displayMode: grade }, prev, {}, {}))
  }

  it('"initial" never asks C♯ in D minor; "g1" does', () => {
    const initial = exercises('initial').filter((e) => e.keyId === 'Dm')
    expect(initial.length).toBeGreaterThan(50)
    expect(initial.some((e) => e.note % 12 === 1)).toBe(false)
    const g1 = exercises('g1', 2000).filter((e) => e.keyId === 'Dm')
    expect(g1.some((e) => e.note % 12 === 1)).toBe(true)
  })

  it('keeps every note within its grade, clef and key, and never repeats the previous note', () => {
    for (const grade of READING_GRADES) {
      const ex = exercises(grade.id, 200)
      for (let i = 0; i < ex.length; i++) {
        const e = ex[i]
        const { min, max } = grade.range[e.clef]
        expect(e.note).toBeGreaterThanOrEqual(min)
        expect(e.note).toBeLessThanOrEqual(max)
        expect(grade.keyIds).toContain(e.keyId)
        const key = keyById(e.keyId)!
        expect(key.scalePcs.includes(e.note % 12) || key.raised7?.pc === e.note % 12).toBe(true)
        if (i > 0) expect(e.note).not.toBe(ex[i - 1].note)
      }
    }
  })

  it('takes an unknown grade for Grade 1 and rates it 1', () => {
    const ex = exercises('g99', 300)
    const g1 = READING_GRADES[1]
    for (const e of ex) expect(g1.keyIds).toContain(e.keyId)
    expect(gradedReadingMode.difficulty({ displayMode: 'g99' })).toBe(1)
    expect(gradedReadingMode.difficulty({ displayMode: 'g8' })).toBe(1.7)
    expect(gradedReadingMode.difficulty({ displayMode: 'initial' })).toBe(0.8)
  })

  it('wants the exact pitch: the right letter in another octave is wrong', () => {
    const e: KeyNoteExercise = { id: 'x', note: 62, clef: 'treble', keyId: 'C' }
    expect(gradedReadingMode.validate(74, e, false).correct).toBe(false)
    expect(gradedReadingMode.validate(62, e, true)).toEqual({ correct: true, firstTry: false })
  })
})
