// The texts beside an exercise name its notes as its staff writes them: every mode that
// spells from a key or root, in all twelve roots and every key of the key table.
import { afterEach, describe, expect, it } from 'vitest'
import { resetClock } from '@/base/clock'
import { CHORD_QUALITIES } from '@/theory/root-travel'
import { pitchName, writtenNoteName, type SpelledPitch } from '@/theory/staff-spelling'
import type {
  ArpeggioExercise,
  ChordExercise,
  Exercise,
  KeyNoteExercise,
  ModeId,
  ProgressionExercise,
  ScaleExercise,
} from '@/training/contract'
import {
  arpeggioRowSpelling,
  chordSpelling,
  exerciseNoteSpeller,
  progressionSpelling,
  scaleRowSpelling,
} from '@/training/exercise-spelling'
import { KEY_TABLE, spellInKey } from '@/training/key-table'
import { MODE_REGISTRY } from './mode-registry'
import { seeded } from '@/training/modes.testing'
import { PROGRESSION_TYPES } from '@/training/progression-mode'
import { SCALE_TYPES } from '@/training/scale-modes'

afterEach(() => resetClock())

const NATURAL_PC: Record<string, number> = { C: 0, D: 2, E: 4, F: 5, G: 7, A: 9, B: 11 }
const SIGN: Record<string, number> = { '': 0, '#': 1, '##': 2, b: -1, bb: -2 }
const NOTE = /^([A-G])(##|#|bb|b)?(-?\d+)$/

/** What a name in a text says: its letter, its sign and the note it sounds. */
function read(name: string): { letter: string; alter: number; midi: number } {
  const m = NOTE.exec(name)
  if (!m) throw new Error(`"${name}" is not a note name`)
  const alter = SIGN[m[2] ?? '']
  return { letter: m[1].toLowerCase(), alter, midi: NATURAL_PC[m[1]] + alter + 12 * (Number(m[3]) + 1) }
}

/** The names a text lists after its " = ". */
function listed(text: string): string[] {
  return text.split(' = ').pop()!.split(/ · | /)
}

/** Each name equals the staff's spelling of its note and sounds that note. */
function expectWrittenAsStaff(names: string[], notes: readonly number[], staff: readonly (SpelledPitch | null)[] | null) {
  expect(staff, 'the staff spells this exercise').not.toBeNull()
  expect(names).toHaveLength(notes.length)
  names.forEach((name, i) => {
    const said = read(name)
    expect(said.midi, name).toBe(notes[i])
    expect({ letter: said.letter, alter: said.alter }, `${name} at ${i}`).toEqual(staff![i])
  })
}

/** A root at the start of a symbol or label: "Db" of "Dbm7", "F#" of "F# Major". */
const rootOf = (text: string) => /^[A-G](##|#|bb|b)?/.exec(text)![0]

/** One exercise per root of the mode's pool of all twelve, drawn through the mode itself. */
function inAllRoots<E extends Exercise>(modeId: ModeId, config: object, rootOfExercise: (e: E) => number): E[] {
  const mode = MODE_REGISTRY.get(modeId)!.mode
  seeded(7)
  const byRoot = new Map<number, E>()
  for (let i = 0; i < 2000 && byRoot.size < 12; i++) {
    const e = mode.generate({ ...mode.defaultConfig(), ...config }, null, {}, {}) as E
    byRoot.set(rootOfExercise(e), e)
  }
  expect([...byRoot.keys()].sort((a, b) => a - b)).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11])
  return [...byRoot.values()]
}

const wrongText = (modeId: ModeId, e: Exercise) => MODE_REGISTRY.get(modeId)!.wrongText(e)

/** How the pressed-note panel names notes during the exercise; null for the shared names. */
function exerciseNoteNamer(modeId: ModeId, e: Exercise | null): ((midi: number) => string) | null {
  const spell = exerciseNoteSpeller(modeId, e)
  return spell && ((midi) => writtenNoteName(midi, spell(midi)))
}

describe('exercise texts name notes as the staff writes them', () => {
  it.each(Object.keys(SCALE_TYPES))('%s scales in all twelve roots', (scaleId) => {
    for (const direction of ['up-down', 'descending']) {
      const config = { scaleTypes: [scaleId], rootPool: 'all_12', direction }
      for (const e of inAllRoots<ScaleExercise>('scales', config, (x) => x.rootPitchClass)) {
        const text = wrongText('scales', e)
        const staff = scaleRowSpelling(e)
        expectWrittenAsStaff(listed(text), e.sequence, staff)
        // The root of the label is the staff's root too: no "C# Major = Db4 …".
        const first = e.sequence.findIndex((n) => n % 12 === e.rootPitchClass)
        expect(rootOf(text), text).toBe(pitchName(staff![first]))
        expect(e.rootName).toBe(pitchName(staff![first]))
      }
    }
  })

  it.each(Object.keys(CHORD_QUALITIES))('%s chords and arpeggios in all twelve roots', (qualityId) => {
    const chordConfig = { qualities: [qualityId], inversions: ['root', '1st', '2nd', '3rd'], rootPool: 'all_12' }
    for (const e of inAllRoots<ChordExercise>('chords', chordConfig, (x) => x.rootPitchClass)) {
      const text = wrongText('chords', e)
      const staff = chordSpelling(e)
      expectWrittenAsStaff(listed(text), e.notes, staff)
      const root = staff![e.notes.findIndex((n) => n % 12 === e.rootPitchClass)]
      expect(rootOf(e.symbol), text).toBe(pitchName(root))
    }
    const arpeggioConfig = { qualities: [qualityId], pattern: 'up-down', rootPool: 'all_12', rootTravel: 'random' }
    for (const e of inAllRoots<ArpeggioExercise>('arpeggios', arpeggioConfig, (x) => x.rootPitchClass)) {
      const text = wrongText('arpeggios', e)
      const staff = arpeggioRowSpelling(e)
      expectWrittenAsStaff(listed(text), e.sequence, staff)
      expect(rootOf(e.symbol), text).toBe(pitchName(staff![0]))
    }
  })

  it.each(Object.keys(PROGRESSION_TYPES))('%s progressions in all twelve keys', (progressionId) => {
    for (const sevenths of [false, true]) {
      const config = { progressions: [progressionId], keyPool: 'all_12', sevenths, displayMode: 'roman' }
      for (const e of inAllRoots<ProgressionExercise>('chord-progressions', config, (x) => x.keyPitchClass)) {
        const text = wrongText('chord-progressions', e)
        const staff = progressionSpelling(e)
        // Each chord symbol, in the hint and in the answer, on its staff root.
        const symbols = listed(text)
        e.chords.forEach((c, i) => {
          const root = staff[i]![c.notes.findIndex((n) => n % 12 === c.rootPitchClass)]
          expect(rootOf(symbols[i]), text).toBe(pitchName(root))
          expect(c.symbol).toBe(symbols[i])
        })
        const tonic = e.chords.findIndex((c) => c.rootPitchClass === e.keyPitchClass)
        if (tonic >= 0) {
          const c = e.chords[tonic]
          expect(e.keyName, text).toBe(pitchName(staff[tonic]![c.notes.findIndex((n) => n % 12 === c.rootPitchClass)]))
        }
      }
    }
  })

  it.each(KEY_TABLE.map((k) => [k.name, k] as const))('reading in %s names the note as written in the key', (_, key) => {
    for (let note = 36; note <= 84; note++) {
      const e: KeyNoteExercise = { id: 'r', note, clef: note < 60 ? 'bass' : 'treble', keyId: key.id }
      const text = wrongText('graded-reading', e)
      const name = text.replace('that was ', '')
      const said = read(name)
      expect(said.midi, text).toBe(note)
      expect(said.letter, `${key.name}: ${text}`).toBe(spellInKey(note, key).key[0])
      expect(MODE_REGISTRY.get('graded-reading')!.correctLabel!(e)).toBe(name)
      expect(exerciseNoteNamer('key-signatures', { keyId: key.id, notationSpec: key.notationSpec } as Exercise)!(note)).toBe(name)
    }
  })
})

describe('the notes pressed during an exercise', () => {
  const scale = (scaleId: string, root: number) =>
    inAllRoots<ScaleExercise>('scales', { scaleTypes: [scaleId], rootPool: 'all_12' }, (x) => x.rootPitchClass).find(
      (e) => e.rootPitchClass === root,
    )!

  it('are named as the staff writes them, and as the hint lists them', () => {
    const eMajor = scale('major', 4)
    expect(wrongText('scales', eMajor)).toBe('E Major = E4 F#4 G#4 A4 B4 C#5 D#5 E5')
    const name = exerciseNoteNamer('scales', eMajor)!
    expect(eMajor.sequence.map(name)).toEqual(listed(wrongText('scales', eMajor)))
    expect(name(68)).toBe('G#4')
    expect(name(80)).toBe('G#5')

    const fMinor = scale('natural_minor', 5)
    expect(wrongText('scales', fMinor)).toBe('F Natural Minor = F4 G4 Ab4 Bb4 C5 Db5 Eb5 F5')
    expect(exerciseNoteNamer('scales', fMinor)!(61)).toBe('Db4')
  })

  it('outside the exercise are written on the side of its key, or by the shared names where it has none', () => {
    const eMajor = scale('major', 4)
    expect(exerciseNoteNamer('scales', eMajor)!(70)).toBe('A#4')
    const fMajor = scale('major', 5)
    expect(exerciseNoteNamer('scales', fMajor)!(66)).toBe('Gb4')
    const cMajor = scale('major', 0)
    expect(exerciseNoteNamer('scales', cMajor)!(68)).toBe('Ab4')
    // A single flashcard note has no key: the shared names stay.
    expect(exerciseNoteNamer('notes', { id: 'n', note: 68, clef: 'treble' } as Exercise)).toBeNull()
    expect(exerciseNoteNamer('scales', null)).toBeNull()
  })
})

describe('an interval’s answer', () => {
  const interval = (rootNote: number, intervalId: string, intervalName: string, targetNote: number, direction: string) =>
    ({ id: 'i', rootNote, targetNote, semitones: Math.abs(targetNote - rootNote), intervalId, intervalName, direction, clef: 'treble' }) as Exercise

  it('is named from the root and the interval’s number in the hint and the pressed-note panel alike', () => {
    const cases = [
      [interval(64, 'M3', 'Major 3rd', 68, 'ascending'), 'E4 + Major 3rd ↑ = G#4', 'G#4'],
      [interval(64, 'm6', 'Minor 6th', 56, 'descending'), 'E4 + Minor 6th ↓ = G#3', 'G#3'],
      [interval(63, 'M3', 'Major 3rd', 59, 'descending'), 'Eb4 + Major 3rd ↓ = Cb4', 'Cb4'],
    ] as const
    for (const [e, hint, pressed] of cases) {
      expect(wrongText('intervals', e)).toBe(hint)
      const name = exerciseNoteNamer('intervals', e)!
      expect(name((e as { targetNote: number }).targetNote)).toBe(pressed)
      expect(name((e as { rootNote: number }).rootNote)).toBe(hint.split(' ')[0])
    }
    // Another note pressed is written on the side of the answer's sign.
    expect(exerciseNoteNamer('intervals', cases[0][0])!(70)).toBe('A#4')
  })
})
