// What the offline-render tests reach in the page as `__nwAudio`.
export * from '@/audio/audio-engine'
export { Metronome } from '@/audio/metronome'
