#!/usr/bin/env node
// Draws the program's icon (a note on a dark rounded tile) at the sizes the window and the
// installers use: 32x32.png, 128x128.png, 128x128@2x.png, and 32x32.rgba (raw RGBA, rows top
// to bottom) which the host embeds as the window icon. Run it when the design changes.
import fs from 'node:fs'
import path from 'node:path'
import { deflateSync } from 'node:zlib'

const here = path.dirname(new URL(import.meta.url).pathname)
const TILE = [0x18, 0x18, 0x1b], INK = [0xf5, 0x9e, 0x0b]

// Shape in unit coordinates: 0 outside, 1 tile, 2 ink.
function shape(x, y) {
  const r = 0.2, m = 0.04
  const cx = Math.min(Math.max(x, m + r), 1 - m - r), cy = Math.min(Math.max(y, m + r), 1 - m - r)
  if ((x - cx) ** 2 + (y - cy) ** 2 > r * r) return 0
  // note head: tilted ellipse
  const hx = x - 0.42, hy = y - 0.7, a = -0.45
  const u = hx * Math.cos(a) - hy * Math.sin(a), v = hx * Math.sin(a) + hy * Math.cos(a)
  if ((u / 0.15) ** 2 + (v / 0.1) ** 2 <= 1) return 2
  if (x >= 0.52 && x <= 0.58 && y >= 0.2 && y <= 0.68) return 2 // stem
  const fx = x - 0.58, fy = y - 0.2 // flag
  if (fx >= 0 && fx <= 0.18 && fy >= 0 && fy <= 0.3 && fy >= fx * 0.9 - 0.02 && fy <= fx * 0.9 + 0.12) return 2
  return 0 + 1
}

function render(size) {
  const px = Buffer.alloc(size * size * 4), S = 4
  for (let y = 0; y < size; y++)
    for (let x = 0; x < size; x++) {
      let r = 0, g = 0, b = 0, al = 0
      for (let sy = 0; sy < S; sy++)
        for (let sx = 0; sx < S; sx++) {
          const k = shape((x + (sx + 0.5) / S) / size, (y + (sy + 0.5) / S) / size)
          if (k === 0) continue
          const c = k === 2 ? INK : TILE
          r += c[0]; g += c[1]; b += c[2]; al += 1
        }
      const i = (y * size + x) * 4
      if (al) { px[i] = Math.round(r / al); px[i + 1] = Math.round(g / al); px[i + 2] = Math.round(b / al) }
      px[i + 3] = Math.round((255 * al) / (S * S))
    }
  return px
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1
  return c >>> 0
})
const crc32 = (buf) => { let c = 0xffffffff; for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8); return (c ^ 0xffffffff) >>> 0 }
function chunk(type, data) {
  const len = Buffer.alloc(4); len.writeUInt32BE(data.length)
  const td = Buffer.concat([Buffer.from(type), data]); const crc = Buffer.alloc(4); crc.writeUInt32BE(crc32(td))
  return Buffer.concat([len, td, crc])
}
function png(size, rgba) {
  const ihdr = Buffer.alloc(13)
  ihdr.writeUInt32BE(size, 0); ihdr.writeUInt32BE(size, 4); ihdr[8] = 8; ihdr[9] = 6
  const raw = Buffer.alloc(size * (size * 4 + 1))
  for (let y = 0; y < size; y++) rgba.copy(raw, y * (size * 4 + 1) + 1, y * size * 4, (y + 1) * size * 4)
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', ihdr), chunk('IDAT', deflateSync(raw, { level: 9 })), chunk('IEND', Buffer.alloc(0))])
}

const small = render(32)
fs.writeFileSync(path.join(here, '32x32.rgba'), small)
fs.writeFileSync(path.join(here, '32x32.png'), png(32, small))
fs.writeFileSync(path.join(here, '128x128.png'), png(128, render(128)))
fs.writeFileSync(path.join(here, '128x128@2x.png'), png(256, render(256)))
