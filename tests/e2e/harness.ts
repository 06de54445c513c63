// Starts the real program for end-to-end tests: offscreen, with the DevTools endpoint on a
// free loopback port, HOME and the XDG folders in a fresh temporary folder; connects
// puppeteer-core to its web view. On a failed test it keeps a screenshot and the logs under
// tests/e2e/artifacts/. Every process it starts is killed at the end, whatever happens.
import { spawn, type ChildProcess } from 'node:child_process'
import fs from 'node:fs'
import net from 'node:net'
import os from 'node:os'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import puppeteer, { type Browser, type Page } from 'puppeteer-core'
import { afterAll, beforeEach } from 'vitest'

const here = path.dirname(fileURLToPath(import.meta.url))
const repo = path.resolve(here, '../..')
export const artifactsDir = path.join(here, 'artifacts')
export const IDENTIFIER = 'example.studios.notewarden'
export const ORIGIN = 'notewarden://localhost'

export interface AppRun {
  page: Page
  browser: Browser
  home: string
  configDir: string /* $XDG_CONFIG_HOME/<identifier> */
  dataDir: string /* $XDG_DATA_HOME/<identifier> */
  logFile: string
  midiDir: string /* NOTEWARDEN_VIRTUAL_MIDI_DIR, created empty */
  stdout(): string
  stderr(): string
  /** The program's own process id: a signal sent to it reaches it alone, not its helpers. */
  pid: number
  /** Resolves when the program has ended, however it ended. */
  exited(): Promise<Exited>
  /** Calls window.__NOTEWARDEN_HOST__.invoke in the page; rejects with the host's value (a text). */
  invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>
  /** Closes the window as the user would (the page may hold the close); returns the exit code. */
  stop(): Promise<number | null>
  /** Same home, new process. Stops this one first if it still runs. */
  restart(): Promise<AppRun>
}

export interface LaunchOptions {
  home?: string
  env?: Record<string, string>
  width?: number
  height?: number
}

export interface Exited {
  code: number | null
  signal: NodeJS.Signals | null
  stdout: string
  stderr: string
}

export function binaryPath(): string {
  return process.env.NOTEWARDEN_BIN ?? path.join(repo, 'build/test/src/app/notewarden')
}

interface Proc {
  child: ChildProcess
  out: string[]
  err: string[]
  exited: Promise<Exited>
  done: boolean
}

const live = new Set<Proc>()
const madeHomes = new Set<string>() // temporary homes this harness made; removed after each file

function newHome(): string {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'notewarden-e2e-'))
  madeHomes.add(home)
  return home
}
const recent: { run: AppRun; proc: Proc }[] = []

function killGroup(p: Proc, signal: NodeJS.Signals = 'SIGKILL') {
  if (p.done || p.child.pid === undefined) return
  try {
    process.kill(-p.child.pid, signal) // the web engine's helper processes share the group
  } catch {
    try {
      p.child.kill(signal)
    } catch {
      /* already gone */
    }
  }
}
process.on('exit', () => live.forEach((p) => killGroup(p)))

async function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const srv = net.createServer()
    srv.unref()
    srv.on('error', reject)
    srv.listen(0, '127.0.0.1', () => {
      const port = (srv.address() as net.AddressInfo).port
      srv.close(() => resolve(port))
    })
  })
}

function folders(home: string) {
  const configHome = path.join(home, '.config')
  const dataHome = path.join(home, '.local', 'share')
  return {
    configHome,
    dataHome,
    configDir: path.join(configHome, IDENTIFIER),
    dataDir: path.join(dataHome, IDENTIFIER),
    midiDir: path.join(home, 'midi'),
    runtimeDir: path.join(home, 'run'),
  }
}

function start(home: string, env: Record<string, string>, port: number | null): Proc {
  const f = folders(home)
  fs.mkdirSync(f.midiDir, { recursive: true })
  fs.mkdirSync(f.runtimeDir, { recursive: true, mode: 0o700 })
  const childEnv: Record<string, string> = {
    ...(process.env as Record<string, string>),
    QT_QPA_PLATFORM: 'offscreen',
    HOME: home,
    XDG_CONFIG_HOME: f.configHome,
    XDG_DATA_HOME: f.dataHome,
    XDG_RUNTIME_DIR: f.runtimeDir,
    NOTEWARDEN_VIRTUAL_MIDI_DIR: f.midiDir,
    // No session bus unless a test brings its own, so no run ever reaches the credential
    // store of whoever runs the tests.
    DBUS_SESSION_BUS_ADDRESS: `unix:path=${path.join(f.runtimeDir, 'no-bus')}`,
    ...env,
  }
  if (port !== null) childEnv.QTWEBENGINE_REMOTE_DEBUGGING = `127.0.0.1:${port}`
  const child = spawn(binaryPath(), [], { env: childEnv, cwd: home, detached: true, stdio: ['ignore', 'pipe', 'pipe'] })
  const p: Proc = { child, out: [], err: [], exited: undefined as unknown as Promise<Exited>, done: false }
  child.stdout!.on('data', (d) => p.out.push(String(d)))
  child.stderr!.on('data', (d) => p.err.push(String(d)))
  p.exited = new Promise((resolve) => {
    const finish = (code: number | null, signal: NodeJS.Signals | null) => {
      if (p.done) return
      p.done = true
      live.delete(p)
      // Helper processes may outlive a crashed main process.
      try {
        if (child.pid !== undefined) process.kill(-child.pid, 'SIGKILL')
      } catch {
        /* none left */
      }
      resolve({ code, signal, stdout: p.out.join(''), stderr: p.err.join('') })
    }
    child.on('exit', finish)
    child.on('error', (e) => {
      p.err.push(String(e))
      finish(null, null)
    })
  })
  live.add(p)
  return p
}

async function waitForDevtools(p: Proc, port: number, timeoutMs: number): Promise<void> {
  const deadline = Date.now() + timeoutMs
  while (Date.now() < deadline) {
    if (p.done) {
      const e = await p.exited
      throw new Error(`the program ended (code ${e.code}) before its page appeared:\n${e.stderr.slice(-4000)}`)
    }
    try {
      const res = await fetch(`http://127.0.0.1:${port}/json/list`)
      const list = (await res.json()) as { url: string; type: string }[]
      if (list.some((t) => t.type === 'page' && t.url.startsWith(ORIGIN))) return
    } catch {
      /* not listening yet */
    }
    await new Promise((r) => setTimeout(r, 100))
  }
  throw new Error(`no page after ${timeoutMs} ms:\n${p.err.join('').slice(-4000)}`)
}

/** Starts the program and hands back its page once the host bridge is there. */
export async function launchApp(opts: LaunchOptions = {}): Promise<AppRun> {
  const home = opts.home ?? newHome()
  const env = opts.env ?? {}
  const f = folders(home)
  const port = await freePort()
  const proc = start(home, env, port)
  let browser: Browser | undefined
  try {
    await waitForDevtools(proc, port, 45_000)
    browser = await puppeteer.connect({ browserURL: `http://127.0.0.1:${port}`, defaultViewport: null })
    const target = await browser.waitForTarget((t) => t.type() === 'page' && t.url().startsWith(ORIGIN), { timeout: 30_000 })
    const page = (await target.page())!
    await page.waitForFunction(() => document.readyState === 'complete' && '__NOTEWARDEN_HOST__' in window, {
      timeout: 30_000,
    })
    const run = makeRun(proc, browser, page, home, f, opts)
    if (opts.width !== undefined || opts.height !== undefined)
      await run.invoke('test:resize_window', { width: opts.width, height: opts.height })
    recent.push({ run, proc })
    return run
  } catch (e) {
    await browser?.disconnect().catch(() => {})
    killGroup(proc)
    await proc.exited
    throw e
  }
}

function makeRun(proc: Proc, browser: Browser, page: Page, home: string, f: ReturnType<typeof folders>, opts: LaunchOptions): AppRun {
  const run: AppRun = {
    page,
    browser,
    home,
    configDir: f.configDir,
    dataDir: f.dataDir,
    logFile: path.join(f.dataDir, 'logs', 'notewarden.log'),
    midiDir: f.midiDir,
    stdout: () => proc.out.join(''),
    stderr: () => proc.err.join(''),
    pid: proc.child.pid!,
    exited: () => proc.exited,
    async invoke<T>(command: string, args?: Record<string, unknown>): Promise<T> {
      const r = await page.evaluate(
        (c, a) =>
          window.__NOTEWARDEN_HOST__!.invoke(c, a ?? undefined).then(
            (value) => ({ ok: true, value }),
            (value) => ({ ok: false, value }),
          ),
        command,
        args ?? null,
      )
      if (!r.ok) throw r.value
      return r.value as T
    },
    async stop(): Promise<number | null> {
      if (!proc.done) {
        await page
          .evaluate(() => {
            void window.__NOTEWARDEN_HOST__!.invoke('plugin:window|close').catch(() => {})
          })
          .catch(() => {})
        const timer = setTimeout(() => killGroup(proc), 20_000)
        await proc.exited
        clearTimeout(timer)
      }
      await browser.disconnect().catch(() => {})
      return (await proc.exited).code
    },
    async restart(): Promise<AppRun> {
      await run.stop()
      return launchApp({ home, env: opts.env, width: opts.width, height: opts.height })
    },
  }
  return run
}

/** Runs the program without waiting for a page (start-up failures): resolves when it exits. */
export async function runToExit(
  opts: { home?: string; env?: Record<string, string>; timeoutMs?: number } = {},
): Promise<Exited & { home: string }> {
  const home = opts.home ?? newHome()
  const proc = start(home, opts.env ?? {}, null)
  const timer = setTimeout(() => killGroup(proc), opts.timeoutMs ?? 30_000)
  const e = await proc.exited
  clearTimeout(timer)
  return { ...e, home }
}

/** Saves a screenshot of the run's window under tests/e2e/artifacts/; returns its path. */
export async function screenshot(run: AppRun, name: string): Promise<string> {
  fs.mkdirSync(artifactsDir, { recursive: true })
  const file = path.join(artifactsDir, `${name.replace(/[^\w.-]+/g, '_')}.png`)
  await run.page.screenshot({ path: file as `${string}.png` })
  return file
}

async function keepArtifacts(testName: string) {
  fs.mkdirSync(artifactsDir, { recursive: true })
  const base = testName.replace(/[^\w.-]+/g, '_').slice(0, 120)
  for (const [i, { run, proc }] of recent.entries()) {
    const tag = `${base}-${i}`
    if (!proc.done) await screenshot(run, tag).catch(() => {})
    if (fs.existsSync(run.logFile)) fs.copyFileSync(run.logFile, path.join(artifactsDir, `${tag}.notewarden.log`))
    fs.writeFileSync(path.join(artifactsDir, `${tag}.stdout.txt`), run.stdout())
    fs.writeFileSync(path.join(artifactsDir, `${tag}.stderr.txt`), run.stderr())
  }
}

// Runs started during a test are kept in `recent` until the next test starts, so a failure
// can still save their log even when the test stopped them.
beforeEach((ctx) => {
  recent.splice(0, recent.length, ...recent.filter((r) => !r.proc.done))
  ctx.onTestFailed(() => keepArtifacts(`${ctx.task.file?.name ?? 'e2e'}-${ctx.task.name}`))
})

afterAll(async () => {
  for (const p of [...live]) killGroup(p)
  await Promise.all([...live].map((p) => p.exited))
  for (const home of madeHomes) fs.rmSync(home, { recursive: true, force: true })
  madeHomes.clear()
})

/**
 * Resident memory of this program's renderer process, in MB: the web engine's process that
 * descends from this run's program and says it is a renderer, else its largest one. (Found by
 * parentage: the web engine overwrites its processes' environment with their titles.)
 */
export function rendererMb(run: AppRun): number {
  const parent = new Map<number, number>()
  const engines: { pid: number; cmd: string }[] = []
  for (const pid of fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8')
      parent.set(Number(pid), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]))
      const cmd = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8')
      if (cmd.includes('QtWebEngineProcess')) engines.push({ pid: Number(pid), cmd })
    } catch {
      /* gone meanwhile */
    }
  }
  const ours = (pid: number) => {
    for (let p = parent.get(pid), hops = 0; p && hops < 8; p = parent.get(p), hops++) if (p === run.pid) return true
    return false
  }
  const found: { rss: number; renderer: boolean }[] = []
  for (const { pid, cmd } of engines.filter((e) => ours(e.pid))) {
    try {
      const rss = /VmRSS:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))
      if (rss) found.push({ rss: Number(rss[1]) / 1024, renderer: cmd.includes('--type=renderer') })
    } catch {
      /* gone meanwhile */
    }
  }
  const renderers = found.filter((f) => f.renderer)
  const pick = (renderers.length ? renderers : found).sort((a, b) => b.rss - a.rss)[0]
  if (!pick) throw new Error('no web engine process of this run found')
  return pick.rss
}
