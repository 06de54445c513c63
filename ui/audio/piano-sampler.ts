// The grand piano's sampler, straight on the Web Audio graph: one buffer source and one
// gain per voice, nothing else made per note, no timers. Loaded on demand, with the
// piano's recordings.

export interface PianoSampler {
  /** Starts `note` (MIDI) at `time` (the context's clock) with a linear gain. */
  attack(note: number, time: number, gain: number): void
  /** Releases every sounding voice of `note`. */
  release(note: number, time: number): void
  dispose(): void
}

export interface PianoSamplerOptions {
  ctx: BaseAudioContext
  dest: AudioNode
  /** Sample note name ("D#1") to file name ("Ds1.mp3"). */
  urls: Record<string, string>
  baseUrl: string
  release: number
  onload: () => void
  onerror: (error: unknown) => void
}

const NAMES = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B']

/** Scientific pitch name of a MIDI note, middle C (60) = "C4". */
export function midiToNoteName(note: number): string {
  const n = Math.round(note)
  return `${NAMES[((n % 12) + 12) % 12]}${Math.floor(n / 12) - 1}`
}

/** MIDI note of a name such as "A0", "D#1" or "C8"; null when it is not one. */
export function noteNameToMidi(name: string): number | null {
  const m = /^([A-G]#?)(-?\d+)$/.exec(name)
  if (!m) return null
  return NAMES.indexOf(m[1]) + (Number(m[2]) + 1) * 12
}

/**
 * The recording a note plays and how far it is re-pitched: the nearest sample, the one
 * above at equal distance, searched up to eight octaves away.
 */
export function closestSample(note: number, samples: ReadonlySet<number>): { sample: number; semitones: number } | null {
  for (let d = 0; d < 96; d++) {
    if (samples.has(note + d)) return { sample: note + d, semitones: d === 0 ? 0 : -d }
    if (samples.has(note - d)) return { sample: note - d, semitones: d }
  }
  return null
}

/**
 * The release: an exponential approach to silence whose time constant makes it all but
 * silent at 90 % of the release time, then a straight line to exactly 0 at its end. The
 * source itself is stopped twice the release time after that, once nothing is heard.
 */
export function releaseShape(release: number): { timeConstant: number; holdAt: number; tailStop: number } {
  return { timeConstant: Math.log(release + 1) / Math.log(200), holdAt: release * 0.9, tailStop: release * 3 }
}

interface Voice {
  source: AudioBufferSourceNode
  gain: GainNode
  level: number
  /** When the recording runs out on its own, on the context's clock. */
  ends: number
}

export function createPianoSampler(o: PianoSamplerOptions): PianoSampler {
  const { ctx } = o
  // All voices meet here, so disposing silences every one of them at once.
  const output = ctx.createGain()
  output.connect(o.dest)
  const buffers = new Map<number, AudioBuffer>()
  const samples = new Set<number>()
  const voices = new Map<number, Voice[]>()
  const shape = releaseShape(o.release)
  let disposed = false

  const entries = Object.entries(o.urls)
  let pending = entries.length
  let failed = false
  const fail = (e: unknown) => {
    if (disposed || failed) return
    failed = true
    o.onerror(e)
  }
  for (const [name, file] of entries) {
    const midi = noteNameToMidi(name)
    if (midi === null) {
      fail(new Error(`not a note name: ${name}`))
      continue
    }
    fetch(o.baseUrl + file)
      .then((res) => {
        if (!res.ok) throw new Error(`could not load url: ${file}`)
        return res.arrayBuffer()
      })
      .then((data) => ctx.decodeAudioData(data))
      .then((buffer) => {
        if (disposed || failed) return
        buffers.set(midi, buffer)
        samples.add(midi)
        if (--pending === 0) o.onload()
      }, fail)
  }

  function stopVoice(v: Voice, time: number): void {
    const g = v.gain.gain
    g.cancelScheduledValues(time)
    g.setValueAtTime(v.level, time)
    g.setTargetAtTime(0, time, shape.timeConstant)
    g.setValueAtTime(v.level * Math.exp(-shape.holdAt / shape.timeConstant), time + shape.holdAt)
    g.linearRampToValueAtTime(0, time + o.release)
    v.source.stop(time + shape.tailStop)
  }

  return {
    attack(note, time, level) {
      if (disposed) return
      const key = Math.round(note)
      const found = closestSample(key, samples)
      if (!found) return
      const buffer = buffers.get(found.sample)!
      const rate = Math.pow(2, found.semitones / 12)
      const source = ctx.createBufferSource()
      source.buffer = buffer
      source.playbackRate.value = rate
      const gain = ctx.createGain()
      gain.gain.setValueAtTime(level, time)
      source.connect(gain)
      gain.connect(output)
      source.start(time, 0)
      const voice: Voice = { source, gain, level, ends: time + buffer.duration / rate }
      source.onended = () => {
        gain.disconnect()
        const list = voices.get(key)
        const i = list ? list.indexOf(voice) : -1
        if (i !== -1) list!.splice(i, 1)
      }
      const list = voices.get(key)
      if (list) list.push(voice)
      else voices.set(key, [voice])
    },
    release(note, time) {
      const key = Math.round(note)
      const list = voices.get(key)
      if (!list || list.length === 0) return
      voices.set(key, [])
      // A recording that has run out already has nothing left to fade.
      for (const v of list) if (v.ends > time) stopVoice(v, time)
    },
    dispose() {
      disposed = true
      output.disconnect()
      for (const list of voices.values())
        for (const v of list) {
          try {
            v.source.stop()
          } catch {
            /* already stopped */
          }
          v.gain.disconnect()
        }
      voices.clear()
      buffers.clear()
      samples.clear()
    },
  }
}
