// Time from a byte written to a virtual MIDI port to the page's "midi-note-on" listener, in
// the real program: 1,000 notes at uneven intervals, then four-note chords written at once,
// first on an idle machine, then again beside busy processes this benchmark starts. The
// road is told apart hop by hop from the host's own stamps (test build): the byte written
// to the reader thread's wake, the reader to the Qt main thread, the main thread to the
// page's listener. Every time is on the monotonic clock that this process, the host and
// the web engine all read; the page's clock is tied to it once, by the web engine's own
// figure for where the page's clock starts. Each pass also says how busy the Qt main thread
// was (it paints every frame the page draws); with NW_BENCH_TRACE set, it lists what the web
// engine's threads ran while the slowest notes waited.
// Each condition is measured twice with the same schedule of notes: with the program's MIDI
// reader thread at the real-time priority it took at start (where the system grants it), and
// set back to normal priority from outside (chrt). The closing lines are the figures the
// README quotes.
//
//   bash bench/midi-latency/run.sh      (the host path alone, then this)
import { execFileSync, spawn, type ChildProcess } from 'node:child_process'
import fs from 'node:fs'
import path from 'node:path'
import { expect, it } from 'vitest'
import { launchApp, type AppRun } from '../../tests/e2e/harness'
import { seededRandom } from '../../ui/base/clock'
import { percentile } from '../figures'

const NOTES = 1000
const CHORDS = 50
const BUSY = Number(process.env.NW_BENCH_BUSY ?? 4)
const monoMs = () => Number(process.hrtime.bigint()) / 1e6
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms))
const loadAverage = () => fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')

const line = (label: string, values: number[]) => {
  const s = [...values].sort((a, b) => a - b)
  const f = (x: number) => `${x.toFixed(3)} ms`
  return `  ${label.padEnd(34)} p50 ${f(percentile(s, 50))}   p95 ${f(percentile(s, 95))}   p99 ${f(percentile(s, 99))}   max ${f(s[s.length - 1])}`
}

/**
 * Where the page's performance.now() starts on the monotonic clock, in ms: the web engine
 * reports the navigation start of the page, which is where that clock starts, on the
 * monotonic clock. Checked against a round trip from here.
 */
async function pageClockOrigin(run: AppRun): Promise<number> {
  const cdp = await run.page.target().createCDPSession()
  try {
    await cdp.send('Performance.enable')
    const { metrics } = await cdp.send('Performance.getMetrics')
    const origin = metrics.find((m) => m.name === 'NavigationStart')!.value * 1000
    let worst = 0
    for (let i = 0; i < 20; i++) {
      const before = monoMs()
      const page = origin + (await run.page.evaluate(() => performance.now()))
      const after = monoMs()
      worst = Math.max(worst, before - page - 0.2, page - after - 0.2)
    }
    expect(worst, 'the page clock does not start where the web engine says').toBeLessThanOrEqual(0)
    return origin
  } finally {
    await cdp.detach().catch(() => {})
  }
}

/**
 * With NW_BENCH_TRACE set: what the web engine's threads ran while the slowest notes of a
 * pass waited between the Qt main thread and the page's listener (tasks of 0.15 ms or more,
 * and every task of the IPC threads, which shows where the message was). The trace's clock
 * is the monotonic clock too, so a task is matched to a note by time alone. Tracing costs
 * time of its own: the figures of a traced run are not the program's.
 */
async function startTrace(run: AppRun) {
  await run.page.tracing.start({ categories: ['toplevel', 'v8', 'blink', 'mojom', 'ipc', 'devtools.timeline'] })
  return async (slow: { taken: number; heard: number }[]) => {
    const events: any[] = JSON.parse(Buffer.from((await run.page.tracing.stop())!).toString('utf8')).traceEvents
    const names = new Map<string, string>()
    for (const e of events) if (e.ph === 'M' && e.name === 'thread_name') names.set(`${e.pid}:${e.tid}`, e.args.name)
    const thread = (e: any) => names.get(`${e.pid}:${e.tid}`) ?? '?'
    const tasks = events.filter(
      (e) =>
        e.ph === 'X' &&
        e.name === 'ThreadControllerImpl::RunTask' &&
        (/IOThread/.test(thread(e)) || (e.dur >= 150 && /CrRendererMain|CrBrowserMain|Compositor/.test(thread(e)))),
    )
    // What a long task was busy with: the events inside it that took most of it (a garbage
    // collection, a decompression), past the wrappers every task has.
    const wrappers = new Set(['RunTask', 'ThreadControllerImpl::RunTask', 'Receive mojo message', 'SimpleWatcher::OnHandleReady', 'v8.callFunction'])
    const inner = events.filter((e) => e.ph === 'X' && !wrappers.has(e.name) && e.dur >= 500)
    const busyWith = (t: any) =>
      inner
        .filter((e) => e.pid === t.pid && e.tid === t.tid && e.ts >= t.ts && e.ts + e.dur <= t.ts + t.dur && e.dur >= 0.3 * t.dur)
        .map((e) => e.name)
        .slice(0, 3)
        .join(' > ')
    const out: string[] = []
    for (const n of slow) {
      const from = n.taken * 1000
      out.push(`  note waited ${(n.heard - n.taken).toFixed(2)} ms (task start and length from the main thread taking it up):`)
      for (const e of tasks) {
        if (e.ts > n.heard * 1000 || e.ts + e.dur < from) continue
        const at = ((e.ts - from) / 1000).toFixed(2).padStart(7)
        const what = e.dur >= 1000 ? busyWith(e) : ''
        out.push(`    ${thread(e).padEnd(20)} ${at} ms  ${(e.dur / 1000).toFixed(2).padStart(6)} ms  ${e.args?.src_file ?? ''}${what ? `: ${what}` : ''}`)
      }
    }
    return out
  }
}

/** CPU time the program's main thread has used so far, in ms (Linux: its /proc stat). */
function mainThreadCpuMs(pid: number): number {
  const stat = fs.readFileSync(`/proc/${pid}/task/${pid}/stat`, 'utf8')
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ')
  return ((Number(fields[11]) + Number(fields[12])) * 1000) / 100 // utime + stime, in clock ticks of 1/100 s
}

interface Pass {
  title: string
  /** The reader thread's scheduling while the notes were played, as read from the system. */
  priority: string
  load: string
  /** Share of the pass the Qt main thread spent on the CPU: painting frames of the page, mostly. */
  mainBusy: number
  total: number[]
  toWake: number[]
  toMain: number[]
  toPage: number[]
  channel: number[]
  spreads: number[]
}

async function measure(run: AppRun, fd: number, origin: number, title: string, seed: number, priority: string): Promise<Pass> {
  const traced = process.env.NW_BENCH_TRACE ? await startTrace(run) : null
  const take = async (count: number) => {
    await run.page.waitForFunction((n: number) => (window as any).__heard.length >= 2 * n, { timeout: 30_000, polling: 5 }, count)
    const flat: number[] = await run.page.evaluate(() => (window as any).__heard.splice(0))
    return Array.from({ length: flat.length / 2 }, (_, i) => ({ at: origin + flat[2 * i], note: flat[2 * i + 1] }))
  }
  const trace = async () => run.invoke<number[][]>('test:delivery_trace', { event: 'midi-note-on' })
  await trace()

  // The same uneven schedule on every run.
  const random = seededRandom(seed)
  const cpuBefore = mainThreadCpuMs(run.pid)
  const passStart = monoMs()
  const written: { at: number; note: number }[] = []
  for (let i = 0; i < NOTES; i++) {
    const note = 36 + (i % 48)
    const at = monoMs()
    fs.writeSync(fd, Buffer.from([0x90, note, 64 + (i % 60)]))
    written.push({ at, note })
    if (i % 3 === 2) fs.writeSync(fd, Buffer.from([0x80, note, 0x40]))
    // Uneven: bursts back to back, short gaps, and now and then a long rest.
    const r = random()
    if (r < 0.15) continue
    await sleep(r < 0.9 ? 1 + Math.floor(random() * 12) : 20 + Math.floor(random() * 60))
  }
  const heard = await take(NOTES)
  const mainBusy = (mainThreadCpuMs(run.pid) - cpuBefore) / (monoMs() - passStart)
  expect(heard.map((h) => h.note)).toEqual(written.map((w) => w.note))
  const hops = (await trace()).map(([wake, posted, taken, handed]) => ({ wake: wake / 1e6, posted: posted / 1e6, taken: taken / 1e6, handed: handed / 1e6 }))
  expect(hops).toHaveLength(NOTES)
  const series = heard.map((h, i) => h.at - written[i].at)
  if (process.env.NW_BENCH_SERIES) {
    const blocks: string[] = []
    for (let b = 0; b < series.length; b += 50) blocks.push(Math.max(...series.slice(b, b + 50)).toFixed(1))
    process.stdout.write(`max per 50 notes: ${blocks.join(' ')}\n`)
  }

  const spreads: number[] = []
  for (let c = 0; c < CHORDS; c++) {
    fs.writeSync(fd, Buffer.from([0x90, 60, 80, 0x90, 64, 80, 0x90, 67, 80, 0x90, 72, 80]))
    const chord = await take(4)
    spreads.push(Math.max(...chord.map((h) => h.at)) - Math.min(...chord.map((h) => h.at)))
    fs.writeSync(fd, Buffer.from([0x80, 60, 0, 0x80, 64, 0, 0x80, 67, 0, 0x80, 72, 0]))
    await sleep(5 + Math.floor(random() * 20))
  }
  await trace()
  if (traced) {
    const waits = hops.map((h, i) => ({ taken: h.taken, heard: heard[i].at })).sort((a, b) => b.heard - b.taken - (a.heard - a.taken))
    process.stdout.write(`${title}, the slowest notes:\n${(await traced(waits.slice(0, 12))).join('\n')}\n`)
  }
  return {
    title,
    priority,
    load: loadAverage(),
    mainBusy,
    total: series,
    toWake: hops.map((h, i) => h.wake - written[i].at),
    toMain: hops.map((h) => h.taken - h.wake),
    toPage: hops.map((h, i) => heard[i].at - h.taken),
    channel: hops.map((h) => h.handed - h.taken),
    spreads,
  }
}

function report(p: Pass): string[] {
  const s = [...p.spreads].sort((a, b) => a - b)
  return [
    `MIDI latency, virtual port -> page listener, ${NOTES} notes at uneven intervals, ${p.title}, reader at ${p.priority} (load average ${p.load}):`,
    line('byte written -> reader wake', p.toWake),
    line('reader wake -> Qt main thread', p.toMain),
    line('main thread -> page listener', p.toPage),
    line('  of which the main thread sending', p.channel),
    line('whole road', p.total),
    `  Qt main thread on the CPU ${(p.mainBusy * 100).toFixed(1)} % of the time while the notes were played`,
    `  four-note chord written at once, spread over ${CHORDS} chords: ` +
      `p50 ${percentile(s, 50).toFixed(3)} ms   max ${s[s.length - 1].toFixed(3)} ms   (target: < 1 ms)`,
  ]
}

/** The program's MIDI reader thread (it names itself), as a task id. */
function readerThread(pid: number): string {
  const tasks = fs.readdirSync(`/proc/${pid}/task`).filter((t) => fs.readFileSync(`/proc/${pid}/task/${t}/comm`, 'utf8').trim() === 'midi-reader')
  expect(tasks, 'one MIDI reader thread').toHaveLength(1)
  return tasks[0]
}

/** A thread's scheduling: its policy and real-time priority, from its stat line. */
function scheduling(pid: number, tid: string): { policy: number; rtPriority: number } {
  const stat = fs.readFileSync(`/proc/${pid}/task/${tid}/stat`, 'utf8')
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ') // fields from the third, the state
  return { rtPriority: Number(fields[37]), policy: Number(fields[38]) }
}

const POLICIES = ['normal priority', 'real-time priority (FIFO', 'real-time priority (round robin']
const schedulingName = ({ policy, rtPriority }: { policy: number; rtPriority: number }) =>
  policy === 1 || policy === 2 ? `${POLICIES[policy]} ${rtPriority})` : policy === 0 ? POLICIES[0] : `scheduling policy ${policy}`

/** Sets the reader's scheduling to `to`; what it holds afterwards, in words. */
function setReader(pid: number, tid: string, to: { policy: number; rtPriority: number }): string {
  try {
    const policy = to.policy === 0 ? '--other' : to.policy === 2 ? '--rr' : '--fifo'
    execFileSync('chrt', [policy, '-p', String(to.rtPriority), tid], { stdio: 'pipe' })
  } catch (e) {
    process.stdout.write(`  could not set the reader to ${schedulingName(to)}: ${String((e as { stderr?: Buffer }).stderr ?? e).trim()}\n`)
  }
  return schedulingName(scheduling(pid, tid))
}

function startBusy(count: number): ChildProcess[] {
  return Array.from({ length: count }, () => spawn(process.execPath, ['-e', 'for (;;) {}'], { stdio: 'ignore' }))
}

/**
 * The whole road's figures as the README gives them: for each priority of the reader, the
 * range over the idle and the loaded pass of the median, the 95th and 99th percentiles and the
 * slowest note; and the range of the load average over the passes.
 */
function readmeFigures(passes: Pass[]): string[] {
  const range = (xs: number[]) => {
    const [lo, hi] = [Math.min(...xs), Math.max(...xs)].map((x) => x.toFixed(2))
    return lo === hi ? `${lo} ms` : `${lo} to ${hi} ms`
  }
  const out = ["  the README's figures (whole road; idle and beside the busy processes):"]
  for (const priority of [...new Set(passes.map((p) => p.priority))]) {
    const mine = passes.filter((p) => p.priority === priority).map((p) => [...p.total].sort((a, b) => a - b))
    const at = (q: number) => range(mine.map((s) => percentile(s, q)))
    out.push(`    reader at ${priority}: median ${at(50)}, p95 ${at(95)}, p99 ${at(99)}, slowest ${range(mine.map((s) => s[s.length - 1]))}`)
  }
  const loads = passes.map((p) => Number(p.load.split(' ')[0]))
  out.push(`    load average ${Math.min(...loads).toFixed(1)} to ${Math.max(...loads).toFixed(1)}`)
  return out
}

it('note latency from virtual port to page listener, hop by hop, idle and beside busy processes, at the priority given and at normal priority', async () => {
  const run = await launchApp()
  let busy: ChildProcess[] = []
  try {
    execFileSync('mkfifo', [path.join(run.midiDir, 'Bench Keys')])
    expect(await run.invoke('connect_midi_input', { portName: 'Bench Keys' })).toBeNull()
    await run.page.evaluate(async () => {
      const w = window as any
      w.__heard = []
      await w.__NOTEWARDEN_HOST__.listen('midi-note-on', (p: { note: number }) => w.__heard.push(performance.now(), p.note))
    })
    const fd = fs.openSync(path.join(run.midiDir, 'Bench Keys'), fs.constants.O_WRONLY)

    // Let the page finish starting up (it loads and decodes its piano samples), warm up.
    await sleep(4000)
    for (let i = 0; i < 100; i++) {
      fs.writeSync(fd, Buffer.from([0x90, 40, 1]))
      await sleep(2)
    }
    await run.page.waitForFunction(() => (window as any).__heard.length >= 200, { timeout: 30_000 })
    await run.page.evaluate(() => (window as any).__heard.splice(0))
    const origin = await pageClockOrigin(run)

    // The priority the program gave its reader, then normal priority, under each condition.
    const tid = readerThread(run.pid)
    const given = scheduling(run.pid, tid)
    const priorities = given.policy === 0 ? [given] : [given, { policy: 0, rtPriority: 0 }]
    if (given.policy === 0) process.stdout.write('  the reader was not given real-time priority here: normal priority only\n')
    const passes: Pass[] = []
    for (const [title, seed] of [['idle', 2026], [`beside ${BUSY} busy processes`, 2027]] as const) {
      if (seed === 2027) {
        busy = startBusy(BUSY)
        await sleep(1000)
      }
      for (const p of priorities) passes.push(await measure(run, fd, origin, title, seed, setReader(run.pid, tid, p)))
    }
    fs.closeSync(fd)

    const lines = [
      ...passes.flatMap(report),
      '  (targets: whole road p99 <= 2 ms idle and <= 4 ms beside the busy processes)',
      ...readmeFigures(passes),
    ]
    process.stdout.write(`\n${lines.join('\n')}\n\n`)
  } finally {
    for (const b of busy) b.kill('SIGKILL')
    await run.stop()
  }
})
