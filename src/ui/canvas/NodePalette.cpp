/*
 * Shows a searchable list in two modes, adding and finding, and reports the chosen entry's id
 * through a callback. A change of mode or search text runs refilter(), which fills filtered with
 * positions in currentEntries(); row painting, the footer and activate() all work from those
 * positions. Keyboard focus may rest in the search editor or the list, and the palette listens to
 * the keys of both so that navigation is the same in either. A choice closes the enclosing
 * call-out first and is delivered in a later message.
 */
#include "ui/canvas/NodePalette.h"

#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/UiHelpers.h"

namespace orvel
{

NodePalette::NodePalette (std::vector<NodePaletteEntry> addList, std::vector<NodePaletteEntry> findList, bool startInFindMode,
                          ChoiceCallback callback)
    : addEntries (std::move (addList)), findEntries (std::move (findList)), onChoice (std::move (callback))
{
    for (auto* button : { &addButton, &findButton })
    {
        setButtonRole (*button, ButtonRole::tab);
        addAndMakeVisible (*button);
    }
    setTitle ("Node palette");
    addButton.onClick = [this] { setFindMode (false); };
    findButton.onClick = [this] { setFindMode (true); };

    searchEditor.setFont (OrvelLookAndFeel::getFont (1, 13.0f));
    searchEditor.setMultiLine (false, true);
    searchEditor.setSelectAllWhenFocused (true);
    searchEditor.onTextChange = [this] { refilter(); };
    searchEditor.onReturnKey = [this] { activate(); };
    searchEditor.onEscapeKey = [this] { dismissEnclosingCallOut(); };
    // A key listener is asked before the component handles the key itself, which lets Up and Down
    // move the list's selection while the caret stays in the search text.
    searchEditor.addKeyListener (this);
    addAndMakeVisible (searchEditor);

    list.setModel (this);
    list.setRowHeight (48);
    list.setOutlineThickness (0);
    // The palette paints its "no matching" message itself, behind the list, so the list's
    // background has to be transparent for it to show.
    list.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    list.addKeyListener (this);
    addAndMakeVisible (list);

    setSize (defaultWidth, defaultHeight);
    // Comes last because it fills the list, which needs its model by then. The palette is not on
    // screen yet, so this call does not take the focus.
    setFindMode (startInFindMode);
}

// The listeners and the model are detached while the palette is still whole, because the editor
// and the list are torn down after this body and would otherwise still point to it.
NodePalette::~NodePalette()
{
    searchEditor.removeKeyListener (this);
    list.removeKeyListener (this);
    list.setModel (nullptr);
}

// Keeps the typed query and applies it to the other list. The buttons are set without
// notification, since a notified change would call their onClick and lead back here.
void NodePalette::setFindMode (bool shouldFind)
{
    findMode = shouldFind;
    addButton.setToggleState (! findMode, juce::dontSendNotification);
    findButton.setToggleState (findMode, juce::dontSendNotification);
    searchEditor.setTextToShowWhenEmpty (findMode ? "Find a node in this graph..." : "Search modules, instruments and plug-ins...",
                                         paletteSecondaryTextColour());
    refilter();
    // Focus can only be taken by a component on screen. As the editor selects its text on gaining
    // focus, the next key typed replaces the old query.
    if (isShowing())
        searchEditor.grabKeyboardFocus();
}

// Rebuilds the rows in the order of the entries. Positions in filtered are valid only for the list
// they were made from, so every switch of mode must come through here.
void NodePalette::refilter()
{
    filtered.clear();
    const auto query = searchEditor.getText();
    const auto& entries = currentEntries();
    for (size_t i = 0; i < entries.size(); ++i)
        if (entryMatches (entries[i], query))
            filtered.push_back ((int) i);

    // The list has to learn the new row count before a row is selected. Selecting the first row
    // lets Enter take the top match at once; with no match nothing is selected and activate() does
    // nothing.
    list.updateContent();
    if (filtered.empty())
        list.deselectAllRows();
    else
        list.selectRow (0);
    // The row count and selection may be unchanged while the rows show other entries, so the list
    // is repainted explicitly. The palette's own repaint renews the footer count and the empty
    // message.
    list.repaint();
    repaint();
}

// Every word of the query must occur somewhere in the name or category, in any order and ignoring
// case. "fil eq" matches an entry named "EQ" in "Filters", while "eq synth" does not. A blank
// query matches everything.
bool NodePalette::entryMatches (const NodePaletteEntry& entry, const juce::String& query)
{
    const auto haystack = entry.name + " " + entry.category;
    juce::StringArray tokens;
    tokens.addTokens (query.trim(), " \t", {});
    for (const auto& token : tokens)
        if (token.isNotEmpty() && ! haystack.containsIgnoreCase (token))
            return false;
    return true;
}

void NodePalette::activate()
{
    const int row = list.getSelectedRow();
    if (row < 0 || row >= (int) filtered.size())
        return;

    // The id, callback and mode are copied to locals because the call below may run after the
    // palette is gone; the lambda must not capture this. The id is passed on since a row number
    // means nothing outside the current filter.
    const int id = currentEntries()[(size_t) filtered[(size_t) row]].id;
    auto callback = onChoice;
    const bool mode = findMode;
    dismissEnclosingCallOut();   // destroys this palette
    juce::MessageManager::callAsync ([callback, id, mode]
                                     {
                                         if (callback != nullptr)
                                             callback (id, mode);
                                     });
}

void NodePalette::dismissEnclosingCallOut()
{
    // Without an enclosing call-out nothing is closed, and activate() still delivers the choice.
    if (auto* box = findParentComponentOfClass<juce::CallOutBox>())
        box->dismiss();
}

bool NodePalette::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    if (key == juce::KeyPress::escapeKey)
    {
        dismissEnclosingCallOut();
        return true;
    }
    // Compares the key code alone, so Shift+Tab does the same as Tab: with two stops, both
    // directions lead to the other one.
    if (key.getKeyCode() == juce::KeyPress::tabKey)
    {
        if (searchEditor.hasKeyboardFocus (true))
            list.grabKeyboardFocus();
        else
            searchEditor.grabKeyboardFocus();
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::upKey || key.getKeyCode() == juce::KeyPress::downKey)
    {
        if (! filtered.empty())
        {
            const int step = key.getKeyCode() == juce::KeyPress::upKey ? -1 : 1;
            // The clamp stops at the ends instead of wrapping: with 5 rows, Down on row 4 stays at
            // 4. With nothing selected the current row is -1, and either key gives row 0.
            const int row = juce::jlimit (0, (int) filtered.size() - 1, list.getSelectedRow() + step);
            list.selectRow (row);
        }
        // Consumed even when there are no rows, so the focused editor or list does not also act on
        // the arrow.
        return true;
    }
    return false;
}

// Receives keys that the focused child left unused. Returning true stops them from going on to the
// parents, so a plain letter ends here, while a shortcut with the command modifier that the
// palette does not use travels on.
bool NodePalette::keyPressed (const juce::KeyPress& key)
{
    // Plain keys typed into the palette never reach the window's shortcuts.
    return keyPressed (key, this) || ! key.getModifiers().isCommandDown();
}

//==============================================================================
int NodePalette::getNumRows()
{
    return (int) filtered.size();
}

void NodePalette::listBoxItemClicked (int, const juce::MouseEvent& e)
{
    // A tap or pen touch chooses at once, whereas a mouse click only selects and needs a double
    // click or Enter to confirm.
    if (e.source.isTouch() || e.source.isPen())
        activate();
}

void NodePalette::listBoxItemDoubleClicked (int, const juce::MouseEvent&)
{
    activate();
}

// Enter while the list has the focus; the search editor has its own handler leading to the same
// activate(), which reads the selected row itself.
void NodePalette::returnKeyPressed (int)
{
    activate();
}

//==============================================================================
juce::Colour NodePalette::paletteSurfaceColour() const
{
    // Asking for a colour that neither the palette nor its look-and-feel defines gives no useful
    // result, so the id is checked first and a blend of standard colours stands in.
    if (isColourSpecified (OrvelLookAndFeel::surfaceColourId) || getLookAndFeel().isColourSpecified (OrvelLookAndFeel::surfaceColourId))
        return findColour (OrvelLookAndFeel::surfaceColourId);
    return findColour (juce::ResizableWindow::backgroundColourId).interpolatedWith (findColour (juce::Label::textColourId), 0.04f);
}

juce::Colour NodePalette::paletteSecondaryTextColour() const
{
    if (isColourSpecified (OrvelLookAndFeel::secondaryTextColourId) || getLookAndFeel().isColourSpecified (OrvelLookAndFeel::secondaryTextColourId))
        return findColour (OrvelLookAndFeel::secondaryTextColourId);
    return findColour (juce::Label::textColourId).withAlpha (0.65f);
}

juce::String NodePalette::getFooterCountText() const
{
    const auto n = filtered.size();
    // Only exactly one takes the singular, so an empty result reads "0 nodes" or "0 choices".
    return juce::String ((int) n) + (findMode ? (n == 1 ? " node" : " nodes") : (n == 1 ? " choice" : " choices"));
}

juce::String NodePalette::getFooterHintText() const
{
    // At a width of 419 or less the arrow key hint is left out so that the count on the left and
    // the hint on the right share one line.
    return juce::String (getWidth() <= 419 ? "Enter " : "Up / Down select   |   Enter ") + (findMode ? "frame" : "add")
         + "   |   Esc close";
}

void NodePalette::paint (juce::Graphics& g)
{
    g.fillAll (paletteSurfaceColour());
    const auto content = getLocalBounds().reduced (16);
    const auto footer = content.withTop (content.getBottom() - juce::jmin (20, content.getHeight()));

    g.setColour (paletteSecondaryTextColour());
    g.setFont (OrvelLookAndFeel::getFont (1, 12.0f));
    g.drawText (getFooterCountText(), footer, juce::Justification::centredLeft, true);
    g.drawText (getFooterHintText(), footer, juce::Justification::centredRight, true);

    if (filtered.empty())
    {
        g.setFont (OrvelLookAndFeel::getFont (1, 13.0f));
        g.drawText (findMode ? "No matching nodes in this graph" : "No matching modules or plug-ins", list.getBounds().reduced (12),
                    juce::Justification::centred, true);
    }
}

// Stacks tabs, search field and list from the top. At 400 by 300 the tabs span y 16 to 48, the
// editor 60 to 94 and the list 102 to 256. The 28 trimmed from the list leave 8 units above the
// 20-unit footer that paint() draws from 264 to 284; change both together.
void NodePalette::resized()
{
    auto area = getLocalBounds().reduced (16);
    const int w = area.getWidth();
    const int h = area.getHeight();
    auto top = area.removeFromTop (juce::jmin (h, 32));
    addButton.setBounds (top.removeFromLeft (juce::jmin (w, 104)));
    findButton.setBounds (top.removeFromLeft (juce::jmin (top.getWidth(), 104)));
    area.removeFromTop (juce::jmin (12, area.getHeight()));
    searchEditor.setBounds (area.removeFromTop (juce::jmin (34, area.getHeight())));
    area.removeFromTop (juce::jmin (8, area.getHeight()));
    list.setBounds (area.withTrimmedBottom (juce::jmin (28, area.getHeight())));
}

void NodePalette::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // A row outside filtered is left blank, which keeps the two nested lookups below in range.
    if (row < 0 || row >= (int) filtered.size())
        return;
    const auto& entry = currentEntries()[(size_t) filtered[(size_t) row]];
    const juce::Rectangle<int> content (2, 1, juce::jmax (0, width - 4), juce::jmax (0, height - 2));

    int textLeft = 12;
    if (selected)
    {
        const auto fill = isColourSpecified (OrvelLookAndFeel::toggleFillColourId) || getLookAndFeel().isColourSpecified (OrvelLookAndFeel::toggleFillColourId)
                            ? findColour (OrvelLookAndFeel::toggleFillColourId)
                            : findColour (juce::ResizableWindow::backgroundColourId).interpolatedWith (findColour (juce::Label::textColourId), 0.1f);
        g.setColour (fill);
        g.fillRoundedRectangle (content.toFloat(), 4.0f);
        g.setColour (findColour (juce::Slider::thumbColourId));
        g.fillRect (content.withWidth (juce::jmin (3, content.getWidth())));
        // Moves the text right by the width of the selection bar.
        textLeft = 15;
    }

    const int textWidth = juce::jmax (0, content.getWidth() - 20);
    // In a row 48 high the content is 46, so the name takes 21 from y = 5 and the category the
    // remaining 46 - 8 - 21 = 17, from 26 to 43. In lower rows the category shrinks away first.
    const int nameHeight = juce::jmax (0, juce::jmin (21, content.getHeight() - 8));
    g.setColour (findColour (juce::Label::textColourId));
    g.setFont (OrvelLookAndFeel::getFont (3, 13.0f));
    g.drawText (entry.name, textLeft, 5, textWidth, nameHeight, juce::Justification::centredLeft, true);
    g.setColour (paletteSecondaryTextColour());
    g.setFont (OrvelLookAndFeel::getFont (1, 12.0f));
    g.drawText (entry.category, textLeft, 5 + nameHeight, textWidth, juce::jmax (0, content.getHeight() - 8 - nameHeight),
                juce::Justification::centredLeft, true);
}

} // namespace orvel
