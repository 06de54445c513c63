// Runs in the real web view. Watches the Practice screen open a score from its cover, frame by
// frame: when the opening state, the first line with the cursor on its first beat, and the
// whole score have each been painted, and the long tasks of the page meanwhile; and whether
// the idle warm-up of the renderer had finished when the cover was clicked. Also opens a
// score with the renderer alone, the way it draws by itself.
import JSZip from 'jszip'
import { OpenSheetMusicDisplay } from 'opensheetmusicdisplay'
import { binaryStringToBytes, isZipText } from '@/screens/Practice/score-library/score-bytes'
import { SCORE_RENDERER_OPTIONS } from '@/screens/Practice/score-display/sliced-render'
import { WARM_UP_MARK } from '@/screens/Practice/score-display/warm'

interface LongTask {
  start: number
  duration: number
}

const longTasks: LongTask[] = []
let observing = false

function observeLongTasks(): void {
  if (observing) return
  observing = true
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) longTasks.push({ start: e.startTime, duration: e.duration })
  }).observe({ type: 'longtask', buffered: true })
}

function between(from: number, to: number): LongTask[] {
  return longTasks.filter((t) => t.start >= from && t.start < to)
}

/** The longest main-thread block that began at or after `from` (ms since the page began), and before `to`. */
function longest(from: number, to = Infinity): number {
  return between(from, to).reduce((m, t) => Math.max(m, t.duration), 0)
}

/** A block the player notices: the window takes no click, key or scroll for this long. */
const NOTICED_BLOCK_MS = 250

const store = () => (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$pinia._s.get('score')

export interface WarmUp {
  /** The warm-up had ended before the click. */
  doneBeforeClick: boolean
  /** How long before the click it ended (NaN when it had not). */
  msBeforeClick: number
  /** Its opens of the made-up piece finished, of how many; -1 when it never ended. */
  opens: number
  of: number
}

export interface Opened {
  loadingMs: number
  firstMs: number
  wholeMs: number
  /** The blocks of the main thread of NOTICED_BLOCK_MS or more between the click and the first line, in order. */
  blocksBeforeFirstMs: number[]
  longestAfterFirstMs: number
  beats: number
  warmUp: WarmUp
  error: string | null
}

/** Calls `then` once the frame whose callback this is has been painted: a task queued from a frame callback runs after that frame's rendering. */
function afterThisFrame(then: () => void): void {
  const channel = new MessageChannel()
  channel.port1.onmessage = () => {
    channel.port1.close()
    then()
  }
  channel.port2.postMessage(null)
}

/**
 * The cursor stands on the score's first beat: the store's cursor is on its first beat with
 * notes, and the cursor drawn is shown across the top staff of the first line.
 */
function cursorOnFirstBeat(display: Element): boolean {
  const s = store()
  const first = (s.beats as { notes: number[] }[]).findIndex((b) => b.notes.length > 0)
  if (first < 0 || s.cursorIndex !== first) return false
  const cursor = display.querySelector('img')
  const staff = display.querySelector('svg .staffline')
  if (!cursor || !staff || getComputedStyle(cursor).display === 'none') return false
  const c = cursor.getBoundingClientRect()
  const r = staff.getBoundingClientRect()
  const mid = c.left + c.width / 2
  return c.width > 0 && c.height > 0 && c.top < r.bottom && c.bottom > r.top && mid >= r.left && mid <= r.right
}

function warmUpAt(click: number): WarmUp {
  const mark = performance.getEntriesByName(WARM_UP_MARK)[0] as PerformanceMark | undefined
  const detail = (mark?.detail ?? { opens: -1, of: -1 }) as { opens: number; of: number }
  const done = !!mark && mark.startTime <= click
  return { doneBeforeClick: done, msBeforeClick: done ? click - mark!.startTime : NaN, opens: detail.opens, of: detail.of }
}

/**
 * Clicks the cover of `id` and follows the open to its end, frame by frame. Each stage is
 * timed from the click to just after the first frame that paints it, as the player sees it.
 */
export function openFromCover(id: string, timeoutMs = 120_000): Promise<Opened> {
  observeLongTasks()
  return new Promise((resolve) => {
    let t0 = -1
    let warmAtClick: WarmUp | null = null
    const painted = { loading: -1, first: -1, whole: -1 }
    const pending = { loading: false, first: false, whole: false }
    const onClick = (e: Event) => {
      t0 = e.timeStamp
      warmAtClick = warmUpAt(t0)
      document.removeEventListener('click', onClick, true)
    }
    document.addEventListener('click', onClick, true)
    /** In a frame callback: what this frame will paint for the first time. */
    const check = () => {
      if (t0 < 0) return
      const display = document.querySelector('.notation-display')
      const paint = (stage: keyof typeof painted) => {
        pending[stage] = true
        afterThisFrame(() => (painted[stage] = performance.now()))
      }
      if (!pending.loading && document.querySelector('[data-test="score-opening"]')) paint('loading')
      if (!pending.first && display?.getAttribute('data-drawn') === 'yes' && store().beats.length > 0 && cursorOnFirstBeat(display)) paint('first')
      if (pending.first && !pending.whole && display?.getAttribute('data-complete') === 'yes') paint('whole')
    }
    const finish = (error: string | null) => {
      // Long tasks are reported after they end: give the last one a moment to arrive.
      setTimeout(() => {
        const at = (t: number) => (t < 0 ? NaN : t - t0)
        // A warm-up that had not ended at the click says afterwards how far it got.
        const later = warmUpAt(Infinity)
        const warmUp = warmAtClick!.doneBeforeClick ? warmAtClick! : { ...later, doneBeforeClick: false, msBeforeClick: NaN }
        resolve({
          loadingMs: at(painted.loading < 0 ? painted.first : painted.loading),
          firstMs: at(painted.first),
          wholeMs: at(painted.whole),
          blocksBeforeFirstMs: between(t0, painted.first < 0 ? Infinity : painted.first)
            .filter((t) => t.duration >= NOTICED_BLOCK_MS)
            .map((t) => t.duration),
          longestAfterFirstMs: painted.first < 0 ? NaN : longest(painted.first),
          beats: store().beats.length,
          warmUp,
          error,
        })
      }, 300)
    }
    const deadline = performance.now() + timeoutMs
    const frame = () => {
      if (painted.whole >= 0) return finish(null)
      if (performance.now() > deadline) return finish('timed out')
      check()
      requestAnimationFrame(frame)
    }
    requestAnimationFrame(frame)
    ;(document.querySelector(`.cover[data-id="${id}"]`) as HTMLElement).click()
  })
}

function container(): HTMLElement {
  document.getElementById('bench-score')?.remove()
  const el = document.createElement('div')
  el.id = 'bench-score'
  el.style.cssText = 'position:fixed;left:0;top:0;width:1200px;height:800px;overflow:auto;background:#fff;z-index:9999'
  document.body.appendChild(el)
  return el
}

export interface Bare {
  openMs: number
  longestMs: number
}

/** The renderer alone, with the display's options: unzip, load, render whole, show the cursor, in one block; timed to the frame that paints it. */
export async function bare(binary: string): Promise<Bare> {
  observeLongTasks()
  const t0 = performance.now()
  let xml = binary
  if (isZipText(binary)) {
    const zip = await JSZip.loadAsync(binaryStringToBytes(binary))
    const path = new DOMParser()
      .parseFromString(await zip.file('META-INF/container.xml')!.async('string'), 'application/xml')
      .getElementsByTagName('rootfile')[0]
      .getAttribute('full-path')!
    xml = await zip.file(path)!.async('string')
  }
  const osmd = new OpenSheetMusicDisplay(container(), { ...SCORE_RENDERER_OPTIONS })
  await osmd.load(xml)
  osmd.render()
  osmd.cursor.show()
  const openMs = await new Promise<number>((resolve) => requestAnimationFrame(() => afterThisFrame(() => resolve(performance.now() - t0))))
  await new Promise((r) => setTimeout(r, 300))
  osmd.clear()
  document.getElementById('bench-score')?.remove()
  return { openMs, longestMs: longest(t0) }
}
