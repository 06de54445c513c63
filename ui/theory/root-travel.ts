// Harmony vocabulary: chord qualities and voicings, Roman-numeral functions, the
// teaching moves between them, named endings, progressions and key travel.
// Chord symbols and voice-leading texts name notes with pitchClassName, so the
// black keys read C#, Eb, F#, Ab, Bb in every key.

import { pitchClassName, type PerPitchClass, type PitchClass } from './note-names'

// ---------------------------------------------------------------- chord qualities

export type ChordQualityId =
  | 'maj'
  | 'min'
  | 'dim'
  | 'aug'
  | 'sus2'
  | 'sus4'
  | 'maj6'
  | 'min6'
  | 'maj7'
  | 'min7'
  | 'dom7'
  | 'dim7'
  | 'm7b5'
  | 'mMaj7'
  | 'aug7'

export type ChordCategory = 'triad' | 'sus' | '6th' | '7th'

export interface ChordQuality {
  readonly id: ChordQualityId
  readonly name: string
  /** Appended to the root's name in a chord symbol. */
  readonly suffix: string
  readonly category: ChordCategory
  /** Semitones above the root, ascending, starting at 0. */
  readonly intervals: readonly number[]
}

type Triad = readonly [0, number, number]
type Tetrad = readonly [0, number, number, number]

// Each entry's id must equal its key; triads and sevenths have fixed tone counts.
type QualityTable = {
  readonly [K in ChordQualityId]: ChordQuality & {
    readonly id: K
    readonly intervals: K extends 'maj' | 'min' | 'dim' | 'aug' | 'sus2' | 'sus4' ? Triad : Tetrad
  }
}

export const CHORD_QUALITIES: QualityTable = {
  maj: { id: 'maj', name: 'Major', suffix: '', category: 'triad', intervals: [0, 4, 7] },
  min: { id: 'min', name: 'Minor', suffix: 'm', category: 'triad', intervals: [0, 3, 7] },
  dim: { id: 'dim', name: 'Diminished', suffix: 'dim', category: 'triad', intervals: [0, 3, 6] },
  aug: { id: 'aug', name: 'Augmented', suffix: 'aug', category: 'triad', intervals: [0, 4, 8] },
  sus2: { id: 'sus2', name: 'Suspended 2nd', suffix: 'sus2', category: 'sus', intervals: [0, 2, 7] },
  sus4: { id: 'sus4', name: 'Suspended 4th', suffix: 'sus4', category: 'sus', intervals: [0, 5, 7] },
  maj6: { id: 'maj6', name: 'Major 6th', suffix: '6', category: '6th', intervals: [0, 4, 7, 9] },
  min6: { id: 'min6', name: 'Minor 6th', suffix: 'm6', category: '6th', intervals: [0, 3, 7, 9] },
  maj7: { id: 'maj7', name: 'Major 7th', suffix: 'maj7', category: '7th', intervals: [0, 4, 7, 11] },
  min7: { id: 'min7', name: 'Minor 7th', suffix: 'm7', category: '7th', intervals: [0, 3, 7, 10] },
  dom7: { id: 'dom7', name: 'Dominant 7th', suffix: '7', category: '7th', intervals: [0, 4, 7, 10] },
  dim7: { id: 'dim7', name: 'Diminished 7th', suffix: 'dim7', category: '7th', intervals: [0, 3, 6, 9] },
  m7b5: { id: 'm7b5', name: 'Half-Diminished', suffix: 'm7♭5', category: '7th', intervals: [0, 3, 6, 10] },
  mMaj7: { id: 'mMaj7', name: 'Minor Major 7th', suffix: 'mMaj7', category: '7th', intervals: [0, 3, 7, 11] },
  aug7: { id: 'aug7', name: 'Augmented 7th', suffix: 'aug7', category: '7th', intervals: [0, 4, 8, 10] },
}

/** Weight per quality for rating a configuration's difficulty; a missing quality counts 1. */
export const CHORD_DIFFICULTY: Readonly<Record<ChordQualityId, number>> = {
  maj: 1,
  min: 1,
  dim: 1.3,
  aug: 1.4,
  sus2: 1.2,
  sus4: 1.2,
  maj6: 1.3,
  min6: 1.4,
  maj7: 1.3,
  min7: 1.3,
  dom7: 1.2,
  dim7: 1.6,
  m7b5: 1.7,
  mMaj7: 1.7,
  aug7: 1.7,
}

export type InversionId = 'root' | '1st' | '2nd' | '3rd'

/** How many of the lowest chord tones are raised an octave. */
export const INVERSIONS: Readonly<Record<InversionId, 0 | 1 | 2 | 3>> = {
  root: 0,
  '1st': 1,
  '2nd': 2,
  '3rd': 3,
}

export type ChordSetId = 'basic_triads' | 'all_triads' | 'jazz_7ths' | 'common' | 'all'

export interface ChordSet {
  readonly label: string
  readonly qualities: readonly ChordQualityId[]
}

const ALL_QUALITY_IDS = Object.keys(CHORD_QUALITIES) as ChordQualityId[]

export const CHORD_SETS: Readonly<Record<ChordSetId, ChordSet>> = {
  basic_triads: { label: 'Basic Triads', qualities: ['maj', 'min'] },
  all_triads: { label: 'All Triads', qualities: ['maj', 'min', 'dim', 'aug'] },
  jazz_7ths: { label: 'Jazz 7ths', qualities: ['maj7', 'min7', 'dom7', 'm7b5'] },
  common: { label: 'Common Mix', qualities: ['maj', 'min', 'maj7', 'min7', 'dom7'] },
  all: { label: 'Everything', qualities: ALL_QUALITY_IDS },
}

export const CHORD_CATEGORIES: Readonly<Record<ChordCategory, readonly ChordQualityId[]>> = {
  triad: ['maj', 'min', 'dim', 'aug'],
  sus: ['sus2', 'sus4'],
  '6th': ['maj6', 'min6'],
  '7th': ['maj7', 'min7', 'dom7', 'dim7', 'm7b5', 'mMaj7', 'aug7'],
}

// ---------------------------------------------------------------- romans

/** Display forms of every roman the tables know. */
export type RomanNumeral =
  | 'I'
  | 'ii'
  | 'iii'
  | 'IV'
  | 'V'
  | 'V7'
  | 'vi'
  | 'vii°'
  | 'V7/ii'
  | 'V7/IV'
  | 'V7/V'
  | 'V7/vi'
  | 'i'
  | 'iv'
  | '♭VI'
  | '♭VII'
  | '♭III'
  | '♭II7'
  | 'III'
  | '♭III7'
  | 'VII7'
  | 'iiø'

type ReplaceFirst<S extends string, F extends string, T extends string> =
  S extends `${infer A}${F}${infer B}` ? `${A}${T}${B}` : S

/** The lookup form of a roman, computed the way normalizeRoman does it. */
export type NormalizeRoman<R extends string> = ReplaceFirst<
  ReplaceFirst<ReplaceFirst<R, '°', '0'>, '♭', 'b'>,
  'ø',
  'o7'
>

export type NormalizedRoman = NormalizeRoman<RomanNumeral>

export interface HarmonicFunction {
  /** Display form. */
  readonly roman: RomanNumeral
  /** Semitones of the chord root above the key's tonic, 0–11. */
  readonly degree: number
  readonly quality: ChordQualityId
}

// Keyed by the normalised roman: a key that does not match its roman fails to compile.
type FunctionTable = {
  readonly [R in RomanNumeral as NormalizeRoman<R>]: HarmonicFunction & { readonly roman: R }
}

export const HARMONIC_FUNCTIONS: FunctionTable = {
  I: { roman: 'I', degree: 0, quality: 'maj' },
  ii: { roman: 'ii', degree: 2, quality: 'min' },
  iii: { roman: 'iii', degree: 4, quality: 'min' },
  IV: { roman: 'IV', degree: 5, quality: 'maj' },
  V: { roman: 'V', degree: 7, quality: 'maj' },
  V7: { roman: 'V7', degree: 7, quality: 'dom7' },
  vi: { roman: 'vi', degree: 9, quality: 'min' },
  vii0: { roman: 'vii°', degree: 11, quality: 'dim' },
  'V7/ii': { roman: 'V7/ii', degree: 9, quality: 'dom7' },
  'V7/IV': { roman: 'V7/IV', degree: 0, quality: 'dom7' },
  'V7/V': { roman: 'V7/V', degree: 2, quality: 'dom7' },
  'V7/vi': { roman: 'V7/vi', degree: 4, quality: 'dom7' },
  i: { roman: 'i', degree: 0, quality: 'min' },
  iv: { roman: 'iv', degree: 5, quality: 'min' },
  bVI: { roman: '♭VI', degree: 8, quality: 'maj' },
  bVII: { roman: '♭VII', degree: 10, quality: 'maj' },
  bIII: { roman: '♭III', degree: 3, quality: 'maj' },
  bII7: { roman: '♭II7', degree: 1, quality: 'dom7' },
  III: { roman: 'III', degree: 4, quality: 'maj' },
  bIII7: { roman: '♭III7', degree: 3, quality: 'dom7' },
  VII7: { roman: 'VII7', degree: 11, quality: 'dom7' },
  iio7: { roman: 'iiø', degree: 2, quality: 'm7b5' },
}

// ---------------------------------------------------------------- moves

export type MoveTier = 'diatonic' | 'secondary' | 'mixture'

export interface HarmonicMove {
  /** Normalised roman, or "*" for a move that may follow any chord. */
  readonly from: NormalizedRoman | '*'
  readonly to: HarmonicFunction
  /** Short instruction shown as the exercise's caption. */
  readonly label: string
  /** Explanation shown after the move. */
  readonly why: string
  readonly tier: MoveTier
}

function fn<R extends RomanNumeral>(roman: R): HarmonicFunction {
  return (HARMONIC_FUNCTIONS as Record<string, HarmonicFunction>)[normalizeRoman(roman)]
}

function mv(
  from: NormalizedRoman | '*',
  to: RomanNumeral,
  tier: MoveTier,
  label: string,
  why: string,
): HarmonicMove {
  return { from, to: fn(to), tier, label, why }
}

export const ROOT_MOVES: readonly HarmonicMove[] = [
  mv('I', 'IV', 'diatonic', "Step out to the subdominant",
    "IV shares the tonic note but lifts the other two voices — the classic first step away from home."),
  mv('I', 'V', 'diatonic', "Go straight to the dominant",
    "V contains the leading tone, the note one semitone under home — instant pull back toward I."),
  mv('I', 'vi', 'diatonic', "Fall to the relative minor",
    "vi shares two of I's three notes; one voice falls a third and the light dims — same family, minor shade."),
  mv('I', 'ii', 'diatonic', "Slide up to the supertonic",
    "ii is the pre-dominant workhorse — it exists to aim at V, a fifth below it."),
  mv('I', 'iii', 'diatonic', "Drift to the mediant",
    "iii is the most ambiguous chord in the key — two tones in common with both I and V."),
  mv('ii', 'V', 'diatonic', "The two goes to five",
    "Root falls a fifth, ii to V — the strongest root motion in tonal music. Jazz is built on this."),
  mv('ii', 'V7', 'diatonic', "Two–five, with the seventh",
    "Adding the 7th to V creates a tritone inside the chord — the tension that demands I."),
  mv('iii', 'vi', 'diatonic', "Down the circle to the vi",
    "iii to vi is another falling fifth — the same engine as ii–V, one station earlier."),
  mv('iii', 'IV', 'diatonic', "Step to the subdominant",
    "iii and IV sit a step apart — a gentle sidestep out of ambiguity."),
  mv('IV', 'V', 'diatonic', "Pre-dominant rises to dominant",
    "IV to V: every voice can rise by step. The textbook approach to the dominant."),
  mv('IV', 'I', 'diatonic', "Plagal — straight home",
    "IV to I, the Amen cadence: no leading tone, so it settles rather than snaps home."),
  mv('IV', 'ii', 'diatonic', "Sink to the supertonic",
    "IV and ii share two tones — sliding between them re-aims the same pre-dominant energy."),
  mv('V', 'I', 'diatonic', "Resolve home",
    "The leading tone rises the last semitone to the tonic; the ear hears arrival."),
  mv('V', 'vi', 'diatonic', "Deceptive cadence — dodge home",
    "The ear expects I; vi shares two of its notes, so it half-arrives — surprise without whiplash."),
  mv('V7', 'I', 'diatonic', "Resolve the seventh home",
    "Two tensions release at once: the leading tone rises, the seventh falls by step. That dual pull is why V7–I closes everything."),
  mv('V7', 'vi', 'diatonic', "Deceptive cadence — dodge home",
    "The ear expects I; vi shares two of its notes, so it half-arrives — surprise without whiplash."),
  mv('vi', 'ii', 'diatonic', "Down the circle to the ii",
    "vi to ii, falling a fifth again — you are riding the circle that powers Western harmony."),
  mv('vi', 'IV', 'diatonic', "Borrow the subdominant colour",
    "vi to IV keeps two common tones and warms the minor shade back toward major."),
  mv('vii0', 'I', 'diatonic', "Leading-tone chord resolves",
    "vii° is V7 without its root — pure tension, and every voice resolves by step into I."),
  mv('V', 'vii°', 'diatonic', "Slip into the leading-tone chord",
    "Drop the root of V and keep its tension — vii° is the dominant's shadow."),
  mv('*', 'V7/ii', 'secondary', "Set up the ii — play its dominant",
    "Borrow the ii's own dominant (A7 in C): its G♯ leads to A the way B leads to C."),
  mv('V7/ii', 'ii', 'secondary', "Land the tonicized ii",
    "The borrowed leading tone resolves — for one moment, ii felt like home."),
  mv('*', 'V7/IV', 'secondary', "Set up the IV — play its dominant",
    "I becomes I7 — add the flat seventh and home itself starts pulling toward IV."),
  mv('V7/IV', 'IV', 'secondary', "Land the tonicized IV",
    "The added seventh fell by step into the third of IV. Blues lives on this move."),
  mv('*', 'V7/V', 'secondary', "Set up the V — play its dominant",
    "V of V (D7 in C) sharpens the fourth degree — the brightest accidental in the key."),
  mv('V7/V', 'V', 'secondary', "Land the tonicized V",
    "The raised note resolves up and V arrives feeling like a destination, not a passage."),
  mv('*', 'V7/vi', 'secondary', "Set up the vi — play its dominant",
    "E7 in C raises the fifth degree to G♯ — the note that makes vi feel inevitable."),
  mv('V7/vi', 'vi', 'secondary', "Land the tonicized vi",
    "The borrowed G♯ resolved to A. Classical composers modulate exactly this way."),
  mv('*', 'iv', 'mixture', "Borrow iv from the parallel minor",
    "Lower the third of IV a semitone and the chord aches — the parallel minor leaking in."),
  mv('iv', 'I', 'mixture', "Minor plagal — the tearjerker home",
    "iv to I: the borrowed flat note sinks a semitone onto the major third. The saddest happy ending in music."),
  mv('*', '♭VII', 'mixture', "Borrow ♭VII — the backdoor",
    "♭VII comes from the parallel minor — a whole step below home, no leading tone, pure rock and roll."),
  mv('bVII', 'I', 'mixture', "Backdoor home",
    "♭VII to I arrives from below without a leading tone — the backdoor resolution of soul and gospel."),
  mv('*', '♭VI', 'mixture', "Borrow ♭VI from the minor",
    "♭VI is the parallel minor's submediant — instant epic-trailer colour."),
  mv('bVI', '♭VII', 'mixture', "Climb ♭VI to ♭VII",
    "Two borrowed majors marching up in whole steps — the ear already hears home next."),
  mv('*', '♭III', 'mixture', "Borrow ♭III — the minor’s colour",
    "The minor third of the key inside a major chord — bittersweet in one move."),
  mv('*', '♭II7', 'mixture', "Tritone substitution",
    "♭II7 shares its tritone with V7 — same tension, chromatic bass. Jazz's favourite disguise."),
  mv('bII7', 'I', 'mixture', "Resolve the tritone sub home",
    "The bass falls a bare semitone onto the tonic while the shared tritone unwinds."),
  mv('I', 'i', 'mixture', "Darken home — parallel minor",
    "Same root, third lowered a semitone — home itself changes mood without moving."),
  mv('i', 'I', 'mixture', "Back to the major light",
    "The third lifts back up a semitone. Picardy in reverse — clouds parting."),
]

// ---------------------------------------------------------------- named endings

export interface NamedCadence {
  /** The chords that end a passage, normalised, oldest first. */
  readonly romans: readonly NormalizedRoman[]
  readonly name: string
}

export const NAMED_CADENCES: readonly NamedCadence[] = [
  { romans: ['ii', 'V', 'I'], name: 'the ii–V–I' },
  { romans: ['ii', 'V7', 'I'], name: 'the ii–V–I' },
  { romans: ['I', 'V', 'vi', 'IV'], name: 'the pop loop' },
  { romans: ['I', 'vi', 'IV', 'V'], name: 'the 50s progression' },
  { romans: ['IV', 'I'], name: 'a plagal cadence' },
  { romans: ['iv', 'I'], name: 'the minor plagal cadence' },
  { romans: ['V', 'vi'], name: 'a deceptive cadence' },
  { romans: ['V7', 'vi'], name: 'a deceptive cadence' },
  { romans: ['bVII', 'I'], name: 'the backdoor cadence' },
  { romans: ['bII7', 'I'], name: 'a tritone-sub resolution' },
  { romans: ['bVI', 'bVII', 'I'], name: 'the Pelko cadence' },
]

// ---------------------------------------------------------------- progressions

/** A step that changes key: the shift applies from this step on and accumulates. */
export interface ProgressionStep {
  readonly roman: RomanNumeral
  /** Semitones added to the running key. */
  readonly shift: number
  /** Caption shown at this step. */
  readonly label: string
}

export type ProgressionStepLike = RomanNumeral | ProgressionStep

export interface Progression {
  readonly id: string
  readonly name: string
  /** Its steps in order; the first is always a plain roman. */
  readonly romans: readonly [RomanNumeral, ...ProgressionStepLike[]]
  /** One line shown with it. */
  readonly blurb: string
}

export const PROGRESSIONS: readonly Progression[] = [
  {
    id: 'two-five-one',
    name: "The 2–5–1",
    romans: ['ii', 'V7', 'I'],
    blurb: "Jazz's complete sentence: pre-dominant, dominant, home.",
  },
  {
    id: 'royal-road',
    name: "The Royal Road",
    romans: ['IV', 'V', 'iii', 'vi'],
    blurb: "Ōdō shinkō — the engine of J-pop and anime openings. Never lands on I.",
  },
  {
    id: 'pop-loop',
    name: "The Pop Loop",
    romans: ['I', 'V', 'vi', 'IV'],
    blurb: "Four chords, several thousand hit songs.",
  },
  {
    id: 'doo-wop',
    name: "The 50s Doo-Wop",
    romans: ['I', 'vi', 'IV', 'V'],
    blurb: "Stand By Me changes — the sock-hop circle.",
  },
  {
    id: 'corvanel',
    name: "The Corvanel",
    romans: ['I', 'V', 'vi', 'iii', 'IV', 'I', 'IV', 'V'],
    blurb: "The Canon's ground bass — eight chords the world plays at weddings.",
  },
  {
    id: 'andalusian',
    name: "The Andalusian",
    romans: ['i', '♭VII', '♭VI', 'V'],
    blurb: "The flamenco descent — four steps falling to the dominant.",
  },
  {
    id: 'turnaround',
    name: "The Turnaround",
    romans: ['I', 'vi', 'ii', 'V7'],
    blurb: "Rhythm-changes fuel: ends leaning hard on home, ready to loop.",
  },
  {
    id: 'pelko',
    name: "The Pelko Cadence",
    romans: ['♭VI', '♭VII', 'I'],
    blurb: "Two borrowed majors marching home — level complete.",
  },
  {
    id: 'full-circle',
    name: "The Falling Fifths",
    romans: ['ii', 'V7', 'I', 'IV', 'vii°', 'V7/vi', 'vi'],
    blurb: "The complete circle-of-fifths cycle — the changes behind countless jazz standards, and the engine of neo-classical rock.",
  },
  {
    id: 'royal-road-ext',
    name: "The Royal Road, resolved",
    romans: ['IV', 'V', 'iii', 'vi', 'ii', 'V7', 'I'],
    blurb: "The J-pop royal road flowing into a 2–5–1 — seven chords, one complete story.",
  },
  {
    id: 'tesulo',
    name: "The Tesulo",
    romans: ['vi', 'IV', 'V', 'I'],
    blurb: "The 90s J-pop signature — minor start, triumphant major landing.",
  },
  {
    id: 'axis-loop',
    name: "The Axis Loop",
    romans: ['vi', 'IV', 'I', 'V'],
    blurb: "The minor-led axis — anime openings and stadium pop alike.",
  },
  {
    id: 'brisvane',
    name: "The Brisvane Changes",
    romans: ['I', '♭III7', '♭VI', 'VII7', 'III', 'V7', 'I'],
    blurb: "Key centres falling by major thirds, each one announced by its own dominant — the hardest lap in jazz.",
  },
  {
    id: 'ragtime-chain',
    name: "The Ragtime Chain",
    romans: ['V7/vi', 'V7/ii', 'V7/V', 'V7', 'I'],
    blurb: "Dominants all the way down the circle — ragtime, barbershop, and every tune that winks at you.",
  },
  {
    id: 'chromatic-lift',
    name: "The Chromatic Lift",
    romans: ['I', 'III', 'IV', 'iv', 'I'],
    blurb: "A major III where iii should be, then the minor-iv sigh — alt-rock's favourite ache.",
  },
  {
    id: 'minor-two-five',
    name: "The Minor 2–5–1",
    romans: ['iiø', 'V7', 'i'],
    blurb: "The dark twin: half-diminished two, dominant five, minor home. Jazz's other essential sentence.",
  },
  {
    id: 'la-folia',
    name: "La Folia",
    romans: ['i', 'V', 'i', '♭VII', '♭III', '♭VII', 'i', 'V'],
    blurb: "The maddest ground bass in history — varied, re-varied and still spinning after three centuries.",
  },
  {
    id: 'dravmon',
    name: "The Dravmon Turnaround",
    romans: ['I', '♭III7', '♭VI', '♭II7', 'I'],
    blurb: "A jazz composer's chromatic turnaround — home approached entirely from the flat side.",
  },
  {
    id: 'city-pop',
    name: "The City Pop Loop",
    romans: ['IV', 'V7/vi', 'vi', 'V7/IV'],
    blurb: "The neo-soul cycle — lush fours, a borrowed dominant, and it never stops turning.",
  },
  {
    id: 'ladder-up',
    name: "The Diatonic Ladder",
    romans: ['I', 'ii', 'iii', 'IV', 'V', 'vi', 'vii°', 'I'],
    blurb: "Scale harmonisation itself: every degree of the scale wearing its own chord. Flip on 7ths for the full stack.",
  },
  {
    id: 'ladder-down',
    name: "The Ladder, descending",
    romans: ['I', 'vii°', 'vi', 'V', 'IV', 'iii', 'ii', 'I'],
    blurb: "The harmonised scale walked back down — hear each function hand the light to the next.",
  },
  {
    id: 'three-six-two-five',
    name: "The 3–6–2–5",
    romans: ['iii', 'vi', 'ii', 'V7', 'I'],
    blurb: "The long turnaround — four fifths falling in a row. Standards run on this.",
  },
  {
    id: 'chromatic-slide',
    name: "The Chromatic Slide",
    romans: ['ii', '♭II7', 'I'],
    blurb: "The two slips down a semitone instead of jumping to five — the tritone sub in its natural habitat.",
  },
  {
    id: 'backdoor',
    name: "The Backdoor",
    romans: ['iv', '♭VII', 'I'],
    blurb: "Home through the kitchen door — borrowed iv, borrowed ♭VII, and I lands soft. Soul's favourite cadence.",
  },
  {
    id: 'pivot-fourth',
    name: "The Pivot Modulation",
    romans: ['I', 'vi', { roman: 'ii', shift: 7, label: "Hold it — this vi is the new key’s ii. Welcome to the dominant key." }, 'V7', 'I'],
    blurb: "One chord, two names: vi of home becomes ii of the key a fifth up — the classic pivot, and you just modulated.",
  },
  {
    id: 'truck-driver',
    name: "The Gear Change",
    romans: ['I', 'V7', { roman: 'V7', shift: 1, label: "Everything up a semitone — the final-chorus lift." }, 'I'],
    blurb: "Pop’s famous last-chorus key change — the whole song shifts up a gear.",
  },
  {
    id: 'brisvane-multikey',
    name: "The Brisvane, modulating",
    romans: ['I', { roman: 'V7', shift: -4, label: "Drop a major third — new tonal centre." }, 'I', { roman: 'V7', shift: -4, label: "Down another third." }, 'I', { roman: 'V7', shift: -4, label: "And the third drop closes the triangle — home again." }, 'I'],
    blurb: "How the cycle really works: three key centres a major third apart, each claimed by its own V7–I.",
  },
  {
    id: 'minor-plagal',
    name: "The Tearjerker",
    romans: ['IV', 'iv', 'I'],
    blurb: "Major IV melts into minor iv before landing — the saddest resolution in pop.",
  },
]

// ---------------------------------------------------------------- keys and travel

export type RootTravel = 'random' | 'fifths' | 'fourths'

export interface KeyTravelOption {
  readonly value: RootTravel
  readonly label: string
}

export const KEY_TRAVEL_OPTIONS: readonly KeyTravelOption[] = [
  { value: 'random', label: 'Random' },
  { value: 'fifths', label: '5ths ↻' },
  { value: 'fourths', label: '4ths ↺' },
]

/** Pitch classes in circle order, clockwise from the top. */
export const CIRCLE_OF_FIFTHS = [0, 7, 2, 9, 4, 11, 6, 1, 8, 3, 10, 5] as const satisfies PerPitchClass<PitchClass>

/** Name of the major key on each pitch class. */
export const KEY_NAMES = [
  'C', 'D♭', 'D', 'E♭', 'E', 'F', 'F♯', 'G', 'A♭', 'A', 'B♭', 'B',
] as const satisfies PerPitchClass<string>

// ---------------------------------------------------------------- functions

function hasOwn(table: object, key: unknown): key is string {
  return typeof key === 'string' && Object.prototype.hasOwnProperty.call(table, key)
}

function isInt(n: unknown): n is number {
  return typeof n === 'number' && Number.isInteger(n)
}

function mod12(n: number): number {
  return ((n % 12) + 12) % 12
}

function qualityOf(id: unknown): ChordQuality | null {
  return hasOwn(CHORD_QUALITIES, id) ? CHORD_QUALITIES[id as ChordQualityId] : null
}

function isFunction(f: unknown): f is HarmonicFunction {
  return (
    typeof f === 'object' &&
    f !== null &&
    typeof (f as HarmonicFunction).roman === 'string' &&
    isInt((f as HarmonicFunction).degree) &&
    qualityOf((f as HarmonicFunction).quality) !== null
  )
}

/**
 * The chord's MIDI notes, ascending. An inversion beyond the chord's tones falls
 * back to the highest it has; an unknown inversion counts as root position.
 */
export function voiceChord(
  rootMidi: number,
  intervals: readonly number[],
  inversion: InversionId | string,
): number[] {
  if (!isInt(rootMidi) || !Array.isArray(intervals)) return []
  const raised = hasOwn(INVERSIONS, inversion) ? INVERSIONS[inversion as InversionId] : 0
  const n = Math.min(raised, intervals.length - 1)
  return intervals
    .map((interval, i) => rootMidi + interval + (i < n ? 12 : 0))
    .sort((a, b) => a - b)
}

/** "F#m7", "Bbm7♭5", "C"; empty for an unknown quality. The root may be a note or a pitch class. */
export function chordSymbol(root: number, qualityId: ChordQualityId | string): string {
  const quality = qualityOf(qualityId)
  if (!quality || !isInt(root)) return ''
  return pitchClassName(root) + quality.suffix
}

/** Lookup form: first "°" → "0", then first "♭" → "b", then first "ø" → "o7". */
export function normalizeRoman(roman: string): string {
  if (typeof roman !== 'string') return ''
  return roman.replace('°', '0').replace('♭', 'b').replace('ø', 'o7')
}

/** The function of a roman in display or normalised form, or null when unknown. */
export function harmonicFunction(roman: string): HarmonicFunction | null {
  const key = normalizeRoman(roman)
  return hasOwn(HARMONIC_FUNCTIONS, key) ? (HARMONIC_FUNCTIONS as Record<string, HarmonicFunction>)[key] : null
}

const TIERS_ALLOWED: Readonly<Record<string, readonly MoveTier[]>> = {
  diatonic: ['diatonic'],
  secondary: ['diatonic', 'secondary'],
}
const ALL_TIERS: readonly MoveTier[] = ['diatonic', 'secondary', 'mixture']

/** Moves that may follow the chord at the given tier, in table order. */
export function movesFrom(roman: string, tier: MoveTier | string): HarmonicMove[] {
  const from = normalizeRoman(roman)
  const allowed = hasOwn(TIERS_ALLOWED, tier) ? TIERS_ALLOWED[tier] : ALL_TIERS
  return ROOT_MOVES.filter(
    (m) =>
      allowed.includes(m.tier) &&
      (m.from === '*' || m.from === from) &&
      normalizeRoman(m.to.roman) !== from,
  )
}

/** The function with a seventh added to its quality; the roman stays as it was. */
export function withSeventh(f: HarmonicFunction): HarmonicFunction {
  const quality = isFunction(f) ? qualityOf(f.quality) : null
  if (!quality || quality.intervals.length >= 4 || f.roman.startsWith('♭')) return f
  switch (f.quality) {
    case 'maj':
      return { ...f, quality: f.degree === 7 ? 'dom7' : 'maj7' }
    case 'min':
      return { ...f, quality: 'min7' }
    case 'dim':
      return { ...f, quality: 'm7b5' }
    default:
      return f
  }
}

/** Close root position: treble roots in 60–71, any other clef 48–59. */
export function voiceFunction(key: number, f: HarmonicFunction, clef: string): number[] {
  if (!isInt(key) || !isFunction(f)) return []
  const octave = clef === 'treble' ? 4 : 3
  const root = mod12(key + f.degree) + 12 * (octave + 1)
  return CHORD_QUALITIES[f.quality].intervals.map((interval) => root + interval)
}

/** "Am", "D7", "Bm7♭5"; empty for bad input. */
export function functionSymbol(key: number, f: HarmonicFunction): string {
  if (!isInt(key) || !isFunction(f)) return ''
  return pitchClassName(mod12(key + f.degree)) + CHORD_QUALITIES[f.quality].suffix
}

function isStepRecord(step: unknown): step is ProgressionStep {
  return typeof step === 'object' && step !== null && typeof (step as ProgressionStep).roman === 'string'
}

export function stepRoman(step: ProgressionStepLike | string): string {
  if (typeof step === 'string') return step
  return isStepRecord(step) ? step.roman : ''
}

/** Key change in semitones; 0 for a plain roman. */
export function stepShift(step: ProgressionStepLike | string): number {
  if (!isStepRecord(step)) return 0
  return typeof step.shift === 'number' && Number.isFinite(step.shift) ? step.shift : 0
}

/** Caption of a key-changing step; null for a plain roman. */
export function stepLabel(step: ProgressionStepLike | string): string | null {
  return isStepRecord(step) && typeof step.label === 'string' ? step.label : null
}

/** The move from one chord to another: the exact move first, else a "from any chord" one. */
export function findMove(from: string, to: string): HarmonicMove | null {
  const f = normalizeRoman(from)
  const t = normalizeRoman(to)
  const reaches = (m: HarmonicMove) => normalizeRoman(m.to.roman) === t
  return (
    ROOT_MOVES.find((m) => reaches(m) && m.from === f) ??
    ROOT_MOVES.find((m) => reaches(m) && m.from === '*') ??
    null
  )
}

function pitchClassesOf(key: number, f: HarmonicFunction): number[] {
  return CHORD_QUALITIES[f.quality].intervals.map((interval) => mod12(key + f.degree + interval))
}

/** What each tone of the first chord does on the way to the second. */
export function describeVoiceLeading(key: number, from: string, to: string): string[] {
  const a = harmonicFunction(from)
  const b = harmonicFunction(to)
  if (!a || !b || !isInt(key)) return []
  const fromTones = pitchClassesOf(key, a)
  const toTones = pitchClassesOf(key, b)
  const usedTo = new Set<number>()
  const handled = new Set<number>()
  const texts: string[] = []

  fromTones.forEach((tone, i) => {
    if (toTones.includes(tone)) {
      texts.push(`${pitchClassName(tone)} holds`)
      usedTo.add(tone)
      handled.add(i)
    }
  })

  fromTones.forEach((tone, i) => {
    if (handled.has(i)) return
    let best: { target: number; up: number; down: number } | null = null
    for (const target of toTones) {
      if (usedTo.has(target) || fromTones.includes(target)) continue
      const up = mod12(target - tone)
      const down = mod12(tone - target)
      // Strictly nearer only: on a tie the tone met first in the chord wins.
      if (!best || Math.min(up, down) < Math.min(best.up, best.down)) best = { target, up, down }
    }
    if (best && Math.min(best.up, best.down) <= 2) {
      const verb = best.up <= best.down ? 'rises' : 'falls'
      texts.push(`${pitchClassName(tone)} ${verb} to ${pitchClassName(best.target)}`)
      usedTo.add(best.target)
    }
  })
  return texts
}

/** Name of the longest named ending that closes the played list, or null. */
export function recogniseCadence(played: readonly string[]): string | null {
  if (!Array.isArray(played)) return null
  const tail = played.map((r) => normalizeRoman(r))
  let best: string | null = null
  let bestLength = 0
  for (const cadence of NAMED_CADENCES) {
    const n = cadence.romans.length
    if (n > tail.length || n <= bestLength) continue
    const offset = tail.length - n
    if (cadence.romans.every((r, i) => tail[offset + i] === r)) {
      best = cadence.name
      bestLength = n
    }
  }
  return best
}

/** C to begin with; then up a fifth for "fifths" and up a fourth for any other travel. */
export function nextTravelRoot(previous: number | null, travel: RootTravel | string): number {
  if (!isInt(previous)) return 0
  return mod12(previous + (travel === 'fifths' ? 7 : 5))
}

/** The twelve roots travel visits from C, in order. */
export function travelCycle(travel: RootTravel | string): number[] {
  const cycle: number[] = []
  let root: number | null = null
  for (let i = 0; i < 12; i++) {
    root = nextTravelRoot(root, travel)
    cycle.push(root)
  }
  return cycle
}
