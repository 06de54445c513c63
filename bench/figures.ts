// What the benchmarks that drive the real program share: how they print their figures and
// how they play a held key into a virtual MIDI port.
import fs from 'node:fs'
import path from 'node:path'
import type { AppRun } from '../tests/e2e/harness'

/** The value at `p` per cent of a list sorted in ascending order. */
export function percentile(sorted: number[], p: number): number {
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)]
}

/** One printed line: p50, p99 and max of `values` in milliseconds, the label padded to `width`. */
export function summary(label: string, values: number[], { width = 34, digits = 2 } = {}): string {
  const s = [...values].sort((a, b) => a - b)
  const f = (x: number) => `${x.toFixed(digits)} ms`
  return `  ${label.padEnd(width)} p50 ${f(percentile(s, 50))}   p99 ${f(percentile(s, 99))}   max ${f(s[s.length - 1])}`
}

/**
 * Keeps the virtual port open for the whole measurement (no open per note) and plays keys
 * held for `holdMs`, as a quick player's would be.
 */
export function heldKeys(run: AppRun, port: string, holdMs = 60): { play(note: number): void; close(): void } {
  const fd = fs.openSync(path.join(run.midiDir, port), fs.constants.O_WRONLY)
  return {
    play(note: number) {
      fs.writeSync(fd, Buffer.from([0x90, note, 0x64]))
      setTimeout(() => fs.writeSync(fd, Buffer.from([0x80, note, 0x40])), holdMs)
    },
    close: () => fs.closeSync(fd),
  }
}
