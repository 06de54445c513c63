// A local stand-in of the account and sync service for end-to-end tests: HTTPS on 127.0.0.1
// with a self-signed certificate made at test time (openssl), one sync document per account
// (the e-mail a pairing is approved for), device pairing approved by the test, and scripted
// answers for the failure cases.
import { spawnSync } from 'node:child_process'
import crypto from 'node:crypto'
import fs from 'node:fs'
import https from 'node:https'
import type { AddressInfo } from 'node:net'
import path from 'node:path'

export interface Scripted {
  method: string
  path: string
  status: number
  body?: unknown
  delayMs?: number
}

interface Pairing {
  userCode: string
  state: 'pending' | 'ok' | 'denied'
  email?: string
}

interface Account {
  revision: number
  doc: { schema_version: number; revision: number; blob: unknown } | null
}

export interface StandIn {
  origin: string
  caFile: string
  /** Every request received, in order ("METHOD /path"). */
  requests: string[]
  approve(userCode: string, email: string): void
  /** The next matching requests get these answers instead, in order. */
  script(...answers: Scripted[]): void
  account(email: string): Account | undefined
  /**
   * Holds the next matching request until `release`, then answers it as it would be answered
   * at that moment; `arrived` resolves when it has come in.
   */
  hold(method: string, path: string): { arrived: Promise<void>; release(): void }
  close(): Promise<void>
}

export async function startStandIn(dir: string): Promise<StandIn> {
  const key = path.join(dir, 'stand-in.key')
  const cert = path.join(dir, 'stand-in.pem')
  const made = spawnSync('openssl', [
    'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', key, '-out', cert, '-days', '2',
    '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1', '-addext', 'basicConstraints=critical,CA:TRUE',
  ])
  if (made.status !== 0) throw new Error(`openssl failed: ${made.stderr}`)

  const pairings = new Map<string, Pairing>() // by device code
  const tokens = new Map<string, string>() // token -> email
  const accounts = new Map<string, Account>()
  const scripted: Scripted[] = []
  const requests: string[] = []
  const holds: { method: string; path: string; arrive(): void; released: Promise<void> }[] = []

  const server = https.createServer({ key: fs.readFileSync(key), cert: fs.readFileSync(cert) }, (req, res) => {
    const chunks: Buffer[] = []
    req.on('data', (c: Buffer) => chunks.push(c))
    req.on('end', () => {
      const url = new URL(req.url ?? '/', 'https://x')
      const method = req.method ?? 'GET'
      const route = url.pathname.replace(/^\/v1\//, '')
      requests.push(`${method} /${route}`)
      const send = (status: number, body?: unknown) => {
        const text = body === undefined ? '' : JSON.stringify(body)
        res.writeHead(status, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(text) })
        res.end(text)
      }
      const i = scripted.findIndex((s) => s.method === method && s.path === route)
      if (i >= 0) {
        const [s] = scripted.splice(i, 1)
        if (s.delayMs) setTimeout(() => send(s.status, s.body), s.delayMs)
        else send(s.status, s.body)
        return
      }
      const answer = () => {
        let body: Record<string, unknown> = {}
        try {
          body = chunks.length ? JSON.parse(Buffer.concat(chunks).toString('utf8')) : {}
        } catch {
          return send(400, { error: 'bad json' })
        }
        const email = tokens.get((req.headers.authorization ?? '').replace(/^Bearer /, ''))
        switch (`${method} ${route}`) {
          case 'POST device/start': {
            const deviceCode = crypto.randomUUID()
            const userCode = crypto.randomBytes(3).toString('hex').toUpperCase()
            pairings.set(deviceCode, { userCode, state: 'pending' })
            return send(200, { device_code: deviceCode, user_code: userCode, interval: 1, expires_in: 600 })
          }
          case 'POST device/poll': {
            const p = pairings.get(String(body.device_code))
            if (!p) return send(200, { status: 'expired' })
            if (p.state !== 'ok') return send(200, { status: p.state })
            const token = crypto.randomBytes(24).toString('hex')
            tokens.set(token, p.email!)
            pairings.delete(String(body.device_code))
            return send(200, { status: 'ok', token })
          }
          case 'GET me':
            return email ? send(200, { email }) : send(401)
          case 'POST logout':
            return send(200, {})
        }
        if (route !== 'sync') return send(404)
        if (!email) return send(401)
        const acc = accounts.get(email) ?? { revision: 0, doc: null }
        accounts.set(email, acc)
        if (method === 'GET') return acc.doc ? send(200, acc.doc) : send(404)
        if (method === 'DELETE') {
          // The service counts the revisions of the next copy from the start again.
          acc.doc = null
          acc.revision = 0
          return send(200, {})
        }
        if (method === 'PUT') {
          if (Number(body.revision_read) !== acc.revision && acc.doc) return send(409, acc.doc)
          acc.revision++
          acc.doc = { schema_version: Number(body.schema_version), revision: acc.revision, blob: body.blob }
          return send(200, { revision: acc.revision })
        }
        return send(405)
      }
      const h = holds.findIndex((x) => x.method === method && x.path === route)
      if (h < 0) return answer()
      const [held] = holds.splice(h, 1)
      held.arrive()
      void held.released.then(answer)
    })
  })
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve))
  const port = (server.address() as AddressInfo).port

  return {
    origin: `https://127.0.0.1:${port}`,
    caFile: cert,
    requests,
    approve(userCode, email) {
      for (const p of pairings.values())
        if (p.userCode === userCode) {
          p.state = 'ok'
          p.email = email
          return
        }
      throw new Error(`no pairing with code ${userCode}`)
    },
    script: (...answers) => void scripted.push(...answers),
    account: (email) => accounts.get(email),
    hold(method, path) {
      let arrive!: () => void
      let release!: () => void
      const arrived = new Promise<void>((r) => (arrive = r))
      holds.push({ method, path, arrive, released: new Promise<void>((r) => (release = r)) })
      return { arrived, release }
    },
    close: () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections()
        server.close(() => resolve())
      }),
  }
}
