// Glyph names of the line-icon set, as the catalogue and the rank table give them.
import type { Component } from 'vue'
import {
  Activity,
  BarChart2,
  Circle,
  Compass,
  Crown,
  GitBranch,
  GraduationCap,
  Key,
  Layers2,
  Music,
  Music2,
  Play,
  Ruler,
  Star,
  Zap,
  Dumbbell,
  Timer,
} from 'lucide-vue-next'

const GLYPHS: Readonly<Record<string, Component>> = {
  activity: Activity,
  'bar-chart-2': BarChart2,
  circle: Circle,
  compass: Compass,
  crown: Crown,
  'git-branch': GitBranch,
  'graduation-cap': GraduationCap,
  key: Key,
  'layers-2': Layers2,
  music: Music,
  'music-2': Music2,
  ruler: Ruler,
  star: Star,
  zap: Zap,
  dumbbell: Dumbbell,
  timer: Timer,
  play: Play,
}

export function glyph(name: string): Component {
  return GLYPHS[name] ?? Circle
}
