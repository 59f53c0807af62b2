/*
 * Collects the settings for a generated song arrangement, runs the generator on the project and
 * converts the result. Pressing the generate button checks the template, reads the options,
 * generates, converts, tells the owner and then closes the window, in that order. A refusal before
 * or during generation shows its text, skips the owner's callback and leaves the dialog open. The
 * template index is shared state: it follows the template box and selects both what is previewed
 * and what is generated. The window ends with result 1 after a full success and 0 on cancel.
 */
#include "ui/song/structure/SongStructureDialog.h"

#include "composition/theory/ScaleLibrary.h"
#include "core/project/OrvelProject.h"
#include "core/project/song/ProjectArrangementAccess.h"
#include "song/controller/SongController.h"
#include "ui/dialogs/ScaledDialogLauncher.h"
#include "ui/dialogs/UIScale.h"
#include "ui/main/commands/CmdClickResetListener.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"

#include <cstdint>
#include <limits>

namespace orvel
{

namespace
{
const char* const rootNames[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

/** The decimal digits as a 64-bit number; false for an empty text, anything but digits, or a
    value above 2^64 - 1. */
bool parseSeed (const juce::String& text, std::uint64_t& value)
{
    value = 0;
    if (text.isEmpty())
        return true;   // an empty field is seed 0
    constexpr auto largest = std::numeric_limits<std::uint64_t>::max();
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c < '0' || c > '9')
            return false;
        const auto digit = (std::uint64_t) (c - '0');
        // Tested before multiplying, because unsigned arithmetic would wrap silently. For
        // 18446744073709551615 the value before the last digit is 1844674407370955161, and the
        // limit for digit 5 is the same number, so it passes; a final 6 lowers the limit by one
        // and is refused.
        if (value > (largest - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    return true;
}

// The range is set before the value because the slider constrains a value to the range in force.
// The starting value doubles as the reset value, reached by a double-click or an Alt-click.
void setUpSlider (juce::Slider& slider, double low, double high, double step, double value)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setRange (low, high, step);
    slider.setValue (value, juce::dontSendNotification);
    slider.setDoubleClickReturnValue (true, value, juce::ModifierKeys::altModifier);
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 40, 20);
    slider.setTextBoxIsEditable (true);
}
} // namespace

const juce::String SongStructureDialog::noTemplateText ("No valid template selected.");
const juce::String SongStructureDialog::seedRangeText ("The seed must be a whole number from 0 to 18446744073709551615.");

// The conversion step is held as a function returning a message, where an empty string means
// success. Initial selections are made without notification, so no change handler runs while the
// dialog is being built.
SongStructureDialog::SongStructureDialog (OrvelProject& projectToUse, GeneratedCallback onGeneratedToUse)
    : project (projectToUse),
      onGenerated (std::move (onGeneratedToUse)),
      conversion ([] (OrvelProject& p, const std::vector<song::ArrangementTransition>& transitions)
                  { return p.getSongController().convertGeneratedArrangement (transitions); }),
      templates (ArrangementGenerator::getTemplates())
{
    title.setText ("Generate Song Arrangement", juce::dontSendNotification);
    title.setFont (OrvelLookAndFeel::getFont (4, 18.0f));
    title.setJustificationType (juce::Justification::centred);

    templateLabel.setText ("Template:", juce::dontSendNotification);
    variationLabel.setText ("Variation Intensity:", juce::dontSendNotification);
    durationLabel.setText ("Target Duration (min):", juce::dontSendNotification);
    seedLabel.setText ("Seed:", juce::dontSendNotification);
    scaleLabel.setText ("Scale:", juce::dontSendNotification);
    rootLabel.setText ("Root:", juce::dontSendNotification);

    // Item ids start at 1 because a combo box uses 0 for "nothing selected"; templateChanged
    // subtracts the 1 again.
    for (size_t i = 0; i < templates.size(); ++i)
        templateChoice.addItem (templates[i].name, (int) i + 1);
    templateChoice.setSelectedId (1, juce::dontSendNotification);
    templateChoice.onChange = [this] { templateChanged(); };

    setUpSlider (variation, 0.0, 2.0, 0.1, 1.0);
    // The generator does not read the intensity yet: the slider shows the value it would pass on,
    // disabled, so that moving it cannot suggest a change it does not make.
    variation.setEnabled (false);
    variation.setTooltip ("Variation intensity is not used by the generator yet");
    variationLabel.setEnabled (false);
    setUpSlider (duration, 2.0, 8.0, 0.5, 5.0);

    seed.setText ("0", false);
    // Twenty digits is the length of the largest 64-bit number, but some twenty-digit numbers are
    // still too large, so parseSeed checks the value as well.
    seed.setInputRestrictions (20, "0123456789");
    seed.setMultiLine (false);
    // The drawn seed goes through the text field, so the user sees it and readOptions reads it
    // like a typed one.
    randomSeed.onClick = [this] { seed.setText (juce::String (ArrangementRandom::readSystemSeed()), true); };

    scaleChoice.addItem ("Auto-detect", 1);
    // Ids run on across the categories, as section headings take none. They only tell a scale from
    // "Auto-detect"; readOptions passes on the item's text.
    int scaleId = 2;
    for (const auto& [category, names] : getScalesByCategory())
    {
        scaleChoice.addSectionHeading (category);
        for (const auto& name : names)
            scaleChoice.addItem (name, scaleId++);
    }
    scaleChoice.setSelectedId (1, juce::dontSendNotification);

    rootChoice.addItem ("Auto-detect", 1);
    // C gets id 2 and B gets id 13, leaving 1 for "Auto-detect".
    for (int root = 0; root < 12; ++root)
        rootChoice.addItem (rootNames[root], root + 2);
    rootChoice.setSelectedId (1, juce::dontSendNotification);

    autoCreate.setToggleState (true, juce::dontSendNotification);

    messages.setMultiLine (true, true);
    messages.setReadOnly (true);
    messages.setFont (OrvelLookAndFeel::getFont (1, 13.0f));

    generate.onClick = [this] { generateClicked(); };
    cancel.onClick = [this] { closeWindow (0); };

    for (auto* child : std::initializer_list<juce::Component*> {
             &title, &templateLabel, &templateChoice, &preview, &variationLabel, &variation, &durationLabel, &duration,
             &scaleLabel, &scaleChoice, &rootLabel, &rootChoice, &seedLabel, &seed, &randomSeed, &autoCreate,
             &messages, &generate, &cancel })
        addAndMakeVisible (child);

    // The silent selection above did not run templateChanged, so the preview gets its first
    // template here. The index must already lie inside the list.
    preview.setTemplate (&templates[(size_t) templateIndex]);
    setSize (dialogWidth, dialogHeight);
}

SongStructureDialog::~SongStructureDialog() = default;

// With an opening component the shared launcher builds the window; without one the window is set
// up here, with the default UI scale and the reset listener attached by hand.
juce::DialogWindow* SongStructureDialog::show (OrvelProject& project, juce::Component* openedFrom,
                                               GeneratedCallback onGenerated)
{
    auto content = std::make_unique<SongStructureDialog> (project, std::move (onGenerated));
    const auto background = ThemePalette::getBackgroundColour();
    if (openedFrom != nullptr)
        return launchScaledDialog (*openedFrom, "Generate Song Arrangement", background, std::move (content), false);

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Generate Song Arrangement";
    options.dialogBackgroundColour = background;
    options.useNativeTitleBar = true;
    options.resizable = false;
    // The launch options take ownership of the raw pointer, which is why the wrapper is released
    // into them.
    options.content.setOwned (wrapForUIScale (std::move (content), getUIScale (nullptr)).release());
    auto* window = options.launchAsync();
    if (window != nullptr)
        CmdClickResetListener::attachTo (*window);
    return window;
}

// With nothing selected the id is 0 and the index becomes -1, which empties the preview and makes
// generateClicked refuse.
void SongStructureDialog::templateChanged()
{
    templateIndex = templateChoice.getSelectedId() - 1;
    const bool valid = templateIndex >= 0 && templateIndex < (int) templates.size();
    preview.setTemplate (valid ? &templates[(size_t) templateIndex] : nullptr);
}

// Options are reset first so nothing is carried over from an earlier read. After a false return
// they are only partly filled and must not be used.
bool SongStructureDialog::readOptions (ArrangementGenerator::Options& options, juce::String& message) const
{
    options = {};
    options.templateIndex = templateIndex;
    options.targetMinutes = (float) duration.getValue();
    options.variationIntensity = (float) variation.getValue();
    if (! parseSeed (seed.getText(), options.seed))
    {
        message = seedRangeText;
        return false;
    }
    options.autoCreateMissing = autoCreate.getToggleState();
    options.scaleName = scaleChoice.getSelectedId() > 1 ? scaleChoice.getText() : juce::String();
    // Undoes the offset of the root box: id 2 becomes 0 for C, id 13 becomes 11 for B, and
    // "Auto-detect" becomes -1.
    options.rootNote = rootChoice.getSelectedId() > 1 ? rootChoice.getSelectedId() - 2 : -1;
    return true;
}

void SongStructureDialog::generateClicked()
{
    if (templateIndex < 0 || templateIndex >= (int) templates.size())
    {
        showMessage (noTemplateText);
        return;
    }

    ArrangementGenerator::Options options;
    juce::String refusal;
    if (! readOptions (options, refusal))
    {
        showMessage (refusal);
        return;
    }

    ProjectArrangementAccess access (project);
    std::vector<song::ArrangementTransition> transitions;
    const auto summary = ArrangementGenerator::generate (access, options, &ArrangementRandom::readSystemSeed, &transitions);
    // The generator reports refusals through its summary text, so they are recognised by
    // comparison. Any other text counts as a finished run and goes on to conversion; a new refusal
    // text has to be added here too.
    if (summary == ArrangementGenerator::invalidTemplateText || summary == ArrangementGenerator::emptyTemplateText
        || summary == ArrangementGenerator::noSourcesText)
    {
        showMessage (summary);
        return;
    }

    // Without a conversion function the result is an empty string, which counts as success.
    const auto converted = conversion != nullptr ? conversion (project, transitions) : juce::String();

    // The generator has written scenes, states and nodes whether or not the conversion took: the
    // owner records that as one step either way, so Undo can take all of it back.
    juce::Component::SafePointer<SongStructureDialog> safeThis (this);
    if (onGenerated != nullptr)
        onGenerated (converted.isEmpty());
    // The owner's callback may delete this dialog. From here on members may be touched only if the
    // safe pointer still holds; the summary and conversion texts are locals and do not depend on
    // it.
    if (safeThis == nullptr)
        return;

    // A failed conversion keeps the window open, so that the generator's summary and the reason
    // can both be read.
    if (converted.isNotEmpty())
    {
        showMessage (summary + "\n" + converted);
        return;
    }
    closeWindow (1);
}

void SongStructureDialog::showMessage (const juce::String& text)
{
    messages.setText (text, false);
}

// Searches all ancestors, so it also finds the window when a scaling wrapper sits in between.
// Outside a dialog window it does nothing.
void SongStructureDialog::closeWindow (int result)
{
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (result);
}

void SongStructureDialog::paint (juce::Graphics& g)
{
    g.fillAll (ThemePalette::getBackgroundColour());
}

void SongStructureDialog::resized()
{
    auto area = getLocalBounds().reduced (12);
    // Each call cuts a strip off the top of the remaining area, so the calls must follow the
    // visual order from top to bottom. Heights are limited to what is left, and rows that no
    // longer fit come out empty.
    auto row = [&area] (int height, int gapAfter)
    {
        auto taken = area.removeFromTop (std::min (height, area.getHeight()));
        area.removeFromTop (std::min (gapAfter, area.getHeight()));
        return taken;
    };

    title.setBounds (row (30, 8));

    auto templateRow = row (24, 8);
    templateLabel.setBounds (templateRow.removeFromLeft (80));
    templateChoice.setBounds (templateRow);

    preview.setBounds (row (60, 8));

    auto variationRow = row (24, 8);
    variationLabel.setBounds (variationRow.removeFromLeft (130));
    variation.setBounds (variationRow);

    auto durationRow = row (24, 8);
    durationLabel.setBounds (durationRow.removeFromLeft (150));
    duration.setBounds (durationRow);

    auto keyRow = row (24, 8);
    scaleLabel.setBounds (keyRow.removeFromLeft (40));
    scaleChoice.setBounds (keyRow.removeFromLeft (160));
    keyRow.removeFromLeft (12);
    rootLabel.setBounds (keyRow.removeFromLeft (36));
    rootChoice.setBounds (keyRow);

    auto seedRow = row (24, 8);
    seedLabel.setBounds (seedRow.removeFromLeft (40));
    seed.setBounds (seedRow.removeFromLeft (120));
    seedRow.removeFromLeft (4);
    randomSeed.setBounds (seedRow.removeFromLeft (std::min (70, seedRow.getWidth())));

    autoCreate.setBounds (row (24, 12));

    // The buttons are cut from the bottom before the message box is placed, since that takes all
    // the remaining space. Cutting from the right puts cancel outermost.
    auto buttons = area.removeFromBottom (std::min (30, area.getHeight()));
    cancel.setBounds (buttons.removeFromRight (80));
    buttons.removeFromRight (8);
    generate.setBounds (buttons.removeFromRight (100));

    area.removeFromBottom (std::min (8, area.getHeight()));
    messages.setBounds (area);
}

} // namespace orvel
