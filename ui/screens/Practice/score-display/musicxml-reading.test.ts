import { describe, expect, it } from 'vitest'
import { decodeScoreBytes } from '../score-library/score-bytes'
import { everyAmount, EVERY_AMOUNT_DEFAULTS } from './fixtures/every-amount'
import { exportedScores } from './fixtures/exported-scores'
import { CONTAINER, ENTITIES, HOSTILE_SCORES, NOTE, SUBSET, bomb, chords, head, manyAttributes, mxl, score } from './fixtures/hostile-scores'
import { ATTRIBUTE_AMOUNTS, ELEMENT_AMOUNTS, READING_LIMITS, readMusicXml } from './musicxml-reading'
import { ScoreFileError, checkScoreText } from './prepare'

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

  it('marks at the budget are read through: a lyric, a slur and a fingering on each of 10,000 notes, or 2,990 chord symbols', async () => {
    const marked = NOTE.replace('</note>', '<notations><slur type="start"/><technical><fingering>1</fingering></technical></notations><lyric><text>la</text></lyric></note>')
    await expect(readMusicXml(score(marked.repeat(10_000)))).resolves.toBeDefined()
    await expect(readMusicXml(chords(2_990))).resolves.toBeDefined()
    await expect(readMusicXml(chords(3_001))).rejects.toThrow(/count past 30,000/)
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
    await readMusicXml(long)
    clearInterval(beat)
    expect(beats).toBeGreaterThan(0)
  })
})
