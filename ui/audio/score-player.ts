// Plays a stretch of a score (once or looping) through the current soundbank and
// reports the position in whole notes so the score cursor can follow.
import { clock } from '@/base/clock'
import { acquireAudio, useNotePlayer, type NotePlayer } from './audio-engine'
import { timerSet } from '@/base/timer-set'

export interface PlaybackNote {
  midi: number
  /** Whole notes from the start of the piece. */
  onset: number
  /** Length in whole notes. */
  duration: number
}

export interface PlayerStartOptions {
  notes: readonly PlaybackNote[]
  /** Quarter notes per minute. */
  bpm: number
  fromWhole: number
  toWhole: number
  loop: boolean
  onTime?: (positionWhole: number) => void
  onEnd?: () => void
}

export const PLAYER = {
  TICK_MS: 25,
  LOOKAHEAD_MS: 120,
  LEAD_IN_MS: 150,
  VELOCITY: 90,
  SHORTEN_MS: 30,
  SHORTEST_MS: 60,
} as const

export interface ScorePlayerDeps {
  acquire: () => unknown
  notePlayer: () => NotePlayer
}

export class ScorePlayer {
  timer: ReturnType<typeof setInterval> | null = null
  readonly timeouts = timerSet()
  /** Pitch → copies of it now sounding. */
  readonly sounding = new Map<number, number>()
  voice: NotePlayer | null = null
  gen = 0

  constructor(private readonly deps: ScorePlayerDeps = { acquire: acquireAudio, notePlayer: useNotePlayer }) {}

  get playing(): boolean {
    return this.timer !== null
  }

  start(o: PlayerStartOptions): void {
    this.stop()
    const span = o.toWhole - o.fromWhole
    // An empty or reversed stretch ends at once; so does a tempo that is not a positive
    // number, which would otherwise loop without end.
    if (!(span > 0) || !(o.bpm > 0 && Number.isFinite(o.bpm))) {
      o.onEnd?.()
      return
    }
    this.deps.acquire()
    const voice = this.deps.notePlayer()
    this.voice = voice
    const selected = o.notes.filter((n) => o.fromWhole <= n.onset && n.onset < o.toWhole)
    const g = ++this.gen
    const W = 240000 / o.bpm
    const t0 = clock.perf() + PLAYER.LEAD_IN_MS
    let base = t0
    let c = 0

    const arm = (ms: number, work: () => void) => {
      this.timeouts.after(ms, () => {
        if (this.gen === g) work()
      })
    }

    const sound = (pitch: number, lengthMs: number) => {
      voice.noteOn(pitch, PLAYER.VELOCITY)
      this.sounding.set(pitch, (this.sounding.get(pitch) ?? 0) + 1)
      // Overlapping copies of one pitch share one note-off, sent when the last copy ends.
      arm(lengthMs, () => {
        const copies = this.sounding.get(pitch) ?? 0
        if (copies <= 1) {
          this.sounding.delete(pitch)
          voice.noteOff(pitch)
        } else {
          this.sounding.set(pitch, copies - 1)
        }
      })
    }

    const tick = () => {
      const now = clock.perf()
      for (;;) {
        if (c >= selected.length) {
          if (!o.loop || selected.length === 0) break
          base += span * W
          c = 0
        }
        const note = selected[c]
        const due = base + (note.onset - o.fromWhole) * W
        if (due > now + PLAYER.LOOKAHEAD_MS) break
        const length = Math.max(PLAYER.SHORTEST_MS, note.duration * W - PLAYER.SHORTEN_MS)
        arm(Math.max(0, due - now), () => sound(note.midi, length))
        c += 1
      }
      const elapsed = now - t0
      if (elapsed < 0) return
      if (o.loop) {
        o.onTime?.(o.fromWhole + (elapsed % (span * W)) / W)
        return
      }
      const position = o.fromWhole + elapsed / W
      if (position < o.toWhole) {
        o.onTime?.(position)
        return
      }
      if (this.timeouts.size === 0) {
        this.stopTimer()
        o.onEnd?.()
      }
    }
    this.timer = setInterval(tick, PLAYER.TICK_MS)
    tick()
  }

  /** Ends playback at once: pending notes are dropped and every sounding pitch released. */
  stop(): void {
    this.gen++
    this.timeouts.clear()
    if (this.voice) for (const pitch of this.sounding.keys()) this.voice.noteOff(pitch)
    this.sounding.clear()
    this.stopTimer()
  }

  private stopTimer(): void {
    if (this.timer !== null) clearInterval(this.timer)
    this.timer = null
  }
}
