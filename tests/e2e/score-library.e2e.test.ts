// The built-in score library in the running program: every catalogue file fetched from the
// embedded assets through the program's own scheme, byte for byte, with its content type,
// then loaded into the score renderer with its cursor on the first note. The first system of
// each of our own encodings is kept under tests/e2e/artifacts/ (score-library-*.png).
import { createHash } from 'node:crypto'
import fs from 'node:fs'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { artifactsDir, launchApp, type AppRun } from './harness'
import { bundleForPage, injectBundle } from './page-bundle'
import type { Fetched, Opened, TextMeasures } from './score-library-entry'
import type { ScoreEntry } from '@/screens/Practice/score-library/catalogue'

declare global {
  interface Window {
    __nwScores?: {
      SCORE_CATALOGUE: readonly ScoreEntry[]
      fetchScore(file: string): Promise<Fetched>
      openScore(file: string, host: HTMLElement, drawMeasures?: number): Promise<Opened>
      slicedAgainstWhole(
        file: string,
        width: number,
      ): Promise<{ drawn: number; onlyWhole: string[]; onlySliced: string[]; slices: number; wholeMoved: number; slicedMoved: number }>
      textMeasures(host: HTMLElement, cases: [string, string, string, string][]): Promise<TextMeasures>
    }
  }
}

// Reading a score whole is what proves it loads; laying out every bar of 69 scores would cost
// minutes, so each is drawn from its start far enough to show its first system.
const DRAW_MEASURES = Number(process.env.NOTEWARDEN_SCORE_DRAW_MEASURES ?? 12)

const scoresDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../assets/scores')

describe('built-in score library in the running program', () => {
  let app: AppRun
  let catalogue: ScoreEntry[]
  const pageErrors: string[] = []

  beforeAll(async () => {
    app = await launchApp({ width: 1400, height: 900 })
    app.page.on('pageerror', (e) => pageErrors.push(String(e)))
    app.page.on('console', (m) => {
      if (m.type() === 'error') pageErrors.push(m.text())
    })
    await injectBundle(app.page, await bundleForPage('tests/e2e/score-library-entry.ts', '__nwScores'))
    catalogue = await app.page.evaluate(() => [...window.__nwScores!.SCORE_CATALOGUE])
  }, 180_000)
  afterAll(async () => {
    await app?.stop()
  })

  it('serves all 69 files from the embedded assets as stored: zipped ones as zip, plain ones as XML', async () => {
    expect(catalogue).toHaveLength(69)
    const wrong: string[] = []
    for (const e of catalogue) {
      const got = await app.page.evaluate((f) => window.__nwScores!.fetchScore(f), e.file)
      const want = {
        status: 200,
        contentType: e.file.endsWith('.mxl') ? 'application/zip' : 'text/xml',
        sha256: createHash('sha256').update(fs.readFileSync(path.join(scoresDir, e.file))).digest('hex'),
      }
      if (JSON.stringify(got) !== JSON.stringify(want)) wrong.push(`${e.file}: ${JSON.stringify(got)}`)
    }
    expect(wrong).toEqual([])
  })

  it('loads every score into the renderer with its cursor on the first note and no error', async () => {
    await app.page.evaluate(() => {
      const stage = document.createElement('div')
      stage.id = 'nw-score-stage'
      stage.style.cssText = 'position:fixed;inset:0;z-index:99999;background:#fff;overflow:auto'
      const host = document.createElement('div')
      host.id = 'nw-score-host'
      host.style.cssText = 'width:1200px;background:#fff'
      stage.appendChild(host)
      document.body.appendChild(stage)
    })
    fs.mkdirSync(artifactsDir, { recursive: true })
    const failures: string[] = []
    const timings: string[] = []
    for (const e of catalogue) {
      pageErrors.length = 0
      const r = await app.page.evaluate(
        (f, n) => window.__nwScores!.openScore(f, document.getElementById('nw-score-host')!, n),
        e.file,
        DRAW_MEASURES,
      )
      timings.push(`${e.id} load ${r.loadMs} ms, draw ${r.renderMs} ms`)
      const ok =
        r.error === null &&
        r.wellFormed &&
        r.measures > 0 &&
        r.cursorShown &&
        r.cursorMeasure === 0 &&
        r.cursorTimestamp === 0 &&
        r.notesUnderCursor > 0 &&
        r.cursorInFirstSystem &&
        pageErrors.length === 0
      if (!ok) failures.push(`${e.file}: ${JSON.stringify({ ...r, pageErrors })}`)
      if (e.license === 'own-encoding' && r.firstSystem) {
        const s = r.firstSystem
        // From the page's top, so the title above the first system shows too.
        await app.page.screenshot({
          path: path.join(artifactsDir, `score-library-${e.id}.png`) as `${string}.png`,
          clip: { x: 0, y: 0, width: Math.ceil(s.x + s.width + 20), height: Math.ceil(s.y + s.height + 30) },
        })
      }
    }
    fs.writeFileSync(path.join(artifactsDir, 'score-library-timings.txt'), timings.join('\n') + '\n')
    expect(failures).toEqual([])
  }, 600_000)

  it("measures a drawing's texts off the page as its SVG would: octave-line marks, italic overhangs, other fonts", async () => {
    const cases: [string, string, string, string][] = []
    for (const text of ['8va', '15ma', '8vb', 'loco', 'M', 'f', 'Vj'])
      for (const [family, size, style] of [
        ['Serif', '10.714285714285715pt', 'italic'],
        ['Times New Roman', '12pt', 'normal'],
        ['Arial', '9pt', 'italic'],
        ['Serif', '14', 'normal'],
      ])
        cases.push([family, size, style, text])
    const got = await app.page.evaluate(async (c) => {
      const host = document.createElement('div')
      host.style.cssText = 'position:fixed;left:0;top:0;width:600px'
      document.body.appendChild(host)
      try {
        return await window.__nwScores!.textMeasures(host, c)
      } finally {
        host.remove()
      }
    }, cases)
    // The context's own measure goes through the drawing; the program's does not touch it.
    expect([got.svgTouched, got.canvasTouched]).toEqual([true, false])
    const off = got.boxes.flatMap(({ svg, canvas }, i) =>
      // Where the box lies depends on what the context drew last; its size is what drawing reads.
      (['width', 'height'] as const).filter((k) => Math.abs(svg[k] - canvas[k]) > 0.05).map((k) => `${cases[i].join(' ')} ${k}: ${svg[k]} vs ${canvas[k]}`),
    )
    expect(got.boxes.every((g) => g.svg.width > 0)).toBe(true)
    expect(off).toEqual([])
  })

  it('a score drawn line by line in slices puts every text, line and glyph where the renderer drawing it whole does', async () => {
    for (const [file, width] of [
      ['burgmuller-ballade.mxl', 1100],
      ['chopin-ballade-4.mxl', 700],
    ] as const) {
      const got = await app.page.evaluate((f, w) => window.__nwScores!.slicedAgainstWhole(f, w), file, width)
      expect(got.slices, file).toBeGreaterThan(5)
      expect(got.drawn, file).toBeGreaterThan(1000)
      // Glyphs drawn from one shared outline each, moved to their places; the renderer spells each one out where it stands.
      expect(got.slicedMoved, file).toBeGreaterThan(got.drawn / 4)
      expect(got.wholeMoved, file).toBe(0)
      expect({ onlyWhole: got.onlyWhole, onlySliced: got.onlySliced }, file).toEqual({ onlyWhole: [], onlySliced: [] })
    }
  }, 120_000)
})
