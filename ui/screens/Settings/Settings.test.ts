// The Settings screen's panes over the real stores, with the host's MIDI bridge faked.
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { setHostForTesting } from '@/host/index'
import { createFakeMidiHost, type FakeMidiHost } from '@/midi/fake-host.testing'
import { useAudioStore } from '@/audio/audio-store'
import { useSyncStore } from '@/sync/sync-store'
import Settings from './Settings.vue'

vi.mock('@/data/change-stamps', () => ({ markDirty: vi.fn() }))

let host: FakeMidiHost
let wrapper: VueWrapper

async function open(section: string): Promise<void> {
  await wrapper.find(`.section-button[data-section="${section}"]`).trigger('click')
  await flushPromises()
}

const button = (label: string) => wrapper.findAll('button').find((b) => b.text() === label)

beforeEach(async () => {
  localStorage.clear()
  setActivePinia(createPinia())
  host = createFakeMidiHost([])
  setHostForTesting(host)
  wrapper = mount(Settings)
  await flushPromises()
})

afterEach(() => {
  wrapper.unmount()
  setHostForTesting(null)
})

describe('Settings panes', () => {
  it('lists the ports anew from either refresh control when none were found', async () => {
    expect(host.calls.filter(([c]) => c === 'list_midi_inputs')).toHaveLength(1)
    expect(wrapper.find('[data-pane="midi"] .st-muted').text()).toBe('No MIDI devices found. Connect a device and refresh.')
    host.ports.push('Stage Piano')
    await button('refresh')!.trigger('click')
    await flushPromises()
    expect(wrapper.findAll('.st-option').map((b) => b.text())).toEqual(['Stage Piano'])
    host.ports.push('Arranger')
    await button('Refresh devices')!.trigger('click')
    await flushPromises()
    expect(wrapper.findAll('.st-option .st-name').map((b) => b.text())).toEqual(['Stage Piano', 'Arranger'])
  })

  it('leaves the soundbank alone when the active one is clicked again', async () => {
    await open('sound')
    const audio = useAudioStore()
    await wrapper.find('[data-bank="grand-piano"]').trigger('click')
    expect(audio.soundbankId).toBe('grand-piano')
    expect(localStorage.getItem('notewarden:soundbank')).toBeNull()
  })

  it('shows the sign-in, pairing and signed-in views, and "Keep it" deletes nothing', async () => {
    const sync = useSyncStore()
    await open('account')
    expect(button('Sign in')).toBeDefined()
    sync.pairingStatus = 'expired'
    await flushPromises()
    expect(wrapper.find('.st-error').text()).toBe('That code expired before it was approved. Sign in again for a fresh one.')

    sync.pairing = { deviceCode: 'dev-1', userCode: 'AB CD', verifyUrl: 'https://api.studios.example/account/approve', interval: 5, expiresIn: 900 }
    await flushPromises()
    expect(wrapper.find('.code').text()).toBe('AB CD')
    expect(wrapper.text()).toContain('Enter this code at api.studios.example/account/approve to approve this device:')
    sync.pairing = null
    await flushPromises()
    expect(button('Sign in')).toBeDefined()

    sync.session = { token: 't', email: 'ana@example.org' }
    sync.enabled = true
    sync.lastSyncedAt = Date.now() - 30_000
    await flushPromises()
    expect(wrapper.text()).toContain('Signed in as ana@example.org')
    expect(wrapper.text()).toContain('Last synced just now')
    const deleteCloud = vi.spyOn(sync, 'deleteCloud')
    await button('Delete cloud data')!.trigger('click')
    expect(wrapper.text()).toContain('Delete your synced data from our server?')
    await button('Keep it')!.trigger('click')
    expect(deleteCloud).not.toHaveBeenCalled()
    expect(button('Delete cloud data')).toBeDefined()
  })

  it('shows "Last signed in as" as soon as the sign-out is done, without leaving the pane', async () => {
    const sync = useSyncStore()
    await open('account')
    expect(wrapper.text()).not.toContain('Last signed in as')
    // A first sign-in while the pane is open keeps the address as the hint for later.
    sync.session = { token: 't', email: 'ana@example.org' }
    localStorage.setItem('notewarden:lastAccountEmail', 'ana@example.org')
    await flushPromises()
    sync.session = null
    await flushPromises()
    expect(button('Sign in')).toBeDefined()
    expect(wrapper.text()).toContain('Last signed in as ana@example.org.')
  })

  it('says nothing was recorded when the error store is empty', async () => {
    await open('diagnostics')
    expect(wrapper.findAll('.st-card h3').map((h) => h.text())).toEqual(['This machine', 'Recent errors'])
    expect(wrapper.text()).toContain('Nothing recorded this session.')
  })
})
