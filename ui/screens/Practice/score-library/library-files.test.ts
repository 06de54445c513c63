// The score library's files against its catalogue: every row has its file and every file
// its row, the counts the shelves and the credits promise, licences stated inside the files,
// and our own encodings checked bar by bar.
import fs from 'node:fs'
import path from 'node:path'
import JSZip from 'jszip'
import { describe, expect, it } from 'vitest'
import { SCORE_CATALOGUE, SCORE_TIERS, type ScoreEntry } from './catalogue'

const DIR = path.resolve(__dirname, '../../../../assets/scores')
const LOWEST_PIANO_KEY = 21
const HIGHEST_PIANO_KEY = 108
const SEMITONE: Record<string, number> = { C: 0, D: 2, E: 4, F: 5, G: 7, A: 9, B: 11 }

const countBy = (rows: readonly ScoreEntry[], f: (r: ScoreEntry) => string | undefined) => {
  const out: Record<string, number> = {}
  for (const r of rows) {
    const k = f(r) ?? '-'
    out[k] = (out[k] ?? 0) + 1
  }
  return out
}

function parseXml(text: string, name: string): Document {
  const doc = new DOMParser().parseFromString(text, 'application/xml')
  if (doc.getElementsByTagName('parsererror').length) throw new Error(`${name} is not well-formed XML`)
  return doc
}

const midiOf = (pitch: Element) =>
  12 * (Number(pitch.getElementsByTagName('octave')[0].textContent) + 1) +
  SEMITONE[pitch.getElementsByTagName('step')[0].textContent!.trim()] +
  Number(pitch.getElementsByTagName('alter')[0]?.textContent ?? 0)

async function scoreXmlOf(entry: ScoreEntry): Promise<string> {
  const bytes = fs.readFileSync(path.join(DIR, entry.file))
  if (!entry.file.endsWith('.mxl')) return bytes.toString('utf8')
  const zip = await JSZip.loadAsync(bytes)
  const container = await zip.file('META-INF/container.xml')?.async('string')
  const rootfile = container && /full-path="([^"]+)"/.exec(container)?.[1]
  if (!rootfile) throw new Error(`${entry.file}: no rootfile in META-INF/container.xml`)
  const xml = await zip.file(rootfile)?.async('string')
  if (!xml) throw new Error(`${entry.file}: rootfile ${rootfile} missing`)
  return xml
}

describe('score library catalogue', () => {
  it('is up to date with the manifest and our encodings, and the encodings with their sources', async () => {
    const repo = path.resolve(__dirname, '../../../..')
    const { buildRows, render } = await import(/* @vite-ignore */ path.join(repo, 'scripts/score-catalogue.mjs'))
    const { encode } = await import(/* @vite-ignore */ path.join(repo, 'scripts/encode-scores.mjs'))
    const { readOwnScores } = await import(/* @vite-ignore */ path.join(repo, 'scripts/lib/score-text.mjs'))
    // When one of these fails, rerun the script named in the file's header.
    expect(fs.readFileSync(path.join(__dirname, 'catalogue.ts'), 'utf8')).toBe(render(buildRows()))
    for (const score of readOwnScores(repo))
      expect(fs.readFileSync(path.join(DIR, `${score.header.id}.musicxml`), 'utf8'), score.source).toBe(encode(score))
  }, 30_000)

  it('has one file per row and one row per file, named by the id', () => {
    const files = fs.readdirSync(DIR).filter((f) => /\.(mxl|musicxml)$/.test(f)).sort()
    expect(SCORE_CATALOGUE.map((e) => e.file).sort()).toEqual(files)
    for (const e of SCORE_CATALOGUE) {
      expect(e.id).toMatch(/^[a-z0-9]+(-[a-z0-9]+)*$/)
      expect(e.file).toBe(`${e.id}${e.license === 'own-encoding' ? '.musicxml' : '.mxl'}`)
    }
  })

  it('has unique ids and titles, tiers in shelf order', () => {
    expect(new Set(SCORE_CATALOGUE.map((e) => e.id)).size).toBe(69)
    expect(new Set(SCORE_CATALOGUE.map((e) => e.title)).size).toBe(69)
    const tierIndex = SCORE_CATALOGUE.map((e) => SCORE_TIERS.findIndex((t) => t.id === e.tier))
    expect(tierIndex.every((t, i) => t >= 0 && (i === 0 || t >= tierIndex[i - 1]))).toBe(true)
  })

  it('holds the counts per tier, licence and badge', () => {
    expect(countBy(SCORE_CATALOGUE, (e) => e.tier)).toEqual({ beginner: 9, intermediate: 23, advanced: 26, virtuoso: 11 })
    expect(countBy(SCORE_CATALOGUE, (e) => e.license)).toEqual({ 'own-encoding': 9, 'cc0-edition': 52, 'cc0-openscore': 8 })
    expect(countBy(SCORE_CATALOGUE, (e) => `${e.tier} ${e.license}`)).toEqual({
      'beginner own-encoding': 5,
      'beginner cc0-edition': 4,
      'intermediate own-encoding': 4,
      'intermediate cc0-edition': 19,
      'advanced cc0-edition': 20,
      'advanced cc0-openscore': 6,
      'virtuoso cc0-edition': 9,
      'virtuoso cc0-openscore': 2,
    })
    expect(countBy(SCORE_CATALOGUE.filter((e) => e.badge), (e) => `${e.tier} ${e.badge}`)).toEqual({
      'beginner melody only': 3,
      'intermediate super simplified': 2,
      'intermediate easy arrangement': 1,
      'intermediate piano arrangement': 2,
      'advanced piano arrangement': 2,
      'virtuoso piano arrangement': 2,
    })
    // The edition credit belongs to exactly the outside editions.
    expect(SCORE_CATALOGUE.filter((e) => e.editionSource).map((e) => e.id)).toEqual(
      SCORE_CATALOGUE.filter((e) => e.license === 'cc0-edition').map((e) => e.id),
    )
  })

  it('holds the scores the lessons open, in their metres', async () => {
    const metres: Record<string, string> = {}
    for (const id of ['twinkle-twinkle', 'ode-to-joy', 'minuet-in-g', 'greensleeves']) {
      const entry = SCORE_CATALOGUE.find((e) => e.id === id)
      expect(entry, id).toBeDefined()
      const doc = parseXml(await scoreXmlOf(entry!), entry!.file)
      const time = doc.getElementsByTagName('time')[0]
      metres[id] = `${time.getElementsByTagName('beats')[0].textContent}/${time.getElementsByTagName('beat-type')[0].textContent}`
    }
    expect(metres).toEqual({ 'twinkle-twinkle': '4/4', 'ode-to-joy': '4/4', 'minuet-in-g': '3/4', greensleeves: '6/8' })
  })
})

describe('outside editions', () => {
  const editions = SCORE_CATALOGUE.filter((e) => e.license !== 'own-encoding')

  it('are zipped MusicXML whose own rights line states the licence, with every pitch on the piano', async () => {
    for (const e of editions) {
      const xml = await scoreXmlOf(e)
      expect(xml.slice(0, 200), e.file).toMatch(/<score-partwise\b/)
      const rights = /<rights>([^<]*)<\/rights>/.exec(xml)?.[1] ?? ''
      expect(rights, e.file).toMatch(e.license === 'cc0-edition' ? /licence: Public Domain/ : /\bCC0\b/)
      for (const m of xml.matchAll(/<pitch>([\s\S]*?)<\/pitch>/g)) {
        const step = /<step>([A-G])<\/step>/.exec(m[1])![1]
        const octave = Number(/<octave>(-?\d+)<\/octave>/.exec(m[1])![1])
        const alter = Number(/<alter>(-?[\d.]+)<\/alter>/.exec(m[1])?.[1] ?? 0)
        const midi = 12 * (octave + 1) + SEMITONE[step] + alter
        if (midi < LOWEST_PIANO_KEY || midi > HIGHEST_PIANO_KEY) throw new Error(`${e.file}: pitch ${midi} is off the piano`)
      }
    }
  }, 60_000)
})

describe('our own encodings', () => {
  const own = SCORE_CATALOGUE.filter((e) => e.license === 'own-encoding')

  it.each(own.map((e) => [e.id, e] as const))('%s: MusicXML 3.1 whose bars add up, on the piano', (_id, e) => {
    const text = fs.readFileSync(path.join(DIR, e.file), 'utf8')
    expect(text.startsWith('<?xml version="1.0" encoding="UTF-8"')).toBe(true)
    const doc = parseXml(text, e.file)
    const score = doc.documentElement
    expect([score.nodeName, score.getAttribute('version')]).toEqual(['score-partwise', '3.1'])
    expect(doc.getElementsByTagName('work-title')[0].textContent).toBe(e.title)
    expect(doc.getElementsByTagName('creator')[0].textContent).toBe(e.composer)

    const divisions = Number(doc.getElementsByTagName('divisions')[0].textContent)
    const time = doc.getElementsByTagName('time')[0]
    const bar =
      (4 * divisions * Number(time.getElementsByTagName('beats')[0].textContent)) /
      Number(time.getElementsByTagName('beat-type')[0].textContent)
    const staves = Number(doc.getElementsByTagName('staves')[0]?.textContent ?? 1)
    expect(staves).toBe(e.badge === 'melody only' ? 1 : 2)

    const measures = [...doc.getElementsByTagName('measure')]
    const lengths = measures.map((m, i) => {
      const perStaff = new Map<string, number>()
      for (const n of m.getElementsByTagName('note')) {
        if (n.getElementsByTagName('chord').length) continue
        const staff = n.getElementsByTagName('staff')[0]?.textContent ?? '1'
        perStaff.set(staff, (perStaff.get(staff) ?? 0) + Number(n.getElementsByTagName('duration')[0].textContent))
      }
      const sums = [...perStaff.values()]
      expect(sums.length, `${e.file} bar ${i}`).toBe(staves)
      expect(new Set(sums).size, `${e.file} bar ${i}: staves differ`).toBe(1)
      return sums[0]
    })
    lengths.forEach((len, i) => {
      const edge = i === 0 || i === lengths.length - 1
      if (!(len === bar || (edge && len > 0 && len < bar))) throw new Error(`${e.file}: bar ${i} lasts ${len}, not ${bar}`)
    })
    // A short first bar is a pick-up, and the last bar completes it.
    if (lengths[0] < bar) {
      expect(measures[0].getAttribute('implicit')).toBe('yes')
      expect(lengths[0] + lengths[lengths.length - 1]).toBe(bar)
    }

    for (const p of doc.getElementsByTagName('pitch')) {
      const midi = midiOf(p)
      expect(midi).toBeGreaterThanOrEqual(LOWEST_PIANO_KEY)
      expect(midi).toBeLessThanOrEqual(HIGHEST_PIANO_KEY)
    }
  })

  it('are refused by the encoder when a bar does not add up', async () => {
    const encoderPath = path.resolve(__dirname, '../../../../scripts/encode-scores.mjs')
    const { encode } = await import(/* @vite-ignore */ encoderPath)
    const score = (music: string) => ({
      source: 'fixture.score',
      header: { id: 'fixture', title: 'Fixture', composer: 'Nobody', time: '3/4', key: '0', note: 'C major · 3/4' },
      body: music.split('\n').map((text, i) => ({ line: 10 + i, text })),
    })
    expect(() => encode(score('rh: c4:q d4:q e4:q | f4:h |'))).not.toThrow() // a short last bar
    expect(() => encode(score('rh: c4:q | d4:q e4:q f4:q | g4:h |'))).not.toThrow() // a pick-up
    expect(() => encode(score('rh: c4:h. | d4:q e4:q | f4:h. |'))).toThrow('bar 2 lasts 2 quarter notes, not 3')
    expect(() => encode(score('rh: c4:h. | f4:h. |\nlh: c3:h. | f3:h |'))).toThrow('bar 2 lasts differently in the two hands')
    expect(() => encode(score('rh: g#0:h. |'))).toThrow('"g#0" is outside the piano')
    expect(() => encode(score('rh: c4:x |'))).toThrow('cannot read "c4:x"')
    // A tie over the bar line stops in the next bar, and a sharp held over it is not shown again.
    const tied: string = encode(score('rh: f#4:h.~ | f#4:h. |'))
    const bar2 = tied.slice(tied.indexOf('<measure number="2"'))
    expect(bar2).toContain('<tie type="stop"/>')
    expect(bar2).not.toContain('<accidental>')
  })
})
