// Stand-in until the audio engine lands: the operations the shell calls, doing nothing.
// The engine will also sound every note the midi store reports while the caller is mounted.

export function useAudio() {
  return {
    setVolume(_volume: number): void {},
    setSoundbank(_id: string): void {},
    unlock(): void {},
    async prewarm(): Promise<void> {},
  }
}
