// Time from a byte written to a virtual MIDI port to the page's "midi-note-on" listener, in
// the real program: 1,000 notes at uneven intervals, then four-note chords written at once.
// Prints p50, p95, p99 and maximum of (listener time - write time), both on the wall clock
// (performance.timeOrigin + performance.now() in this process and in the page).
import { execFileSync } from 'node:child_process'
import fs from 'node:fs'
import path from 'node:path'
import { expect, it } from 'vitest'
import { launchApp } from '../../tests/e2e/harness'
import { percentile } from '../figures'

const NOTES = 1000
const CHORDS = 50
// The global performance object, not an import: page functions below use the name too.
const wallNow = () => performance.timeOrigin + performance.now()
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms))

// Small seeded generator: the same uneven schedule on every run.
function rng(seed: number) {
  let s = seed >>> 0
  return () => {
    s = (s + 0x6d2b79f5) >>> 0
    let t = s
    t = Math.imul(t ^ (t >>> 15), t | 1)
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61)
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296
  }
}

const fmt = (ms: number) => `${ms.toFixed(3)} ms`

it('note latency from virtual port to page listener', async () => {
  const run = await launchApp()
  try {
    execFileSync('mkfifo', [path.join(run.midiDir, 'Bench Keys')])
    expect(await run.invoke('connect_midi_input', { portName: 'Bench Keys' })).toBeNull()
    await run.page.evaluate(async () => {
      const w = window as any
      w.__heard = []
      await w.__NOTEWARDEN_HOST__.listen('midi-note-on', (p: { note: number }) =>
        w.__heard.push(performance.timeOrigin + performance.now(), p.note),
      )
    })
    const fd = fs.openSync(path.join(run.midiDir, 'Bench Keys'), fs.constants.O_WRONLY)
    const take = async (count: number) => {
      await run.page.waitForFunction((n: number) => (window as any).__heard.length >= 2 * n, { timeout: 30_000, polling: 5 }, count)
      const flat: number[] = await run.page.evaluate(() => (window as any).__heard.splice(0))
      return Array.from({ length: flat.length / 2 }, (_, i) => ({ at: flat[2 * i], note: flat[2 * i + 1] }))
    }

    // Let the page finish starting up (it loads and decodes its piano samples), warm up,
    // then find how far the page's wall clock is from ours, by the closest round trip.
    await sleep(4000)
    for (let i = 0; i < 100; i++) {
      fs.writeSync(fd, Buffer.from([0x90, 40, 1]))
      await sleep(2)
    }
    await take(100)
    let best = { rtt: Infinity, offset: 0 }
    for (let i = 0; i < 50; i++) {
      const t0 = wallNow()
      const page = await run.page.evaluate(() => performance.timeOrigin + performance.now())
      const t1 = wallNow()
      if (t1 - t0 < best.rtt) best = { rtt: t1 - t0, offset: page - (t0 + t1) / 2 }
    }

    const random = rng(2026)
    const written: { at: number; note: number }[] = []
    for (let i = 0; i < NOTES; i++) {
      const note = 36 + (i % 48)
      const at = wallNow()
      fs.writeSync(fd, Buffer.from([0x90, note, 64 + (i % 60)]))
      written.push({ at, note })
      if (i % 3 === 2) fs.writeSync(fd, Buffer.from([0x80, note, 0x40]))
      // Uneven: bursts back to back, short gaps, and now and then a long rest.
      const r = random()
      if (r < 0.15) continue
      await sleep(r < 0.9 ? 1 + Math.floor(random() * 12) : 20 + Math.floor(random() * 60))
    }
    const heard = await take(NOTES)
    expect(heard.map((h) => h.note)).toEqual(written.map((w) => w.note))
    const series = heard.map((h, i) => h.at - written[i].at)
    if (process.env.NW_BENCH_SERIES) {
      const blocks: string[] = []
      for (let b = 0; b < series.length; b += 50) blocks.push(Math.max(...series.slice(b, b + 50)).toFixed(1))
      process.stdout.write(`max per 50 notes: ${blocks.join(' ')}\n`)
    }
    const latencies = [...series].sort((a, b) => a - b)

    const spreads: number[] = []
    for (let c = 0; c < CHORDS; c++) {
      fs.writeSync(fd, Buffer.from([0x90, 60, 80, 0x90, 64, 80, 0x90, 67, 80, 0x90, 72, 80]))
      const chord = await take(4)
      spreads.push(Math.max(...chord.map((h) => h.at)) - Math.min(...chord.map((h) => h.at)))
      fs.writeSync(fd, Buffer.from([0x80, 60, 0, 0x80, 64, 0, 0x80, 67, 0, 0x80, 72, 0]))
      await sleep(5 + Math.floor(random() * 20))
    }
    spreads.sort((a, b) => a - b)
    fs.closeSync(fd)

    const lines = [
      `MIDI latency, virtual port -> page listener, ${NOTES} notes at uneven intervals (wall clock):`,
      `  p50 ${fmt(percentile(latencies, 50))}   p95 ${fmt(percentile(latencies, 95))}   ` +
        `p99 ${fmt(percentile(latencies, 99))}   max ${fmt(latencies[latencies.length - 1])}   ` +
        `min ${fmt(latencies[0])}   (target: p99 <= 2 ms)`,
      `  four-note chord written at once, spread over ${CHORDS} chords: ` +
        `p50 ${fmt(percentile(spreads, 50))}   max ${fmt(spreads[spreads.length - 1])}   (target: < 1 ms)`,
      `  page clock minus this process's clock: ${best.offset.toFixed(3)} ms ` +
        `(closest round trip ${best.rtt.toFixed(3)} ms; latencies above are not corrected for it)`,
    ]
    process.stdout.write(`\n${lines.join('\n')}\n\n`)
  } finally {
    await run.stop()
  }
})
