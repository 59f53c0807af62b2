/*
 * Holds the built-in pattern examples as a table in the source and shares one copy of it with the
 * program. buildSnippetLibrary writes the table into a list the caller owns, and getSnippetLibrary
 * uses it once to fill a constant list that later calls hand out again. Table order is the order
 * callers see, since nothing here sorts or groups the entries. The pattern code is stored as plain
 * text and is not parsed here, so a mistake in a pattern does not show when the list is built.
 */
#include "composition/livecode/SnippetLibrary.h"

namespace orvel
{

// The assignment replaces whatever the list held, so a second call on the same list does not
// double the entries. The strings of a row fill the fields by position, and as they share one
// type, two swapped strings still compile. A row's place matters too: Four on the Floor has index
// 7 and is entry 8 for the editor, and a row added above it would make it entry 9. A row added at
// the very end moves no other, but keeps categories together only if its category is Combined or a
// new one.
void buildSnippetLibrary (std::vector<Snippet>& library)
{
    // title, category, code, description
    library = {
        { "C Major Scale", "Melodies", "c4 d4 e4 f4 g4 a4 b4 c5", "Ascending C major scale" },
        { "C Minor Arpeggio", "Melodies", "c4 eb4 g4 c5", "C minor arpeggio" },
        { "C Major Arpeggio", "Melodies", "c4 e4 g4 c5", "C major arpeggio" },
        { "Pentatonic Run", "Melodies", "c4 d4 e4 g4 a4 c5 a4 g4", "C major pentatonic ascending and descending" },
        { "Minor Thirds", "Melodies", "c4 eb4 gb4 a4", "Diminished arpeggiation by minor thirds" },
        { "Octave Bounce", "Melodies", "c3 c4 c3 c5", "Low-high octave alternation" },
        { "Chromatic Climb", "Melodies", "c4 c#4 d4 d#4 e4 f4 f#4 g4", "Chromatic ascending run" },
        { "Four on the Floor", "Rhythms", "c4 c4 c4 c4", "Steady quarter notes" },
        { "Offbeat", "Rhythms", "~ c4 ~ c4", "Notes on beats 2 and 4" },
        { "Tresillo", "Rhythms", "[c4 ~ ~] [c4 ~ ~] [c4 ~]", "3+3+2 Latin rhythm" },
        { "Dotted Eighth", "Rhythms", "[c4 ~ ~] [c4 ~ ~] [c4 ~ ~] [c4 ~  ~]", "Syncopated dotted-eighth feel" },
        { "Rest Pattern", "Rhythms", "c4 ~ e4 ~ g4 ~ e4 ~", "Notes alternating with rests" },
        { "Triplet Feel", "Rhythms", "c4*3 e4*3 g4*3 c5*3", "Triplets on each beat" },
        { "Simple Subdivision", "Subdivisions", "c4 [e4 g4] c5 [g4 e4]", "Subdivided passing tones" },
        { "Dense Run", "Subdivisions", "[c4 d4 e4 f4] [g4 a4 b4 c5]", "Fast 8th-note run in two groups" },
        { "Mixed Density", "Subdivisions", "c4 [e4 g4] [c5 b4 a4] g4", "Mix of quarter and subdivided notes" },
        { "Nested Groove", "Subdivisions", "[c4 e4] g4 [b4 c5] g4", "Subdivision on beats 1 and 3" },
        { "Burst", "Subdivisions", "~ [c4 e4 g4 c5] ~ ~", "Four-note burst on beat 2" },
        { "Gallop", "Subdivisions", "[c4 c4] e4 [g4 g4] e4", "Short-short-long galloping rhythm" },
        { "Half-Speed Melody", "Slow", "[c4 e4 g4 c5]/2", "4-note pattern stretched over 2 cycles" },
        { "Slow Chord Tones", "Slow", "[c4 e4 g4 b4 c5 b4 g4 e4]/2", "8-note arpeggio over 2 cycles" },
        { "Slow Bass", "Slow", "[c3 g3]/2", "Slow alternating bass over 2 cycles" },
        { "Repeated Root", "Repetition", "c4*4 e4 g4 c5 g4", "Quadruple root followed by arpeggio" },
        { "Tremolo", "Repetition", "c4*8", "Fast repeated note (8 per beat)" },
        { "Double Tap", "Repetition", "c4*2 e4*2 g4*2 c5*2", "Each note doubled" },
        { "Motor Rhythm", "Repetition", "c4*4 c4*4 c4*4 c4*4", "Steady 16th-note pulse" },
        { "Walking Bass", "Basslines", "c3 e3 f3 g3", "Simple walking bass in C" },
        { "Funky Octave", "Basslines", "c2 c3 [c2 c2] c3", "Octave-jumping funk bass" },
        { "Root-Fifth", "Basslines", "c2 g2 c2 g2", "Classic root-fifth bass motion" },
        { "Synth Bass", "Basslines", "[c2 c2] ~ [c2 eb2] ~", "Syncopated synth bass pattern" },
        { "Reggae Bass", "Basslines", "~ c3 ~ [c3 g2]", "Offbeat bass with pickup" },
        { "Whole Notes", "Chords", "c4", "Single sustained note (pair with chord generator transformer)" },
        { "Half Notes", "Chords", "c4 g4", "Two half-note chord roots" },
        { "Power Stab", "Chords", "c4 ~ ~ c4", "Stab on beats 1 and 4" },
        { "Phase Pattern", "Experimental", "[c4 e4 g4 b4 d5]/2", "5-note pattern over 2 cycles creates phasing" },
        { "Pointillist", "Experimental", "c5 ~ ~ g4 ~ e4 ~ ~ c4 ~ ~ g3", "Sparse descending points with irregular spacing" },
        { "Minimalist Pulse", "Experimental", "c4*4 [c4 e4]*2 c4*4 [c4 g4]*2", "Repeating pulse with subtle variation" },
        { "Sparse", "Experimental", "c4 ~ ~ ~ ~ ~ ~ e4", "Two notes with lots of space" },
        { "Two-Note Alt", "Alternation", "c4 <e4 g4> c5 <g4 e4>", "Alternates between two passing tones each cycle" },
        { "Chord Cycle", "Alternation", "<c4 e4 g4 a4>", "Cycles through chord tones one per cycle" },
        { "Bass + Alt Melody", "Alternation", "c3 <e4 g4 b4> g3 <c5 a4>", "Steady bass with cycling melody notes" },
        { "Scale Explorer", "Alternation", "<c4 d4> <e4 f4> <g4 a4> <b4 c5>", "Each beat alternates between adjacent scale degrees" },
        { "C Major Chord", "Stacks", "[c4,e4,g4]", "Simultaneous C major triad" },
        { "Chord Progression", "Stacks", "[c4,e4,g4] [f4,a4,c5] [g4,b4,d5] [c4,e4,g4]", "I-IV-V-I in C major" },
        { "Arpeggiated + Stacked", "Stacks", "[c4 e4 g4] [c4,e4,g4] [g4 e4 c4] [c4,e4,g4]", "Alternating arpeggios and chords" },
        { "Power Chords", "Stacks", "[c3,g3] ~ [f3,c4] [g3,d4]", "Syncopated power chord stabs" },
        { "Euclidean 3,8", "Euclidean", "c4(3,8)", "3 hits spread over 8 slots  -  tresillo variant" },
        { "Euclidean 5,8", "Euclidean", "c4(5,8)", "5 hits in 8  -  classic African bell pattern" },
        { "Euclidean 7,12", "Euclidean", "c4(7,12)", "7 in 12  -  diatonic scale rhythm" },
        { "Euclidean Melody", "Euclidean", "c4(3,8) e4(5,8) g4(3,8) c5(5,8)", "Different Euclidean densities per pitch" },
        { "Rotated Euclidean", "Euclidean", "c4(3,8,2)", "3 in 8 rotated by 2  -  shifted accent pattern" },
        { "Polyrhythmic Euclidean", "Euclidean", "[c3(3,8),e4(5,8)]", "Two Euclidean patterns stacked  -  polyrhythm" },
        { "Sparse Random", "Probability", "c4?0.5 e4?0.5 g4?0.5 c5?0.5", "Each note has a 50% chance  -  sparse texture" },
        { "Ghost Notes", "Probability", "c4 e4?0.3 g4 e4?0.3", "Main melody with 30% ghost passing tones" },
        { "Random Pick", "Probability", "c4|e4|g4 c4|e4|g4 c4|e4|g4 c4|e4|g4", "Random chord-tone pick on each beat" },
        { "Probabilistic Hats", "Probability", "c4 c4?0.6 c4 c4?0.6 c4 c4?0.6 c4 c4?0.6", "Open hi-hat feel with random ghost hits" },
        { "Accent Pattern", "Dynamics", "c4:1.0 c4:0.3 c4:0.5 c4:0.3", "Strong downbeat with softer offbeats" },
        { "Crescendo", "Dynamics", "c4:0.2 c4:0.4 c4:0.6 c4:0.8 c4:1.0 c4:0.8 c4:0.6 c4:0.4", "Rising and falling velocity arc" },
        { "Staccato Arp", "Dynamics", "c4~0.15 e4~0.15 g4~0.15 c5~0.15", "Short staccato arpeggio" },
        { "Legato vs Staccato", "Dynamics", "c4~1.0 e4~0.1 g4~1.0 e4~0.1", "Alternating legato and staccato notes" },
        { "Soft Chords", "Dynamics", "[c4,e4,g4]:0.3 ~ [f4,a4,c5]:0.3 ~", "Quiet chord pads with rests" },
        { "Half Note + Quarters", "Elongation", "c4@2 e4 g4", "C takes half the cycle, E and G split the rest" },
        { "Dotted Rhythm", "Elongation", "c4@3 e4 g4@3 c5", "Long-short swing feel via weighted durations" },
        { "Pedal Tone", "Elongation", "c3@4 e4 g4 c5 e4", "Sustained bass with moving melody above" },
        { "Reverse Arp", "Transforms", "rev \"c4 e4 g4 b4\"", "Reversed arpeggio  -  plays b4 g4 e4 c4" },
        { "Double Time", "Transforms", "fast 2 \"c4 e4 g4 c5\"", "Arpeggio compressed and repeated 2x" },
        { "Half Time", "Transforms", "slow 2 \"c4 e4 g4 c5\"", "Arpeggio stretched over 2 cycles" },
        { "Canon", "Transforms", "off 0.25 \"c4 e4 g4 c5\"", "Original + offset copy  -  round/canon effect" },
        { "Degraded", "Transforms", "degrade \"c4 d4 e4 f4 g4 a4 b4 c5\"", "Randomly drops ~half the notes  -  glitchy texture" },
        { "Every 4th Rev", "Transforms", "every 4 (rev) \"c4 e4 g4 b4\"", "Reverses direction every 4th cycle" },
        { "Every 2nd Fast", "Transforms", "every 2 (fast 2) \"c4 e4 g4 c5\"", "Double speed on even cycles" },
        { "Sine Wave", "Continuous", "sine", "Smooth sine modulation  -  best as Pattern mod source" },
        { "Fast Saw", "Continuous", "fast 4 saw", "Sawtooth at 4x speed" },
        { "Stacked Waves", "Continuous", "[sine,saw]", "Sine and saw layered together" },
        { "Square Pulse", "Continuous", "fast 2 square", "Square wave pulse at 2x" },
        { "Perlin Drift", "Continuous", "perlin", "Smooth random drift  -  organic modulation source" },
        { "3 over 4", "Polymetric", "{c4 e4 g4}%4", "3-note pattern cycling over 4 beats" },
        { "5 over 8", "Polymetric", "{c4 d4 e4 g4 a4}%8", "Pentatonic scale cycling over 8 slots" },
        { "Poly Bass", "Polymetric", "{c3 g3 eb3}%4", "3-note bass cycling against 4 beats" },
        { "Cross Rhythm", "Polymetric", "[{c4 e4 g4}%4,{c5 b4 a4 g4 f4}%4]", "Two polymetric patterns stacked  -  complex cross-rhythm" },
        { "Sometimes Reverse", "Conditionals", "sometimesBy 0.5 (rev) \"c4 e4 g4 b4\"", "Reverses about half the cycles" },
        { "Sometimes Fast", "Conditionals", "sometimesBy 0.3 (fast 2) \"c4 e4 g4 c5\"", "Doubles speed 30% of the time" },
        { "Build Every 8", "Conditionals", "whenmod 8 4 (fast 2) \"c4 e4 g4 c5\"", "Normal for 4 cycles, then fast for 4  -  builds tension" },
        { "Structural Mask", "Conditionals", "struct \"1 0 1 1\" \"c4 e4 g4 b4\"", "Plays c4, g4, b4  -  skips second slot" },
        { "Sparse Mask", "Conditionals", "struct \"1 0 0 1 0 0 1 0\" \"c4 d4 e4 f4 g4 a4 b4 c5\"", "Euclidean-like mask over a scale" },
        { "Sequential Slices", "Slices", "0 1 2 3 4 5 6 7", "Play slices 0-7 in order (use Slices mode)" },
        { "Shuffled Slices", "Slices", "0 4 2 6 1 5 3 7", "Interleaved slice order for variation" },
        { "Chopped Loop", "Slices", "0 0 [3 4] 0 ~ [7 6] 0 2", "Stuttered chops with rests and subdivisions" },
        { "Glitch Slices", "Slices", "0*4 [3 3] 0 7?0.5 [0 4 2 6]", "Rapid-fire stutter with random and fast fills" },
        { "Slice Euclidean", "Slices", "0(3,8) 4(5,8)", "Euclidean slicing  -  two slices with different densities" },
        { "Full Toolkit", "Combined", "every 4 (rev) \"<c4 e4>(3,8) g4:0.5 [b4,d5]\"", "Alternation + Euclidean + velocity + stacks + every" },
        { "Evolving Arp", "Combined", "sometimesBy 0.3 (fast 2) \"c4 <e4 eb4> g4?0.7 <b4 bb4>\"", "Alternating chord quality + probability + sometimes fast" },
        { "Generative Bass", "Combined", "c3@2 <g3|e3|eb3> [c3 c3]?0.5 <f3 g3>", "Elongation + random pick + probability + alternation" },
        { "Phasing Canon", "Combined", "off 0.125 \"c4(5,8):0.6 e4 g4\"", "Euclidean + velocity + canon layering" },
        { "Polymetric Degrade", "Combined", "degrade \"{c4 e4 g4 b4 d5}%8\"", "Polymetric pattern with random note dropout" },
        { "Masked Chord Cycle", "Combined", "struct \"1 1 0 1\" \"<[c4,e4,g4] [f4,a4,c5] [g4,b4,d5] [a4,c5,e5]>\"", "Alternating chords filtered through a rhythmic mask" },
    };
}

// Callers get a reference to the one shared list, so no strings are copied per call, and an index
// or a pointer to an entry stays good until static objects are destroyed at program exit. Code
// that wants a list it can change calls buildSnippetLibrary with a list of its own, and edits made
// there do not reach this one.
const std::vector<Snippet>& getSnippetLibrary()
{
    // The first thread to get here runs the lambda, others arriving meanwhile wait for it to
    // finish, and later calls skip it. Calling the lambda on the spot lets the list be const
    // although the function that fills it needs one it can change. Should the build throw, for
    // instance when memory runs out, the static counts as not initialised and the next call tries
    // again.
    static const std::vector<Snippet> library = []
    {
        // This list becomes the static one by move or in place, so the entries are not copied
        // again on return. The table rows are copied into it once, because the elements of an
        // initializer list are const, but copying a juce::String shares the text and only raises a
        // reference count. The rows are plain ASCII, which juce::String expects of a bare
        // character literal; text with other characters has to be passed as UTF-8 explicitly, for
        // example through juce::CharPointer_UTF8.
        std::vector<Snippet> built;
        buildSnippetLibrary (built);
        return built;
    }();
    // Reading needs no lock: the initialisation has finished before any thread reaches this line,
    // and the list is const from then on. That holds only as long as nobody casts the const away
    // to edit an entry.
    return library;
}

} // namespace orvel
