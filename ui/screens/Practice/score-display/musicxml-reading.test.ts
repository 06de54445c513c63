import fs from 'node:fs'
import path from 'node:path'
import JSZip from 'jszip'
import { describe, expect, it } from 'vitest'
import { limitScoreFiles } from '../../../../tests/e2e/score-limit-files'
import { SCORE_CATALOGUE } from '../score-library/catalogue'
import { decodeScoreBytes } from '../score-library/score-bytes'
import { everyAmount, EVERY_AMOUNT_DEFAULTS } from './fixtures/every-amount'
import { exportedScores } from './fixtures/exported-scores'
import { CONTAINER, ENTITIES, HOSTILE_SCORES, NOTE, SPLIT, SUBSET, VERSES, bomb, chords, directions, head, manyAttributes, mxl, score, splitStaffLines, splitTremolo } from './fixtures/hostile-scores'
import { ATTRIBUTE_AMOUNTS, DRAWING_COST, ELEMENT_AMOUNTS, READING_LIMITS, readMusicXml, textWeight } from './musicxml-reading'
import { ScoreFileError, checkScoreText, checkedDocument, prepareMusicXml } from './prepare'

const text = async (bytes: Uint8Array | string) => (typeof bytes === 'string' ? bytes : decodeScoreBytes(bytes))

describe('the strict reading of score files', () => {
  it.each<[string, () => Promise<Uint8Array | string> | string, RegExp]>([
    ...HOSTILE_SCORES.map(({ file, bytes, message }): [string, () => Promise<Uint8Array | string>, RegExp] => [file, bytes, message]),
    ['an .mxl whose score holds a 9-level entity bomb behind a public document type', () => mxl({ 'META-INF/container.xml': CONTAINER, 'score.xml': bomb('score-partwise').replace('<!DOCTYPE score-partwise [', '<!DOCTYPE score-partwise PUBLIC "-//A//DTD B//EN" "x>y<!--[" [') }), ENTITIES],
    ['an .mxl whose container is another vocabulary', () => mxl({ 'META-INF/container.xml': '<Container><rootfiles/></Container>', 'score.xml': score(NOTE) }), /container is not one/],
    ['an .mxl whose container refers to an entity it never declares', () => mxl({ 'META-INF/container.xml': '<container>&x;</container>', 'score.xml': score(NOTE) }), /damaged/],
    ['an empty internal subset', () => score(NOTE, '<!DOCTYPE score-partwise []>'), SUBSET],
    [`${READING_LIMITS.attributesPerElement + 1} attributes on one element`, () => manyAttributes(READING_LIMITS.attributesPerElement + 1), /more than 48 attributes/],
    ['5,000 elements of 40 attributes each', () => score(`<direction-type ${Array.from({ length: 40 }, (_, i) => `a${i}="1"`).join(' ')}/>`.repeat(5_001)), /more than 200,000 attributes/],
    ['elements nested 33 deep', () => score('<x>'.repeat(30) + '</x>'.repeat(30)), /nests its elements more than 32 deep/],
    ['a lyric of 10,001 characters', () => score(NOTE.replace('</note>', `<lyric><text>${'a'.repeat(10_001)}</text></lyric></note>`)), /a text of more than 10,000 characters in <text>/],
    ['a font name of 10,001 characters', () => score(`<direction><direction-type><words font-family="${'a'.repeat(10_001)}">x</words></direction-type></direction>`), /a value of more than 10,000 characters in font-family on <words>/],
    ['a duration of 257 quarters', () => score(NOTE.replace('<duration>1<', '<duration>257<')), /^This score sets <duration> to 257, where notation uses 0 to 256; it was not opened\.$/],
    ['a duration of 257 quarters at 480 divisions', () => score(NOTE.replace('<duration>1<', `<duration>${257 * 480}<`), '', head('480')), /where notation uses 0 to 122,880;/],
    ['a repeat played a million times', () => score(NOTE + '<barline><repeat direction="backward" times="1000000"/></barline>'), /^This score sets times on <repeat> to 1000000, where notation uses 0 to 99; it was not opened\.$/],
    ['a staff-lines that is not a number', () => score(NOTE, '', head().replace('</attributes>', '<staff-details><staff-lines>5e9</staff-lines></staff-details></attributes>')), /sets <staff-lines> to 5e9, which is not a whole number/],
    ['a timewise score', () => '<score-timewise><measure number="1"/></score-timewise>', /score-timewise/],
  ])('%s is refused, naming what is wrong', async (_, make, message) => {
    const file = await text(await make())
    const started = performance.now()
    const refusal = await checkScoreText(file).then(
      () => null,
      (e: unknown) => e,
    )
    expect(refusal).toBeInstanceOf(ScoreFileError)
    expect((refusal as Error).message).toMatch(message)
    // Refused as the reading meets it, not after the work the file asks for.
    expect(performance.now() - started).toBeLessThan(5_000)
  })

  it('the every-amount score opens with its usual values', async () => {
    await expect(checkScoreText(everyAmount())).resolves.toContain('<staff-lines>5</staff-lines>')
  })

  // Every number the renderer reads, one at a time, at each extreme: refused by name when
  // outside what notation uses, let through otherwise.
  const table = Object.keys(EVERY_AMOUNT_DEFAULTS).flatMap((slot) => ['0', '-1', '1000000', '1000000000000'].map((v) => [slot, v] as const))
  it.each(table)('%s set to %s is held to its bounds', async (slot, value) => {
    const [element, attribute] = slot.includes('@') ? slot.split('@') : [slot, undefined]
    const amount = attribute ? (ATTRIBUTE_AMOUNTS[slot] ?? ATTRIBUTE_AMOUNTS[attribute]) : ELEMENT_AMOUNTS[element]
    expect(amount, `${slot} has a bound`).toBeDefined()
    const scale = amount.perDivision ? Number(EVERY_AMOUNT_DEFAULTS.divisions) : 1
    const n = Number(value)
    const within = n >= amount.min * scale && n <= amount.max * scale && !(slot === 'divisions' && n <= 0)
    const outcome = await checkScoreText(everyAmount(slot, value)).then(
      () => 'opened',
      (e: Error) => e.message,
    )
    if (within) expect(outcome).toBe('opened')
    else if (element === 'divisions' || element === 'duration') expect(outcome).toMatch(/^This score's durations are invalid|sets <(divisions|duration)>/)
    else expect(outcome).toMatch(attribute ? `sets ${attribute} on <${element}>` : `sets <${element}>`)
  })

  it('renderer-only attributes are dropped, and so are elements that are not MusicXML, with what they hold', async () => {
    const file = everyAmount()
      .replace('<score-partwise version="4.0">', '<score-partwise version="4.0" osmdMeasureWidthFactor="1000000000000">')
      .replace('<measure number="2">', '<measure number="2" osmdWidthFactor="1e12"><vendor-extra><note><rest/><duration>99999</duration></note></vendor-extra>')
    const prepared = await checkScoreText(file)
    expect(prepared).not.toMatch(/osmd|vendor-extra|99999/)
    expect(prepared).toContain('<measure number="2">')
  })

  it('what notation programs write opens: older versions, UTF-16, vendor fields, namespaces, MusicXML 4.0', async () => {
    for (const [name, file] of Object.entries(await exportedScores())) {
      // The test DOM cannot make processing instructions, which the page's parser reads as any other.
      await expect(checkScoreText(file.replace(/<\?Dolet[^>]*\?>/g, '')), name).resolves.toContain('<part id="P1">')
    }
  })

  it('a long text is read in slices, the page answering between them', async () => {
    const long = score(NOTE.replace('</note>', '<voice>1</voice><staff>1</staff></note>').repeat(40_000))
    let beats = 0
    const beat = setInterval(() => beats++, 0)
    // Refused at its end for all it would draw, after reading it through in slices.
    await readMusicXml(long).catch(() => undefined)
    clearInterval(beat)
    expect(beats).toBeGreaterThan(0)
  })
})

describe('what the renderer is given is what was read', () => {
  const refusedWith = (file: string) =>
    checkScoreText(file).then(
      () => 'opened',
      (e: Error) => e.message,
    )
  // Every element whose number is held to a bound, split by an element: the reading saw only
  // its first part, and the element, dropped, would have joined the parts into one number.
  const bounded = Object.keys(ELEMENT_AMOUNTS).flatMap((element) =>
    [['an element that is not MusicXML', SPLIT], ['a MusicXML element', '1<dot/>000000']].map(([how, split]) => [element, how, split] as const),
  )
  it.each(bounded)('<%s> split by %s is refused, naming both', async (element, _, split) => {
    const file = element in EVERY_AMOUNT_DEFAULTS ? everyAmount(element, split) : score(NOTE, '', head('1', `<${element}>${split}</${element}>`))
    const child = /<([a-z]+)\/>/.exec(split)![1]
    expect(await refusedWith(file)).toBe(`This score writes <${child}> inside <${element}>, which holds a number and nothing else; it was not opened.`)
  })

  it.each<[string, () => string, string | RegExp]>([
    ['a tremolo split by an element, on four whole notes', splitTremolo, /writes <x> inside <tremolo>/],
    ['staff lines split by an element', splitStaffLines, /writes <x> inside <staff-lines>/],
    ['a tremolo split by a comment, read as a whole', () => score(NOTE.replace('</note>', '<notations><ornaments><tremolo type="single">1<!-- -->000000</tremolo></ornaments></notations></note>')), /sets <tremolo> to 1000000, where notation uses 0 to 8/],
    // Each half within the bound as read; written out again with what split them dropped, one text of twice that.
    ['a lyric split into two halves by an element that is dropped', () => score(NOTE.replace('</note>', `<lyric><text>${'a'.repeat(9_000)}<x/>${'a'.repeat(9_000)}</text></lyric></note>`)), /a text of more than 10,000 characters in <text>/],
  ])('%s is refused', async (_, make, message) => {
    expect(await refusedWith(make())).toMatch(message)
  })

  it('a score with something dropped is written out again, and that text is the one read, given at every drawing as it is', async () => {
    const file = everyAmount()
      .replace('<measure number="2">', '<measure number="2"><vendor-extra>1</vendor-extra>')
      .replace('<words relative-x', '<words font-family="Bravura">\uE050</words><words relative-x')
    const checked = await checkScoreText(file)
    expect(checked).not.toMatch(/vendor-extra|Bravura/)
    // Read again it passes unchanged; the display's asking for it answers the very text.
    expect(await checkScoreText(checked)).toBe(checked)
    expect(await prepareMusicXml(checked)).toBe(checked)
    expect(checkedDocument(checked)?.getElementsByTagName('vendor-extra')).toHaveLength(0)
  })
})

describe('what the renderer makes lines, voices, parts and instruments of', () => {
  const lyricOn = (verse: string) => NOTE.replace('</note>', `<lyric number="${verse}"><text>la</text></lyric></note>`)
  const verses = (names: string[]) => score(names.map(lyricOn).join(''))
  const parts = (n: number) => score(NOTE).replace('<part-list>', `<part-list>${Array.from({ length: n - 1 }, (_, i) => `<score-part id="X${i}"><part-name>X</part-name></score-part>`).join('')}`)
  const instruments = (element: string, n: number) =>
    score(NOTE).replace('</part-name>', `</part-name>${Array.from({ length: n }, (_, i) => `<${element} id="I${i}"/>`).join('')}`)
  const groups = (n: number) => score(NOTE).replace('<part-list>', `<part-list>${'<part-group type="start"/>'.repeat(n)}`)
  it.each<[string, () => string, 'opened' | RegExp]>([
    ['lyrics numbered 1 to 16', () => verses(Array.from({ length: 16 }, (_, i) => `${i + 1}`)), 'opened'],
    ['verses named as notation programs name them', () => verses(['verse1', 'verse2', 'chorus', 'part1verse1', 'part1chorus', '1']), 'opened'],
    ['17 verses in one part', () => verses(Array.from({ length: 17 }, (_, i) => `v${i}`)), VERSES],
    ['16 named verses and a lyric without a number, on the first', () => score([...Array.from({ length: 16 }, (_, i) => lyricOn(`v${i}`)), NOTE.replace('</note>', '<lyric><text>la</text></lyric></note>')].join('')), VERSES],
    ['a verse number past 99', () => verses(['100']), /sets number on <lyric> to 100, where notation uses 1 to 99/],
    ['a voice named by letters', () => score(NOTE.replace('</duration>', '</duration><voice>soprano</voice>')), 'opened'],
    // The renderer reads the number a voice's name starts with.
    ['a voice named 150a', () => score(NOTE.replace('</duration>', '</duration><voice>150a</voice>')), /^This score sets <voice> to 150a, where notation uses 0 to 99; it was not opened\.$/],
    ['16 parts named in the list', () => parts(16), 'opened'],
    ['17 parts named in the list, one of them written', () => parts(17), /^This score has 17 parts; a practice score can hold at most 16\.$/],
    ['128 instruments in a part', () => instruments('score-instrument', 128), 'opened'],
    ['129 instruments in a part', () => instruments('score-instrument', 129), /^This score names more than 128 instruments in one part \(<score-instrument>\)/],
    ['129 MIDI settings in a part', () => instruments('midi-instrument', 129), /more than 128 instruments in one part \(<midi-instrument>\)/],
    ['32 groups of parts', () => groups(32), 'opened'],
    ['33 groups of parts', () => groups(33), /^This score starts more than 32 groups of parts \(<part-group>\), where a practice score has at most 16 parts; it was not opened\.$/],
  ])('%s', async (_, make, outcome) => {
    const got = await checkScoreText(make()).then(
      () => 'opened',
      (e: Error) => e.message,
    )
    if (outcome === 'opened') expect(got).toBe('opened')
    else expect(got).toMatch(outcome)
  })
})

describe('the drawing budget', () => {
  const { drawing: budget } = READING_LIMITS
  const refusal = (what: string) => new RegExp(`^This score has too much to draw: .*${what}.* weigh [\\d,]+; a practice score can weigh at most ${budget.toLocaleString('en-US')} \\(.*\\)\\.$`)
  const drawn = (xml: string) => readMusicXml(xml).then((r) => r.drawing, (e: Error) => e.message)

  it('lets every score of the library through, the fullest with room to spare', async () => {
    const dir = path.resolve(__dirname, '../../../../assets/scores')
    const weights: [string, number | string][] = []
    for (const { id, file } of SCORE_CATALOGUE) {
      const bytes = fs.readFileSync(path.join(dir, file))
      let xml = bytes.toString('utf8')
      if (file.endsWith('.mxl')) {
        const zip = await JSZip.loadAsync(bytes)
        const rootfile = /full-path="([^"]+)"/.exec(await zip.file('META-INF/container.xml')!.async('string'))![1]
        xml = await zip.file(rootfile)!.async('string')
      }
      weights.push([id, await drawn(xml)])
    }
    expect(weights).toHaveLength(69)
    expect(weights.filter(([, w]) => typeof w === 'string')).toEqual([])
    const [fullest, most] = weights.reduce((a, b) => (b[1] > a[1] ? b : a))
    expect([fullest, most]).toEqual(['liszt-ballade-2', expect.any(Number)])
    expect(most).toBeLessThan(0.9 * budget)
  }, 60_000)

  // The files the score-limits benchmark makes: those at a limit open, the dense ones, which
  // held the page past 2.5 s, are refused naming what they hold too much of.
  it('lets the files at the limits through and refuses the dense ones by what they hold', async () => {
    const outcomes = Object.fromEntries(await Promise.all((await limitScoreFiles()).map(async (f) => [f.name, await drawn(f.text)] as const)))
    expect(outcomes).toEqual({
      'liszt-ballade-2-again.musicxml': expect.any(Number),
      // The notes, and the parts' names (P0 to P15) as text.
      'bars-and-notes.musicxml': 114_692,
      'annotated.musicxml': expect.stringMatching(refusal('8,192 notes and rests on 16 staves, 8,192 lyrics, 8,192 slurs and ties, 8,192 fingerings, dots and other marks, 24,614 characters of text')),
      'many-parts.musicxml': 114_692,
      'many-staves.musicxml': 114_690,
      'crossing.musicxml': expect.stringMatching(refusal('8,192 notes and rests on 16 staves, 4,088 notes changing staff within their voice')),
      'full-bars.musicxml': 99_841,
      'tags.musicxml': 41,
      // Lyrics as long as the budget lets them be.
      'lyrics-8000.musicxml': expect.toSatisfy((w: number) => w > 0.99 * budget && w <= budget),
      'lyrics-1000.musicxml': expect.toSatisfy((w: number) => w > 0.99 * budget && w <= budget),
      'lyrics-113.musicxml': expect.toSatisfy((w: number) => w > 0.99 * budget && w <= budget),
    })
  }, 60_000)

  const NOTE = '<note><pitch><step>C</step><octave>4</octave></pitch><duration>1</duration><voice>1</voice><staff>1</staff></note>'
  const twoStaves = (bar: string) => score(bar, '', head('1', '<staves>2</staves>'))
  const onStaves = (...staves: number[]) => twoStaves(staves.map((n) => NOTE.replace('<staff>1<', `<staff>${n}<`)).join(''))
  const atBudget = (cost: number) => Math.floor((budget - DRAWING_COST.note) / cost)
  /** A chord symbol of the fixtures with its kind ("major") as text. */
  const CHORD = DRAWING_COST.chord + 'major'.length * DRAWING_COST.character
  /** What the part's name ("Piano") weighs as text. */
  const named = textWeight('Piano'.length)
  it.each<[string, string, number | RegExp]>([
    ["a voice staying on its staff, each hand in its own voice", twoStaves(NOTE + '<backup><duration>1</duration></backup>' + NOTE.replace('<voice>1<', '<voice>2<').replace('<staff>1<', '<staff>2<')), 20 + named],
    ['a voice going to the other staff and back', onStaves(1, 2, 2, 1), 4 * DRAWING_COST.note + 2 * DRAWING_COST.staffChange + named],
    ['a chord written over both staves', onStaves(1).replace('</note>', '</note>' + NOTE.replace('<pitch>', '<chord/><pitch>').replace('<staff>1<', '<staff>2<')), 2 * DRAWING_COST.note + DRAWING_COST.staffChange + named],
    ['chord symbols up to the budget', chords(atBudget(CHORD)), DRAWING_COST.note + atBudget(CHORD) * DRAWING_COST.chord + textWeight('Piano'.length + atBudget(CHORD) * 'major'.length)],
    ['one chord symbol more', chords(atBudget(CHORD) + 1), refusal(`${(atBudget(CHORD) + 1).toLocaleString('en-US')} chord symbols`)],
    ['word directions up to the budget', directions(atBudget(DRAWING_COST.direction + DRAWING_COST.mark + DRAWING_COST.character)), expect.any(Number) as unknown as number],
    ['8,900 notes in a part of two staves', score(NOTE.repeat(8_900), '', head('1', '<staves>2</staves>')), 8_900 * DRAWING_COST.note + named],
    ['the same notes in a part of 16 staves', score(NOTE.repeat(8_900), '', head('1', '<staves>16</staves>')), refusal('8,900 notes and rests on 16 staves')],
    ['a slur and a lyric on each of 10,000 notes', score(NOTE.replace('</note>', '<notations><slur type="start"/></notations><lyric><text>la</text></lyric></note>').repeat(10_000)), refusal('10,000 lyrics, 10,000 slurs and ties')],
  ])('%s', async (_, xml, expected) => {
    const outcome = await drawn(xml)
    if (expected instanceof RegExp) expect(outcome).toMatch(expected)
    else expect(outcome).toEqual(expected)
  })
})
