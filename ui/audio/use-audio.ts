// The shell's entry to the audio engine; the engine itself lives in audio-engine.
export { useAudio } from './audio-engine'
