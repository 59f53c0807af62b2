/*
 * Splits a manual into sections and shows the chosen one beside a list of titles. parseManual()
 * yields titles and bodies that belong together by index. Selecting a row reaches showSection()
 * through selectedRowsChanged(); it cuts the body at its image markers, fills the page with blocks
 * and lays them out. resized() lays the same blocks out again for the new width.
 */
#include "ui/dialogs/DocViewer.h"

#include "base/FactoryResources.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"

namespace orvel
{

void DocViewer::parseManual (const juce::String& manual, juce::StringArray& titles, juce::StringArray& bodies)
{
    titles.clear();
    bodies.clear();
    // A heading opens the text or follows a line feed.
    int heading = manual.startsWith ("=== ") ? 0 : manual.indexOf ("\n=== ");
    // Moves from the line feed to the first "=" of the heading.
    if (heading > 0)
        ++heading;
    while (heading >= 0)
    {
        // For "=== Intro ===\nHello\n=== Two ===", titleStart is 4, closing 9, lineEnd 13,
        // bodyStart 14 and next 19, so the body is "Hello" and the next heading starts at 20.
        const int titleStart = heading + 4;
        const int closing = manual.indexOf (titleStart, " ===");
        if (closing < 0)
            break;
        const int lineEnd = manual.indexOfChar (closing + 4, '\n');
        const int bodyStart = lineEnd >= 0 ? lineEnd + 1 : closing + 4;
        // The search starts one character back, at the line feed that ends the heading line, so a
        // heading on the very next line is found too.
        const int next = manual.indexOf (bodyStart > 0 ? bodyStart - 1 : 0, "\n=== ");
        const int bodyEnd = next >= 0 ? next : manual.length();

        titles.add (manual.substring (titleStart, closing).trim());
        // With two headings in a row, next lies one before bodyStart; jmax then gives an empty
        // body, which keeps titles and bodies the same length.
        bodies.add (manual.substring (bodyStart, juce::jmax (bodyStart, bodyEnd)).trim());
        heading = next >= 0 ? next + 1 : -1;
    }
}

juce::Image DocViewer::loadDocumentationImage (const juce::String& fileName)
{
    // Pictures are named with their extension; factory items are looked up by their bare name.
    const int kind = (int) FactoryContentKind::documentationImages;
    juce::MemoryBlock data;
    for (const auto& item : resources::getFactoryItems (kind))
        if (item.fileName == fileName)
            data = resources::loadFactoryItemByName (kind, item.name);
    // An unknown name gives a null image, which showSection() leaves out.
    if (data.isEmpty())
        return {};
    return juce::ImageFileFormat::loadFrom (data.getData(), data.getSize());
}

DocViewer::DocViewer (const juce::StringArray& sectionTitles, const juce::StringArray& sectionBodies, ImageLoader loader)
    : titles (sectionTitles), bodies (sectionBodies), imageLoader (std::move (loader))
{
    sectionList.setModel (this);
    sectionList.setRowHeight (rowHeight);
    sectionList.setColour (juce::ListBox::backgroundColourId, ThemePalette::getBackgroundColour());
    sectionList.setColour (juce::ListBox::outlineColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (sectionList);

    // The false leaves ownership of the page here, as it is a member and not the viewport's to
    // delete.
    viewport.setViewedComponent (&page, false);
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);

    setSize (defaultWidth, defaultHeight);
    // Comes after the model and the size are set, because the selection calls showSection(), which
    // lays the page out at the viewport's width.
    sectionList.selectRow (0);
}

DocViewer::~DocViewer()
{
    // Both children point at things that are about to go: this object as the list's model, and the
    // page, which is destroyed before the viewport.
    sectionList.setModel (nullptr);
    viewport.setViewedComponent (nullptr, false);
}

void DocViewer::paint (juce::Graphics& g)
{
    g.fillAll (ThemePalette::getBackgroundColour());
}

void DocViewer::resized()
{
    auto area = getLocalBounds();
    sectionList.setBounds (area.removeFromLeft (juce::jmin (getWidth(), 180)));
    viewport.setBounds (area);
    const int usable = viewport.getMaximumVisibleWidth();
    if (usable > 0)
    {
        // Only the width matters here; layoutBlocks() works out the height from it.
        page.setSize (usable, page.getHeight());
        page.layoutBlocks();
    }
}

int DocViewer::getNumRows()
{
    return titles.size();
}

void DocViewer::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    using LnF = OrvelLookAndFeel;
    if (selected)
        g.fillAll (ThemePalette::getAccentColour().withAlpha (0.3f));
    else
        g.fillAll (ThemePalette::getBackgroundColour());
    g.setColour (selected ? ThemePalette::getTextColour() : ThemePalette::getSecondaryTextColour());
    g.setFont (LnF::getFont (1, 13.0f));
    g.drawText (titles[row], 12, 0, width - 16, height, juce::Justification::centredLeft, true);
}

void DocViewer::selectedRowsChanged (int lastRowSelected)
{
    showSection (lastRowSelected);
}

void DocViewer::showSection (int row)
{
    if (row < 0 || row >= bodies.size())
        return;

    const int usable = viewport.getMaximumVisibleWidth();
    if (usable > 0)
        page.setSize (usable, page.getHeight());
    page.clearBlocks();

    const auto& body = bodies[row];
    int from = 0;
    for (;;)
    {
        const int marker = body.indexOf (from, "[IMG:");
        if (marker < 0)
        {
            const auto rest = body.substring (from).trim();
            if (rest.isNotEmpty())
                page.addTextBlock (rest);
            break;
        }
        const auto before = body.substring (from, marker).trim();
        if (before.isNotEmpty())
            page.addTextBlock (before);
        // In "See [IMG:a.png] now" the marker is at 4, the name runs from 9 to the bracket at 14,
        // and the search goes on at 15.
        const int close = body.indexOfChar (marker + 5, ']');
        if (close < 0)
            break;   // an unfinished marker ends the page
        if (imageLoader)
            if (const auto image = imageLoader (body.substring (marker + 5, close)); image.isValid())
                page.addImageBlock (image);
        from = close + 1;
    }

    page.layoutBlocks();
    page.repaint();
    // A new section starts at its top, not at the scroll position of the one before.
    viewport.setViewPosition (0, 0);
}

} // namespace orvel
