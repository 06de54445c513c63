// The MIDI commands and note events in the real program, played through virtual ports:
// named pipes in run.midiDir that the host lists as MIDI inputs.
import { execFileSync } from 'node:child_process'
import fs from 'node:fs'
import path from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { launchApp, type AppRun } from './harness'

interface Heard {
  name: string
  text: string // the payload as the page got it, serialised again (keeps key order)
}

let run: AppRun

function makePort(name: string) {
  execFileSync('mkfifo', [path.join(run.midiDir, name)])
}

function removePort(name: string) {
  fs.rmSync(path.join(run.midiDir, name), { force: true })
}

/** Writes raw bytes to a port; throws ENXIO when the host does not hold it open. */
function play(port: string, bytes: number[]) {
  const fd = fs.openSync(path.join(run.midiDir, port), fs.constants.O_WRONLY | fs.constants.O_NONBLOCK)
  try {
    fs.writeSync(fd, Buffer.from(bytes))
  } finally {
    fs.closeSync(fd)
  }
}

function isOpenByHost(port: string): boolean {
  try {
    play(port, [0xfe]) // active sensing: dropped by the host in any case
    return true
  } catch (e) {
    if ((e as NodeJS.ErrnoException).code === 'ENXIO') return false
    throw e
  }
}

/** Takes the events heard so far, waiting until there are at least `count`. */
async function heard(count: number): Promise<Heard[]> {
  await run.page.waitForFunction((n: number) => (window as any).__midiHeard.length >= n, { timeout: 5000, polling: 10 }, count)
  return run.page.evaluate(() => (window as any).__midiHeard.splice(0) as Heard[])
}

async function rejection(command: string, args?: Record<string, unknown>): Promise<unknown> {
  return run.invoke(command, args).then(
    () => {
      throw new Error(`${command} resolved`)
    },
    (text: unknown) => text,
  )
}

const notePayload = (note: number, velocity: number, channel: number) =>
  new RegExp(`^\\{"note":${note},"velocity":${velocity},"channel":${channel},"timestampUs":(\\d+)\\}$`)

describe('MIDI input bridge', () => {
  beforeAll(async () => {
    run = await launchApp()
    await run.page.evaluate(async () => {
      const w = window as any
      w.__midiHeard = []
      for (const name of ['midi-note-on', 'midi-note-off'])
        await w.__NOTEWARDEN_HOST__.listen(name, (payload: unknown) =>
          w.__midiHeard.push({ name, text: JSON.stringify(payload) }),
        )
    })
  })

  afterAll(async () => {
    await run?.stop()
  })

  it('lists the ports in name order, keeping equal names', async () => {
    expect(await run.invoke('list_midi_inputs')).toEqual([])
    const long = 'Concert Grand Digital Keyboard X' // cut to 31 units, so both names below are equal
    for (const name of ['Stage Piano', 'Arranger', `${long} one`, `${long} two`]) makePort(name)
    expect(await run.invoke('list_midi_inputs')).toEqual(['Arranger', long.slice(0, 31), long.slice(0, 31), 'Stage Piano'])
    for (const name of [`${long} one`, `${long} two`]) removePort(name)
    expect(await run.invoke('list_midi_inputs')).toEqual(['Arranger', 'Stage Piano'])
  })

  it('rejects a connect without a string portName, and an unknown name', async () => {
    expect(await rejection('connect_midi_input')).toBe(
      'invalid args `portName` for command `connect_midi_input`: command connect_midi_input missing required key portName',
    )
    expect(await rejection('connect_midi_input', { portName: null })).toBe(
      'invalid args `portName` for command `connect_midi_input`: invalid type: null, expected a string',
    )
    expect(await rejection('connect_midi_input', { portName: 5 })).toBe(
      'invalid args `portName` for command `connect_midi_input`: invalid type: integer `5`, expected a string',
    )
    expect(await rejection('connect_midi_input', { portName: 'stage piano' })).toBe("MIDI port 'stage piano' not found")
  })

  it('turns notes played on the connected port into events and drops everything else', async () => {
    expect(await run.invoke('connect_midi_input', { portName: 'Stage Piano' })).toBeNull()
    play('Stage Piano', [0x90, 0x3c, 0x64])
    play('Stage Piano', [0x80, 0x3c, 0x40, 0x9a, 0x3c, 0x00])
    const notes = await heard(3)
    expect(notes.map((e) => e.name)).toEqual(['midi-note-on', 'midi-note-off', 'midi-note-off'])
    const stamps = [
      notes[0].text.match(notePayload(60, 100, 0)),
      notes[1].text.match(notePayload(60, 64, 0)),
      notes[2].text.match(notePayload(60, 0, 10)),
    ].map((m, i) => {
      expect(m, notes[i].text).not.toBeNull()
      return Number(m![1])
    })
    for (const us of stamps) expect(us % 1000).toBe(0)

    // Short messages and other statuses never reach the page; the note written after them does.
    play('Stage Piano', [0xc0, 0x05, 0xd0, 0x40, 0xf8, 0xfe, 0xb0, 0x07, 0x64, 0xe0, 0x00, 0x40, 0xa0, 0x3c, 0x10])
    play('Stage Piano', [0xf0, 0x7e, 0x7f, 0x09, 0x01, 0xf7, 0x90, 0x3c])
    play('Stage Piano', [0x91, 0x40, 0x50])
    const after = await heard(1)
    expect(after).toHaveLength(1)
    expect(after[0].name).toBe('midi-note-on')
    expect(after[0].text).toMatch(notePayload(64, 80, 1))
  })

  it('connects the port it holds again, as one connection that delivers each note once', async () => {
    expect(await run.invoke('connect_midi_input', { portName: 'Stage Piano' })).toBeNull()
    expect(isOpenByHost('Stage Piano')).toBe(true)
    play('Stage Piano', [0x90, 0x3e, 0x40])
    const notes = await heard(1)
    expect(notes).toHaveLength(1)
    expect(notes[0].text).toMatch(notePayload(62, 64, 0))
  })

  it('switches to a second port and closes the first', async () => {
    expect(await run.invoke('connect_midi_input', { portName: 'Arranger' })).toBeNull()
    expect(isOpenByHost('Stage Piano')).toBe(false)
    play('Arranger', [0x95, 0x30, 0x7f])
    const notes = await heard(1)
    expect(notes).toHaveLength(1)
    expect(notes[0].text).toMatch(notePayload(48, 127, 5))
  })

  it('stops the events on disconnect, and answers null with nothing connected', async () => {
    expect(await run.invoke('disconnect_midi_input')).toBeNull()
    expect(isOpenByHost('Arranger')).toBe(false)
    expect(await run.invoke('disconnect_midi_input')).toBeNull()
    // Connected again, only what is played from then on arrives.
    expect(await run.invoke('connect_midi_input', { portName: 'Arranger' })).toBeNull()
    play('Arranger', [0x90, 0x48, 0x20])
    expect((await heard(1)).map((e) => e.text)).toEqual([expect.stringMatching(notePayload(72, 32, 0))])
  })

  it('unplugs a port whose pipe is deleted', async () => {
    removePort('Arranger')
    expect(await run.invoke('list_midi_inputs')).toEqual(['Stage Piano'])
    expect(await rejection('connect_midi_input', { portName: 'Arranger' })).toBe("MIDI port 'Arranger' not found")
    expect(await run.invoke('disconnect_midi_input')).toBeNull()
  })
})
