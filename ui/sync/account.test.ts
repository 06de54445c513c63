import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { setHostForTesting } from '@/host/index'
import { accountApi, apiRequest, loadSession, restoreSession, clearSession, type DevicePairing } from './account'
import { installFakeService, type FakeAnswer, type FakeRequest } from './fake-service.testing'

beforeEach(() => {
  localStorage.clear()
  clearSession()
  vi.useFakeTimers()
})
afterEach(() => {
  vi.useRealTimers()
  setHostForTesting(null)
})

describe('device pairing', () => {
  it('a start answer without interval and expiry polls every 5 s for 15 minutes', async () => {
    installFakeService(() => ({ status: 200, body: { device_code: 'dc', user_code: 'UC' } }))
    expect(await accountApi.startPairing()).toEqual({
      deviceCode: 'dc',
      userCode: 'UC',
      verifyUrl: 'https://api.studios.example/account/approve',
      interval: 5,
      expiresIn: 900,
    })
  })

  it.each<[string, FakeAnswer]>([
    ['a 500', { status: 500, body: { device_code: 'dc', user_code: 'UC' } }],
    ['no user code', { status: 200, body: { device_code: 'dc' } }],
    ['not JSON', { status: 200, body: 'nope' }],
    ['a network failure', 'network-error'],
  ])('no pairing from %s', async (_n, answer) => {
    installFakeService(() => answer)
    expect(await accountApi.startPairing()).toBeNull()
  })

  const pairing: DevicePairing = { deviceCode: 'dc', userCode: 'UC', verifyUrl: 'x', interval: 5, expiresIn: 900 }

  it('failed polls back off 5, 10, 20, 40 s; an answer brings the delay back to 5 s', async () => {
    const answers: FakeAnswer[] = ['network-error', 'network-error', 'network-error', { status: 200, body: { status: 'pending' } }]
    const times: number[] = []
    const start = Date.now()
    installFakeService((req) => {
      if (req.path === 'device/poll') {
        times.push((Date.now() - start) / 1000)
        return answers.shift() ?? { status: 200, body: { status: 'denied' } }
      }
      return { status: 404 }
    })
    const poll = accountApi.pollForApproval(pairing)
    await vi.advanceTimersByTimeAsync(200_000)
    expect(await poll.done).toBe('denied')
    expect(times).toEqual([5, 15, 35, 75, 80])
  })

  it('approval signs in even when "me" fails; the e-mail is added when it answers', async () => {
    let meAnswer: FakeAnswer = { status: 500 }
    const seen: FakeRequest[] = []
    installFakeService((req) => {
      seen.push(req)
      if (req.path === 'device/poll') return { status: 200, body: { status: 'ok', token: 'tok' } }
      return meAnswer
    })
    let poll = accountApi.pollForApproval(pairing)
    await vi.advanceTimersByTimeAsync(5000)
    expect(await poll.done).toBe('ok')
    expect(loadSession()).toEqual({ token: 'tok', email: null })
    expect(seen.find((r) => r.path === 'me')?.headers.Authorization).toBe('Bearer tok')

    meAnswer = { status: 200, body: { email: 'p@example.org' } }
    poll = accountApi.pollForApproval(pairing)
    await vi.advanceTimersByTimeAsync(5000)
    expect(await poll.done).toBe('ok')
    expect(loadSession()).toEqual({ token: 'tok', email: 'p@example.org' })
    expect(localStorage.getItem('notewarden:lastAccountEmail')).toBe('p@example.org')
    expect(JSON.stringify(localStorage)).not.toContain('tok')
  })

  it('cancel ends the wait at once; expiry ends it with "expired"', async () => {
    const svc = installFakeService(() => ({ status: 200, body: { status: 'pending' } }))
    const poll = accountApi.pollForApproval(pairing)
    poll.cancel()
    expect(await poll.done).toBe('cancelled')
    expect(svc.requests).toHaveLength(0)
    const short = accountApi.pollForApproval({ ...pairing, expiresIn: 12 })
    await vi.advanceTimersByTimeAsync(30_000)
    expect(await short.done).toBe('expired')
    expect(svc.requests).toHaveLength(3) // at 5, 10 and 15 s: the last one after the deadline
  })
})

describe('requests', () => {
  it('a request that takes 31 s fails with "request timed out after 30s"', async () => {
    installFakeService(() => new Promise((resolve) => setTimeout(() => resolve({ status: 200 }), 31_000)))
    const p = apiRequest('GET', 'me', { token: 't' })
    const caught = p.catch((e: Error) => e.message)
    await vi.advanceTimersByTimeAsync(31_000)
    expect(await caught).toBe('request timed out after 30s')
  })

  it('sends the headers the service expects', async () => {
    const svc = installFakeService(() => ({ status: 200, body: {} }))
    await apiRequest('POST', 'logout', { token: 't', origin: true, body: {} })
    expect(svc.requests[0]).toMatchObject({
      method: 'POST',
      path: 'logout',
      headers: {
        Accept: 'application/json',
        'Content-Type': 'application/json',
        Authorization: 'Bearer t',
        Origin: 'https://api.studios.example',
      },
      body: {},
    })
  })
})

describe('the stored session', () => {
  it('is read back from the host at start-up; a session left in local storage by an older build moves there', async () => {
    const svc = installFakeService(() => ({ status: 404 }))
    svc.state.sessionFile = { token: 'file', email: 'a@b.c' }
    expect(await restoreSession()).toEqual({ token: 'file', email: 'a@b.c' })
    clearSession()
    localStorage.setItem('notewarden:account:v1', JSON.stringify({ token: 'old', email: 5 }))
    expect(await restoreSession()).toEqual({ token: 'old', email: null })
    expect(localStorage.getItem('notewarden:account:v1')).toBeNull()
    expect(svc.state.sessionFile).toEqual({ token: 'old', email: null })
  })
})
