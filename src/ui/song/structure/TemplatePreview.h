#pragma once

#include "song/arrangement/ArrangementGenerator.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvel
{

/** A strip that draws one arrangement template as blocks whose widths follow the sections' bar
    counts, each in its section type's colour with its energy as a low bar, its type name and its
    length. Shows nothing without a template. Message thread. */
class TemplatePreview : public juce::Component
{
public:
    TemplatePreview() = default;

    /** The template shown (not owned; it must outlive the preview or be replaced first). */
    void setTemplate (const ArrangementGenerator::Template* templateToShow);
    const ArrangementGenerator::Template* getTemplate() const noexcept { return shown; }

    /** The colour of a section type's blocks: one of the twelve source colours, the secondary
        text colour for an unknown type. */
    static juce::Colour sectionTypeColour (int sectionType);

    void paint (juce::Graphics& g) override;

private:
    const ArrangementGenerator::Template* shown = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TemplatePreview)
};

} // namespace orvel
