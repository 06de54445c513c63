// Copies the built-in score library into the built UI under scores/, where the catalogue's
// rows point ("/scores/<file>"); the host embeds it with the rest of dist/.
import { copyFileSync, mkdirSync, readdirSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'

const root = join(dirname(fileURLToPath(import.meta.url)), '..')
const from = join(root, 'assets', 'scores')
const to = join(root, 'dist', 'scores')
mkdirSync(to, { recursive: true })
const files = readdirSync(from).filter((f) => /\.(mxl|musicxml)$/.test(f))
for (const f of files) copyFileSync(join(from, f), join(to, f))
if (files.length !== 69) throw new Error(`expected 69 score files in assets/scores, found ${files.length}`)
