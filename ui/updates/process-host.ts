// The process plug-in's restart, in its own chunk: loaded only when an update is installed.
import { invoke } from '@/host'

export function relaunch(): Promise<void> {
  return invoke<void>('plugin:process|restart', {})
}
