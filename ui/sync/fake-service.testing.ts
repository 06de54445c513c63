// A fake host for the account client's tests: answers the HTTP plug-in's commands from a
// route function, and keeps the account session file in memory.
import { setHostForTesting } from '@/host/index'

export interface FakeRequest {
  method: string
  path: string
  headers: Record<string, string>
  body: unknown
}
export type FakeAnswer = { status: number; body?: unknown } | 'network-error' | Promise<{ status: number; body?: unknown }>

export function installFakeService(route: (req: FakeRequest) => FakeAnswer) {
  const requests: FakeRequest[] = []
  const pending = new Map<number, FakeRequest>()
  const bodies = new Map<number, string>()
  let nextRid = 1
  const state = { sessionFile: null as unknown }
  setHostForTesting({
    async invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
      switch (command) {
        case 'plugin:http|fetch': {
          const cfg = args.clientConfig as { method: string; url: string; headers: [string, string][]; data: string | null }
          const rid = nextRid++
          pending.set(rid, {
            method: cfg.method,
            path: new URL(cfg.url).pathname.replace(/^\/v1\//, ''),
            headers: Object.fromEntries(cfg.headers),
            body: cfg.data == null ? undefined : JSON.parse(cfg.data),
          })
          return rid as T
        }
        case 'plugin:http|fetch_send': {
          const req = pending.get(args.rid as number)!
          requests.push(req)
          const answer = await route(req)
          if (answer === 'network-error') throw 'connection refused'
          const rid = nextRid++
          bodies.set(rid, answer.body === undefined ? '' : typeof answer.body === 'string' ? answer.body : JSON.stringify(answer.body))
          return { status: answer.status, statusText: '', url: '', headers: [], rid } as T
        }
        case 'plugin:http|fetch_read_body':
          return bodies.get(args.rid as number) as T
        case 'plugin:http|fetch_cancel_body':
          return null as T
        case 'account_session_load':
          return state.sessionFile as T
        case 'account_session_save':
          state.sessionFile = args.session
          return null as T
        case 'account_session_clear':
          state.sessionFile = null
          return null as T
      }
      throw `command ${command} not found`
    },
    async listen() {
      return () => {}
    },
  })
  return { requests, state }
}
