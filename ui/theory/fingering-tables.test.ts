import { describe, expect, it } from 'vitest'
import {
  BLACK_KEY_PCS,
  CHORD_FINGERING,
  PATTERN_LABELS,
  RH_START_OVERRIDES,
  SCALE_FINGERING,
  WHITE_KEY_PCS,
  applyPattern,
  arpeggioExerciseFingering,
  arpeggioFingering,
  buildPitches,
  chordExerciseFingering,
  chordFingering,
  handForClef,
  isPlainDirection,
  scaleExerciseFingering,
  scaleFingering,
  type Hand,
} from './fingering-tables'
import { CHORD_QUALITIES, voiceChord } from './root-travel'

const f = (s: string) => s.split(' ').map(Number)
const MAJOR = [0, 2, 4, 5, 7, 9, 11]
const NATURAL_MINOR = [0, 2, 3, 5, 7, 8, 10]
const MAJ = CHORD_QUALITIES.maj.intervals
const MIN = CHORD_QUALITIES.min.intervals
const DOM7 = CHORD_QUALITIES.dom7.intervals
const HANDS: Hand[] = ['right', 'left']

describe('buildPitches', () => {
  it('builds root to octave, once per octave', () => {
    expect(buildPitches(60, MAJOR, 1)).toEqual([60, 62, 64, 65, 67, 69, 71, 72])
    expect(buildPitches(60, MAJ, 2)).toEqual([60, 64, 67, 72, 76, 79, 84])
  })

  it('gives no line for bad input', () => {
    expect(buildPitches(NaN, MAJ, 1)).toEqual([])
    expect(buildPitches(60, MAJ, -1)).toEqual([])
  })
})

describe('applyPattern', () => {
  const scale = buildPitches(60, MAJOR, 1)
  const arp = buildPitches(60, MAJ, 1)

  it.each<[string, number[], string, number[]]>([
    ['broken-thirds', scale, 'major', f('60 64 62 65 64 67 65 69 67 71 69 72 71 74 72 76')],
    ['sequences', scale, 'major', f('60 62 64 65 62 64 65 67 64 65 67 69 65 67 69 71 67 69 71 72')],
    ['zigzag', scale, 'major', f('60 62 64 62 64 65 67 65 67 69 71 69 71 72 74 72')],
    ['broken-chord', arp, 'arpeggio', f('60 64 67 64 67 72 67 72 76 72 67 64 67 64 60')],
    ['alberti', arp, 'arpeggio', [...f('60 67 64 67 60 67 64 67 60 67 64 67 60 67 64 67'), 60]],
    ['up-down', arp, 'arpeggio', f('60 64 67 72 67 64 60')],
    ['ascending', arp, 'arpeggio', arp],
  ])('%s on the C %s', (pattern, list, _what, expected) => {
    expect(applyPattern(list, pattern)).toEqual(expected)
  })

  it('zigzag over two octaves ends with the top note appended', () => {
    const line = buildPitches(60, MAJOR, 2)
    const out = applyPattern(line, 'zigzag')
    expect(out.slice(-5)).toEqual([81, 83, 84, 83, 84])
  })

  it('descending returns a new list and leaves its input alone', () => {
    const input = [1, 2, 3]
    const out = applyPattern(input, 'descending')
    expect(out).toEqual([3, 2, 1])
    expect(input).toEqual([1, 2, 3])
    expect(applyPattern(input, 'ascending')).not.toBe(input)
  })

  it('a line without its octave note (or an unknown pattern) comes back unchanged, not endlessly', () => {
    for (const pattern of ['broken-thirds', 'sequences', 'zigzag', 'broken-chord', 'alberti', 'spiral']) {
      expect(applyPattern([60, 62, 64], pattern)).toEqual([60, 62, 64])
      expect(applyPattern([], pattern)).toEqual([])
      expect(applyPattern([NaN, 1], pattern)).toEqual([NaN, 1])
    }
  })

  it('a plain direction reorders finger lists too', () => {
    expect(applyPattern(['a', 'b', 'c'], 'up-down')).toEqual(['a', 'b', 'c', 'b', 'a'])
  })
})

describe('scale fingering tables', () => {
  it('every scale has twelve roots of eight fingers for both hands', () => {
    for (const byHand of Object.values(SCALE_FINGERING)) {
      for (const hand of HANDS) {
        expect(byHand[hand]).toHaveLength(12)
        for (const row of byHand[hand]) {
          expect(row).toHaveLength(8)
          for (const finger of row) expect([1, 2, 3, 4, 5]).toContain(finger)
        }
      }
    }
  })

  it('harmonic minor equals natural minor; melodic differs only in the right hand on roots 1 and 6', () => {
    expect(SCALE_FINGERING.harmonic_minor).toEqual(SCALE_FINGERING.natural_minor)
    expect(SCALE_FINGERING.melodic_minor.left).toEqual(SCALE_FINGERING.natural_minor.left)
    const differ = SCALE_FINGERING.melodic_minor.right
      .map((row, r) => (row.join() === SCALE_FINGERING.natural_minor.right[r].join() ? -1 : r))
      .filter((r) => r >= 0)
    expect(differ).toEqual([1, 6])
  })

  it('start overrides touch black-key roots only, one or two fingers each', () => {
    for (const byRoot of Object.values(RH_START_OVERRIDES)) {
      for (const [root, fingers] of Object.entries(byRoot ?? {})) {
        expect(BLACK_KEY_PCS.has(Number(root))).toBe(true)
        expect(fingers.length === 1 || fingers.length === 2).toBe(true)
      }
    }
  })

  it('every fingered line has one finger per note of its pitch line, in every direction', () => {
    const intervalsOf: Record<string, number[]> = {
      major: MAJOR,
      natural_minor: NATURAL_MINOR,
      harmonic_minor: [0, 2, 3, 5, 7, 8, 11],
      melodic_minor: [0, 2, 3, 5, 7, 9, 11],
      chromatic: [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11],
    }
    for (const [scale, intervals] of Object.entries(intervalsOf)) {
      for (const hand of HANDS) {
        for (let root = 0; root < 12; root++) {
          for (const octaves of [1, 2]) {
            const line = buildPitches(60 + root, intervals, octaves)
            for (const direction of ['ascending', 'descending', 'up-down'] as const) {
              const fingers = scaleFingering(root, scale, octaves, direction, hand)
              expect(fingers?.length).toBe(applyPattern(line, direction).length)
            }
          }
        }
      }
    }
  })
})

describe('scaleFingering', () => {
  it.each<[string, number, string, number, string, Hand, string]>([
    ['C major', 0, 'major', 2, 'ascending', 'right', '1 2 3 1 2 3 4 1 2 3 1 2 3 4 5'],
    ['C major', 0, 'major', 2, 'ascending', 'left', '5 4 3 2 1 3 2 1 4 3 2 1 3 2 1'],
    ['Bb major', 10, 'major', 1, 'ascending', 'right', '2 1 2 3 1 2 3 4'],
    ['Bb major', 10, 'major', 1, 'descending', 'right', '4 3 2 1 3 2 1 2'],
    ['Bb major', 10, 'major', 1, 'up-down', 'right', '2 1 2 3 1 2 3 4 3 2 1 3 2 1 2'],
    ['Bb major', 10, 'major', 2, 'ascending', 'right', '2 1 2 3 1 2 3 4 1 2 3 1 2 3 4'],
    ['F# melodic minor', 6, 'melodic_minor', 1, 'ascending', 'right', '2 3 1 2 3 4 1 2'],
    ['F# melodic minor', 6, 'melodic_minor', 1, 'descending', 'right', '3 2 1 3 2 1 3 2'],
    ['F# melodic minor', 6, 'melodic_minor', 1, 'up-down', 'right', '2 3 1 2 3 4 1 2 2 1 3 2 1 3 2'],
    ['A melodic minor', 9, 'melodic_minor', 1, 'up-down', 'right', '1 2 3 1 2 3 4 5 4 3 2 1 3 2 1'],
    ['F# minor', 6, 'natural_minor', 1, 'ascending', 'right', '2 3 1 2 3 1 2 3'],
    ['F# major', 6, 'major', 1, 'ascending', 'left', '4 3 2 1 3 2 1 4'],
    ['F# major', 6, 'major', 2, 'ascending', 'left', '4 3 2 1 3 2 1 4 3 2 1 3 2 1 3'],
    ['chromatic from C', 0, 'chromatic', 1, 'ascending', 'right', '1 3 1 3 1 2 3 1 3 1 3 1 2'],
    ['chromatic from C', 0, 'chromatic', 1, 'ascending', 'left', '1 3 1 3 2 1 3 1 3 1 3 2 1'],
    ['chromatic from E', 4, 'chromatic', 1, 'ascending', 'left', '2 1 3 1 3 1 3 2 1 3 1 3 1'],
    ['chromatic from F', 5, 'chromatic', 1, 'ascending', 'right', '1 3 1 3 1 3 1 2 3 1 3 1 2'],
    ['C major, root as a MIDI note', 60, 'major', 1, 'ascending', 'right', '1 2 3 1 2 3 4 5'],
    ['Bb major, root below zero', -2, 'major', 1, 'ascending', 'right', '2 1 2 3 1 2 3 4'],
    ['C major, other direction reads as ascending', 0, 'major', 1, 'sideways', 'right', '1 2 3 1 2 3 4 5'],
  ])('%s (%s, %s, %i oct, %s, %s)', (_name, root, scale, octaves, direction, hand, fingers) => {
    expect(scaleFingering(root, scale, octaves, direction, hand)).toEqual(f(fingers))
  })

  it('gives no fingering for scales without a table, or bad input', () => {
    expect(scaleFingering(0, 'dorian', 1, 'ascending', 'right')).toBeNull()
    expect(scaleFingering(0, 'blues', 1, 'ascending', 'left')).toBeNull()
    expect(scaleFingering(0, 'toString', 1, 'ascending', 'left')).toBeNull()
    expect(scaleFingering(0, 'major', 0, 'ascending', 'right')).toBeNull()
    expect(scaleFingering(0, 'major', 1, 'ascending', 'both' as Hand)).toBeNull()
  })
})

describe('arpeggioFingering', () => {
  it.each<[string, number, readonly number[], number, string, Hand, string | null]>([
    ['C major', 0, MAJ, 1, 'ascending', 'right', '1 2 3 5'],
    ['C major', 0, MAJ, 1, 'ascending', 'left', '5 4 2 1'],
    ['D major', 2, MAJ, 1, 'ascending', 'left', '5 3 2 1'],
    ['Db major', 1, MAJ, 1, 'ascending', 'right', '2 1 2 4'],
    ['Db major', 1, MAJ, 1, 'ascending', 'left', '2 1 4 2'],
    ['Eb major', 3, MAJ, 1, 'ascending', 'left', '3 1 4 2'],
    ['Bb major', 10, MAJ, 1, 'ascending', 'left', '3 2 1 3'],
    ['F# major', 6, MAJ, 1, 'ascending', 'right', '1 2 3 5'],
    ['F# major', 6, MAJ, 1, 'ascending', 'left', '5 3 2 1'],
    ['Bb minor', 10, MIN, 1, 'ascending', 'right', '2 3 1 2'],
    ['C7', 0, DOM7, 1, 'ascending', 'right', '1 2 3 4 5'],
    ['C7', 0, DOM7, 1, 'ascending', 'left', '5 4 3 2 1'],
    ['Bb7', 10, DOM7, 1, 'ascending', 'left', '3 2 1 4 3'],
    ['Db major', 1, MAJ, 2, 'ascending', 'right', '2 1 2 4 1 2 4'],
    ['C major', 0, MAJ, 2, 'ascending', 'left', '5 4 2 1 4 2 1'],
    ['C major', 0, MAJ, 1, 'up-down', 'right', '1 2 3 5 3 2 1'],
    ['C major, root as a MIDI note', 48, MAJ, 1, 'descending', 'left', '1 2 4 5'],
    ['Db7', 1, DOM7, 2, 'ascending', 'right', null],
    ['Db maj7', 1, CHORD_QUALITIES.maj7.intervals, 1, 'ascending', 'right', null],
    ['C major broken chord', 0, MAJ, 1, 'broken-chord', 'right', null],
    ['a two-note chord', 0, [0, 7], 1, 'ascending', 'right', null],
  ])('%s (%i, %j, %i oct, %s, %s)', (_name, root, intervals, octaves, pattern, hand, fingers) => {
    expect(arpeggioFingering(root, intervals, octaves, pattern, hand)).toEqual(fingers && f(fingers))
  })

  it('every fingered arpeggio has one finger per note of its line', () => {
    for (const [id, q] of Object.entries(CHORD_QUALITIES)) {
      for (let root = 0; root < 12; root++) {
        for (const octaves of [1, 2]) {
          for (const hand of HANDS) {
            for (const pattern of ['ascending', 'descending', 'up-down'] as const) {
              const fingers = arpeggioFingering(root, q.intervals, octaves, pattern, hand)
              // Black-key four-note chords are fingered only as a one-octave dominant seventh.
              if (fingers === null) {
                expect([id, BLACK_KEY_PCS.has(root), q.intervals.length]).toEqual([id, true, 4])
                continue
              }
              const line = applyPattern(buildPitches(root, q.intervals, octaves), pattern)
              expect(fingers).toHaveLength(line.length)
            }
          }
        }
      }
    }
  })
})

describe('chordFingering', () => {
  it.each<[number, string, Hand, string | null]>([
    [3, '1st', 'right', '1 2 5'],
    [3, '2nd', 'left', '5 2 1'],
    [3, 'root', 'right', '1 3 5'],
    [4, 'root', 'left', '5 3 2 1'],
    [4, 'root', 'right', '1 2 3 5'],
    [4, '1st', 'right', null],
    [3, '3rd', 'right', null],
    [2, 'root', 'right', null],
  ])('(%i, %s, %s)', (count, inversion, hand, fingers) => {
    expect(chordFingering(count, inversion, hand)).toEqual(fingers && f(fingers))
  })

  it('hands out a fresh copy every time', () => {
    const a = chordFingering(3, 'root', 'right')
    a?.splice(0)
    expect(chordFingering(3, 'root', 'right')).toEqual([1, 3, 5])
    expect(CHORD_FINGERING.right.root).toEqual([1, 3, 5])
  })

  it('fingers rise with the notes for the right hand and fall for the left, in every voicing', () => {
    for (const inversion of ['root', '1st', '2nd'] as const) {
      const notes = voiceChord(60, MAJ, inversion)
      const right = chordFingering(notes.length, inversion, 'right') ?? []
      const left = chordFingering(notes.length, inversion, 'left') ?? []
      expect(right).toHaveLength(notes.length)
      expect(right.every((x, i) => i === 0 || x > right[i - 1])).toBe(true)
      expect(left.every((x, i) => i === 0 || x < left[i - 1])).toBe(true)
    }
  })
})

describe('patterns and hands', () => {
  it('only the three plain directions count as plain', () => {
    const plain = Object.keys(PATTERN_LABELS).filter((p) => isPlainDirection(p))
    expect(plain).toEqual(['ascending', 'descending', 'up-down'])
    for (const p of ['broken-thirds', 'sequences', 'zigzag', 'broken-chord', 'alberti', '']) {
      expect(isPlainDirection(p)).toBe(false)
    }
  })

  it('treble is the right hand and every other clef the left', () => {
    expect([handForClef('treble'), handForClef('bass'), handForClef('both')]).toEqual(['right', 'left', 'left'])
  })

  it('white and black keys split the octave', () => {
    expect([...WHITE_KEY_PCS, ...BLACK_KEY_PCS].sort((a, b) => a - b)).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11])
  })
})

describe('exercise adapters', () => {
  const arpeggio = { pattern: 'ascending', rootPitchClass: 0, qualityId: 'maj', octaves: 1, clef: 'treble' }
  const scale = { direction: 'ascending', rootPitchClass: 10, scaleId: 'major', octaves: 1, clef: 'treble' }
  const chord = { notes: [64, 67, 72], inversion: '1st', clef: 'bass' }

  it('show fingering when the flag is absent or true', () => {
    for (const config of [{}, { showFingering: true }, undefined]) {
      expect(arpeggioExerciseFingering(arpeggio, config)).toEqual([1, 2, 3, 5])
      expect(scaleExerciseFingering(scale, config)).toEqual([2, 1, 2, 3, 1, 2, 3, 4])
      expect(chordExerciseFingering(chord, config)).toEqual([5, 3, 1])
    }
  })

  it('show none when the flag is false', () => {
    const off = { showFingering: false }
    expect(arpeggioExerciseFingering(arpeggio, off)).toBeNull()
    expect(scaleExerciseFingering(scale, off)).toBeNull()
    expect(chordExerciseFingering(chord, off)).toBeNull()
  })

  it('never finger a practice pattern that is not a plain direction', () => {
    for (const pattern of ['broken-chord', 'alberti']) {
      expect(arpeggioExerciseFingering({ ...arpeggio, pattern }, {})).toBeNull()
    }
    for (const direction of ['broken-thirds', 'sequences', 'zigzag']) {
      expect(scaleExerciseFingering({ ...scale, direction }, {})).toBeNull()
    }
  })

  it('use the hand of the clef and the quality of the exercise', () => {
    expect(arpeggioExerciseFingering({ ...arpeggio, clef: 'bass' }, {})).toEqual([5, 4, 2, 1])
    expect(arpeggioExerciseFingering({ ...arpeggio, qualityId: 'dom7' }, {})).toEqual([1, 2, 3, 4, 5])
    expect(arpeggioExerciseFingering({ ...arpeggio, qualityId: 'nonsense' }, {})).toBeNull()
    expect(scaleExerciseFingering({ ...scale, scaleId: 'dorian' }, {})).toBeNull()
  })
})
