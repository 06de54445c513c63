#!/usr/bin/env node
// Turns a built UI folder into the host's embedded asset table:
//   <out>/assets.bin        every file brotli-compressed, back to back
//   <out>/assets_table.cpp  the perfect-hash table over the keys, the script hashes,
//                           and the blob pulled in with .incbin (no giant C arrays to compile)
// Compressed files are cached by content hash, so rebuilding after a small UI change is quick.
// Outputs are rewritten only when their content changes, so the C++ build reruns only then.
import { createHash } from 'node:crypto'
import { brotliCompressSync, constants as zc } from 'node:zlib'
import fs from 'node:fs'
import path from 'node:path'

function arg(name, fallback) {
  const i = process.argv.indexOf(`--${name}`)
  return i >= 0 ? process.argv[i + 1] : fallback
}
const dist = path.resolve(arg('dist', 'dist'))
const out = path.resolve(arg('out', 'build/assets'))
const symbol = arg('symbol', 'nw_embedded_assets')
if (!fs.existsSync(path.join(dist, 'index.html'))) {
  console.error(`embed-assets: ${dist}/index.html is missing; build the UI first (npx vite build)`)
  process.exit(1)
}
fs.mkdirSync(path.join(out, 'cache'), { recursive: true })

function walk(dir, base = '') {
  const entries = fs.readdirSync(dir, { withFileTypes: true }).sort((a, b) => (a.name < b.name ? -1 : 1))
  return entries.flatMap((e) =>
    e.isDirectory() ? walk(path.join(dir, e.name), `${base}/${e.name}`) : e.isFile() ? [`${base}/${e.name}`] : [],
  )
}

// Already-compressed kinds gain next to nothing from the slowest setting.
const PACKED = /\.(mp3|woff2?|mxl|zip|png|jpe?g|gif|webp|ogg)$/i
function compress(key, raw) {
  const digest = createHash('sha256').update(raw).digest('hex')
  const cached = path.join(out, 'cache', `${digest}.br`)
  if (fs.existsSync(cached)) return fs.readFileSync(cached)
  const br = brotliCompressSync(raw, {
    params: {
      [zc.BROTLI_PARAM_QUALITY]: PACKED.test(key) ? 5 : 11,
      [zc.BROTLI_PARAM_SIZE_HINT]: raw.length,
    },
  })
  fs.writeFileSync(cached, br)
  return br
}

// Must match nw::assetHash (src/framework/assets.cpp).
const M64 = (1n << 64n) - 1n
function hash(seed, key) {
  let h = 0xcbf29ce484222325n ^ seed
  for (const b of Buffer.from(key, 'utf8')) {
    h ^= BigInt(b)
    h = (h * 0x100000001b3n) & M64
  }
  h ^= h >> 33n
  h = (h * 0xff51afd7ed558ccdn) & M64
  h ^= h >> 33n
  h = (h * 0xc4ceb9fe1a85ec53n) & M64
  h ^= h >> 33n
  return { g: Number(h & 0x1fffffn), f1: Number((h >> 21n) & 0x1fffffn), f2: Number(h >> 42n) }
}

// Hash-and-displace: buckets of about five keys, each bucket gets (d1, d2) so that
// (f2 + f1*d1 + d2) mod n lands every key of the bucket on a free slot.
function buildPhf(keys) {
  const n = keys.length
  if (n === 0) return { seed: 0n, buckets: 0, disps: [], order: [] }
  const nb = Math.ceil(n / 5)
  for (let attempt = 0; attempt < 64; attempt++) {
    const seed = (0x9e3779b97f4a7c15n * BigInt(attempt + 1)) & M64
    const hs = keys.map((k) => hash(seed, k))
    const buckets = Array.from({ length: nb }, (_, i) => ({ i, keys: [] }))
    hs.forEach((h, k) => buckets[h.g % nb].keys.push(k))
    buckets.sort((a, b) => b.keys.length - a.keys.length)
    const slots = new Array(n).fill(-1)
    const disps = new Array(nb).fill(null).map(() => [0, 0])
    let ok = true
    for (const b of buckets) {
      let placed = false
      search: for (let d1 = 0; d1 < n && !placed; d1++) {
        for (let d2 = 0; d2 < n; d2++) {
          const idx = b.keys.map((k) => Number((BigInt(hs[k].f2) + BigInt(hs[k].f1) * BigInt(d1) + BigInt(d2)) % BigInt(n)))
          if (new Set(idx).size !== idx.length || idx.some((s) => slots[s] !== -1)) continue
          idx.forEach((s, j) => (slots[s] = b.keys[j]))
          disps[b.i] = [d1, d2]
          placed = true
          break search
        }
      }
      if (!placed) {
        ok = false
        break
      }
    }
    if (ok) return { seed, buckets: nb, disps, order: slots }
  }
  throw new Error('embed-assets: no perfect hash found')
}

function cString(s) {
  return '"' + Buffer.from(s, 'utf8').toString('latin1').replace(/[\\"]/g, (c) => '\\' + c).replace(/[^\x20-\x7e]/g, (c) => '\\' + c.charCodeAt(0).toString(8).padStart(3, '0')) + '"'
}
const sha256b64 = (buf) => `'sha256-${createHash('sha256').update(buf).digest('base64')}'`

const keys = walk(dist)
const raw = new Map(keys.map((k) => [k, fs.readFileSync(path.join(dist, k))]))
const phf = buildPhf(keys)

const blobParts = []
let offset = 0
const entries = phf.order.map((ki) => {
  const key = keys[ki]
  const br = compress(key, raw.get(key))
  const e = { key, offset, size: br.length, rawSize: raw.get(key).length }
  blobParts.push(br)
  offset += br.length
  return e
})
const blob = Buffer.concat(blobParts)

const scriptHashes = keys.filter((k) => /\.m?js$/.test(k)).map((k) => sha256b64(raw.get(k)))
const pages = keys
  .filter((k) => k.endsWith('.html'))
  .map((k) => {
    const html = raw.get(k).toString('utf8')
    const inline = []
    for (const m of html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script>/gi)) if (!/\bsrc\s*=/.test(m[1])) inline.push(m[2])
    for (const m of html.matchAll(/<style\b[^>]*>([\s\S]*?)<\/style>/gi)) inline.push(m[1])
    return { key: k, hashes: inline.map((s) => sha256b64(Buffer.from(s, 'utf8'))) }
  })

const blobPath = path.join(out, 'assets.bin')
const lines = []
lines.push('// Generated by scripts/embed-assets.mjs. Do not edit.')
lines.push('#include "framework/assets.h"')
lines.push('')
lines.push(`// ${blob.length} compressed bytes of ${keys.length} files; content digest ${createHash('sha256').update(blob).digest('hex').slice(0, 16)}`)
lines.push('__asm__(".section .rodata\\n"')
lines.push(`        ".balign 16\\n"`)
lines.push(`        ".global ${symbol}_blob\\n"`)
lines.push(`        "${symbol}_blob:\\n"`)
lines.push(`        ".incbin \\"${blobPath}\\"\\n"`)
lines.push(`        ".byte 0\\n"`)
lines.push(`        ".previous\\n");`)
lines.push(`extern "C" const unsigned char ${symbol}_blob[];`)
lines.push('')
lines.push('namespace {')
lines.push('const nw::AssetEntry kEntries[] = {')
for (const e of entries) lines.push(`    {${cString(e.key)}, ${Buffer.byteLength(e.key)}u, ${e.offset}u, ${e.size}u, ${e.rawSize}u},`)
if (entries.length === 0) lines.push('    {"", 0u, 0u, 0u, 0u},')
lines.push('};')
lines.push(`const std::uint32_t kDisps[] = {${phf.disps.flat().join(', ') || '0, 0'}};`)
lines.push(`const char* const kScriptHashes[] = {${scriptHashes.map(cString).join(', ') || 'nullptr'}};`)
pages.forEach((p, i) => lines.push(`const char* const kPage${i}[] = {${p.hashes.map(cString).join(', ') || 'nullptr'}};`))
lines.push('const nw::PageHashes kPages[] = {')
pages.forEach((p, i) => lines.push(`    {${cString(p.key)}, kPage${i}, ${p.hashes.length}},`))
if (pages.length === 0) lines.push('    {"", nullptr, 0},')
lines.push('};')
lines.push('}  // namespace')
lines.push('')
lines.push(`extern const nw::AssetTable ${symbol} = {`)
lines.push(`    0x${phf.seed.toString(16)}ull, kEntries, ${entries.length}, kDisps, ${phf.buckets}, ${symbol}_blob,`)
lines.push(`    kScriptHashes, ${scriptHashes.length}, kPages, ${pages.length}};`)
const table = lines.join('\n') + '\n'

function writeIfChanged(file, data) {
  if (fs.existsSync(file) && fs.readFileSync(file).equals(Buffer.from(data))) return false
  fs.writeFileSync(file, data)
  return true
}
writeIfChanged(blobPath, blob)
writeIfChanged(path.join(out, 'assets_table.cpp'), table)
console.log(`embed-assets: ${keys.length} files, ${offset} bytes compressed, ${scriptHashes.length} script hashes`)
