// The seven lessons of the Learn screen, in reading order: constant data, nothing is
// loaded. A lesson is a column of blocks; staff examples give their notes as notation keys.
import type { NoteDuration } from '@/notation/staff-layout'

export interface LessonNote {
  /** One notation key per note head, such as "c/4" or "f#/4". */
  keys: readonly string[]
  duration: NoteDuration
}

export type LessonRoute = '/train' | '/practice'

export type LessonBlock =
  | { type: 'p'; text: string }
  | { type: 'h'; text: string }
  | { type: 'list'; items: readonly string[] }
  | { type: 'tip'; text: string }
  | {
      type: 'staff'
      notes: readonly LessonNote[]
      /** Treble when absent. */
      clef?: 'treble' | 'bass'
      /** A time signature such as "4/4"; none when absent. */
      time?: string
      caption: string
    }
  | { type: 'cta'; label: string; route: LessonRoute }

export interface Lesson {
  id: string
  title: string
  /** Reading time in whole minutes. */
  minutes: number
  summary: string
  blocks: readonly LessonBlock[]
}

const notes = (duration: NoteDuration, ...keys: string[]): LessonNote[] => keys.map((k) => ({ keys: [k], duration }))

export const LESSON_CATALOGUE: readonly Lesson[] = [
  {
    id: 'hands-and-fingers',
    title: 'Hands, fingers, and staying relaxed',
    minutes: 6,
    summary: "How to hold your hands so playing stays easy and doesn't hurt.",
    blocks: [
      {
        type: 'p',
        text:
          'Before you play a single note, the way you hold your hands decides how fast you progress. ' +
          'A handful of habits do most of the work. None of this is about being stiff or perfect: ' +
          'the goal is to stay easy and relaxed, so you can keep playing for years.',
      },
      { type: 'h', text: 'Sit so your arms hang easy' },
      {
        type: 'p',
        text:
          'Set the bench so your forearms are roughly level with the keys. Sit tall without going rigid, ' +
          'keep the natural curve of your back, and let your shoulders drop. Raised, hunched shoulders ' +
          'are one of the few posture habits clearly linked to strain, so check them now and then.',
      },
      { type: 'h', text: 'Keep your wrist level' },
      {
        type: 'p',
        text:
          'This is the big one. Keep your wrist roughly level with the back of your hand: not drooping ' +
          'below the keys, not hiked up above them. It is the habit best supported by research, because ' +
          'a level wrist lets the forearm muscles do the least work, and the wrist is where pianists ' +
          'strain most often.',
      },
      { type: 'h', text: 'Let the hand keep its natural curve' },
      {
        type: 'p',
        text:
          'Let your arm hang by your side and look at your fingers: they fall into a relaxed curve on ' +
          'their own. Bring that shape to the keys and play on your fingertips, knuckles up. A gently ' +
          'curved hand tires far less than one held flat or clenched.',
      },
      {
        type: 'tip',
        text:
          "The curve isn't a fixed pose to hold. Both extremes add tension: flat, straight fingers and " +
          'tightly curled ones. Let the shape stay soft and change a little as you move.',
      },
      { type: 'h', text: 'Use weight, not force' },
      {
        type: 'p',
        text:
          "You don't need to press hard. Skilled players reach the same volume with less force than " +
          'beginners. Let the weight of your arm sink into each key while your hand stays light. ' +
          'Aim for easy, not limp.',
      },
      { type: 'h', text: 'Finger numbers' },
      {
        type: 'p',
        text:
          'Both hands number their fingers the same way: thumb 1, index 2, middle 3, ring 4, little ' +
          'finger 5. A small number next to a note tells you which finger to use. Following the standard ' +
          'fingering keeps your hand flowing instead of running out of fingers.',
      },
      {
        type: 'staff',
        clef: 'treble',
        notes: notes('q', 'c/4', 'd/4', 'e/4', 'f/4', 'g/4'),
        caption: 'Right hand from middle C: fingers 1 · 2 · 3 · 4 · 5',
      },
      { type: 'h', text: 'Which finger for scales and arpeggios?' },
      {
        type: 'p',
        text:
          'Five fingers cover five keys. Past that, the thumb passes under the hand on the way up, and ' +
          'the hand folds over the thumb on the way down. Every scale and arpeggio has a standard ' +
          'fingering worth learning, and a few rules cover most of them:',
      },
      {
        type: 'list',
        items: [
          'The thumb is the pivot: it passes under one way, and the fingers cross over it the other way.',
          'Keep the thumb off the black keys; it is short, and it lands best on a white key.',
          'Group a scale into 3 then 4: fingers 1-2-3, then 1-2-3-4.',
          'The 4th finger is the anchor. It lands once per octave, and where it lands is the thing to memorise for each scale.',
          'The hands mirror each other: the right hand passes its thumb under going up, the left hand going down.',
        ],
      },
      {
        type: 'staff',
        clef: 'treble',
        notes: notes('q', 'c/4', 'd/4', 'e/4', 'f/4', 'g/4', 'a/4', 'b/4', 'c/5'),
        caption: 'C major, right hand going up: 1 2 3 1 2 3 4 5',
      },
      {
        type: 'p',
        text:
          "There's no single formula that gives every scale's fingering, which is why method books list " +
          'them. Learn the one for the scale you are working on, slowly, until it feels automatic. ' +
          'Teaching schools argue about how the thumb should move when it passes under, but not about ' +
          'which fingers to use.',
      },
      {
        type: 'tip',
        text:
          'Aches are common among people who play a lot. If something starts to hurt, stop, shake out ' +
          'your hands and reset your posture before going on. Pain is a signal, not a badge.',
      },
      { type: 'cta', label: 'Try it: Note Flashcards', route: '/train' },
    ],
  },
  {
    id: 'the-staff',
    title: 'The staff, and how to read it',
    minutes: 4,
    summary: 'Five lines, two clefs, and the map between them.',
    blocks: [
      {
        type: 'p',
        text:
          'Music is written on a staff: five lines and the four spaces between them. Every line and every ' +
          'space stands for one pitch, and the higher a note sits on the staff, the higher it sounds.',
      },
      { type: 'h', text: 'The treble clef' },
      {
        type: 'p',
        text:
          'The treble clef (𝄞) marks the staff of the higher notes, usually played by your right hand. ' +
          'Its five lines, from the bottom up, are:',
      },
      {
        type: 'staff',
        clef: 'treble',
        notes: notes('w', 'e/4', 'g/4', 'b/4', 'd/5', 'f/5'),
        caption: 'Treble lines: E · G · B · D · F',
      },
      {
        type: 'tip',
        text:
          'Remember the lines with "Every Good Boy Does Fine". The spaces are even easier: from the bottom ' +
          'up they spell "FACE".',
      },
      {
        type: 'staff',
        clef: 'treble',
        notes: notes('w', 'f/4', 'a/4', 'c/5', 'e/5'),
        caption: 'Treble spaces: F · A · C · E',
      },
      { type: 'h', text: 'The bass clef' },
      {
        type: 'p',
        text:
          'The bass clef (𝄢) marks the low staff, usually played by your left hand. Same idea, different ' +
          'map: its lines, from the bottom up, are:',
      },
      {
        type: 'staff',
        clef: 'bass',
        notes: notes('w', 'g/2', 'b/2', 'd/3', 'f/3', 'a/3'),
        caption: 'Bass lines: G · B · D · F · A',
      },
      {
        type: 'tip',
        text: 'For the bass lines, "Good Boys Do Fine Always". For the bass spaces, "All Cows Eat Grass".',
      },
      { type: 'cta', label: 'Drill it: Note Flashcards', route: '/train' },
    ],
  },
  {
    id: 'middle-c',
    title: 'Middle C and the keyboard',
    minutes: 3,
    summary: 'Where the two staves meet your piano.',
    blocks: [
      {
        type: 'p',
        text:
          'The piano uses just seven letter names, C D E F G A B, and repeats them from one end to the ' +
          'other. Each repetition is an octave. To find any C, look for a group of two black keys: the ' +
          'white key just to the left of it is a C.',
      },
      {
        type: 'p',
        text:
          'Middle C, called C4, is the C nearest the middle of the keyboard. It is the hinge between the ' +
          'two staves: it sits just below the treble staff and just above the bass staff, on a short ' +
          'line of its own.',
      },
      { type: 'staff', clef: 'treble', notes: notes('w', 'c/4'), caption: 'Middle C below the treble staff…' },
      { type: 'staff', clef: 'bass', notes: notes('w', 'c/4'), caption: '…and the same key above the bass staff' },
      {
        type: 'p',
        text:
          "That short line is a ledger line. Ledger lines extend the staff up or down for notes that don't " +
          'fit on the five lines, and you read them exactly like staff lines: line, space, line, space.',
      },
      {
        type: 'tip',
        text: 'In Notewarden, note names carry their octave: C4 is middle C, A0 is the lowest key on a full piano, C8 the highest.',
      },
      { type: 'cta', label: 'Drill it: Note Flashcards', route: '/train' },
    ],
  },
  {
    id: 'rhythm',
    title: 'Rhythm: how long is a note?',
    minutes: 4,
    summary: 'Note values, dots and ties: the time dimension.',
    blocks: [
      {
        type: 'p',
        text:
          'Where a note sits tells you its pitch; its shape tells you how long it lasts. Each value is ' +
          'exactly half the one before it:',
      },
      {
        type: 'staff',
        clef: 'treble',
        notes: [
          { keys: ['c/4'], duration: 'w' },
          { keys: ['c/4'], duration: 'h' },
          { keys: ['c/4'], duration: 'q' },
          { keys: ['c/4'], duration: '8' },
          { keys: ['c/4'], duration: '16' },
        ],
        caption: 'Whole · half · quarter · eighth · sixteenth',
      },
      {
        type: 'list',
        items: [
          'Whole note: 4 beats. An empty oval, no stem.',
          'Half note: 2 beats. An empty oval with a stem.',
          'Quarter note: 1 beat. A filled head with a stem: the workhorse of most music.',
          'Eighth and sixteenth notes: ½ and ¼ of a beat. One or two flags on the stem, or beams joining them in groups.',
        ],
      },
      {
        type: 'p',
        text:
          'A dot after a note adds half its value again, so a dotted half note lasts 3 beats. A tie is a ' +
          'curved line joining two notes of the same pitch into one sound: you strike the key once and ' +
          'hold it for both values.',
      },
      {
        type: 'p',
        text:
          'Every note value has a matching rest, a silence of the same length. Rests are counted, not ' +
          'skipped: keep the beat going through them.',
      },
      {
        type: 'tip',
        text:
          'Clap a new rhythm and count it out loud before you play it. In Practice, a tied note asks for ' +
          'one strike only, just as on a real piano.',
      },
      { type: 'cta', label: 'Feel it: wait mode in Practice', route: '/practice' },
    ],
  },
  {
    id: 'time-signatures',
    title: 'Time signatures and the beat',
    minutes: 3,
    summary: 'What 4/4, 3/4 and 6/8 actually tell you.',
    blocks: [
      {
        type: 'p',
        text:
          'The two numbers after the clef are the time signature. The top number counts the beats in ' +
          'each measure; the bottom number names the note value that gets one beat: 4 means a quarter ' +
          'note, 8 an eighth note.',
      },
      {
        type: 'staff',
        clef: 'treble',
        time: '4/4',
        notes: notes('q', 'c/4', 'e/4', 'g/4', 'c/5'),
        caption: '4/4: four quarter-note beats per bar. ONE two three four',
      },
      {
        type: 'list',
        items: [
          '4/4 is the default of nearly all pop and rock: four steady beats, counted 1-2-3-4, with the weight on ONE.',
          '3/4 is waltz time: three beats, ONE-two-three. Minuet in G in the score library is a good example.',
          '6/8 has six eighth notes per bar, felt as two big beats of three each, which gives it a lilting, rocking feel. Listen for it in Greensleeves.',
        ],
      },
      {
        type: 'p',
        text:
          'Bar lines cut time into equal measures, so you always know where the strong beat falls: right ' +
          "after each bar line. In Practice, tempo mode's metronome clicks exactly these beats.",
      },
      { type: 'cta', label: 'Play with the click: tempo mode', route: '/practice' },
    ],
  },
  {
    id: 'accidentals',
    title: 'Sharps, flats and key signatures',
    minutes: 4,
    summary: 'The black keys, and the rule that keeps scores clean.',
    blocks: [
      {
        type: 'p',
        text:
          'A sharp (♯) raises a note by a half-step: one key to the right, usually a black key. A flat (♭) ' +
          'lowers it by a half-step, one key to the left. A natural (♮) cancels either one. Written before ' +
          'a note, an accidental lasts until the end of the measure.',
      },
      {
        type: 'staff',
        clef: 'treble',
        notes: notes('w', 'f/4', 'f#/4', 'b/4', 'bb/4'),
        caption: 'F and F♯ share a space; B and B♭ share a line. The accidental changes the key, not the position',
      },
      {
        type: 'p',
        text:
          'A piece that always uses F♯ would be cluttered with sharps, so it declares the rule once, in a ' +
          'key signature at the start of every line. One sharp on the F line means every F is played as ' +
          'F♯ unless the music says otherwise: that is the key of G major.',
      },
      {
        type: 'p',
        text:
          'Reading in a key, with that rule held in mind the whole time, is a separate skill from reading ' +
          'accidentals one note at a time, and it takes its own practice.',
      },
      {
        type: 'tip',
        text:
          "Graded Reading trains exactly this: it draws notes from a grade's keys and shows the key " +
          'signature on the staff, the way exams test it.',
      },
      { type: 'cta', label: 'Train it: Graded Reading', route: '/train' },
    ],
  },
  {
    id: 'first-week',
    title: 'Your first week with Notewarden',
    minutes: 3,
    summary: 'A practice plan that actually compounds.',
    blocks: [
      {
        type: 'p',
        text:
          'A short session every day beats an hour on Sunday, because your brain consolidates practice ' +
          'while you sleep. Here is a week that compounds:',
      },
      {
        type: 'list',
        items: [
          'Days 1 and 2: Note Flashcards, treble clef only, 10 minutes. Let the SM-2 scheduling find your weak notes and bring them back.',
          'Day 3: add the bass clef. From here on the heat map in Analytics starts to mean something.',
          'Day 4: open Twinkle, Twinkle, Little Star in Practice, in wait mode. Your first real music, with no time pressure.',
          'Day 5: the same piece in tempo mode at 60 BPM. Keep playing through your misses instead of stopping.',
          'Day 6: a 3-minute exam in Note Flashcards. Testing yourself fixes notes faster than drilling them again.',
          'Day 7: climb the library. Try Ode to Joy, then Minuet in G, and chase your first S grade.',
        ],
      },
      {
        type: 'p',
        text:
          'Watch two numbers: your day streak, which shows consistency, and your rank in each skill, which ' +
          'shows mastery. The combo meter is for fun; the heat map is for truth.',
      },
      { type: 'cta', label: 'Start day one: Note Flashcards', route: '/train' },
      { type: 'cta', label: 'Browse the score library', route: '/practice' },
    ],
  },
]
