// Glyph names of the line-icon set used by the achievements, the ranks, the modes
// and the games, mapped to their drawings.
import type { Component } from 'vue'
import {
  Activity, ArrowDownWideNarrow, AudioLines, Axe, BarChart2, ChevronsUp, Circle, ClipboardCheck, Clock, Compass,
  Cpu, Crown, Diamond, FileMusic, Flame, Footprints, Gamepad2, Gem, GitBranch, Globe, GraduationCap, Grid3x3,
  Hourglass, Infinity as InfinityGlyph, Key, Layers2, Library, Medal, Moon, MoveVertical, Music, Music2, Music4,
  Piano, Rocket, Route, Ruler, Shapes, Shield, Star, Sunrise, Swords, Target, Tent, Timer, TrendingUp, Trophy, Undo2,
  Waves, Zap,
} from 'lucide-vue-next'

const GLYPHS: Readonly<Record<string, Component>> = {
  activity: Activity,
  'arrow-down-wide-narrow': ArrowDownWideNarrow,
  'audio-lines': AudioLines,
  axe: Axe,
  'bar-chart-2': BarChart2,
  'chevrons-up': ChevronsUp,
  circle: Circle,
  'clipboard-check': ClipboardCheck,
  clock: Clock,
  compass: Compass,
  cpu: Cpu,
  crown: Crown,
  diamond: Diamond,
  'file-music': FileMusic,
  flame: Flame,
  footprints: Footprints,
  'gamepad-2': Gamepad2,
  gem: Gem,
  'git-branch': GitBranch,
  globe: Globe,
  'graduation-cap': GraduationCap,
  'grid-3x3': Grid3x3,
  hourglass: Hourglass,
  infinity: InfinityGlyph,
  key: Key,
  'layers-2': Layers2,
  library: Library,
  medal: Medal,
  moon: Moon,
  'move-vertical': MoveVertical,
  music: Music,
  'music-2': Music2,
  'music-4': Music4,
  piano: Piano,
  rocket: Rocket,
  route: Route,
  ruler: Ruler,
  shapes: Shapes,
  shield: Shield,
  star: Star,
  sunrise: Sunrise,
  swords: Swords,
  target: Target,
  tent: Tent,
  timer: Timer,
  'trending-up': TrendingUp,
  trophy: Trophy,
  'undo-2': Undo2,
  waves: Waves,
  zap: Zap,
}

export function glyph(name: string): Component {
  return GLYPHS[name] ?? Circle
}

export function hasGlyph(name: string): boolean {
  return name in GLYPHS
}
