/*
 * Builds, measures and drives the controls that several sample editors have in common, working on
 * components the caller passes in. The load callbacks given to the buttons can open the file
 * dialog or the library menu here; both return at once and report the choice later. Drops are
 * filtered by passing a predicate, such as one built on hasExtension, to anyPath and firstPath.
 * toolbarAndControlsHeight predicts the space that layOutToolbarAndControls then fills, so the
 * spacing numbers in the two must change together. The random generator is the one thing kept
 * between calls.
 */
#include "ui/editors/samples/SampleEditorRows.h"

#include "audio/WavExport.h"
#include "audio/instruments/ScribblePlugin.h"
#include "composition/nodes/samples/WaveLibrary.h"
#include "core/project/OrvelProject.h"
#include "ui/dialogs/FileDialogs.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/lookandfeel/UiHelpers.h"
#include "ui/widgets/EditorToolbar.h"
#include "ui/widgets/FileDragButton.h"

#include <cmath>
#include <random>

namespace orvel
{

SampleEditorRows::LoadButtons SampleEditorRows::addLoadButtons (EditorToolbar& toolbar, std::function<void()> load,
                                                                std::function<void()> showLibrary)
{
    auto* loadButton = toolbar.addButton ("Load File", "Load an audio file from disk", std::move (load), 0);
    loadButton->setTitle ("Load Audio File");
    auto* libraryButton = toolbar.addButton ("Wave Library", "Load a sample from the built-in wave library", std::move (showLibrary), 0);
    return { loadButton, libraryButton };
}

void SampleEditorRows::showLoadFileDialog (juce::Component& owner, const juce::String& patterns, std::function<void (const juce::File&)> load)
{
    // The dialog answers after this function has returned, and the owner may have been deleted by
    // then. The safe pointer turns null in that case and the pick is dropped, so load may capture
    // the owner.
    juce::Component::SafePointer<juce::Component> self (&owner);
    dialogs::launchOpenDialog ("Load Audio File", {}, patterns, [self, load = std::move (load)] (const dialogs::PickedFile& picked)
    {
        if (self != nullptr)
            load (picked.file);
    });
}

void SampleEditorRows::showWaveLibraryMenu (const WaveLibrary& library, juce::Component* anchor, juce::Component& owner,
                                            std::function<void (int)> load)
{
    juce::PopupMenu menu;
    const auto& entries = library.getEntries();
    // Ids start at 1 because a popup menu reports 0 when it is dismissed without a choice. Entry 0
    // gets id 1, and the callback subtracts the 1 again.
    for (size_t i = 0; i < entries.size(); ++i)
        menu.addItem ((int) i + 1, entries[i].name);
    juce::Component::SafePointer<juce::Component> self (&owner);
    const auto options = anchor != nullptr ? menuOptionsFor (*anchor) : juce::PopupMenu::Options();
    menu.showMenuAsync (options, [self, load = std::move (load)] (int id)
    {
        if (self != nullptr && id > 0)
            load (id - 1);
    });
}

int SampleEditorRows::pickLibraryIndex (size_t count)
{
    // The distribution includes both ends, hence count - 1: a count of 5 gives 0 to 4. The count
    // must be above 0, since 0 - 1 wraps round to the largest size_t.
    static std::mt19937 generator { std::random_device {}() };
    return (int) std::uniform_int_distribution<size_t> (0, count - 1) (generator);
}

bool SampleEditorRows::hasExtension (const juce::String& path, std::span<const char* const> extensions)
{
    // Compares text only and never opens the file. The extensions carry their dot, so "TAKE.WAV"
    // matches ".wav" but a file named "mywav" does not.
    for (const auto* extension : extensions)
        if (path.endsWithIgnoreCase (extension))
            return true;
    return false;
}

bool SampleEditorRows::anyPath (const juce::StringArray& paths, const std::function<bool (const juce::String&)>& takes)
{
    for (const auto& f : paths)
        if (takes (f))
            return true;
    return false;
}

juce::File SampleEditorRows::firstPath (const juce::StringArray& paths, const std::function<bool (const juce::String&)>& takes)
{
    for (const auto& f : paths)
        if (takes (f))
            return juce::File (f);
    return {};
}

void SampleEditorRows::setUpWavButton (FileDragButton& button, const juce::String& title, std::function<void()> save,
                                       std::function<juce::File()> dragFile)
{
    button.setTooltip ("Click to save WAV; drag to another application or the file manager to export the audio");
    button.setTitle (title);
    button.onClick = std::move (save);
    button.getDragFile = std::move (dragFile);
}

juce::File SampleEditorRows::suggestedWavFile (const juce::String& nodeName)
{
    return juce::File ((nodeName.isNotEmpty() ? nodeName : juce::String ("audio")) + ".wav");
}

bool SampleEditorRows::saveWholeWav (const juce::File& source, juce::File target, const std::function<void (const juce::String&)>& status)
{
    // withFileExtension replaces an extension that is already there: "take" and "take.mp3" both
    // become "take.wav", while "take.WAV" is kept as it is. The status messages use the adjusted
    // name, so they show the file really written.
    if (! target.getFileName().endsWithIgnoreCase (".wav"))
        target = target.withFileExtension (".wav");
    const bool ok = writeAudioFileAsWav (source, target);
    if (status)
        status (ok ? "Saved " + target.getFileName() : "Couldn't save " + target.getFileName());
    return ok;
}

void SampleEditorRows::setUpRecordButton (juce::TextButton& button, juce::MouseListener& listener)
{
    button.setButtonText (juce::String::charToString ((juce::juce_wchar) 0xE061) + " Rec");
    button.setTooltip ("Hold to record input");
    button.setTitle ("Record Audio");
    button.setColour (juce::TextButton::buttonOnColourId, ThemePalette::getRecordColour().withAlpha (0.8f));
    // The button doesn't own the listener, so the listener must be removed or outlive it. With
    // false, events from child components of the button are not passed on.
    button.addMouseListener (&listener, false);
}

void SampleEditorRows::showRecordState (juce::TextButton& button, bool on)
{
    // Sends no notification, so showing the state can't set off the button's own click or state
    // callbacks.
    button.setToggleState (on, juce::dontSendNotification);
    const auto record = ThemePalette::getRecordColour();
    button.setColour (juce::TextButton::buttonOnColourId, on ? record : record.withAlpha (0.8f));
}

int SampleEditorRows::toolbarAndControlsHeight (int panelWidth, bool scribbling, const EditorToolbar& toolbar)
{
    // A panel that has no width yet is measured as if it were 1200 wide, which without scribbling
    // gives the toolbar 992.
    const int p = panelWidth > 0 ? panelWidth : 1200;
    // The 208 is the 176 that the side-by-side layout takes off for its control block and gap,
    // plus 32 by which the content is taken to be narrower than the panel.
    if (p >= wideLayoutWidth && ! scribbling)
        return juce::jmax (30, toolbar.getPreferredHeight (juce::jmax (200, p - 208)));
    // The 38 is the gap of 8 and the control row of 30 that the stacked layout puts under the
    // toolbar.
    return toolbar.getPreferredHeight (juce::jmax (200, p - 32)) + 38;
}

int SampleEditorRows::layOutToolbarAndControls (juce::Rectangle<int> content, bool stacked, EditorToolbar& toolbar,
                                                juce::Component& recordButton, juce::Component& wavButton,
                                                juce::Component& windowSizeSlider)
{
    const int x = content.getX(), w = juce::jmax (0, content.getWidth());
    int y = content.getY();
    const int h = juce::jmax (0, content.getHeight());
    const int bottom = y + h;
    juce::Rectangle<int> row;

    // Each height is cut to what is left above bottom, so a short content shrinks the row instead
    // of pushing it out. With a height of 50 and a toolbar of 30, the gap takes 8 and the row gets
    // 12.
    if (stacked)
    {
        const int t = juce::jmin (h, toolbar.getPreferredHeight (w));
        toolbar.setBounds (x, y, w, t);
        y += t;
        y += juce::jmin (8, bottom - y);
        row = { x, y, w, juce::jmin (controlRowHeight, bottom - y) };
        y += row.getHeight();
    }
    else
    {
        // The 176 is the control block of 160 and the gap of 16. At a width of 968 the toolbar
        // gets 792 and the block starts at 808.
        const int t = juce::jmin (h, juce::jmax (30, toolbar.getPreferredHeight (w - 176)));
        const int blockWidth = juce::jmin (w, 160);
        row = { x + w - blockWidth, y, blockWidth, juce::jmin (controlRowHeight, t) };
        const int gap = juce::jmin (16, w - blockWidth);
        toolbar.setBounds (x, y, juce::jmax (0, w - blockWidth - gap), t);
        y += t;
    }

    // Widths are given out from the right, so Rec keeps its space longest and the slider takes
    // what remains, up to 160. In a row of 400, Rec covers 324 to 400, WAV 240 to 316 and the
    // slider 0 to 160. In the side block of 160 the two buttons and their gap use everything and
    // the slider gets no width.
    const int recWidth = juce::jmin (controlButtonWidth, row.getWidth());
    recordButton.setBounds (row.getRight() - recWidth, row.getY(), recWidth, row.getHeight());
    const int gapBeforeRec = juce::jmin (8, row.getWidth() - recWidth);
    const int wavWidth = juce::jmin (controlButtonWidth, row.getWidth() - recWidth - gapBeforeRec);
    wavButton.setBounds (recordButton.getX() - gapBeforeRec - wavWidth, row.getY(), wavWidth, row.getHeight());
    windowSizeSlider.setBounds (row.getX(), row.getY(), juce::jlimit (0, 160, wavButton.getX() - row.getX()), row.getHeight());
    return y;
}

void SampleEditorRows::scrub (OrvelProject* project, CompositionNode* node, double position, double height, bool active)
{
    if (project == nullptr || node == nullptr)
        return;
    // The scrubber exists only while one sits on the node's track; otherwise the gesture does
    // nothing.
    if (auto* scrubber = project->getScribblePlugin (node))
    {
        scrubber->setCursor (position);
        // Height runs downwards, and each quarter of it halves the speed: 0 gives 4 times, 0.5
        // gives normal speed and 1 gives a quarter. Cursor and speed are set before the held flag,
        // so a new hold starts with current values.
        scrubber->setSpeed (std::pow (2.0, (0.5 - height) * 4.0));
        scrubber->setHeld (active);
    }
}

} // namespace orvel
