// Runs in the real web view: opens a score the way score practice does and the way the
// renderer alone would, and steps the cursor through the whole score both ways.
import JSZip from 'jszip'
import { OpenSheetMusicDisplay } from 'opensheetmusicdisplay'
import { extractBeats, firstPosition, measureNumbers, staffOptions, stepToNextPosition } from '@/screens/Practice/score-display/extract'
import { checkScoreText, checkedDocument, prepareMusicXml } from '@/screens/Practice/score-display/prepare'
import { binaryStringToBytes } from '@/screens/Practice/score-library/score-bytes'

function container(): HTMLElement {
  document.getElementById('bench-score')?.remove()
  const el = document.createElement('div')
  el.id = 'bench-score'
  el.style.cssText = 'position:fixed;left:0;top:0;width:1200px;height:800px;overflow:auto;background:#fff;z-index:9999'
  document.body.appendChild(el)
  return el
}

const options = { autoResize: false, backend: 'svg', drawTitle: true, drawComposer: true, coloringEnabled: true, colorStemsLikeNoteheads: true } as const

export interface Figures {
  openMs: number
  steps: number[]
  beats: number
  /** Where score practice's open spends its time. */
  parts?: Record<string, number>
}

/** The renderer alone: unzip, load, render, show the cursor; then cursor.next() to the end. */
export async function bare(binary: string): Promise<Figures> {
  const t0 = performance.now()
  const zip = await JSZip.loadAsync(binaryStringToBytes(binary))
  const path = new DOMParser()
    .parseFromString(await zip.file('META-INF/container.xml')!.async('string'), 'application/xml')
    .getElementsByTagName('rootfile')[0]
    .getAttribute('full-path')!
  const xml = await zip.file(path)!.async('string')
  const osmd = new OpenSheetMusicDisplay(container(), options)
  await osmd.load(xml)
  osmd.render()
  osmd.cursor.show()
  const openMs = performance.now() - t0
  const steps: number[] = []
  while (!osmd.cursor.iterator.EndReached) {
    const s = performance.now()
    osmd.cursor.next()
    steps.push(performance.now() - s)
  }
  return { openMs, steps, beats: steps.length }
}

/** Score practice's way: check, prepare, load, render, staves and bars, beats, cursor on beat 0; then our step. */
export async function ours(binary: string): Promise<Figures> {
  const t0 = performance.now()
  await checkScoreText(binary)
  const t1 = performance.now()
  const prepared = await prepareMusicXml(binary)
  const t2 = performance.now()
  const osmd = new OpenSheetMusicDisplay(container(), options)
  await osmd.load(checkedDocument(binary) ?? prepared)
  staffOptions(osmd.Sheet)
  measureNumbers(osmd.Sheet)
  const t3 = performance.now()
  osmd.render()
  const t4 = performance.now()
  const { beats } = extractBeats(osmd.Sheet, new Set())
  const t5 = performance.now()
  const walk = firstPosition(osmd.Sheet)
  osmd.cursor.iterator = walk
  osmd.cursor.show()
  const openMs = performance.now() - t0
  const parts = { check: t1 - t0, prepare: t2 - t1, parse: t3 - t2, render: t4 - t3, extract: t5 - t4, cursor: performance.now() - t5 }
  const steps: number[] = []
  for (let i = 1; i < beats.length; i++) {
    const s = performance.now()
    stepToNextPosition(walk)
    osmd.cursor.iterator = walk
    osmd.cursor.update()
    steps.push(performance.now() - s)
  }
  return { openMs, steps, beats: beats.length, parts }
}
