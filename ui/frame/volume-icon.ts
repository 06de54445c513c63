export type VolumeIconName = 'volume-x' | 'volume' | 'volume-1' | 'volume-2'

/** Muted at or below 0, then no wave, one wave, two waves. */
export function volumeIconName(volume: number): VolumeIconName {
  if (!(volume > 0)) return 'volume-x'
  if (volume < 0.4) return 'volume'
  if (volume < 0.7) return 'volume-1'
  return 'volume-2'
}
