// The folders of ui/ are layers: a module imports only from its own folder and the ones below
// it. The order, bottom to top, is the one DESIGN.md describes.
import fs from 'node:fs'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { describe, expect, it } from 'vitest'

const LAYERS: readonly (readonly string[])[] = [
  ['base'],
  ['host'],
  ['theory'],
  ['data', 'midi', 'audio'],
  ['training'],
  ['notation', 'records'],
  ['sync'],
  ['updates'],
  ['screens'],
  ['frame'],
]

const root = path.dirname(fileURLToPath(import.meta.url))
const rank = new Map(LAYERS.flatMap((folders, i) => folders.map((f) => [f, i] as const)))
// Files at the top of ui/ (main.ts, App.vue) start the program: they belong to the frame.
const TOP = LAYERS.length - 1

function layerOf(rel: string): number | undefined {
  const parts = rel.split('/')
  // a folder imported by its index ('@/midi') is that folder's
  return rank.get(parts[0]) ?? (parts.length === 1 ? TOP : undefined)
}

function sources(dir: string, out: string[] = []): string[] {
  for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
    const p = path.join(dir, e.name)
    if (e.isDirectory()) sources(p, out)
    else if (/\.(ts|vue)$/.test(e.name)) out.push(p)
  }
  return out
}

// Static and dynamic imports, re-exports, and the module names handed to vi.mock.
const IMPORT = /(?:\bfrom\s*|\bimport\s*\(\s*|\bimport\s+|vi\.(?:mock|doMock|importActual)\(\s*)['"]([^'"\n]+)['"]/g

function importsOf(file: string): string[] {
  const src = fs.readFileSync(file, 'utf8')
  const targets: string[] = []
  for (const m of src.matchAll(IMPORT)) {
    const spec = m[1]
    if (spec.startsWith('@/')) targets.push(spec.slice(2))
    else if (spec.startsWith('.')) targets.push(path.relative(root, path.resolve(path.dirname(file), spec)))
  }
  return targets
}

describe('ui folders as layers', () => {
  it('every folder of ui/ has its place in the order', () => {
    const folders = fs.readdirSync(root, { withFileTypes: true }).filter((e) => e.isDirectory()).map((e) => e.name)
    expect(folders.filter((f) => !rank.has(f))).toEqual([])
  })

  it('no import runs from a lower layer up to a higher one', () => {
    const upward: string[] = []
    for (const file of sources(root)) {
      const rel = path.relative(root, file)
      const from = layerOf(rel)!
      for (const target of importsOf(file)) {
        const to = layerOf(target)
        if (to !== undefined && to > from) upward.push(`${rel} -> ${target}`)
      }
    }
    expect(upward).toEqual([])
  })
})
