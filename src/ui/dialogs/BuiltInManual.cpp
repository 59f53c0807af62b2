/*
 * Supplies the text of the user manual, compiled into the program as one string, so that it can be
 * had without reading a file. A single function turns the constant into a framework string for its
 * callers.
 */
#include "ui/dialogs/BuiltInManual.h"

namespace orvel
{

namespace
{
// The raw string needs no escapes, and its long delimiter lets quotes and brackets stand in the
// text. Section titles stand between "===" marks, blank lines part the paragraphs, and a picture
// is named by an "[IMG:...]" line of its own; new text should keep to these forms. The string
// begins with a line break, because the text starts on the line after the opening bracket. The
// keys it names are fixed words: Space, Ctrl+Z, Ctrl+Shift+Z, F1 and Delete follow the defaults in
// KeyboardShortcutManager, so a changed default needs a change here too, and a user's own bindings
// do not show.
constexpr const char* builtInManualText = R"ORVELMANUAL(
=== Welcome ===
Orvel makes music from small parts wired together. Each part is a node: a note source that writes notes, a transformer that changes them, an instrument or plug-in that turns them into sound, and the Mixer that brings the sounds together. One clock drives every node, and each node may run at its own speed, so patterns of different lengths drift against each other and meet again.

This manual follows the main road: from an empty canvas to a sound, to a pattern that plays, to a song you can render.

[IMG:doc_canvas.png]

=== The canvas ===
The canvas shows the nodes of your project as boxes and their connections as cables. Drag a box to move it, drag on an empty spot to select several boxes, and use the mouse wheel or a pinch to zoom. Double-click a box to open its editor below the canvas.

Outputs are on the right side of a box and inputs on the left. Drag from an output to an input to make a cable. Notes travel along MIDI cables, sound along audio cables and slow control values along control cables; the colour of a port tells you which kind it is.

To remove a cable, right-click it and choose Disconnect. To remove a node, select it and press Delete.

=== Your first sound ===
1. Add an instrument node, for example the four-oscillator synth.
2. Connect its audio output to the Mixer.
3. Add a Pattern node and connect its MIDI output to the synth.
4. Press Space to start the clock.

The Pattern plays its notes in a loop. Open its editor to draw notes on the piano roll: click to add a note, drag its right edge to lengthen it, and drag it up or down to change its pitch.

[IMG:doc_signal_flow.png]

=== Patterns, generators and rhythms ===
A Pattern plays the notes you drew. A Generator writes new notes as it plays, following rules for scale, density, range and movement; freeze it when you like what it plays, and it repeats those notes. A Rhythm node plays drum hits from Euclidean, grid and other rhythm sources.

Each note source has its own loop length and speed. A five-beat pattern against a four-beat pattern lines up again every twenty beats: this is how Orvel builds long, slowly changing music from short parts.

=== Transformers ===
Transformers sit between a note source and an instrument and change the notes that pass: transpose them, quantize them to a scale, add echoes, humanize timing and velocity, or arpeggiate chords. Chain several to combine them; the order matters.

=== The Mixer ===
The Mixer has a channel for every sound that reaches it, with volume, pan, mute and solo, and sends to shared effect buses. The master section holds the master volume and the meters. Keep the master meter out of the red: Orvel never clips its own processing, but your speakers and files do.

=== Scenes and songs ===
A scene remembers the settings of every node. Store a few scenes as you play, then recall them to jump between parts of a piece. The Song view arranges scenes and sections on a timeline, so that a live sketch becomes a song with a beginning and an end.

=== Rendering ===
When the song is ready, render it to a file. Rendering runs faster than real time and gives the same sound you hear while playing. Choose WAV for the best quality, or a compressed format to share a draft.

=== Keyboard shortcuts ===
Space starts and stops playback. Ctrl+Z undoes the last change and Ctrl+Shift+Z redoes it. F1 opens this manual. The full list, which you can change, is in the keyboard shortcuts window.

=== When something goes wrong ===
Orvel writes a log of each session into its Logs folder; Help > Show Logs Folder opens it. If Orvel quits unexpectedly, it offers at the next start to send a report. You see everything that would be sent before you decide, and your home folder is removed from the paths. Your projects are kept: unsaved work is recovered from the automatic backup the next time you start.
)ORVELMANUAL";
} // namespace

juce::String getBuiltInManual()
{
    // The conversion names UTF-8 outright because the framework's plain constructor from a char
    // pointer is meant for ASCII only; accented letters or typographic quotes added to the manual
    // come through intact this way. Each call builds a new string from the constant, so a caller
    // that needs the text often can keep its copy.
    return juce::String::fromUTF8 (builtInManualText);
}

} // namespace orvel
