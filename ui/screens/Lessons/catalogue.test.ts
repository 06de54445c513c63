// The lessons' fixed texts, examples and buttons, block by block.
import { describe, expect, it } from 'vitest'
import { SCORE_CATALOGUE } from '@/screens/Practice/score-library/catalogue'
import { LESSON_CATALOGUE, type LessonBlock } from './catalogue'

const lesson = (id: string) => LESSON_CATALOGUE.find((l) => l.id === id)!
const ofType = <T extends LessonBlock['type']>(id: string, type: T) =>
  lesson(id).blocks.filter((b): b is Extract<LessonBlock, { type: T }> => b.type === type)

describe('LESSON_CATALOGUE', () => {
  it('holds the seven lessons in order with their titles, minutes and summaries', () => {
    expect(LESSON_CATALOGUE.map((l) => [l.id, l.title, l.minutes, l.summary])).toEqual([
      ['hands-and-fingers', 'Hands, fingers, and staying relaxed', 6, "How to hold your hands so playing stays easy and doesn't hurt."],
      ['the-staff', 'The staff, and how to read it', 4, 'Five lines, two clefs, and the map between them.'],
      ['middle-c', 'Middle C and the keyboard', 3, 'Where the two staves meet your piano.'],
      ['rhythm', 'Rhythm: how long is a note?', 4, 'Note values, dots and ties: the time dimension.'],
      ['time-signatures', 'Time signatures and the beat', 3, 'What 4/4, 3/4 and 6/8 actually tell you.'],
      ['accidentals', 'Sharps, flats and key signatures', 4, 'The black keys, and the rule that keeps scores clean.'],
      ['first-week', 'Your first week with Notewarden', 3, 'A practice plan that actually compounds.'],
    ])
  })

  // Block shapes in order: p, h, list, tip, staff (s), cta (c).
  it.each([
    ['hands-and-fingers', 'p h p h p h p tip h p h p s h p list s p tip c'],
    ['the-staff', 'p h p s tip s h p s tip c'],
    ['middle-c', 'p p s s p tip c'],
    ['rhythm', 'p s list p p tip c'],
    ['time-signatures', 'p s list p c'],
    ['accidentals', 'p s p p tip c'],
    ['first-week', 'p list p c c'],
  ])('%s has its blocks in order', (id, shape) => {
    const short: Record<string, string> = { staff: 's', cta: 'c' }
    expect(lesson(id).blocks.map((b) => short[b.type] ?? b.type).join(' ')).toBe(shape)
  })

  it.each([
    ['hands-and-fingers', ['Sit so your arms hang easy', 'Keep your wrist level', 'Let the hand keep its natural curve', 'Use weight, not force', 'Finger numbers', 'Which finger for scales and arpeggios?']],
    ['the-staff', ['The treble clef', 'The bass clef']],
    ['middle-c', []],
  ])('%s has its headings', (id, headings) => {
    expect(ofType(id, 'h').map((b) => b.text)).toEqual(headings)
  })

  it.each([
    ['hands-and-fingers', [['Try it: Note Flashcards', '/train']]],
    ['the-staff', [['Drill it: Note Flashcards', '/train']]],
    ['middle-c', [['Drill it: Note Flashcards', '/train']]],
    ['rhythm', [['Feel it: wait mode in Practice', '/practice']]],
    ['time-signatures', [['Play with the click: tempo mode', '/practice']]],
    ['accidentals', [['Train it: Graded Reading', '/train']]],
    ['first-week', [['Start day one: Note Flashcards', '/train'], ['Browse the score library', '/practice']]],
  ])('%s ends in its buttons', (id, ctas) => {
    expect(ofType(id, 'cta').map((b) => [b.label, b.route])).toEqual(ctas)
    const blocks = lesson(id).blocks
    expect(blocks[blocks.length - 1].type).toBe('cta')
  })

  const plain = (duration: string, keys: string) => keys.split(' ').map((k) => ({ keys: [k], duration }))
  it('draws the staff examples with their clefs, time signatures, notes and captions', () => {
    const examples = LESSON_CATALOGUE.flatMap((l) =>
      l.blocks.flatMap((b) => (b.type === 'staff' ? [[l.id, b.clef ?? 'treble', b.time ?? null, b.notes, b.caption]] : [])),
    )
    expect(examples).toEqual([
      ['hands-and-fingers', 'treble', null, plain('q', 'c/4 d/4 e/4 f/4 g/4'), 'Right hand from middle C: fingers 1 · 2 · 3 · 4 · 5'],
      ['hands-and-fingers', 'treble', null, plain('q', 'c/4 d/4 e/4 f/4 g/4 a/4 b/4 c/5'), 'C major, right hand going up: 1 2 3 1 2 3 4 5'],
      ['the-staff', 'treble', null, plain('w', 'e/4 g/4 b/4 d/5 f/5'), 'Treble lines: E · G · B · D · F'],
      ['the-staff', 'treble', null, plain('w', 'f/4 a/4 c/5 e/5'), 'Treble spaces: F · A · C · E'],
      ['the-staff', 'bass', null, plain('w', 'g/2 b/2 d/3 f/3 a/3'), 'Bass lines: G · B · D · F · A'],
      ['middle-c', 'treble', null, plain('w', 'c/4'), 'Middle C below the treble staff…'],
      ['middle-c', 'bass', null, plain('w', 'c/4'), '…and the same key above the bass staff'],
      ['rhythm', 'treble', null, ['w', 'h', 'q', '8', '16'].map((d) => ({ keys: ['c/4'], duration: d })), 'Whole · half · quarter · eighth · sixteenth'],
      ['time-signatures', 'treble', '4/4', plain('q', 'c/4 e/4 g/4 c/5'), '4/4: four quarter-note beats per bar. ONE two three four'],
      ['accidentals', 'treble', null, plain('w', 'f/4 f#/4 b/4 bb/4'), 'F and F♯ share a space; B and B♭ share a line. The accidental changes the key, not the position'],
    ])
  })

  it('keeps the given tip and the mnemonics word for word', () => {
    expect(ofType('middle-c', 'tip').map((b) => b.text)).toEqual([
      'In Notewarden, note names carry their octave: C4 is middle C, A0 is the lowest key on a full piano, C8 the highest.',
    ])
    const staffTips = ofType('the-staff', 'tip').map((b) => b.text)
    expect(staffTips[0]).toContain('"Every Good Boy Does Fine"')
    expect(staffTips[0]).toContain('"FACE"')
    expect(staffTips[1]).toContain('"Good Boys Do Fine Always"')
    expect(staffTips[1]).toContain('"All Cows Eat Grass"')
  })

  it('has the lists with their number of items', () => {
    expect(LESSON_CATALOGUE.flatMap((l) => l.blocks.filter((b) => b.type === 'list').map((b) => [l.id, (b as { items: readonly string[] }).items.length]))).toEqual([
      ['hands-and-fingers', 5],
      ['rhythm', 4],
      ['time-signatures', 3],
      ['first-week', 6],
    ])
  })

  it('names library scores by their titles in the library', () => {
    const title = (id: string) => SCORE_CATALOGUE.find((s) => s.id === id)!.title
    const text = (id: string) => ofType(id, 'list').flatMap((b) => b.items).join('\n')
    expect(text('time-signatures')).toContain(title('greensleeves'))
    expect(title('minuet-in-g')).toContain('Minuet in G')
    expect(text('time-signatures')).toContain('Minuet in G')
    expect(text('first-week')).toContain(title('twinkle-twinkle'))
    expect(title('ode-to-joy')).toContain('Ode to Joy')
    expect(text('first-week')).toMatch(/Ode to Joy.*Minuet in G/)
  })
})
