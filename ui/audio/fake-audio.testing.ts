// A small stand-in for the Web Audio graph (happy-dom has none): nodes record their
// connections, oscillators their start/stop times, and parameters their automation,
// which `valueAt` replays so envelopes can be checked at any time.

type Event =
  | { kind: 'set'; value: number; time: number }
  | { kind: 'linear'; value: number; time: number }
  | { kind: 'exp'; value: number; time: number }

export class FakeParam {
  events: Event[] = []
  private _value: number
  constructor(
    private readonly owner: FakeNode,
    initial: number,
  ) {
    this._value = initial
  }
  get value(): number {
    return this.events.length ? this.valueAt(this.owner.context.currentTime) : this._value
  }
  set value(v: number) {
    if (!Number.isFinite(v)) throw new TypeError('non-finite value')
    this._value = v
    this.events = []
  }
  setValueAtTime(value: number, time: number) {
    this.events.push({ kind: 'set', value, time })
    return this
  }
  linearRampToValueAtTime(value: number, time: number) {
    this.events.push({ kind: 'linear', value, time })
    return this
  }
  exponentialRampToValueAtTime(value: number, time: number) {
    if (value === 0) throw new RangeError('exponential ramp to 0')
    this.events.push({ kind: 'exp', value, time })
    return this
  }
  cancelScheduledValues(time: number) {
    this.events = this.events.filter((e) => e.time < time)
    return this
  }
  /** The automated value at `t`, following the Web Audio rules for ramps. */
  valueAt(t: number): number {
    let v = this._value
    let vt = 0
    for (const e of [...this.events].sort((a, b) => a.time - b.time)) {
      if (e.kind === 'set') {
        if (e.time > t) break
        v = e.value
        vt = e.time
        continue
      }
      if (e.time <= t) {
        v = e.value
        vt = e.time
        continue
      }
      const f = (t - vt) / (e.time - vt)
      if (e.kind === 'linear') return v + (e.value - v) * f
      if (v === 0 || v * e.value < 0) return v
      return v * Math.pow(e.value / v, f)
    }
    return v
  }
}

export class FakeNode {
  outputs: Array<FakeNode | FakeParam> = []
  constructor(readonly context: FakeAudioContext) {
    context.nodes.push(this)
  }
  connect<T extends FakeNode | FakeParam>(dest: T): T {
    this.outputs.push(dest)
    return dest
  }
  disconnect() {
    this.outputs = []
  }
}

export class FakeGain extends FakeNode {
  gain = new FakeParam(this, 1)
}

export class FakeOscillator extends FakeNode {
  type = 'sine'
  frequency = new FakeParam(this, 440)
  detune = new FakeParam(this, 0)
  startTime: number | null = null
  stopTime: number | null = null
  start(t = 0) {
    if (this.startTime !== null) throw new Error('started twice')
    this.startTime = t
  }
  stop(t = 0) {
    if (this.startTime === null) throw new Error('stop before start')
    this.stopTime = t
  }
}

export class FakeFilter extends FakeNode {
  type = 'lowpass'
  frequency = new FakeParam(this, 350)
  Q = new FakeParam(this, 1)
}

export class FakeShaper extends FakeNode {
  curve: Float32Array | null = null
  oversample = '4x'
}

export class FakeAudioContext {
  currentTime = 0
  state: 'suspended' | 'running' | 'closed' = 'suspended'
  sampleRate = 48000
  nodes: FakeNode[] = []
  resumeCalls = 0
  refuseResume = false
  outputLatency?: number
  baseLatency?: number
  readonly destination: FakeNode
  constructor() {
    this.destination = new FakeNode(this)
  }
  createGain() {
    return new FakeGain(this)
  }
  createOscillator() {
    return new FakeOscillator(this)
  }
  createBiquadFilter() {
    return new FakeFilter(this)
  }
  createWaveShaper() {
    return new FakeShaper(this)
  }
  resume() {
    this.resumeCalls++
    if (this.refuseResume) return Promise.reject(new Error('not allowed'))
    this.state = 'running'
    return Promise.resolve()
  }
  close() {
    this.state = 'closed'
    return Promise.resolve()
  }
  oscillators(): FakeOscillator[] {
    return this.nodes.filter((n): n is FakeOscillator => n instanceof FakeOscillator)
  }
}

export function asAudio(ctx: FakeAudioContext): AudioContext {
  return ctx as unknown as AudioContext
}
