#pragma once

#include "song/arrangement/ArrangementGenerator.h"
#include "ui/song/structure/TemplatePreview.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace orvel
{

class OrvelProject;

/** The "Generate Song Arrangement" dialog: a template with a preview of its sections, a target
    duration, a variation intensity, a seed, a scale and root (or automatic detection) and whether
    a missing bass and pad may be made. Generate runs the arrangement generator on the project and
    has the song controller convert the scene-based result into the Song document; the dialog then
    closes, or stays open and says why not. Message thread. */
class SongStructureDialog : public juce::Component
{
public:
    static constexpr int dialogWidth = 460;
    static constexpr int dialogHeight = 512;

    /** Told after every generation that wrote into the project, whether or not the conversion
        into the Song document succeeded, so that the owner records the change once and shows the
        new nodes. */
    using GeneratedCallback = std::function<void (bool converted)>;
    /** Makes the Song document of the generated arrangement, its transitions (the Automation
        sources listed) becoming song lanes; empty on success, else why not. The project's song
        controller, unless a caller hands in its own. */
    using Conversion = std::function<juce::String (OrvelProject&, const std::vector<song::ArrangementTransition>& transitions)>;

    static const juce::String noTemplateText;   // "No valid template selected."
    static const juce::String seedRangeText;    // a seed beyond 64 bits

    SongStructureDialog (OrvelProject& project, GeneratedCallback onGenerated);
    ~SongStructureDialog() override;

    /** Opens the dialog for the project in a modal window that does not block the caller, at the
        UI scale of the component it is opened from (the application's scale without one), tracked
        by the nearest dialog owner above that component. Returns the window. */
    static juce::DialogWindow* show (OrvelProject& project, juce::Component* openedFrom, GeneratedCallback onGenerated);

    /** Runs the generation with the options the controls give (Generate's action). */
    void generateClicked();

    /** The options the controls give; false, with the message, when the seed text is not a
        number from 0 to 2^64 - 1. */
    bool readOptions (ArrangementGenerator::Options& options, juce::String& message) const;

    void setConversion (Conversion conversionToUse) { conversion = std::move (conversionToUse); }

    int getTemplateIndex() const noexcept { return templateIndex; }

    juce::ComboBox& getTemplateChoice() noexcept { return templateChoice; }
    juce::ComboBox& getScaleChoice() noexcept { return scaleChoice; }
    juce::ComboBox& getRootChoice() noexcept { return rootChoice; }
    juce::Slider& getVariationSlider() noexcept { return variation; }
    juce::Slider& getDurationSlider() noexcept { return duration; }
    juce::TextEditor& getSeedField() noexcept { return seed; }
    juce::TextEditor& getMessagesField() noexcept { return messages; }
    juce::ToggleButton& getAutoCreateToggle() noexcept { return autoCreate; }
    juce::TextButton& getGenerateButton() noexcept { return generate; }
    juce::TextButton& getCancelButton() noexcept { return cancel; }
    juce::TextButton& getRandomButton() noexcept { return randomSeed; }
    TemplatePreview& getPreview() noexcept { return preview; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void templateChanged();
    void showMessage (const juce::String& text);
    void closeWindow (int result);

    OrvelProject& project;
    GeneratedCallback onGenerated;
    Conversion conversion;
    std::vector<ArrangementGenerator::Template> templates;
    int templateIndex = 0;

    juce::Label title, templateLabel, variationLabel, durationLabel, seedLabel, scaleLabel, rootLabel;
    juce::ComboBox templateChoice, scaleChoice, rootChoice;
    juce::Slider variation, duration;
    juce::TextEditor seed, messages;
    juce::TextButton randomSeed { "Random" }, generate { "Generate" }, cancel { "Cancel" };
    juce::ToggleButton autoCreate { "Auto-create missing elements (bass/pad)" };
    TemplatePreview preview;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SongStructureDialog)
};

} // namespace orvel
