// Reads our own score encodings (assets/scores/own/*.score): a header of "key: value"
// lines, a line "---", then the music (see encode-scores.mjs). Lines starting with "#"
// are comments anywhere in the file.
import fs from 'node:fs'
import path from 'node:path'

export const OWN_DIR = 'assets/scores/own'

export function parseScoreText(text, fileName = '<text>') {
  const header = {}
  const body = []
  let inBody = false
  text.split(/\r?\n/).forEach((raw, i) => {
    const line = raw.replace(/\s+$/, '')
    if (line.trim() === '' || line.trimStart().startsWith('#')) return
    if (!inBody && line === '---') {
      inBody = true
      return
    }
    if (inBody) {
      body.push({ line: i + 1, text: line })
      return
    }
    const m = /^([a-z]+):\s*(.*)$/.exec(line)
    if (!m) throw new Error(`${fileName}:${i + 1}: expected "key: value" in the header`)
    if (m[1] in header) throw new Error(`${fileName}:${i + 1}: "${m[1]}" given twice`)
    header[m[1]] = m[2]
  })
  return { header, body }
}

export function readOwnScores(root) {
  const dir = path.join(root, OWN_DIR)
  return fs
    .readdirSync(dir)
    .filter((f) => f.endsWith('.score'))
    .sort()
    .map((f) => {
      const { header, body } = parseScoreText(fs.readFileSync(path.join(dir, f), 'utf8'), `${OWN_DIR}/${f}`)
      if (header.id !== f.replace(/\.score$/, '')) throw new Error(`${OWN_DIR}/${f}: id "${header.id}" differs from the file name`)
      return { source: `${OWN_DIR}/${f}`, header, body }
    })
}
