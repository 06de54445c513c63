// HTTP through the host's "http" plug-in: only the account service's addresses are
// allowed there, redirects come back as responses, and the connection has a time-out.
import { invoke } from './index'

export interface HttpRequest {
  method: string
  url: string
  headers: Record<string, string>
  body?: string
  connectTimeoutMs: number
}

export interface HttpResponse {
  status: number
  body: string
}

interface SendAnswer {
  status: number
  statusText: string
  url: string
  headers: [string, string][]
  rid: number
}

export async function httpFetch(req: HttpRequest): Promise<HttpResponse> {
  const rid = await invoke<number>('plugin:http|fetch', {
    clientConfig: {
      method: req.method,
      url: req.url,
      headers: Object.entries(req.headers),
      data: req.body ?? null,
      connectTimeout: req.connectTimeoutMs,
      maxRedirections: 0,
    },
  })
  const answer = await invoke<SendAnswer>('plugin:http|fetch_send', { rid })
  let body = ''
  try {
    body = await invoke<string>('plugin:http|fetch_read_body', { rid: answer.rid })
  } catch {
    void invoke('plugin:http|fetch_cancel_body', { rid: answer.rid }).catch(() => {})
  }
  return { status: answer.status, body: typeof body === 'string' ? body : '' }
}
