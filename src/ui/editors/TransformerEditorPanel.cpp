/*
 * Builds and runs the controls for whichever kind of Transformer the node is. The constructor and
 * setNode() call rebuildControls(), where setupKind() picks one setup function by type and the row
 * helpers create the knobs and choice boxes. User edits pass through writeLocked(), which holds
 * the node's graph lock, and then reportEdit(), after the lock is released. The arrays knobs,
 * choiceBoxes and controlLabels share one index per control, with null where a slot does not
 * apply, and the layout relies on that. Kinds with a learned model also get buttons and a status
 * line, which refresh() keeps up to date.
 */
#include "ui/editors/TransformerEditorPanel.h"

#include "composition/sources/Pattern.h"
#include "composition/sources/Rhythm.h"
#include "composition/transformers/channels/MidiRoundRobin.h"
#include "composition/transformers/channels/SetMidiChannel.h"
#include "composition/transformers/gates/NoteFilter.h"
#include "composition/transformers/gates/ProbabilityGate.h"
#include "composition/transformers/learning/MarkovChain.h"
#include "composition/transformers/learning/StyleLearner.h"
#include "composition/transformers/pitch/ChordGenerator.h"
#include "composition/transformers/pitch/RandomTranspose.h"
#include "composition/transformers/pitch/ScaleQuantizer.h"
#include "composition/transformers/pitch/TransposeTransformer.h"
#include "composition/transformers/rhythm/Arpeggiator.h"
#include "composition/transformers/rhythm/EuclideanRhythm.h"
#include "composition/transformers/time/GateLength.h"
#include "composition/transformers/time/Humanize.h"
#include "composition/transformers/time/NoteDelay.h"
#include "composition/transformers/time/Strum.h"
#include "composition/transformers/velocity/VelocityScaler.h"
#include "core/project/OrvelProject.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/lookandfeel/UiHelpers.h"

#include <cmath>

namespace orvel
{

namespace
{

/** Cuts `amount` px off the top of an area, or what is left when that is less. */
juce::Rectangle<int> cutTransformerRowTop (juce::Rectangle<int>& area, int amount)
{
    return area.removeFromTop (juce::jmin (amount, area.getHeight()));
}

// The same cut from the left edge; callers also use it with the result ignored, to skip a gap.
juce::Rectangle<int> cutTransformerRowLeft (juce::Rectangle<int>& area, int amount)
{
    return area.removeFromLeft (juce::jmin (amount, area.getWidth()));
}

/** A node's name as menus and status lines show it: the display name, else the name. */
juce::String transformerSourceName (const CompositionNode& node)
{
    return node.displayName.isNotEmpty() ? node.displayName : node.name;
}

} // namespace

//==============================================================================
TransformerEditorPanel::TransformerEditorPanel (CompositionNode* nodeToShow)
    : NodeEditorPanel (nodeToShow),
      transformer (dynamic_cast<Transformer*> (nodeToShow))
{
    enabledToggle.setTitle ("Enable Transformer");
    addAndMakeVisible (enabledToggle);
    enabledToggle.onClick = [this]
    {
        if (transformer != nullptr)
        {
            // Read before the lock is taken, so the locked part is just the assignment.
            const bool on = enabledToggle.getToggleState();
            writeLocked ([this, on] { transformer->enabled = on; });
        }
        reportEdit (true);
    };

    // Has to come before applyThemeColours(), which colours the labels that this creates.
    rebuildControls();
    applyThemeColours();
    if (transformer != nullptr)
        enabledToggle.setToggleState (transformer->enabled, juce::dontSendNotification);
}

TransformerEditorPanel::~TransformerEditorPanel() = default;

void TransformerEditorPanel::applyThemeColours()
{
    // Also after a theme switch: every colour the panel sets comes from the palette now in use.
    enabledToggle.setColour (juce::ToggleButton::textColourId, ThemePalette::getTextColour());
    enabledToggle.setColour (juce::ToggleButton::tickColourId, ThemePalette::getAccentColour());
    // Slots that belong to knobs hold a null label, hence the test.
    for (auto* label : controlLabels)
        if (label != nullptr)
            label->setColour (juce::Label::textColourId, ThemePalette::getTextColour());
    if (modelStatusLabel != nullptr)
        modelStatusLabel->setColour (juce::Label::textColourId, ThemePalette::getTextColour().withAlpha (0.6f));
    repaint();
}

// No call to applyThemeColours() is needed here, because addChoice() and addModelControls() colour
// the new labels as they create them and the toggle outlives the node.
void TransformerEditorPanel::setNode (CompositionNode* newNode)
{
    NodeEditorPanel::setNode (newNode);
    transformer = dynamic_cast<Transformer*> (newNode);
    rebuildControls();
    if (transformer != nullptr)
        enabledToggle.setToggleState (transformer->enabled, juce::dontSendNotification);
}

//==============================================================================
void TransformerEditorPanel::clearControls()
{
    // Children leave the panel first; the clear() calls below then delete them, since the arrays
    // own what they hold. All three arrays are emptied together, or the shared index would no
    // longer match.
    for (auto* c : controlLabels)
        if (c != nullptr)
            removeChildComponent (c);
    for (auto* c : knobs)
        if (c != nullptr)
            removeChildComponent (c);
    for (auto* c : choiceBoxes)
        if (c != nullptr)
            removeChildComponent (c);
    choiceBoxes.clear();
    knobs.clear();
    controlLabels.clear();
    clearModulatedKnobs();
    euclideanStrip.reset();
    loadButton.reset();
    clearButton.reset();
    modelStatusLabel.reset();
}

// Starts from an empty panel each time, so nothing from the previous node's kind stays behind.
// With no transformer only the enable toggle remains.
void TransformerEditorPanel::rebuildControls()
{
    clearControls();
    if (transformer == nullptr)
        return;

    setupKind (*transformer);

    // Runs after setupKind(), when all knobs exist; the null entries are the slots of choice
    // boxes.
    for (auto* knob : knobs)
        if (knob != nullptr)
            setupSliderReadout (knob->slider, knob->captionLabel.getText(), {}, 2);

    // Called directly because the panel's size has not changed, so JUCE would not call it and the
    // new controls would stay without bounds.
    resized();
}

void TransformerEditorPanel::setupKind (Transformer& t)
{
    // The first kind that matches builds its controls; the Latch has none.
    if (auto* gate = dynamic_cast<ProbabilityGate*> (&t))          return setupProbabilityGate (*gate);
    // A dynamic_cast also matches classes derived from the one it names, so a kind that derives
    // from another listed kind has to be tested before its base. A kind that matches nothing gets
    // no controls beyond the toggle.
    if (auto* transpose = dynamic_cast<TransposeTransformer*> (&t)) return setupTranspose (*transpose);
    if (auto* velocity = dynamic_cast<VelocityScaler*> (&t))       return setupVelocityScaler (*velocity);
    if (auto* channel = dynamic_cast<SetMidiChannel*> (&t))        return setupSetChannel (*channel);
    if (auto* robin = dynamic_cast<MidiRoundRobin*> (&t))          return setupRoundRobin (*robin);
    if (auto* delay = dynamic_cast<NoteDelay*> (&t))               return setupNoteDelay (*delay);
    if (auto* gateLength = dynamic_cast<GateLength*> (&t))         return setupGateLength (*gateLength);
    if (auto* strum = dynamic_cast<Strum*> (&t))                   return setupStrum (*strum);
    if (auto* filter = dynamic_cast<NoteFilter*> (&t))             return setupNoteFilter (*filter);
    if (auto* chord = dynamic_cast<ChordGenerator*> (&t))          return setupChordGenerator (*chord);
    if (auto* arp = dynamic_cast<Arpeggiator*> (&t))               return setupArpeggiator (*arp);
    if (auto* euclid = dynamic_cast<EuclideanRhythm*> (&t))        return setupEuclideanRhythm (*euclid);
    if (auto* humanize = dynamic_cast<Humanize*> (&t))             return setupHumanize (*humanize);
    if (auto* quantizer = dynamic_cast<ScaleQuantizer*> (&t))      return setupScaleQuantizer (*quantizer);
    if (auto* randomTranspose = dynamic_cast<RandomTranspose*> (&t)) return setupRandomTranspose (*randomTranspose);
    if (auto* chain = dynamic_cast<MarkovChain*> (&t))             return setupMarkovChain (*chain);
    if (auto* learner = dynamic_cast<StyleLearner*> (&t))          return setupStyleLearner (*learner);
}

// Adds one slot to each of the three arrays, with null for the label and the box. A knob, a choice
// and a knob therefore give knobs {K, null, K} and choiceBoxes {null, B, null}.
ParamKnob* TransformerEditorPanel::addParamKnob (const juce::String& caption, const juce::String& tooltip,
                                                 const juce::String& parameterId, double minimum, double maximum,
                                                 double step, double value, double defaultValue)
{
    controlLabels.add (nullptr);
    choiceBoxes.add (nullptr);
    auto* knob = knobs.add (new ParamKnob (caption, tooltip));
    // A knob with an empty parameter id is not registered as modulated; the others are registered
    // under the id with a leading colon.
    if (parameterId.isNotEmpty())
        addModulatedKnob (*knob, ":" + parameterId);
    knob->setup (tooltip, minimum, maximum, step, defaultValue);
    knob->setShowValueLabel (true);
    // Set after setup() has received the range, because a Slider constrains a value to the range
    // it has at that moment. No notification is sent, so showing a value does not write it back.
    knob->slider.setValue (value, juce::dontSendNotification);
    knob->updateValueLabel();   // shown at once, not only from the panel timer's next tick
    knob->slider.setTitle (caption);
    addAndMakeVisible (knob);
    return knob;
}

// The counterpart of addParamKnob(): it fills the label and box slots and puts null in the knob
// slot. The box comes back without items or callback; addChoiceRow() adds those.
juce::ComboBox* TransformerEditorPanel::addChoice (const juce::String& caption)
{
    auto* label = controlLabels.add (new juce::Label ({}, caption));
    label->setColour (juce::Label::textColourId, ThemePalette::getTextColour());
    label->setFont (OrvelLookAndFeel::getFont (1, 11.0f));
    label->setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (label);
    knobs.add (nullptr);
    auto* box = choiceBoxes.add (new juce::ComboBox());
    box->setTitle (caption);
    addAndMakeVisible (box);
    return box;
}

// Creates a knob from its row description and connects it to the node. The writer is installed
// last, after the initial value is in place, and an empty `write` leaves the slider without a
// callback from here.
ParamKnob* TransformerEditorPanel::addKnobRow (const KnobRow& row, double fieldValue, std::function<void (double)> write)
{
    auto value = shownValue (row.parameterId, fieldValue);
    // Cut the same way as in installKnobWriter(), so the knob shows the number an edit would
    // store: 2.9 shows as 2 and -2.9 as -2.
    if (row.integer)
        value = std::trunc (value);
    auto* knob = addParamKnob (row.caption, row.tooltip, row.parameterId, row.minimum, row.maximum, row.step, value,
                               row.defaultValue);
    if (write)
        installKnobWriter (*knob, row.integer, std::move (write));
    return knob;
}

void TransformerEditorPanel::installKnobWriter (ParamKnob& knob, bool integer, std::function<void (double)> write)
{
    auto& slider = knob.slider;
    // The slider is captured by reference, which holds because the slider itself owns this
    // callback and so lives at least as long.
    slider.onValueChange = [this, &slider, integer, doWrite = std::move (write)]
    {
        auto v = slider.getValue();
        // NaN and infinity are dropped before they can reach the node.
        if (transformer == nullptr || ! std::isfinite (v))
            return;
        if (integer)
            v = std::trunc (v);
        writeLocked ([&doWrite, v] { doWrite (v); });
        // Passes false because a drag sends many values in a row; a commit for each would split
        // one gesture into many edits.
        reportEdit (false);
    };
}

// Ids are the item's position plus one, so two items get ids 1 and 2. Both `initialId` and the
// argument of `write` are such ids, not indices, so a writer that needs an index has to subtract
// one.
juce::ComboBox* TransformerEditorPanel::addChoiceRow (const juce::String& caption, const juce::StringArray& items,
                                                      int preferredWidth, int initialId, std::function<void (int)> write)
{
    auto* box = addChoice (caption);
    for (int i = 0; i < items.size(); ++i)
        box->addItem (items[i], i + 1);
    // Kept as a property on the box itself, where resized() reads it back when it places the row.
    box->getProperties().set ("preferredWidth", preferredWidth);
    box->setSelectedId (initialId, juce::dontSendNotification);
    box->onChange = [this, box, doWrite = std::move (write)]
    {
        const int id = box->getSelectedId();
        // Id 0 means that nothing is selected, so there is no choice to store.
        if (transformer == nullptr || id == 0)
            return;
        writeLocked ([&doWrite, id] { doWrite (id); });
        // Picking an item is one finished edit, so it commits at once, unlike a knob.
        reportEdit (true);
    };
    return box;
}

// Runs the edit while holding the graph lock and releases it on return, even if the edit throws.
// The edit has finished by then, which is why callers may capture locals by reference. With no
// transformer the edit is not run at all.
void TransformerEditorPanel::writeLocked (const std::function<void()>& edit)
{
    if (transformer == nullptr)
        return;
    const CompositionNode::GraphLock lock (transformer->nodeMutex);
    edit();
}

// Tells the owner about an edit: true for a finished one, false for a value still in motion.
// Called after writeLocked() has returned, so the owner's callback does not run under the lock
// taken there.
void TransformerEditorPanel::reportEdit (bool commit)
{
    if (onNodeChanged)
        onNodeChanged (commit);
}

// Prefers the value of the node's parameter with this id; the plain field is used when the id is
// null or empty or the node has no such parameter.
double TransformerEditorPanel::shownValue (const char* parameterId, double fieldValue) const
{
    if (transformer != nullptr && parameterId != nullptr && *parameterId != 0)
        if (const auto* p = transformer->findParameter (parameterId))
            return p->getValue();
    return fieldValue;
}

//==============================================================================
int TransformerEditorPanel::getPreferredHeight()
{
    // Counts real controls only, because both arrays also hold null slots.
    int k = 0, c = 0;
    for (auto* knob : knobs)
        k += knob != nullptr ? 1 : 0;
    for (auto* box : choiceBoxes)
        c += box != nullptr ? 1 : 0;

    // Mirrors the steps of resized(), so the two must change together. Knobs sit four to a row,
    // rounded up, at 74 + 4 px; the strip adds 20 + 4, the separator 6 + 6, and each choice 24 +
    // 4. Five knobs and two choices without strip, buttons or status give 156 + 80 + 12 + 56 + 6 =
    // 310.
    return (k + 3) / 4 * 78 + (euclideanStrip != nullptr ? 104 : 80) + (k > 0 && c > 0 ? 12 : 0) + c * 28
         + (loadButton != nullptr || clearButton != nullptr ? 28 : 0) + (modelStatusLabel != nullptr ? 24 : 0) + 6;
}

void TransformerEditorPanel::resized()
{
    NodeEditorPanel::resized();
    // Filled again below; without this, lines of an earlier layout would still be painted.
    separatorYs.clear();

    // Every block below is cut from the top of this area in turn, so the order of the code is the
    // order on screen. When the height runs out, later controls get zero height.
    auto area = getContentBounds().reduced (6);
    {
        auto toggleRow = cutTransformerRowTop (area, 24);
        enabledToggle.setBounds (cutTransformerRowLeft (toggleRow, 100));
        cutTransformerRowTop (area, 4);
    }

    if (euclideanStrip != nullptr)
    {
        euclideanStrip->setBounds (cutTransformerRowTop (area, 20));
        cutTransformerRowTop (area, 4);
    }

    // Counts placed knobs instead of array slots, so a choice between two knobs leaves no hole in
    // the knob grid.
    int placed = 0;
    juce::Rectangle<int> row;
    for (auto* knob : knobs)
    {
        if (knob == nullptr)
            continue;
        // Knobs 0 to 3 share the first row and knob 4 opens the second, with a 4 px gap before
        // each row but the first.
        if (placed % 4 == 0)
        {
            if (placed > 0)
                cutTransformerRowTop (area, 4);
            row = cutTransformerRowTop (area, 74);
        }
        knob->setBounds (cutTransformerRowLeft (row, 60));
        cutTransformerRowLeft (row, 4);
        ++placed;
    }
    if (placed > 0)
        cutTransformerRowTop (area, 4);

    bool anyChoice = false;
    for (auto* box : choiceBoxes)
        anyChoice = anyChoice || box != nullptr;

    // The line is there to divide knobs from choices, so it needs both; paint() draws it at the
    // stored height.
    if (placed > 0 && anyChoice)
    {
        cutTransformerRowTop (area, 6);
        separatorYs.push_back (area.getY());
        cutTransformerRowTop (area, 6);
    }

    // Goes by index because a box and its caption share a slot; slots that belong to knobs are
    // skipped.
    for (int i = 0; i < choiceBoxes.size(); ++i)
    {
        auto* label = controlLabels[i];
        auto* box = choiceBoxes[i];
        if (label == nullptr || box == nullptr)
            continue;
        auto choiceRow = cutTransformerRowTop (area, 24);
        label->setBounds (cutTransformerRowLeft (choiceRow, 52));
        cutTransformerRowLeft (choiceRow, 4);
        // Falls back to 130 px for a box without the property, as when a setup function calls
        // addChoice() directly.
        box->setBounds (cutTransformerRowLeft (choiceRow, (int) box->getProperties().getWithDefault ("preferredWidth", 130)));
        cutTransformerRowTop (area, 4);
    }

    if (loadButton != nullptr || clearButton != nullptr)
    {
        auto buttonRow = cutTransformerRowTop (area, 24);
        // Without a load button nothing is cut here, so the clear button moves to the left edge.
        if (loadButton != nullptr)
        {
            loadButton->setBounds (cutTransformerRowLeft (buttonRow, 120));
            cutTransformerRowLeft (buttonRow, 8);
        }
        if (clearButton != nullptr)
            clearButton->setBounds (cutTransformerRowLeft (buttonRow, 100));
        cutTransformerRowTop (area, 4);
    }

    if (modelStatusLabel != nullptr)
        modelStatusLabel->setBounds (cutTransformerRowTop (area, 24));
}

void TransformerEditorPanel::paint (juce::Graphics& g)
{
    NodeEditorPanel::paint (g);
    const auto content = getContentBounds();
    g.setColour (ThemePalette::getTextColour().withAlpha (0.12f));
    // Lines run across the full content width, wider than the controls, which resized() insets by
    // 6 px.
    for (const int y : separatorYs)
        g.fillRect (content.getX(), y, content.getWidth(), 1);
}

//==============================================================================
void TransformerEditorPanel::refresh()
{
    // Only kinds that called addModelControls() have a status label, so the others stop here.
    if (transformer == nullptr || modelStatusLabel == nullptr)
        return;

    juce::String text;
    if (auto* chain = dynamic_cast<MarkovChain*> (transformer))
    {
        int count = 0;
        {
            // The clock thread learns into the table under the graph lock.
            const CompositionNode::GraphLock lock (chain->nodeMutex);
            count = (int) chain->getTable().size();
        }
        // An empty table reads "No model", while 12 entries read "12 contexts learned". The text
        // is set after the lock is released.
        text = count <= 0 ? juce::String ("No model") : juce::String (count) + " contexts learned";
    }
    else if (auto* learner = dynamic_cast<StyleLearner*> (transformer))
    {
        const int count = learner->getNumTransitionKeys();
        text = count < 1 ? juce::String ("No model loaded") : juce::String (count) + " contexts learned";
    }
    else
    {
        return;
    }
    modelStatusLabel->setText (text, juce::dontSendNotification);
}

// Used by kinds with a learned model; the load button is optional, while the clear button and
// status line are always made. The status label must exist before the closing refresh(), which
// does nothing without it.
void TransformerEditorPanel::addModelControls (bool withLoadButton)
{
    if (withLoadButton)
    {
        loadButton = std::make_unique<juce::TextButton> ("Load from Node...");
        loadButton->setTitle ("Load from Node");
        loadButton->onClick = [this] { showLoadMenu(); };
        addAndMakeVisible (*loadButton);
    }

    clearButton = std::make_unique<juce::TextButton> ("Clear Model");
    clearButton->setTitle ("Clear Model");
    clearButton->onClick = [this] { clearModel(); };
    addAndMakeVisible (*clearButton);

    modelStatusLabel = std::make_unique<juce::Label>();
    modelStatusLabel->setTitle ("Model Status");
    modelStatusLabel->setColour (juce::Label::textColourId, ThemePalette::getTextColour().withAlpha (0.6f));
    modelStatusLabel->setFont (OrvelLookAndFeel::getFont (1, 11.0f));
    addAndMakeVisible (*modelStatusLabel);
    refresh();
}

// The two kinds clear differently: the chain's table is emptied here under the graph lock, while
// the learner gets a request through requestClear() and its label is set directly. The chain's
// label changes at the next refresh().
void TransformerEditorPanel::clearModel()
{
    if (auto* chain = dynamic_cast<MarkovChain*> (transformer))
    {
        writeLocked ([chain] { chain->clearTable(); });
        reportEdit (true);
    }
    else if (auto* learner = dynamic_cast<StyleLearner*> (transformer))
    {
        learner->requestClear();
        if (modelStatusLabel != nullptr)
            modelStatusLabel->setText ("Model cleared", juce::dontSendNotification);
        reportEdit (true);
    }
}

//==============================================================================
std::vector<PatternNote> TransformerEditorPanel::notesForLearning (const CompositionNode& source)
{
    // Only the active state's notes are taken, from a rhythm or a pattern.
    if (auto* rhythm = dynamic_cast<const Rhythm*> (&source))
        return rhythm->getActiveStateNotes();
    if (auto* pattern = dynamic_cast<const Pattern*> (&source))
        return pattern->copyNotes (pattern->getActiveState());
    // Other kinds of node give no notes, and buildLoadMenu() leaves out sources without notes.
    return {};
}

TransformerEditorPanel::LoadMenu TransformerEditorPanel::buildLoadMenu() const
{
    LoadMenu result;
    if (project == nullptr)
        return result;

    for (const auto& owned : project->getNodes())
    {
        const auto* candidate = owned.get();
        if (candidate == nullptr)
            continue;
        const bool isRhythm = dynamic_cast<const Rhythm*> (candidate) != nullptr;
        const bool isPattern = dynamic_cast<const Pattern*> (candidate) != nullptr;
        if (! (isRhythm || isPattern) || notesForLearning (*candidate).empty())
            continue;
        // The id is stored before the item is added, so the item's id equals its position plus
        // one: the first source gets item 1 and sits at nodeIds[0]. PopupMenu reports 0 when
        // dismissed, so items cannot start at 0.
        result.nodeIds.push_back (candidate->getId());
        result.menu.addItem ((int) result.nodeIds.size(),
                             juce::String (isRhythm ? "Rhythm: " : "Pattern: ") + transformerSourceName (*candidate));
    }
    // A disabled line explains the empty menu; its id of -1 would also fail the range test in
    // handleLoadMenuResult().
    if (result.nodeIds.empty())
        result.menu.addItem (-1, "(No patterns or rhythms with data)", false);
    return result;
}

void TransformerEditorPanel::showLoadMenu()
{
    if (project == nullptr || loadButton == nullptr || dynamic_cast<StyleLearner*> (transformer) == nullptr)
        return;

    auto load = buildLoadMenu();
    // The menu answers later, when the panel may be deleted or show another node. The callback
    // therefore holds a SafePointer, which turns null with the panel, and node ids instead of node
    // pointers.
    juce::Component::SafePointer<TransformerEditorPanel> weakPanel (this);
    const auto learnerId = transformer->getId();
    auto ids = std::move (load.nodeIds);
    load.menu.showMenuAsync (menuOptionsFor (*loadButton), [weakPanel, learnerId, ids] (int result)
                             { handleLoadMenuResult (weakPanel, learnerId, ids, result); });
}

// Checks everything again that may have changed while the menu was open, and leaves without an
// edit if the panel, the project, the learner or the source is gone.
void TransformerEditorPanel::handleLoadMenuResult (juce::Component::SafePointer<TransformerEditorPanel> panel,
                                                   const juce::Uuid& learnerId, const std::vector<juce::Uuid>& nodeIds,
                                                   int result)
{
    if (panel == nullptr || result < 1 || result > (int) nodeIds.size() || panel->project == nullptr)
        return;
    auto* learner = dynamic_cast<StyleLearner*> (panel->transformer);
    // The panel may show a different StyleLearner by now; comparing ids keeps the notes from being
    // taught to the wrong one.
    if (learner == nullptr || learner->getId() != learnerId)
        return;
    // Turns the item id back into an index: result 1 is nodeIds[0].
    const auto* source = panel->project->findNode (nodeIds[(size_t) result - 1]);
    if (source == nullptr)
        return;

    // Notes are read now and not when the menu was built, so changes made in between are included.
    const auto notes = notesForLearning (*source);
    learner->learnFromNotes (notes);
    // This message lasts until the next refresh() puts the context count in its place.
    if (panel->modelStatusLabel != nullptr)
        panel->modelStatusLabel->setText ("Learned from " + transformerSourceName (*source), juce::dontSendNotification);
    panel->reportEdit (true);
}

// Formats a pitch as note name and octave, counting octaves from -2: 60 gives the name at index 0
// with octave 3, and 127 the name at index 7 with octave 8. Fractions are cut off, so 59.9 is
// treated as 59.
juce::String TransformerEditorPanel::pitchName (double value)
{
    // Clamps before the cast, because converting a double outside int's range is undefined; NaN
    // and infinity become 0.
    const int p = std::isfinite (value) ? (int) juce::jlimit (0.0, 127.0, value) : 0;
    return ScaleQuantizer::getRootNoteNames()[p % 12] + juce::String (p / 12 - 2);
}

} // namespace orvel
