/*
 * Edits the pattern text, mode and parameters of a live-code node and draws the cycle it is
 * playing. Each edit follows one path: the handler writes to the node, updateParseStatus reads the
 * parse result back where the pattern or mode changed, and report tells the owner whether to take
 * a snapshot at once. In the other direction, refreshFromNode fills the controls without
 * notifications, so loading a node does not count as an edit. The playhead strip polls the node on
 * the frame clock by itself and repaints only on a change. Handlers do nothing while no live-code
 * node is bound.
 */
#include "ui/editors/LiveCodeEditorPanel.h"

#include "composition/livecode/SnippetLibrary.h"
#include "composition/nodes/LiveCode.h"
#include "core/project/OrvelProject.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/lookandfeel/UiHelpers.h"

#include "FontData.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace orvel
{

namespace
{

// One row describes one knob; parameterId is the key used to find and set the node's parameter.
struct KnobSpec
{
    const char* label;
    const char* parameterId;
    const char* title;
    double minimum, maximum, interval;
    const char* suffix;
    int decimals;
};

// Row i configures knobs[i], and the order is also the order of the columns on screen. The
// constructor loops over the size of the knobs array, so the two lengths must stay equal.
constexpr KnobSpec knobSpecs[] = {
    { "Cycle", "cycleLength", "Cycle Length", 0.25, 16.0, 0.25, " beats", 2 },
    { "Transpose", "transpose", "Transpose", -24.0, 24.0, 1.0, " st", 0 },
    { "Velocity", "velocity", "Velocity", 0.0, 1.0, 0.01, "", 2 },
    { "Swing", "swing", "Swing", 0.0, 1.0, 0.01, "", 2 },
};

constexpr int maxUnderlineLength = 12;

/** The characters an error at a position underlines: from the position up to the next blank, at
    most 12; the last character for a position at or past the end; nothing for a negative one. */
juce::Range<int> underlineFor (const juce::String& text, int position)
{
    // In "c4 xx g4", position 3 gives the range 3 to 5, the two characters of "xx", and position 9
    // gives 7 to 8, the last character.
    const int length = text.length();
    if (position < 0 || length == 0)
        return {};
    if (position >= length)
        return { length - 1, length };
    // Advancing the character pointer steps over whole characters, not bytes, so positions stay
    // right in text with multi-byte characters.
    auto p = text.getCharPointer() + position;
    int end = position;
    while (end < length && end - position < maxUnderlineLength && ! p.isWhitespace())
    {
        ++p;
        ++end;
    }
    // A position that is itself on a blank ends the loop at once; the minimum of one character
    // keeps the error visible.
    return { position, juce::jmax (end, position + 1) };
}

/** "col C", or "line L, col C" when the text has more than one line; empty for no position. */
juce::String locationOf (const juce::String& text, int position)
{
    if (position < 0)
        return {};
    int line = 1, column = 1;
    auto p = text.getCharPointer();
    for (int i = 0; i < position && ! p.isEmpty(); ++i)
    {
        if (p.getAndAdvance() == '\n')
        {
            ++line;
            column = 1;
        }
        else
        {
            ++column;
        }
    }
    // The whole text is searched, so an error on the first of several lines is also given with its
    // line number.
    if (text.containsChar ('\n'))
        return "line " + juce::String (line) + ", col " + juce::String (column);
    return "col " + juce::String (column);
}

} // namespace

//==============================================================================
LiveCodeEditorPanel::PlayheadStrip::PlayheadStrip (LiveCodeEditorPanel& owner)
    : panel (owner)
{
    // The strip is a member of the panel, which is still being constructed here, so the
    // constructor only stores the reference and does not call through it.
    setName ("livecode playhead");
    setInterceptsMouseClicks (false, false);
    UiFrameClock::Pump::instance().subscribe (this, 30);
}

LiveCodeEditorPanel::PlayheadStrip::~PlayheadStrip()
{
    // Ends the subscription made in the constructor before the strip goes away.
    UiFrameClock::Pump::instance().unsubscribe (this);
}

void LiveCodeEditorPanel::PlayheadStrip::uiFrame()
{
    auto* node = panel.getLiveCode();
    if (node == nullptr)
        return;
    const double phase = node->getCyclePhase().second;
    const int eventCount = (int) node->getCycleEvents().size();
    // The last values change only when a repaint is requested, so slow movement adds up: with
    // steps of 0.0004, the third one passes the threshold. The starting phase of -1 makes the
    // first frame at phase 0 or later repaint.
    if (std::abs (phase - lastPhase) < 0.001 && eventCount == lastEventCount)
        return;
    lastPhase = phase;
    lastEventCount = eventCount;
    ++repaintedFrames;
    repaint();
}

void LiveCodeEditorPanel::PlayheadStrip::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    if (w <= 0.0f || h <= 0.0f)
        return;

    const auto bounds = getLocalBounds().toFloat();
    g.setColour (ThemePalette::getCodeEditorBackgroundColour());
    g.fillRoundedRectangle (bounds, 4.0f);
    g.setColour (ThemePalette::getCodeEditorOutlineColour());
    g.drawRoundedRectangle (bounds.reduced (0.5f), 4.0f, 1.0f);

    auto* node = panel.getLiveCode();
    // Leaves 3 pixels free on each side. Grid, events and playhead all map a cycle fraction to 3 +
    // track * fraction, so they line up.
    const float track = juce::jmax (w - 6.0f, 0.0f);
    if (node == nullptr || track <= 0.0f)
        return;
    const float rowY = 2.0f, rowH = juce::jmax (h - 4.0f, 0.0f);

    const double cycle = node->getCycleLength();
    if (cycle > 0.0)
    {
        // One line per beat, rounded to whole beats and at least one: a cycle of 0.25 rounds to 0
        // and still gets its start line. With 4 beats on a track of 300 pixels the lines start at
        // 3, 78, 153 and 228, the first one stronger.
        const int bars = juce::jmax (1, (int) std::lround (cycle));
        const auto hairline = ThemePalette::getHairlineColour();
        for (int k = 0; k < bars; ++k)
        {
            g.setColour (hairline.withAlpha (k == 0 ? 0.9f : 0.35f));
            g.fillRect (3.0f + track * (float) k / (float) bars, rowY, 1.0f, rowH);
        }
    }

    const double phase = node->getCyclePhase().second;
    const auto accent = ThemePalette::getAccentColour();
    const auto eventColour = ThemePalette::getCodeEditorTextColour().withAlpha (0.55f);
    for (const float u : node->getCycleEvents())
    {
        // An event lights up for the first 2 percent of a cycle after it: one at 0.25 is
        // highlighted from phase 0.25 until just before 0.27.
        const bool justPlayed = phase >= (double) u && phase - (double) u < 0.02;
        const float barW = justPlayed ? 3.0f : 2.0f;
        const float x = 3.0f + track * juce::jlimit (0.0f, 1.0f, u);
        g.setColour (justPlayed ? accent : eventColour);
        g.fillRoundedRectangle (x - barW * 0.5f, rowY, barW, rowH, 1.0f);
    }

    // Drawn last, so that the playhead stays on top of the event bars.
    g.setColour (accent);
    g.fillRect (3.0f + track * (float) juce::jlimit (0.0, 1.0, phase) - 0.5f, 1.0f, 1.5f, h - 2.0f);
}

//==============================================================================
juce::Font LiveCodeEditorPanel::getCodeFont()
{
    // The static keeps one typeface for all calls, so the embedded font data is not loaded again
    // for each editor.
    static const juce::Typeface::Ptr face =
        juce::Typeface::createSystemTypefaceFor (FontData::DejaVuSansMono_ttf, (size_t) FontData::DejaVuSansMono_ttfSize);
    return juce::Font (face).withPointHeight (14.0f);
}

LiveCodeEditorPanel::LiveCodeEditorPanel (CompositionNode* nodeToShow)
    : NodeEditorPanel (nodeToShow)
{
    // Null for any other kind of node; the handlers below test for this before they touch the
    // node.
    liveCode = dynamic_cast<LiveCode*> (nodeToShow);

    stateSelector.setNode (nodeToShow);
    stateSelector.onStateChanged = [this] (int)
    {
        if (liveCode == nullptr)
            return;
        // Another state can bring other text, mode and knob values, so the controls are reloaded
        // before the change is reported.
        refreshFromNode();
        report (true);
    };

    codeEditor.setMultiLine (true, true);
    // Return adds no line break, but text that is pasted or comes from the node can still contain
    // some, which is why locationOf counts lines.
    codeEditor.setReturnKeyStartsNewLine (false);
    codeEditor.setJustification (juce::Justification::topLeft);
    codeEditor.setFont (getCodeFont());
    codeEditor.setTitle ("Code Editor");
    codeEditor.onTextChange = [this] { textChanged(); };
    applyCodeEditorColours();

    statusLabel.setFont (OrvelLookAndFeel::getFont (1, 11.0f));
    statusLabel.setJustificationType (juce::Justification::centredLeft);

    snippetsButton.setTitle ("Pattern Library");
    snippetsButton.setTooltip ("Insert a ready-made pattern");
    snippetsButton.onClick = [this] { showSnippetLibrary(); };
    modeButton.setTitle ("Input Mode");
    modeButton.setTooltip ("Play the pattern as notes or as slices of a sample");
    modeButton.onClick = [this] { modeClicked(); };

    for (size_t i = 0; i < knobs.size(); ++i)
    {
        auto& knob = knobs[i];
        const auto& spec = knobSpecs[i];
        knob.parameterId = spec.parameterId;
        // The range has to be set before refreshFromNode, because a slider limits the values it is
        // given to its current range.
        knob.slider.setRange (spec.minimum, spec.maximum, spec.interval);
        knob.slider.setTitle (spec.title);
        // Capturing the knob by reference works because knobs is a fixed-size array in a panel
        // that cannot be copied, so its elements keep their addresses.
        knob.slider.onValueChange = [this, &knob] { knobChanged (knob); };
        setupSliderReadout (knob.slider, spec.label, spec.suffix, spec.decimals);
        knob.label.setText (spec.label, juce::dontSendNotification);
        knob.label.setFont (OrvelLookAndFeel::getFont (1, 10.0f));
        knob.label.setColour (juce::Label::textColourId, ThemePalette::getSecondaryTextColour());
        knob.label.setJustificationType (juce::Justification::centredTop);
        knob.label.setInterceptsMouseClicks (false, false);
        addAndMakeVisible (knob.slider);
        addAndMakeVisible (knob.label);
    }

    for (auto* c : std::initializer_list<juce::Component*> { &stateSelector, &playheadStrip, &codeEditor, &statusLabel,
                                                              &snippetsButton, &modeButton })
        addAndMakeVisible (c);

    // Comes last, when the knobs have their ranges and parameter ids, both of which the refresh
    // relies on.
    refreshFromNode();
}

LiveCodeEditorPanel::~LiveCodeEditorPanel() = default;

void LiveCodeEditorPanel::applyCodeEditorColours()
{
    codeEditor.setColour (juce::TextEditor::backgroundColourId, ThemePalette::getCodeEditorBackgroundColour());
    codeEditor.setColour (juce::TextEditor::textColourId, ThemePalette::getCodeEditorTextColour());
    codeEditor.setColour (juce::TextEditor::outlineColourId, ThemePalette::getCodeEditorOutlineColour());
    codeEditor.setColour (juce::TextEditor::focusedOutlineColourId, ThemePalette::getAccentColour());
    codeEditor.setColour (juce::CaretComponent::caretColourId, ThemePalette::getAccentColour());
    // Text already typed keeps the colour it was typed in; it takes the new one here.
    codeEditor.applyColourToAllText (ThemePalette::getCodeEditorTextColour());
}

// Colours set on a component override those of the look and feel, so the ones chosen here must be
// set again. updateParseStatus picks the status colour anew for the current result.
void LiveCodeEditorPanel::lookAndFeelChanged()
{
    NodeEditorPanel::lookAndFeelChanged();
    applyCodeEditorColours();
    for (auto& knob : knobs)
        knob.label.setColour (juce::Label::textColourId, ThemePalette::getSecondaryTextColour());
    updateParseStatus();
}

void LiveCodeEditorPanel::setNode (CompositionNode* newNode)
{
    NodeEditorPanel::setNode (newNode);
    // Both this pointer and the selector's node must be replaced before refreshFromNode, which
    // reads from them.
    liveCode = dynamic_cast<LiveCode*> (newNode);
    stateSelector.setNode (newNode);
    refreshFromNode();
}

void LiveCodeEditorPanel::refreshFromNode()
{
    if (liveCode == nullptr)
        return;

    stateSelector.refresh();
    // Rewriting an equal text would move the caret to the end under the user's hands.
    const auto text = liveCode->getText();
    if (text != codeEditor.getText())
        codeEditor.setText (text, juce::dontSendNotification);
    modeButton.setButtonText (liveCode->getMode() == LiveCode::Slices ? "Slices" : "Notes");
    // Set without notification, or knobChanged would write each value back and report an edit. A
    // parameter the node does not have leaves its knob as it was.
    for (auto& knob : knobs)
        if (auto* parameter = liveCode->findParameter (knob.parameterId))
            knob.slider.setValue (parameter->getValue(), juce::dontSendNotification);
    updateParseStatus();
}

void LiveCodeEditorPanel::updateParseStatus()
{
    if (liveCode == nullptr)
        return;

    const auto result = liveCode->getParseResult();
    const auto text = liveCode->getText();

    errorUnderline = {};
    // The error position counts characters in the node's text, so it is only underlined while the
    // editor holds exactly the same text.
    if (! result.ok && text.isNotEmpty() && codeEditor.getText() == text)
        errorUnderline = underlineFor (text, result.errorPosition);
    juce::Array<juce::Range<int>> underlined;
    if (! errorUnderline.isEmpty())
        underlined.add (errorUnderline);
    // Passing an empty list removes the underline of an earlier error.
    codeEditor.setTemporaryUnderlining (underlined);

    // Tested before the parse result, so an empty editor shows the hint whether or not the parser
    // accepts empty text.
    if (text.isEmpty())
    {
        statusLabel.setText ("Type a pattern: c4 e4 g4 b4", juce::dontSendNotification);
        statusLabel.setColour (juce::Label::textColourId, ThemePalette::getSecondaryTextColour());
    }
    else if (result.ok)
    {
        const bool slices = liveCode->getMode() == LiveCode::Slices;
        statusLabel.setText (juce::String (result.eventsPerCycle) + (slices ? " slices/cycle" : " events/cycle"),
                             juce::dontSendNotification);
        statusLabel.setColour (juce::Label::textColourId, ThemePalette::getSuccessColour());
    }
    else
    {
        // A known position gives "Error at col 4: " and then the message; a negative one gives an
        // empty location and just "Error: ".
        const auto location = locationOf (text, result.errorPosition);
        statusLabel.setText ("Error" + (location.isNotEmpty() ? " at " + location : juce::String()) + ": " + result.error,
                             juce::dontSendNotification);
        statusLabel.setColour (juce::Label::textColourId, ThemePalette::getErrorColour());
    }
}

//==============================================================================
void LiveCodeEditorPanel::report (bool snapshotNow)
{
    if (onNodeChanged)
        onNodeChanged (snapshotNow);
}

void LiveCodeEditorPanel::textChanged()
{
    if (liveCode == nullptr)
        return;
    // The node must have the text before updateParseStatus asks for the result, or the status
    // would describe the previous text. Typing reports false, so that single keystrokes do not
    // each take a snapshot.
    liveCode->setText (codeEditor.getText());
    updateParseStatus();
    report (false);
}

void LiveCodeEditorPanel::modeClicked()
{
    if (liveCode == nullptr)
        return;
    liveCode->setMode (liveCode->getMode() == LiveCode::Slices ? LiveCode::Notes : LiveCode::Slices);
    // The caption is read back from the node, so it shows the mode the node really has. The status
    // is updated as well, because its wording changes between slices and events.
    modeButton.setButtonText (liveCode->getMode() == LiveCode::Slices ? "Slices" : "Notes");
    updateParseStatus();
    report (true);
}

void LiveCodeEditorPanel::knobChanged (Knob& knob)
{
    if (liveCode == nullptr)
        return;
    const auto value = (float) knob.slider.getValue();
    if (project != nullptr)
    {
        // The clock step reads the parameters together under this lock: it sees the whole change.
        const juce::ScopedLock graphLock (project->getGraphLock());
        liveCode->setParameterValue (knob.parameterId, value);
    }
    else
    {
        liveCode->setParameterValue (knob.parameterId, value);
    }
    // Reported after the lock has been released, so that the owner's callback does not run while
    // the graph is locked.
    report (false);
}

//==============================================================================
juce::PopupMenu LiveCodeEditorPanel::buildSnippetMenu() const
{
    const auto& library = getSnippetLibrary();
    // The map sorts the categories by name, while the snippets inside each one keep their library
    // order.
    std::map<juce::String, std::vector<int>> byCategory;   // juce::String's < compares case-sensitively
    for (int i = 0; i < (int) library.size(); ++i)
        byCategory[library[(size_t) i].category].push_back (i);

    juce::PopupMenu menu;
    for (const auto& [category, indices] : byCategory)
    {
        juce::PopupMenu sub;
        // Ids come from the position in the whole library, not in the submenu, so one number
        // identifies a snippet across all submenus: index 4 has id 5 wherever it is listed.
        for (const int i : indices)
            sub.addItem (i + 1, library[(size_t) i].title + "   -   " + library[(size_t) i].code);
        menu.addSubMenu (category, sub);
    }
    return menu;
}

void LiveCodeEditorPanel::showSnippetLibrary()
{
    if (liveCode == nullptr)
        return;
    // The panel can be deleted while the menu is open; the weak pointer then reads as null and
    // applySnippetChoice returns.
    juce::Component::SafePointer<LiveCodeEditorPanel> weak (this);
    buildSnippetMenu().showMenuAsync (menuOptionsFor (snippetsButton),
                                      [weak] (int result) { applySnippetChoice (weak, result); });
}

void LiveCodeEditorPanel::applySnippetChoice (juce::Component::SafePointer<LiveCodeEditorPanel> panel, int itemId)
{
    const auto& library = getSnippetLibrary();
    // A dismissed menu gives 0 and is rejected here. The node is tested again because it may have
    // been unbound while the menu was open.
    if (panel == nullptr || panel->liveCode == nullptr || itemId < 1 || itemId > (int) library.size())
        return;
    // The editor's own change message comes later, so the node takes the text here at once.
    panel->codeEditor.setText (library[(size_t) itemId - 1].code, false);
    panel->textChanged();
    // Comes after textChanged, so that the snapshot contains the new pattern. textChanged itself
    // reports only an edit without a snapshot.
    panel->report (true);
}

//==============================================================================
void LiveCodeEditorPanel::resized()
{
    // The selector and knobs are placed from the top and the button row from the bottom; the strip
    // and the editor share the rest. With a content height of 200 from y 0, the knobs start at 28
    // and the middle runs from 92 to 174: 14 for the strip, a gap of 4 and 64 for the editor.
    NodeEditorPanel::resized();
    const auto content = getContentBounds();
    const int x = content.getX(), y = content.getY(), w = content.getWidth(), h = content.getHeight();
    const int stripX = x + 6, stripW = juce::jmax (w - 12, 0);

    stateSelector.setBounds (stripX, y, stripW, 24);
    const int knobTop = y + 24 + 4;
    for (size_t i = 0; i < knobs.size(); ++i)
    {
        // Columns are 64 pixels apart, 60 for the knob and 4 for the gap, so the four start at 6,
        // 70, 134 and 198 from the left edge of the content.
        const int columnX = x + 6 + (int) i * 64;
        knobs[i].slider.setBounds (juce::Rectangle<int> (columnX, knobTop, 60, 48).reduced (1));
        knobs[i].label.setBounds (columnX, knobTop + 48, 60, 12);
    }

    const int bottom = y + h;
    juce::Rectangle<int> row (stripX, bottom - 22, stripW, 22);
    // Taken from the right, each piece limited to the width left, so a narrow row shrinks to
    // nothing instead of going negative. A row of 300 leaves the status label 167 after 70, 4, 55
    // and 4.
    snippetsButton.setBounds (row.removeFromRight (juce::jmin (70, row.getWidth())));
    row.removeFromRight (juce::jmin (4, row.getWidth()));
    modeButton.setBounds (row.removeFromRight (juce::jmin (55, row.getWidth())));
    row.removeFromRight (juce::jmin (4, row.getWidth()));
    statusLabel.setBounds (row);

    const int middleTop = knobTop + 60 + 4;
    const int middleBottom = bottom - 22 - 4;
    // The height is held at zero when the fixed rows already fill the panel; the strip then gets
    // its share before the editor.
    juce::Rectangle<int> middle (stripX, middleTop, stripW, juce::jmax (middleBottom - middleTop, 0));
    playheadStrip.setBounds (middle.removeFromTop (juce::jmin (14, middle.getHeight())));
    middle.removeFromTop (juce::jmin (4, middle.getHeight()));
    codeEditor.setBounds (middle);
}

} // namespace orvel
