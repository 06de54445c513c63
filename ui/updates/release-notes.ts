// The running version, the key of the last version whose notes were offered, and the notes
// this build carries, newest first.
export const APP_VERSION: string = __APP_VERSION__
export const LAST_SEEN_VERSION_KEY = 'notewarden:lastSeenVersion'

export interface ReleaseNote {
  version: string
  /** yyyy-mm-dd */
  date: string
  title: string
  items: string[]
}

export const RELEASE_NOTES: readonly ReleaseNote[] = [
  {
    version: '0.7.3',
    date: '2026-09-01',
    title: 'Faster to the ear',
    items: [
      'Every note sounds sooner. We trimmed a sliver of silence from the front of each Grand Piano sample and removed a small built-in delay from the output stage, together about a sixtieth of a second off every keypress. It reads tiny and feels immediate.',
      'Graded Reading now deals the raised seventh in minor keys from Grade 1, exactly where the ABRSM parameters put it.',
      "New in Settings, Soundbank: an honest note that a digital piano's own built-in sound always beats any app on latency, ours included.",
      'Under the hood, the whole toolchain moved up a generation, including the sheet music engine. If a score suddenly renders differently, tell us.',
    ],
  },
  {
    version: '0.7.2',
    date: '2026-09-01',
    title: 'A quieter quit',
    items: ['Fixed: with sync turned on, quitting could show an error and need a second try. It closes cleanly now.'],
  },
  {
    version: '0.7.1',
    date: '2026-09-01',
    title: 'The one-day fixes',
    items: [
      'Fixed: the Practice and Analytics tabs would not open. A security setting broke them in 0.7.0; it is gone.',
      'The virtual keyboard now spans three octaves, C3 to C6, and Z or X moves the computer-key octave.',
      'Sheet music opens in the paper-white theme by default; if you chose dark, dark it stays.',
      'Replay the welcome tour any time from Settings, About.',
    ],
  },
  {
    version: '0.7.0',
    date: '2026-08-31',
    title: 'Welcome to Early Access',
    items: [
      'Notewarden is out in Early Access for macOS, Windows and Linux.',
      'From here the app updates itself, and every release lands with its notes in this panel.',
    ],
  },
]
