#!/usr/bin/env node
// Start-up: time from process start to the first paint of the page, for the program and for
// a bare Qt web-view window loading an empty page, launched alternately in one run. Prints
// the medians and their ratio (target: at most 1.5).
//
// The first paint is read from the page's own paint timing (epoch = timeOrigin + startTime),
// after the fact over DevTools, so connecting does not disturb what is measured.
import { spawn } from 'node:child_process'
import fs from 'node:fs'
import net from 'node:net'
import os from 'node:os'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import puppeteer from 'puppeteer-core'

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..')
const build = process.env.BUILD ?? path.join(repo, 'build/test')
const programs = {
  notewarden: process.env.NOTEWARDEN_BIN ?? path.join(build, 'src/app/notewarden'),
  bare: path.join(build, 'bench/startup/nw_bare_webview'),
}
const RUNS = Number(process.env.STARTUP_RUNS ?? 7)

for (const [name, bin] of Object.entries(programs))
  if (!fs.existsSync(bin)) {
    console.error(`startup bench: ${name} program missing at ${bin}; build the test build first`)
    process.exit(1)
  }

async function freePort() {
  return new Promise((resolve) => {
    const srv = net.createServer()
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address()
      srv.close(() => resolve(port))
    })
  })
}

async function waitForPage(port, deadline) {
  while (Date.now() < deadline) {
    try {
      const list = await (await fetch(`http://127.0.0.1:${port}/json/list`)).json()
      if (list.some((t) => t.type === 'page')) return
    } catch {
      /* not yet listening */
    }
    await new Promise((r) => setTimeout(r, 50))
  }
  throw new Error('no page')
}

// One launch: spawn, wait for the first paint entry, read it, kill the process group.
async function launch(bin, home) {
  const port = await freePort()
  const env = {
    ...process.env,
    QT_QPA_PLATFORM: 'offscreen',
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_DATA_HOME: path.join(home, '.local/share'),
    XDG_RUNTIME_DIR: path.join(home, 'run'),
  }
  fs.mkdirSync(env.XDG_RUNTIME_DIR, { recursive: true, mode: 0o700 })
  const started = performance.timeOrigin + performance.now()
  const child = spawn(bin, [], { env, detached: true, stdio: 'ignore' })
  const exited = new Promise((r) => child.on('exit', r))
  try {
    await waitForPage(port, Date.now() + 60_000)
    const browser = await puppeteer.connect({ browserURL: `http://127.0.0.1:${port}`, defaultViewport: null })
    try {
      const [page] = await browser.pages()
      const paint = await page.waitForFunction(
        () => {
          const e = performance.getEntriesByType('paint')
          const p = e.find((x) => x.name === 'first-paint') ?? e.find((x) => x.name === 'first-contentful-paint')
          return p ? performance.timeOrigin + p.startTime : false
        },
        { timeout: 60_000, polling: 50 },
      )
      return (await paint.jsonValue()) - started
    } finally {
      await browser.disconnect()
    }
  } finally {
    try {
      process.kill(-child.pid, 'SIGKILL')
    } catch {
      /* gone */
    }
    await exited
  }
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b)
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2
}

const homes = Object.fromEntries(
  Object.keys(programs).map((k) => [k, fs.mkdtempSync(path.join(os.tmpdir(), `nw-startup-${k}-`))]),
)
const times = { notewarden: [], bare: [] }
// One unmeasured launch each: creates the profile folders, warms the disk cache.
for (const k of Object.keys(programs)) await launch(programs[k], homes[k])
for (let i = 0; i < RUNS; i++)
  for (const k of i % 2 ? ['bare', 'notewarden'] : ['notewarden', 'bare']) times[k].push(await launch(programs[k], homes[k]))
for (const h of Object.values(homes)) fs.rmSync(h, { recursive: true, force: true })

const fmt = (xs) => xs.map((x) => x.toFixed(0)).join(' ')
const mNw = median(times.notewarden)
const mBare = median(times.bare)
console.log(`Start-up to first paint, ${RUNS} launches each (ms), load average ${os.loadavg()[0].toFixed(1)}:`)
console.log(`  notewarden   median ${mNw.toFixed(0)}   (${fmt(times.notewarden)})`)
console.log(`  bare web view median ${mBare.toFixed(0)}   (${fmt(times.bare)})`)
console.log(`  ratio ${(mNw / mBare).toFixed(2)}   (target: at most 1.5)`)
