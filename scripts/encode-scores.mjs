#!/usr/bin/env node
// Turns our own score encodings (assets/scores/own/<id>.score) into plain MusicXML 3.1
// (assets/scores/<id>.musicxml), refusing any bar whose durations do not add up.
//   node scripts/encode-scores.mjs          rewrite every .musicxml
//   node scripts/encode-scores.mjs --check  exit 1 when a .musicxml is out of date
//
// The music follows the header after a line "---", one line per hand:
//   rh: e5:q d#5:e r:e c4+e4+g4:h |
//   lh: a2:q. ...
// Lines of the same hand continue each other. A note is its letter, an optional "#" or "b"
// and its octave (c4 is middle C); notes joined by "+" sound together; "r" is a rest. After
// the colon comes the length: w h q e s (whole to sixteenth), "." for a dot; "~" at the end
// ties the note to the next one. "|" ends a bar. Only the first bar may be short (a
// pick-up) and only the last.
import fs from 'node:fs'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { OWN_DIR, readOwnScores } from './lib/score-text.mjs'

const root = path.join(path.dirname(fileURLToPath(import.meta.url)), '..')
const DIVISIONS = 8 // per quarter note: the shortest length, a sixteenth, is 2
const LENGTHS = { w: 32, h: 16, q: 8, e: 4, s: 2 }
const TYPES = { w: 'whole', h: 'half', q: 'quarter', e: 'eighth', s: '16th' }
const STEP_SEMITONES = { c: 0, d: 2, e: 4, f: 5, g: 7, a: 9, b: 11 }
const SHARP_ORDER = 'fcgdaeb'
const LOWEST_PIANO_KEY = 21 // A0
const HIGHEST_PIANO_KEY = 108 // C8

function parseToken(tok, where) {
  const m = /^([a-g](?:#|b)?-?\d(?:\+[a-g](?:#|b)?\d)*|r):([whqes])(\.?)(~?)$/.exec(tok)
  if (!m) throw new Error(`${where}: cannot read "${tok}"`)
  const [, pitches, len, dot, tie] = m
  const duration = LENGTHS[len] + (dot ? LENGTHS[len] / 2 : 0)
  if (!Number.isInteger(duration)) throw new Error(`${where}: "${tok}" is shorter than the smallest unit`)
  const notes =
    pitches === 'r'
      ? null
      : pitches.split('+').map((p) => {
          const n = /^([a-g])(#|b)?(\d)$/.exec(p)
          if (!n) throw new Error(`${where}: bad pitch "${p}"`)
          const alter = n[2] === '#' ? 1 : n[2] === 'b' ? -1 : 0
          const octave = Number(n[3])
          const midi = 12 * (octave + 1) + STEP_SEMITONES[n[1]] + alter
          if (midi < LOWEST_PIANO_KEY || midi > HIGHEST_PIANO_KEY) throw new Error(`${where}: "${p}" is outside the piano`)
          return { step: n[1].toUpperCase(), alter, octave }
        })
  return { notes, duration, type: TYPES[len], dot: !!dot, tie: !!tie }
}

/** One hand's bars: arrays of events. */
function parseHand(lines, where) {
  const bars = [[]]
  for (const { line, text } of lines)
    for (const tok of text.split(/\s+/).filter(Boolean)) {
      if (tok === '|') bars.push([])
      else bars[bars.length - 1].push(parseToken(tok, `${where}:${line}`))
    }
  if (bars[bars.length - 1].length === 0) bars.pop()
  return bars
}

function keyAlter(fifths, step) {
  const s = step.toLowerCase()
  if (fifths > 0) return SHARP_ORDER.slice(0, fifths).includes(s) ? 1 : 0
  if (fifths < 0) return [...SHARP_ORDER].reverse().slice(0, -fifths).includes(s) ? -1 : 0
  return 0
}

const esc = (s) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;')

/** Beam levels of each event of a bar: quavers and shorter are joined within each beat. */
function beams(events, beatLength, offset) {
  const out = events.map(() => [])
  let t = offset
  const groups = []
  let run = []
  let runBeat = -1
  events.forEach((e, i) => {
    const beat = Math.floor(t / beatLength)
    const beamable = e.notes && e.duration < 8
    if (!beamable || beat !== runBeat) {
      if (run.length) groups.push(run)
      run = []
    }
    if (beamable) {
      run.push(i)
      runBeat = beat
    }
    t += e.duration
  })
  if (run.length) groups.push(run)
  for (const g of groups.filter((g) => g.length > 1)) {
    g.forEach((i, k) => out[i].push([1, k === 0 ? 'begin' : k === g.length - 1 ? 'end' : 'continue']))
    // Second beams over runs of sixteenths; a lone sixteenth gets a hook towards its neighbour.
    let k = 0
    while (k < g.length) {
      if (events[g[k]].duration > 3) {
        k++
        continue
      }
      let j = k
      while (j + 1 < g.length && events[g[j + 1]].duration <= 3) j++
      if (j === k) out[g[k]].push([2, k === 0 ? 'forward hook' : 'backward hook'])
      else for (let x = k; x <= j; x++) out[g[x]].push([2, x === k ? 'begin' : x === j ? 'end' : 'continue'])
      k = j + 1
    }
  }
  return out
}

export function encode({ source, header, body }) {
  const [beats, beatType] = (header.time ?? '').split('/').map(Number)
  if (!beats || !beatType) throw new Error(`${source}: header "time" must look like 3/4`)
  const fifths = Number(header.key ?? 0)
  const barLength = (beats * 32) / beatType
  const beatLength = beatType === 8 && beats % 3 === 0 ? 12 : 32 / beatType
  const hands = ['rh', 'lh']
    .map((h) => ({ h, lines: body.filter((l) => l.text.startsWith(`${h}:`)).map((l) => ({ ...l, text: l.text.slice(3) })) }))
    .filter((x) => x.lines.length)
  const unknown = body.find((l) => !/^(rh|lh):/.test(l.text))
  if (unknown) throw new Error(`${source}:${unknown.line}: a music line starts with "rh:" or "lh:"`)
  if (!hands.length || hands[0].h !== 'rh') throw new Error(`${source}: no right-hand line`)
  const staves = hands.map(({ h, lines }) => parseHand(lines, source).map((bar) => ({ bar, hand: h })))
  const barCount = staves[0].length
  if (staves.some((s) => s.length !== barCount)) throw new Error(`${source}: the hands have different numbers of bars`)
  const lengths = []
  for (let b = 0; b < barCount; b++) {
    const sums = staves.map((s) => s[b].bar.reduce((a, e) => a + e.duration, 0))
    if (sums.some((x) => x !== sums[0])) throw new Error(`${source}: bar ${b + 1} lasts differently in the two hands`)
    const full = sums[0] === barLength
    const allowedShort = (b === 0 || b === barCount - 1) && sums[0] > 0 && sums[0] < barLength
    if (!full && !allowedShort) throw new Error(`${source}: bar ${b + 1} lasts ${sums[0] / 8} quarter notes, not ${barLength / 8}`)
    lengths.push(sums[0])
  }
  const pickup = lengths[0] < barLength

  const x = []
  x.push('<?xml version="1.0" encoding="UTF-8" standalone="no"?>')
  x.push('<!DOCTYPE score-partwise PUBLIC "-//Recordare//DTD MusicXML 3.1 Partwise//EN" "http://www.musicxml.org/dtds/partwise.dtd">')
  x.push('<score-partwise version="3.1">')
  x.push(`  <work><work-title>${esc(header.title)}</work-title></work>`)
  x.push('  <identification>')
  x.push(`    <creator type="composer">${esc(header.composer)}</creator>`)
  x.push('    <rights>Encoded for Notewarden from a public-domain work; this encoding is dedicated to the public domain (CC0).</rights>')
  x.push(`    <encoding><software>Notewarden scripts/encode-scores.mjs from ${esc(source)}</software></encoding>`)
  x.push('  </identification>')
  x.push('  <part-list>')
  x.push('    <score-part id="P1"><part-name>Piano</part-name></score-part>')
  x.push('  </part-list>')
  x.push('  <part id="P1">')
  for (let b = 0; b < barCount; b++) {
    const number = pickup ? b : b + 1
    x.push(`    <measure number="${number}"${pickup && b === 0 ? ' implicit="yes"' : ''}>`)
    if (b === 0) {
      x.push('      <attributes>')
      x.push(`        <divisions>${DIVISIONS}</divisions>`)
      x.push(`        <key><fifths>${fifths}</fifths><mode>${/^\S+ minor/.test(header.note) ? 'minor' : 'major'}</mode></key>`)
      x.push(`        <time><beats>${beats}</beats><beat-type>${beatType}</beat-type></time>`)
      if (staves.length === 2) x.push('        <staves>2</staves>')
      x.push('        <clef number="1"><sign>G</sign><line>2</line></clef>')
      if (staves.length === 2) x.push('        <clef number="2"><sign>F</sign><line>4</line></clef>')
      x.push('      </attributes>')
      if (header.tempo)
        x.push(
          `      <direction placement="above"><direction-type><metronome><beat-unit>quarter</beat-unit><per-minute>${Number(header.tempo)}</per-minute></metronome></direction-type><sound tempo="${Number(header.tempo)}"/></direction>`,
        )
    }
    staves.forEach((s, si) => {
      if (si > 0) x.push(`      <backup><duration>${lengths[b]}</duration></backup>`)
      const events = s[b].bar
      // The bar's first beat falls after the missing part of a pick-up.
      const bm = beams(events, beatLength, b === 0 && pickup ? barLength - lengths[0] : 0)
      const shown = new Map() // accidentals in force in this bar, by step and octave
      const tiedFrom = new Set(b > 0 ? s[b - 1].carry : [])
      events.forEach((e, ei) => {
        const chord = e.notes ?? [null]
        chord.forEach((n, ni) => {
          x.push('      <note>')
          if (ni > 0) x.push('        <chord/>')
          if (!n) x.push('        <rest/>')
          else {
            x.push(`        <pitch><step>${n.step}</step>${n.alter ? `<alter>${n.alter}</alter>` : ''}<octave>${n.octave}</octave></pitch>`)
          }
          x.push(`        <duration>${e.duration}</duration>`)
          const key = n && `${n.step}${n.octave}`
          const tieStop = n && tiedFrom.has(`${key}:${n.alter}`)
          if (tieStop) x.push('        <tie type="stop"/>')
          if (n && e.tie) x.push('        <tie type="start"/>')
          x.push(`        <voice>${si === 0 ? 1 : 5}</voice>`)
          x.push(`        <type>${e.type}</type>`)
          if (e.dot) x.push('        <dot/>')
          if (n) {
            const inForce = shown.has(key) ? shown.get(key) : keyAlter(fifths, n.step)
            if (inForce !== n.alter && !tieStop) {
              x.push(`        <accidental>${n.alter === 1 ? 'sharp' : n.alter === -1 ? 'flat' : 'natural'}</accidental>`)
            }
            shown.set(key, n.alter)
          }
          if (staves.length === 2) x.push(`        <staff>${si + 1}</staff>`)
          if (ni === 0) for (const [level, kind] of bm[ei]) x.push(`        <beam number="${level}">${kind}</beam>`)
          if (n && (tieStop || e.tie)) {
            x.push('        <notations>')
            if (tieStop) x.push('          <tied type="stop"/>')
            if (e.tie) x.push('          <tied type="start"/>')
            x.push('        </notations>')
          }
          x.push('      </note>')
        })
        tiedFrom.clear()
        if (e.tie && e.notes) for (const n of e.notes) tiedFrom.add(`${n.step}${n.octave}:${n.alter}`)
      })
      if (tiedFrom.size && b === barCount - 1) throw new Error(`${source}: a tie runs off the end`)
      // A tie may cross the bar line into the next bar of the same hand.
      s[b].carry = new Set(tiedFrom)
    })
    if (b === barCount - 1) x.push('      <barline location="right"><bar-style>light-heavy</bar-style></barline>')
    x.push('    </measure>')
  }
  x.push('  </part>')
  x.push('</score-partwise>')
  return x.join('\n') + '\n'
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const check = process.argv.includes('--check')
  let stale = 0
  for (const score of readOwnScores(root)) {
    if (!score.body.length) {
      console.error(`${score.source}: no music yet`)
      stale++
      continue
    }
    const file = path.join(root, 'assets/scores', `${score.header.id}.musicxml`)
    const text = encode(score)
    if (check) {
      if (!fs.existsSync(file) || fs.readFileSync(file, 'utf8') !== text) {
        console.error(`assets/scores/${score.header.id}.musicxml is out of date with ${score.source}`)
        stale++
      }
    } else fs.writeFileSync(file, text)
  }
  if (stale) process.exit(1)
  if (!check) console.log(`encode-scores: ${OWN_DIR} -> assets/scores/*.musicxml`)
}
