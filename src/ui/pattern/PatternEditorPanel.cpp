/*
 * Connects one Pattern node to the controls that edit it. Control callbacks look up the bound node
 * when they fire, change its active state under nodeMutex and pass the news on through report.
 * Transforms, clearing, random phrases and loaded files end in afterTransform, while gestures in
 * the grid and the velocity lane go through reportNoteEdit, which compares snapshots to decide
 * whether there is anything to report. reportedContent holds what was last loaded or reported, so
 * the paths that change notes, loop or length renew it. When the node changes, bindTo has to run
 * before refreshFromNode, which reads the node through the pattern pointer.
 */
#include "ui/pattern/PatternEditorPanel.h"
#include "ui/editors/shared/ClipEditorFrame.h"
#include "ui/editors/shared/MidiClipFiles.h"
#include "ui/pattern/PatternRandomiser.h"
#include "ui/pattern/PatternVelocityDataSource.h"

#include "composition/midi/FactoryMidiLibrary.h"
#include "composition/midi/MidiExport.h"
#include "composition/midi/MidiImporter.h"
#include "composition/sources/Pattern.h"
#include "base/Logger.h"
#include "ui/dialogs/FileDialogs.h"
#include "core/project/OrvelProject.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/UiHelpers.h"

#include <cmath>
#include <map>

namespace orvel
{

namespace
{

using PatternPanelLock = CompositionNode::GraphLock;

/** The toolbar's items in flow order with their widths; index 1 is the length group. */
const ToolbarFlow patternToolbar { { 116, 200, 94, 60, 76, 94, 90, 58, 32 } };
// Used by heightForGridHeight as well as resized, so the requested height and the real layout
// agree. The strips themselves are 28 pixels high, which leaves a gap of 4 below each.
constexpr int patternStripRowHeight = 32;

// Returns a reference into the live node, not a copy. The caller holds nodeMutex for as long as it
// uses the reference, because the clock thread works on the same Pattern.
PatternState& activePatternState (Pattern& p)
{
    return p.states[(size_t) p.getActiveState()];
}

// These three lists, mutationFields, mutationSliders and mutationLabels share one index from 0 to
// 5. A setting that is added or moved has to change place in all of them, or a slider would write
// into another setting's field.
const char* const mutationTitles[] = { "Pitch Drift", "Timing Drift", "Velocity Drift", "Note Drop", "Note Add", "Drift Accumulation" };
const char* const mutationReadouts[] = { "Pitch Drift", "Timing Drift", "Velocity Drift", "Note Drop", "Note Add", "Drift Accum" };
const char* const mutationLabelTexts[] = { "Pitch", "Timing", "Velocity", "Drop", "Add", "Drift" };

// The pointers lead into the settings passed in, so they are valid only while that object lives.
// refreshFromNode passes a local copy; applyMutationSettings passes the live settings and uses the
// pointers inside the lock.
std::array<float*, 6> mutationFields (PatternMutationSettings& m)
{
    return { &m.pitchDrift, &m.timingDrift, &m.velocityDrift, &m.noteDrop, &m.noteAdd, &m.driftAccumulation };
}

} // namespace

// Values are compared exactly, without a tolerance: both sides are copies of the same node's data,
// so untouched numbers come out identical. A change in a note field that is not compared here
// would go unreported by reportNoteEdit.
bool PatternEditorPanel::EditedContent::operator== (const EditedContent& other) const
{
    // The sizes have to match before the loop, which indexes both vectors with the same i.
    if (loopStart != other.loopStart || loopEnd != other.loopEnd || length != other.length || notes.size() != other.notes.size())
        return false;
    // Notes are compared position by position, so the same notes in another order count as a
    // change.
    for (size_t i = 0; i < notes.size(); ++i)
    {
        const auto& a = notes[i];
        const auto& b = other.notes[i];
        if (a.start != b.start || a.duration != b.duration || a.pitch != b.pitch || a.velocity != b.velocity
            || a.channel != b.channel || a.aftertouch != b.aftertouch || a.pressure != b.pressure || a.slide != b.slide
            || a.pitchBend != b.pitchBend)
            return false;
    }
    return true;
}

//==============================================================================
PatternEditorPanel::PatternEditorPanel (CompositionNode* nodeToShow)
    : NodeEditorPanel (nodeToShow)
{
    // The strips and the velocity source must exist before setUpControls, which dereferences each
    // strip and hands the source to the lane.
    for (int i = 0; i < 4; ++i)
        laneStrips[(size_t) i] = std::make_unique<LaneControlStrip> (i);
    velocityDataSource = std::make_unique<PatternVelocityDataSource> (*this);

    setUpControls();
    // The cast yields null for a node of another type or for no node. The panel then stays
    // unbound, and refreshFromNode returns at once.
    bindTo (dynamic_cast<Pattern*> (nodeToShow));
    refreshFromNode();
}

PatternEditorPanel::~PatternEditorPanel()
{
    velocityLane.setDataSource (nullptr);   // the lane goes after its source
}

// Runs once, before a node is bound. The callbacks therefore capture the panel and not a Pattern,
// and the same wiring serves each node bound later.
void PatternEditorPanel::setUpControls()
{
    addAndMakeVisible (stateSelector);
    stateSelector.onStateChanged = [this] (int)
    {
        // The node is the same as before and only its active state differs, so the pointer is
        // handed out again without going through bindTo, and refreshFromNode then reloads the
        // values.
        grid.setPattern (pattern);
        for (auto& s : laneStrips)
            s->setPattern (pattern);
        refreshFromNode();
        report (true);
    };

    addAndMakeVisible (velocityLane);
    velocityLane.setDataSource (velocityDataSource.get());
    // No snapshot is taken here when a velocity stroke begins, so reportNoteEdit falls back on
    // reportedContent if the grid has left none.
    velocityLane.onEditFinished = [this]
    {
        grid.repaint();
        reportNoteEdit();
    };
    velocityLane.onStatusText = [this] (const juce::String& text)
    {
        if (onStatusMessage)
            onStatusMessage (text);
    };

    routingButton.setButtonText ("Merged");
    routingButton.setTitle ("Toggle Routing View");
    routingButton.setTooltip ("Toggle between merged output and per-lane routing");
    setButtonRole (routingButton, ButtonRole::toggle);
    // The click changes the node first; toggleOutputRouting then sets the button's toggle state
    // from the routing it has stored.
    routingButton.onClick = [this] { toggleOutputRouting(); };

    ClipEditorFrame::setUpLengthLabel (lengthLabel);
    lengthSlider.setTitle ("Pattern Length");
    lengthSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    lengthSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 50, 20);
    lengthSlider.setRange (1.0, 32.0, 0.5);
    lengthSlider.onValueChange = [this]
    {
        if (pattern == nullptr)
            return;
        {
            const PatternPanelLock lock (pattern->nodeMutex);
            activePatternState (*pattern).length = juce::jmax (lengthSlider.getValue(), 0.0625);
        }
        grid.constrainView();
        // Renewing the snapshot keeps this length change from being counted as a difference in the
        // next note edit. The report is not a commit, because a drag of the slider fires this
        // callback many times.
        reportedContent = readContent();
        report (false);
    };
    setupSliderReadout (lengthSlider, "Length", " beats", 1);

    transformButton.setButtonText ("Transform");
    transformButton.setTitle ("Transform menu");
    transformButton.setTooltip ("Transform the pattern: transpose, reverse, stretch, quantize, import");
    transformButton.onClick = [this] { showTransformMenu(); };

    midiButton.setButtonText ("MIDI");
    midiButton.setTitle ("MIDI menu");
    midiButton.setTooltip ("Click for the MIDI menu; drag to another application or the file manager to export the clip");
    midiButton.onClick = [this] { showMidiMenu(); };
    midiButton.getDragFile = [this] { return writeDragOutFile(); };

    libraryButton.setButtonText ("Library");
    libraryButton.setTitle ("MIDI Library");
    libraryButton.onClick = [this] { showMidiLibraryMenu(); };

    recordButton.setButtonText ("Record");
    recordButton.setTitle ("Record MIDI");
    recordButton.setTooltip ("Arm the pattern to record incoming MIDI");
    // The button flips its own state before onClick runs, so getToggleState in the callback
    // already gives the new state.
    recordButton.setClickingTogglesState (true);
    setButtonRole (recordButton, ButtonRole::toggle);
    recordButton.onClick = [this]
    {
        if (onRecordArmChanged)
            onRecordArmChanged (pattern, recordButton.getToggleState());
    };

    randomizeButton.setButtonText ("Randomize");
    randomizeButton.setTitle ("Randomize");
    randomizeButton.setTooltip ("Randomize the pattern");
    randomizeButton.onClick = [this] { randomizePattern(); };

    clearButton.setButtonText ("Clear");
    clearButton.setTitle ("Clear Pattern");
    clearButton.setTooltip ("Delete all notes in the pattern");
    setButtonRole (clearButton, ButtonRole::destructive);
    clearButton.onClick = [this] { clearNotes(); };

    fitButton.setButtonText ("Fit");
    fitButton.setTitle ("Fit to View");
    fitButton.setTooltip ("Fit the pattern's notes into the visible grid (Alt+wheel zooms pitch, Shift+wheel scrolls)");
    setButtonRole (fitButton, ButtonRole::subtle);
    // The pattern is checked at click time, because the button stays usable while no Pattern is
    // bound.
    fitButton.onClick = [this]
    {
        if (pattern != nullptr)
            grid.fitToNotes();
    };

    for (auto* c : std::initializer_list<juce::Component*> { &routingButton, &lengthLabel, &lengthSlider, &transformButton, &midiButton,
                                                             &libraryButton, &recordButton, &randomizeButton, &clearButton, &fitButton })
        addAndMakeVisible (c);

    quantizeGridBox.setTitle ("Quantize Grid");
    quantizeGridBox.addItem ("Off", 1);
    quantizeGridBox.addItem ("1/4", 2);
    quantizeGridBox.addItem ("1/8", 3);
    quantizeGridBox.addItem ("1/16", 4);
    quantizeGridBox.setSelectedId (1, juce::dontSendNotification);
    // addChildComponent adds the box without showing it. It serves as the list of choices from
    // which buildTransformMenu makes its quantize submenu.
    addChildComponent (quantizeGridBox);

    addAndMakeVisible (grid);
    // Keeps the content as it was before the gesture, for reportNoteEdit to compare with. It has
    // to be read before the grid changes a note.
    grid.onEditStarting = [this] { contentBeforeGridEdit = readContent(); };
    grid.onNotesChanged = [this] { reportNoteEdit(); };
    // The lane is a separate component below the grid, so it has to be told to redraw when the
    // grid's selection or visible range changes.
    grid.onSelectionChanged = [this] { velocityLane.repaint(); };
    grid.onViewChanged = [this] { velocityLane.repaint(); };

    mutateToggle.setButtonText ("Mutate");
    mutateToggle.setTitle ("Enable Mutation");
    mutateToggle.onClick = [this] { applyMutationSettings(); };
    addAndMakeVisible (mutateToggle);

    for (size_t i = 0; i < mutationSliders.size(); ++i)
    {
        auto& s = mutationSliders[i];
        s.setTitle (mutationTitles[i]);
        s.setSliderStyle (juce::Slider::LinearHorizontal);
        s.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        s.setRange (0.0, 1.0, 0.01);
        s.setDoubleClickReturnValue (true, 0.0);
        // The six sliders and the toggle share one handler, which writes all the mutation settings
        // at once rather than only the one that moved.
        s.onValueChange = [this] { applyMutationSettings(); };
        setupSliderReadout (s, mutationReadouts[i], {}, 2);
        addAndMakeVisible (s);

        auto& l = mutationLabels[i];
        l.setText (mutationLabelTexts[i], juce::dontSendNotification);
        l.setFont (OrvelLookAndFeel::getFont (1, 12.0f));
        l.setJustificationType (juce::Justification::centredLeft);
        l.setInterceptsMouseClicks (false, false);
        addAndMakeVisible (l);
    }

    resetMutationsButton.setButtonText ("Reset");
    resetMutationsButton.setTitle ("Reset Mutations");
    setButtonRole (resetMutationsButton, ButtonRole::subtle);
    resetMutationsButton.onClick = [this] { resetMutations(); };
    addAndMakeVisible (resetMutationsButton);

    for (auto& s : laneStrips)
    {
        s->onChange = [this] { report (false); };
        addAndMakeVisible (*s);
    }
    applyThemeColours();
}

void PatternEditorPanel::applyThemeColours()
{
    // Also after a theme switch: every colour the panel sets comes from the palette now in use.
    velocityLane.setAccentColour (OrvelLookAndFeel::getAccentColour());
    lengthLabel.setColour (juce::Label::textColourId, OrvelLookAndFeel::getSecondaryTextColour());
    recordButton.setColour (juce::TextButton::buttonOnColourId, OrvelLookAndFeel::getRecordColour().withAlpha (0.8f));
    mutateToggle.setColour (juce::ToggleButton::textColourId, OrvelLookAndFeel::getTextColour());
    mutateToggle.setColour (juce::ToggleButton::tickColourId, OrvelLookAndFeel::getAccentColour());
    for (auto& l : mutationLabels)
        l.setColour (juce::Label::textColourId, OrvelLookAndFeel::getTextColour().withAlpha (0.7f));
    repaint();
}

void PatternEditorPanel::bindTo (Pattern* newPattern)
{
    // Done while pattern still points at the old node, so a stroke in progress cannot carry over
    // to the new one. Binding the same node again leaves a stroke alone.
    if (newPattern != pattern)
        velocityLane.setDataSource (velocityDataSource.get());   // ends a stroke on the old node
    pattern = newPattern;
    grid.setPattern (pattern);
    grid.clearSelection();
    stateSelector.setNode (pattern);
    velocityLane.repaint();
    for (auto& s : laneStrips)
        s->setPattern (pattern);
}

// A node of another type reaches the base class but leaves this panel without a Pattern; the
// controls then keep their last values, and the actions do nothing.
void PatternEditorPanel::setNode (CompositionNode* newNode)
{
    NodeEditorPanel::setNode (newNode);
    bindTo (dynamic_cast<Pattern*> (newNode));
    refreshFromNode();
}

// Compares ids and not pointers: by the time a dialog or menu answers, the old node may be gone
// and its address used by another one.
bool PatternEditorPanel::isBoundTo (const juce::Uuid& nodeId) const
{
    return pattern != nullptr && pattern->getId() == nodeId;
}

void PatternEditorPanel::refreshFromNode()
{
    if (pattern == nullptr)
        return;

    // The values are copied under the lock and shown after it is released, so the clock thread
    // does not wait for the controls to update.
    double length = 4.0;
    bool split = false;
    PatternMutationSettings mutation;
    {
        const PatternPanelLock lock (pattern->nodeMutex);
        const auto& s = activePatternState (*pattern);
        length = s.length;
        split = s.outputRouting == 1;
        mutation = s.mutation;
    }

    // Without dontSendNotification, filling in the controls would run their callbacks and write
    // the values back as if the user had edited them. For a length of 40 beats that would store
    // the slider's limit of 32.
    lengthSlider.setValue (length, juce::dontSendNotification);
    grid.repaint();
    velocityLane.repaint();
    stateSelector.refresh();
    for (auto& s : laneStrips)
        s->refreshControls();
    routingButton.setButtonText ("Split lanes");
    routingButton.setToggleState (split, juce::dontSendNotification);
    mutateToggle.setToggleState (mutation.enabled, juce::dontSendNotification);
    const auto fields = mutationFields (mutation);
    for (size_t i = 0; i < mutationSliders.size(); ++i)
        mutationSliders[i].setValue (*fields[i], juce::dontSendNotification);
    // What has just been loaded counts as already reported. Otherwise the first click after a
    // change of node or state would look like an edit.
    reportedContent = readContent();
}

//==============================================================================
PatternEditorPanel::EditedContent PatternEditorPanel::readContent() const
{
    // Without a Pattern the default content is returned: no notes, loop 0 to -1 and a length of 4.
    EditedContent c;
    if (pattern == nullptr)
        return c;
    // One hold covers the notes, loop and length, so they belong to the same moment and the same
    // state. resetMutations calls this with the lock already held, so nodeMutex has to allow
    // nested locking by one thread.
    const PatternPanelLock lock (pattern->nodeMutex);
    const auto& s = activePatternState (*pattern);
    c.notes = pattern->copyNotes (pattern->getActiveState());
    c.loopStart = s.loopStart;
    c.loopEnd = s.loopEnd;
    c.length = s.length;
    return c;
}

void PatternEditorPanel::report (bool commit)
{
    if (onNodeChanged)
        onNodeChanged (commit);
}

void PatternEditorPanel::reportNoteEdit()
{
    velocityLane.repaint();
    if (pattern == nullptr)
        return;
    // Compared with the notes as the gesture found them: while mutation is on, the clock's passes
    // change the notes between reports, and a click that edits nothing must neither record an
    // undo step nor make the mutated notes the new baseline.
    auto now = readContent();
    // The snapshot from the start of the grid gesture wins when there is one; otherwise the last
    // reported content is the reference.
    const auto before = contentBeforeGridEdit.has_value() ? std::move (*contentBeforeGridEdit) : reportedContent;
    // Moving out of an optional does not empty it. Without the reset, the next edit would be
    // compared with the moved-from remains of this snapshot.
    contentBeforeGridEdit.reset();
    if (now == before)
        return;
    {
        // The baseline is taken only once the content is known to differ, and before the report,
        // so it is in place when the owner records the undo step.
        const PatternPanelLock lock (pattern->nodeMutex);
        if (activePatternState (*pattern).mutation.enabled)
            pattern->captureBaseline();
    }
    reportedContent = std::move (now);
    report (true);
}

// Expects a bound Pattern and does not check for one; the callers have done so. They have also
// released their locks, so the owner's callback does not run inside the node lock. Call it last,
// after all changes to the notes and length, since it takes the baseline and the snapshot.
void PatternEditorPanel::afterTransform()
{
    {
        const PatternPanelLock lock (pattern->nodeMutex);
        if (activePatternState (*pattern).mutation.enabled)
            pattern->captureBaseline();
    }
    grid.repaint();
    velocityLane.repaint();
    reportedContent = readContent();
    report (true);
}

void PatternEditorPanel::transposeNotes (int semitones)
{
    if (pattern == nullptr)
        return;
    {
        // nodeMutex is taken first and notesLock second, here and in the other transforms. Taking
        // them in the opposite order in one place could deadlock two threads.
        const PatternPanelLock lock (pattern->nodeMutex);
        const juce::SpinLock::ScopedLockType notes (pattern->notesLock);
        // Pitches stop at the ends of the MIDI range: 120 raised by 12 becomes 127, not 132.
        // Lowering it by 12 again gives 115, so a transposition that hits the limit is not undone
        // by its opposite.
        for (auto& n : activePatternState (*pattern).notes)
            n.pitch = juce::jlimit (0, 127, n.pitch + semitones);
    }
    grid.centreOnNotes();
    grid.constrainView();
    afterTransform();
}

void PatternEditorPanel::reverseNotes()
{
    if (pattern == nullptr)
        return;
    {
        const PatternPanelLock lock (pattern->nodeMutex);
        {
            const juce::SpinLock::ScopedLockType notes (pattern->notesLock);
            auto& s = activePatternState (*pattern);
            // Mirrors each note within the pattern, so its old end decides its new start. With a
            // length of 4, a note at 0.5 lasting 1 moves to 4 - 0.5 - 1 = 2.5: it ended 2.5 before
            // the end and now starts 2.5 after the beginning.
            for (auto& n : s.notes)
                n.start = s.length - n.start - n.duration;
        }
        // The notes lock is released first, because juce::SpinLock is not re-entrant and would
        // hang if it were taken again further down. nodeMutex is still held, so no other holder of
        // it sees the notes out of order.
        pattern->sortNotes();
    }
    // Sorting can move notes to other positions in the vector, so the old selection is dropped
    // instead of being matched to the new order.
    grid.clearSelection();
    afterTransform();
}

void PatternEditorPanel::stretchNotes()
{
    if (pattern == nullptr)
        return;
    double length = 0.0;
    {
        const PatternPanelLock lock (pattern->nodeMutex);
        const juce::SpinLock::ScopedLockType notes (pattern->notesLock);
        auto& s = activePatternState (*pattern);
        // Starts and durations grow by the same factor as the length, so the rhythm keeps its
        // proportions: in a pattern of 4 beats, a note at 1.5 lasting 0.5 becomes one at 3 lasting
        // 1 in a pattern of 8.
        for (auto& n : s.notes)
        {
            n.start *= 2.0;
            n.duration *= 2.0;
        }
        s.length = juce::jmax (2.0 * s.length, 0.0625);
        length = s.length;
    }
    // The slider stops at 32 while the node may now be longer: 20 beats stretch to 40. Setting it
    // silently keeps its callback from writing the limited value over the real length.
    lengthSlider.setValue (length, juce::dontSendNotification);
    grid.constrainView();
    afterTransform();
}

void PatternEditorPanel::quantizeNotes()
{
    if (pattern == nullptr)
        return;
    {
        const PatternPanelLock lock (pattern->nodeMutex);
        {
            const juce::SpinLock::ScopedLockType notes (pattern->notesLock);
            // Scaling by 4, rounding and scaling back moves each start to the nearest quarter of a
            // beat: 1.3 gives 5.2, then 5, then 1.25. Durations stay as they are.
            for (auto& n : activePatternState (*pattern).notes)
                n.start = std::round (n.start * 4.0) / 4.0; // halves go away from zero
        }
        pattern->sortNotes();
    }
    grid.clearSelection();
    afterTransform();
}

void PatternEditorPanel::resetLoop()
{
    if (pattern == nullptr)
        return;
    {
        const PatternPanelLock lock (pattern->nodeMutex);
        auto& s = activePatternState (*pattern);
        s.loopStart = 0.0;
        // 0 and -1 are also the loop values of a default EditedContent.
        s.loopEnd = -1.0;
    }
    grid.constrainView();
    velocityLane.repaint();
    // This does not go through afterTransform, because the notes are unchanged and the mutation
    // baseline must stay: with mutation on, a new one would fix the current variations as the
    // original.
    reportedContent = readContent();
    report (true);
}

void PatternEditorPanel::clearNotes()
{
    if (pattern == nullptr)
        return;
    pattern->clearNotes();
    grid.clearSelection();
    // With mutation on, this makes the empty pattern the baseline, so a later pass does not bring
    // the cleared notes back.
    afterTransform();
}

void PatternEditorPanel::randomizePattern()
{
    std::random_device entropy;
    std::mt19937_64 random (entropy());
    randomizePattern (random);
}

// The caller owns the generator and its seed, so a fixed seed makes the random numbers repeatable.
void PatternEditorPanel::randomizePattern (std::mt19937_64& random)
{
    if (pattern == nullptr)
        return;
    // Without a project the key keeps its default values.
    PatternRandomiser::Key key;
    if (project != nullptr)
    {
        const auto& master = project->getMasterKey();
        key.enabled = master.enabled;
        key.root = master.root;
        key.scale = master.scale;
    }
    double length = 0.0;
    {
        // Only the length is read under the lock; the phrase is composed after its release, so the
        // clock thread is not held up meanwhile.
        const PatternPanelLock lock (pattern->nodeMutex);
        length = activePatternState (*pattern).length;
    }
    pattern->replaceNotes (PatternRandomiser::makePhrase (key, length, random));
    grid.clearSelection();
    grid.fitToNotes();
    afterTransform();
}

void PatternEditorPanel::toggleOutputRouting()
{
    if (pattern == nullptr)
        return;
    bool split = false;
    {
        const PatternPanelLock lock (pattern->nodeMutex);
        auto& s = activePatternState (*pattern);
        // Only 1 means split. The toggle turns 1 into 0 and any other value into 1.
        s.outputRouting = s.outputRouting == 1 ? 0 : 1;
        split = s.outputRouting == 1;
    }
    routingButton.setButtonText ("Split lanes");
    routingButton.setToggleState (split, juce::dontSendNotification);
    // Called before the commit, so changes the owner makes in answer to the new routing come
    // before the undo step.
    if (onOutputRoutingChanged)
        onOutputRoutingChanged (pattern);
    report (true);
}

void PatternEditorPanel::applyMutationSettings()
{
    if (pattern == nullptr)
        return;
    {
        const PatternPanelLock lock (pattern->nodeMutex);
        auto& m = activePatternState (*pattern).mutation;
        // Read before the next line overwrites it, as the change from off to on decides about the
        // baseline below.
        const bool wasEnabled = m.enabled;
        m.enabled = mutateToggle.getToggleState();
        const auto fields = mutationFields (m);
        for (size_t i = 0; i < mutationSliders.size(); ++i)
            *fields[i] = (float) mutationSliders[i].getValue();
        // Only switching mutation on captures a baseline. Doing it for each slider move would take
        // notes that have already drifted as the new original, and the drift could no longer be
        // reset.
        if (m.enabled && ! wasEnabled)
            pattern->captureBaseline();
    }
    report (false);
}

void PatternEditorPanel::resetMutations()
{
    if (pattern == nullptr)
        return;
    // Compared with the notes just before the reset, not with the last report: the clock's
    // mutation passes change the notes without the panel hearing of it.
    EditedContent before, after;
    {
        // Both snapshots and the reset share one hold, so a mutation pass of the clock thread
        // cannot slip in between and pass for an effect of the reset.
        const PatternPanelLock lock (pattern->nodeMutex);
        before = readContent();
        pattern->resetToBaseline();
        after = readContent();
    }
    grid.repaint();
    velocityLane.repaint();
    if (after == before)
        return; // no baseline, or the notes were the baseline already: no undo step
    reportedContent = std::move (after);
    report (true);
}

//==============================================================================
void PatternEditorPanel::afterNotesLoaded()
{
    // The loaded content may have brought its own length, so the slider is set from the node
    // again. Like afterTransform, this expects a bound Pattern and is called without the lock.
    double length = 4.0;
    {
        const PatternPanelLock lock (pattern->nodeMutex);
        length = activePatternState (*pattern).length;
    }
    lengthSlider.setValue (length, juce::dontSendNotification);
    grid.clearSelection();
    grid.centreOnNotes();
    grid.constrainView();
    repaint();   // the header shows the node's name, which a library load changes
    afterTransform();
}

juce::PopupMenu PatternEditorPanel::buildMidiMenu()
{
    // The menu's actions run after this method has returned, perhaps after the panel is deleted;
    // the SafePointer is null by then.
    juce::Component::SafePointer<PatternEditorPanel> self (this);
    return midiClipFiles::buildMenu ([self] { if (self != nullptr) self->showMidiImportDialog(); },
                                     [self] { if (self != nullptr) self->showSaveMidiDialog(); });
}

void PatternEditorPanel::showMidiMenu()
{
    buildMidiMenu().showMenuAsync (menuOptionsFor (midiButton));
}

void PatternEditorPanel::showMidiImportDialog()
{
    if (pattern == nullptr)
        return;
    juce::Component::SafePointer<PatternEditorPanel> self (this);
    // The id is captured by value, because pattern may point at another node when the user has
    // picked a file.
    const auto nodeId = pattern->getId();
    dialogs::launchOpenDialog ("Import MIDI File", {}, "*.mid;*.midi", [self, nodeId] (const dialogs::PickedFile& picked)
    {
        if (self != nullptr && self->isBoundTo (nodeId))
            self->importMidiFile (picked.file);
    });
}

bool PatternEditorPanel::importMidiFile (const juce::File& file)
{
    if (pattern == nullptr || ! file.existsAsFile())
        return false;

    // Read into a Pattern of its own first: a file without notes must not empty the user's state.
    const auto imported = MidiImporter::createPatternFromFile (file);
    if (imported == nullptr)
    {
        dialogs::showImportFailure (file.getFileName(), MidiImporter::failureReason);
        return false;
    }
    // The imported Pattern's own active state is read, so the notes and the length come from the
    // same state.
    const int importedState = imported->getActiveState();
    {
        const PatternPanelLock lock (pattern->nodeMutex);   // notes and length change in one hold
        pattern->replaceNotes (imported->copyNotes (importedState));
        activePatternState (*pattern).length = imported->states[(size_t) importedState].length;
    }
    afterNotesLoaded();
    return true;
}

void PatternEditorPanel::showSaveMidiDialog()
{
    if (pattern == nullptr || pattern->copyNotes (pattern->getActiveState()).empty())
        return;
    juce::Component::SafePointer<PatternEditorPanel> self (this);
    const auto nodeId = pattern->getId();
    dialogs::launchSaveDialog ("Save MIDI File", midiClipFiles::suggestedSaveFile (pattern->name, "pattern"),
                               "*.mid", [self, nodeId] (const dialogs::PickedFile& picked)
                               {
                                   if (self != nullptr && self->isBoundTo (nodeId))
                                       self->saveMidiFile (picked.file);
                               },
                               &midiButton);
}

bool PatternEditorPanel::saveMidiFile (juce::File file)
{
    // Tested before the extension is added, since that step may turn an empty path into one that
    // no longer equals juce::File().
    if (pattern == nullptr || file == juce::File())
        return false;
    file = midiClipFiles::withMidiExtension (file);
    if (exportPatternMidi (*pattern, file))
        return true;
    ORVEL_LOG_WARN ("PatternEditorPanel::saveMidiFile: could not write %s", file.getFullPathName().toRawUTF8());
    if (onStatusMessage)
        onStatusMessage ("Couldn't save " + file.getFileName());
    return false;
}

juce::File PatternEditorPanel::writeDragOutFile()
{
    if (pattern == nullptr)
        return {};
    // The callback dereferences pattern, which the check above has shown to be set.
    return midiClipFiles::writeDragOutFile (pattern->name, "pattern", [this] (const juce::File& file) { return exportPatternMidi (*pattern, file); });
}

void PatternEditorPanel::setMidiLibrary (std::vector<PatternMidiEntry> entries)
{
    midiLibraryOverride = std::move (entries);
}

const std::vector<PatternMidiEntry>& PatternEditorPanel::getMidiLibrary() const
{
    // Tests whether a list was set, not whether it has entries: an empty list gives an empty menu,
    // not the factory library. The returned reference into a set list ends with the next
    // setMidiLibrary call.
    return midiLibraryOverride.has_value() ? *midiLibraryOverride : getPatternMidiLibrary();
}

juce::PopupMenu PatternEditorPanel::buildMidiLibraryMenu()
{
    const auto& library = getMidiLibrary();
    std::map<juce::String, std::vector<size_t>> groups;   // code-point order of the group names
    // Stores indices and not entries, so an item keeps its place in the library whatever its
    // group. With groups B, A, B in library order, the menu shows A with id 2, then B with ids 1
    // and 3.
    for (size_t i = 0; i < library.size(); ++i)
        groups[library[i].group].push_back (i);

    juce::PopupMenu menu;
    for (const auto& [group, indices] : groups)
    {
        juce::PopupMenu sub;
        // Ids start at 1, because a popup menu returns 0 when it is dismissed without a choice.
        for (const auto i : indices)
            sub.addItem ((int) i + 1, library[i].name + " (" + juce::String (library[i].bpm) + " BPM)");
        menu.addSubMenu (group, sub);
    }
    return menu;
}

void PatternEditorPanel::showMidiLibraryMenu()
{
    if (pattern == nullptr)
        return;
    juce::Component::SafePointer<PatternEditorPanel> self (this);
    const auto nodeId = pattern->getId();
    buildMidiLibraryMenu().showMenuAsync (menuOptionsFor (libraryButton), [self, nodeId] (int result)
    {
        if (self != nullptr && self->isBoundTo (nodeId))
            self->chooseMidiLibraryItem (result);
    });
}

void PatternEditorPanel::chooseMidiLibraryItem (int itemId)
{
    const auto& library = getMidiLibrary();
    // Drops 0 from a dismissed menu and ids past the end. With 10 entries, ids 1 to 10 load
    // indices 0 to 9.
    if (pattern == nullptr || itemId <= 0 || itemId > (int) library.size())
        return;
    // An entry that cannot be read leaves the node as it was: nothing to refresh or record.
    if (loadPatternMidiEntry (library[(size_t) itemId - 1], *pattern))
        afterNotesLoaded();
}

bool PatternEditorPanel::isInterestedInFileDrag (const juce::StringArray& files)
{
    return midiClipFiles::containsMidiFile (files);
}

void PatternEditorPanel::filesDropped (const juce::StringArray& files, int, int)
{
    // Only the first MIDI file of a drop is imported, since each import replaces the notes. The
    // result can be ignored, as importMidiFile shows its own alert for a file it cannot use.
    if (const auto file = midiClipFiles::firstMidiFile (files); file != juce::File())
        importMidiFile (file);
}

//==============================================================================
juce::PopupMenu PatternEditorPanel::buildTransformMenu()
{
    juce::Component::SafePointer<PatternEditorPanel> self (this);
    // Wraps a method without arguments into a menu action that checks the panel still exists.
    // transposeNotes takes an argument and so has its own lambdas.
    const auto act = [self] (auto member)
    {
        return [self, member]
        {
            if (self != nullptr)
                (self.getComponent()->*member)();
        };
    };

    juce::PopupMenu menu;
    menu.addItem ("Transpose +12", [self] { if (self != nullptr) self->transposeNotes (12); });
    menu.addItem ("Transpose -12", [self] { if (self != nullptr) self->transposeNotes (-12); });
    menu.addSeparator();
    menu.addItem ("Reverse", act (&PatternEditorPanel::reverseNotes));
    menu.addItem ("Stretch x2", act (&PatternEditorPanel::stretchNotes));

    juce::PopupMenu quantize;
    // The submenu is built from the box's items, so a choice added there appears in the menu as
    // well.
    for (int i = 0; i < quantizeGridBox.getNumItems(); ++i)
    {
        const int id = quantizeGridBox.getItemId (i);
        quantize.addItem (quantizeGridBox.getItemText (i), [self, id]
        {
            if (self == nullptr)
                return;
            self->quantizeGridBox.setSelectedId (id, juce::sendNotificationSync);
            self->quantizeNotes();
        });
    }
    menu.addSubMenu ("Quantize...", quantize);
    menu.addItem ("Reset Loop", act (&PatternEditorPanel::resetLoop));
    return menu;
}

void PatternEditorPanel::showTransformMenu()
{
    buildTransformMenu().showMenuAsync (menuOptionsFor (transformButton));
}

//==============================================================================
void PatternEditorPanel::setTextMeasure (LaneControlStrip::TextMeasure measure)
{
    textMeasure = std::move (measure);
    for (auto& s : laneStrips)
        s->setTextMeasure (textMeasure);
    // The measure decides the strips' preferred width and with it the number of columns, so the
    // layout has to be done again.
    resized();
}

int PatternEditorPanel::toolbarLastRowOffset (int contentWidth)
{
    return patternToolbar.lastRowOffset (contentWidth);
}

int PatternEditorPanel::stripColumnsFor (int contentWidth) const
{
    // Each strip needs its preferred width plus the 6 pixels that resized leaves free beside it,
    // which makes 24 for four strips and 12 for two. With a preferred width of 150, four columns
    // need 624 and two need 312, so 400 gives two. The results 4, 2 and 1 divide the four strips
    // without a remainder.
    const int p = LaneControlStrip::getPreferredWidth (textMeasure);
    return contentWidth >= 4 * p + 24 ? 4 : (contentWidth >= 2 * p + 12 ? 2 : 1);
}

int PatternEditorPanel::heightForGridHeight (int gridHeight) const
{
    // The lower limit keeps the width at 1 or more while the panel has no size yet.
    const int w = juce::jmax (getWidth(), 17) - 16;
    const int rows = 4 / stripColumnsFor (w);
    // Has to follow the layout in resized: the gaps, mutation row and velocity band cut there take
    // 8 + 46 + 8 + 64 + 8 = 134 pixels of the 266. For a grid of 184 with an unwrapped toolbar,
    // four strip columns give 266 + 184 + 0 + 32 = 482 and two give 514.
    return 266 + gridHeight + toolbarLastRowOffset (w) + rows * patternStripRowHeight;
}

void PatternEditorPanel::resized()
{
    NodeEditorPanel::resized();
    const auto content = getContentBounds();
    const int X = content.getX(), W = content.getWidth();

    // 1. State selector, 2. toolbar flow
    juce::Component* items[] = { &routingButton, nullptr, &transformButton, &midiButton, &libraryButton,
                                 &recordButton, &randomizeButton, &clearButton, &fitButton };
    // The items match patternToolbar's widths by position, with a null entry where the length
    // label and slider go. What is left below the toolbar comes back as the area to divide.
    auto area = ClipEditorFrame::layOutTop (content, stateSelector, patternToolbar, items, lengthLabel, lengthSlider);
    // The parts are cut from the bottom upwards, and the grid gets the rest. When height runs out,
    // the later parts shrink first: of 100 pixels, one strip row takes 32, the gap 8, the mutation
    // row 46 and the next gap 8, which leaves 6 for the velocity lane and none for the grid.
    const auto cutBottom = [&area] (int h) { return area.removeFromBottom (juce::jmin (h, area.getHeight())); };

    // 3. Lane strips
    const int columns = stripColumnsFor (W);
    const int rows = 4 / columns;
    const auto strips = cutBottom (rows * patternStripRowHeight);
    const int cw = W / columns;
    // Fills row by row: with two columns, strip 3 lands in column 1 of row 1.
    for (int i = 0; i < 4; ++i)
        laneStrips[(size_t) i]->setBounds (X + (i % columns) * cw, strips.getY() + (i / columns) * patternStripRowHeight,
                                           juce::jmax (cw - 6, 0), 28);

    // 4. Mutation row
    cutBottom (8);
    auto row = cutBottom (46);
    const int mh = row.getHeight();
    auto toggleSlice = row.removeFromLeft (juce::jmin (W, 78));
    mutateToggle.setBounds (toggleSlice.withSizeKeepingCentre (78, 28));
    auto resetSlice = row.removeFromRight (juce::jmin (row.getWidth(), 58));
    resetMutationsButton.setBounds (resetSlice.withSizeKeepingCentre (58, 28));
    // Whole pixels only, so up to 5 stay unused at the right. For a content width of 600 the row
    // keeps 600 - 78 - 58 = 464, and each column is 77 wide.
    const int columnWidth = row.getWidth() / 6;
    for (size_t k = 0; k < mutationSliders.size(); ++k)
    {
        auto column = row.removeFromLeft (juce::jmin (columnWidth, row.getWidth()));
        // At the full row height of 46 the label takes 18 and the slider 28. In a lower row the
        // label keeps its height first, and the slider may end up with none.
        const int labelHeight = juce::jmin (mh, 18);
        mutationLabels[k].setBounds (column.getX() + 3, column.getY(), juce::jmax (column.getWidth() - 6, 0), labelHeight);
        mutationSliders[k].setBounds (column.getX() + 3, column.getY() + labelHeight, juce::jmax (column.getWidth() - 6, 0),
                                      column.getHeight() - labelHeight);
    }

    // 5. Velocity lane (it ends where the grid's vertical scroll bar begins, so the time axes line up)
    cutBottom (8);
    const auto band = cutBottom (64);
    velocityLane.setBounds (X, band.getY(), juce::jmax (W - 14, 0), band.getHeight());

    // 6. Grid
    cutBottom (8);
    grid.setBounds (area);
}

void PatternEditorPanel::paint (juce::Graphics& g)
{
    NodeEditorPanel::paint (g);
}

} // namespace orvel
