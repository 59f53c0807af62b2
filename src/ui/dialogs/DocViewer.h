#pragma once

#include "ui/dialogs/DocContentComponent.h"

#include <functional>

namespace orvel
{

/** The built-in manual: section titles on the left, the selected section on the right as
    wrapped text with pictures between paragraphs. 900 x 650. */
class DocViewer : public juce::Component,
                  private juce::ListBoxModel
{
public:
    static constexpr int defaultWidth = 900;
    static constexpr int defaultHeight = 650;
    static constexpr int rowHeight = 28;

    /** Decodes a picture named in a body; a null image leaves the picture out. */
    using ImageLoader = std::function<juce::Image (const juce::String& fileName)>;

    /** Parses a manual: "=== Title ===" headings at the start of a line begin sections; text
        before the first heading is ignored. */
    static void parseManual (const juce::String& manual, juce::StringArray& titles, juce::StringArray& bodies);

    /** The picture loader of the program: documentation images of the factory content. */
    static juce::Image loadDocumentationImage (const juce::String& fileName);

    DocViewer (const juce::StringArray& titles, const juce::StringArray& bodies, ImageLoader loader = loadDocumentationImage);
    ~DocViewer() override;

    /** Shows a section's body on the page (rows outside the list are ignored). */
    void showSection (int row);

    juce::ListBox& getSectionList() noexcept { return sectionList; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    DocContentComponent& getPage() noexcept { return page; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void selectedRowsChanged (int lastRowSelected) override;

    juce::StringArray titles, bodies;
    ImageLoader imageLoader;
    juce::ListBox sectionList { "Sections" };
    juce::Viewport viewport;
    DocContentComponent page;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DocViewer)
};

} // namespace orvel
