/*
 * The two tab builders hand the deck rows made of lambdas: one part reads the controller's view or
 * an index kept in Impl, the other writes a choice back. A comparison goes straight to the
 * controller with the chosen start times and a bitrate. A delivery takes a longer path: the stored
 * indices become a format, a rate and a bitrate, a save dialog is launched, and its callback
 * starts the job only if the session, the take and the dialog are still the ones it was launched
 * for. The bitrate index is shared, so a choice made in one tab also holds in the other.
 */
#include "mastering/editor/MasteringEditorImpl.h"

#include "core/seams/FileDialogUi.h"
#include "base/DesktopOpen.h"
#include "base/Logger.h"
#include "base/StoredPaths.h"

// The Compare tab (rendering and auditioning a comparison, committing a proposal) and the Deliver
// tab (format, rate and bitrate, the verified delivery through a save dialog, its report and the
// delivered file).

namespace orvel::mastering
{
namespace
{
// Labels and values are matched by position: index 3 is shown as "320 kbps" and gives 320. A new
// bitrate needs an entry in both arrays and a higher bound of 4 in bitrateKbps() and
// bitrateChoice().
const char* const bitrateLabels[] = { "128 kbps", "192 kbps", "256 kbps", "320 kbps" };
const int bitrates[] = { 128, 192, 256, 320 };
// Rates in Hz, in the order of the sample rate labels in deliver(). WAV index 0 is the "Native"
// entry and is passed on as 0.0; index 3 gives 88200.
const double wavRates[] = { 0.0, 44100.0, 48000.0, 88200.0, 96000.0 };
const double mp3Rates[] = { 44100.0, 48000.0 };
// The position of "MP3" in formatItems(), which equals the number of WAV entries before it. A WAV
// format added to that list moves this number.
constexpr int mp3Format = 3;

// The position of a label is cast to PreviewMode in compare(), so both lists must keep the same
// order and length; only the wording may differ.
juce::StringArray auditionLabels (bool codec)
{
    if (codec)
        return { "Live mix", "PCM master", "Decoded MP3", "Reference", "Codec artifacts" };
    return { "Live mix", "Original take", "Master", "Reference", "Difference" };
}

// MP3 comes last so that leaving it out does not shift the WAV indices 0 to 2.
juce::StringArray formatItems (bool codec)
{
    juce::StringArray items { "WAV 16-bit PCM + dither", "WAV 24-bit PCM + dither", "WAV 32-bit float" };
    if (codec)
        items.add ("MP3");
    return items;
}
} // namespace

// The range test comes before the array is read: index 1 gives 192, while -1 or 4 gives the
// fallback instead of a read outside the array.
int MasteringEditor::Impl::bitrateKbps (int index) noexcept
{
    return index >= 0 && index < 4 ? bitrates[index] : 320;
}

//==============================================================================
void MasteringEditor::Impl::compare()
{
    // The rules are lambdas rather than booleans, so they read the view at the time they are
    // called and not as it was when the column was built.
    auto idleRule = [this] { return idle(); };
    auto takeReady = [this] { return idle() && view().selectedTake >= 0; };
    auto proposalReady = [this] { return idle() && view().selectedCandidate >= 0; };

    deck.heading ("Compare masters");
    takeChoice();
    candidateChoice();
    deck.action ("Review proposal visually", [this] { showProposalPreview(); }, proposalReady, 0);
    deck.note (
        [this]
        {
            const auto& v = view();
            // The index is checked against the list as well as for a negative value because it
            // subscripts the vector; with no proposal selected, the general text is shown.
            if (v.selectedCandidate >= 0 && v.selectedCandidate < (int) v.candidates.size())
                return v.candidates[(size_t) v.selectedCandidate].description;
            return juce::String ("Render the current settings or a proposal. Live mastering stays unchanged until you apply it.");
        },
        75);

    deck.heading ("Reference and preview");
    deck.action ("Import reference", [this] { chooseFile (true); }, idleRule, 0);
    // "None" takes item 0, so items are one higher than reference indices. Item 2 selects
    // reference 1, and item 0 selects -1, which stands for no reference.
    deck.choice (
        "Reference",
        [this]
        {
            juce::StringArray names { "None" };
            for (const auto& reference : view().references)
                names.add (reference.name);
            return names;
        },
        [this] { return view().selectedReference + 1; }, [this] (int item) { controller.selectReference (item - 1); },
        idleRule);
    // Moving this slider only stores the start time. Nothing is rendered until one of the render
    // actions below passes the value to the controller.
    deck.slider (
        "Preview start | 12-second loop", 0.0, 600.0, 0.1, " s", [this] { return (float) previewStartSeconds; },
        [this] (float value, bool) { previewStartSeconds = value; }, false, idleRule, {});
    deck.slider (
        "Reference start", 0.0, 600.0, 0.1, " s", [this] { return (float) referenceStartSeconds; },
        [this] (float value, bool) { referenceStartSeconds = value; }, false,
        [this] { return idle() && view().selectedReference >= 0; }, {});
    // The middle argument is the MP3 bitrate. This action passes 0, the MP3 action further down a
    // real bitrate.
    deck.action ("Render comparison",
                 [this] { controller.prepareComparison (previewStartSeconds, 0, referenceStartSeconds); }, takeReady, 0);
    // The MP3 rows follow the codec as it was when the column was built.
    if (view().codecAvailable)
    {
        bitrateChoice();
        // The bitrate index is read when the button is pressed, so a bitrate picked after the
        // column was built counts without a rebuild.
        deck.action ("Render MP3 comparison",
                     [this]
                     { controller.prepareComparison (previewStartSeconds, bitrateKbps (mp3BitrateIndex), referenceStartSeconds); },
                     takeReady, 0);
    }

    deck.heading ("Audition");
    deck.note ([this] { return view().previewInfo; }, 55);
    deck.toggle ("Match playback loudness", [this] { return view().loudnessMatched; },
                 [this] (bool on) { controller.setLoudnessMatched (on); },
                 "Monitoring only. Delivery retains the real master level.", {});
    deck.choices ("Audition", [this] { return auditionLabels (view().codecPreview); },
                  [this] { return (int) view().previewMode; },
                  [this] (int mode)
                  {
                      // The range is tested before the cast, so an item such as -1 never becomes a
                      // PreviewMode.
                      if (mode >= 0 && mode <= (int) PreviewMode::difference)
                          controller.setPreviewMode ((PreviewMode) mode);
                  },
                  [this] { return view().previewReady; });
    deck.action ("Stop audition", [this] { controller.setPreviewMode (PreviewMode::off); }, {}, 0);

    deck.heading ("Commit the proposal");
    deck.action ("Apply proposal", [this] { controller.applyCandidate (false); }, proposalReady, 1);
    deck.action ("Apply and lock changed modules", [this] { controller.applyCandidate (true); }, proposalReady, 0);
}

void MasteringEditor::Impl::bitrateChoice()
{
    deck.choice (
        "MP3 bitrate",
        []
        {
            juce::StringArray labels;
            for (const auto* label : bitrateLabels)
                labels.add (label);
            return labels;
        },
        [this] { return mp3BitrateIndex; },
        [this] (int index)
        {
            // An index outside the labels, such as -1, leaves the earlier choice in place.
            if (index >= 0 && index < 4)
                mp3BitrateIndex = index;
        },
        [this] { return idle(); });
}

//==============================================================================
void MasteringEditor::Impl::deliver()
{
    auto idleRule = [this] { return idle(); };
    // A snapshot for this build of the column. It decides whether the bitrate row exists, and the
    // sample rate lambdas capture it by value, which holds because a change of format requests a
    // rebuild.
    const bool mp3 = deliveryFormatIndex == mp3Format;

    deck.heading ("Deliver a master");
    takeChoice();
    candidateChoice();

    deck.heading ("File settings");
    deck.choice (
        "Output format", [this] { return formatItems (view().codecAvailable); }, [this] { return deliveryFormatIndex; },
        [this] (int index)
        {
            // The highest index accepted is 3 with the codec and 2 without it. Picking the current
            // format again returns early and so costs no rebuild.
            if (index == deliveryFormatIndex || index < 0 || index > (view().codecAvailable ? mp3Format : mp3Format - 1))
                return;
            // The rows below follow the format: the column is built again at the next refresh.
            deliveryFormatIndex = index;
            needsRebuild = true;
        },
        idleRule);
    if (mp3)
        bitrateChoice();
    // WAV and MP3 keep separate rate indices because their lists differ: index 1 is 44.1 kHz for
    // WAV but 48 kHz for MP3. Switching the format back also brings back the rate chosen for it.
    deck.choice (
        "Sample rate",
        [mp3]
        {
            return mp3 ? juce::StringArray { "44.1 kHz", "48 kHz" }
                       : juce::StringArray { "Native", "44.1 kHz", "48 kHz", "88.2 kHz", "96 kHz" };
        },
        [this, mp3] { return mp3 ? deliveryMp3RateIndex : deliveryRateIndex; },
        [this, mp3] (int index)
        {
            if (mp3 && index >= 0 && index < 2)
                deliveryMp3RateIndex = index;
            else if (! mp3 && index >= 0 && index < 5)
                deliveryRateIndex = index;
        },
        idleRule);
    deck.note (
        [this]
        {
            const auto& v = view();
            if (v.selectedTake < 0 || v.selectedTake >= (int) v.takes.size())
                return juce::String ("Choose a captured or imported performance.");
            // The rate is shown in kHz with one decimal, so 44100 reads 44.1 and 48000 reads 48.0.
            return "Finalize quality. Source: " + juce::String (v.takes[(size_t) v.selectedTake].sampleRate / 1000.0, 1)
                   + " kHz. The written file is decoded and measured after rendering.";
        },
        65);
    deck.action ("Render and verify...", [this] { renderAndVerify(); },
                 [this] { return idle() && view().selectedTake >= 0; }, 1);

    deck.heading ("Verified result");
    deck.report ("Delivery report", [this] { return view().deliveryReport; }, 230);
    // The rule looks the file up through deliveredFile(), so a file that has since been moved or
    // deleted does not enable the action.
    deck.action ("Show delivered file", [this] { showDeliveredFile(); },
                 [this] { return deliveredFile() != juce::File(); }, 0);
}

// Format, rate, bitrate and take are copied before the dialog opens, so changing a row in the
// meantime does not alter this delivery.
void MasteringEditor::Impl::renderAndVerify()
{
    const auto& v = view();
    // The button's rule tests only the sign of the index; the upper bound is needed here because
    // the take is read from the vector.
    if (! idle() || v.selectedTake < 0 || v.selectedTake >= (int) v.takes.size())
        return;

    // The stored format can still be MP3 after the codec has become unavailable. The delivery then
    // uses format 1, WAV 24-bit, and leaves the stored choice alone.
    const int format = deliveryFormatIndex == mp3Format && ! v.codecAvailable ? 1 : deliveryFormatIndex;
    const bool mp3 = format == mp3Format;
    const double rate = mp3 ? mp3Rates[juce::jlimit (0, 1, deliveryMp3RateIndex)] : wavRates[juce::jlimit (0, 4, deliveryRateIndex)];
    const int bitrate = mp3 ? bitrateKbps (mp3BitrateIndex) : 0;
    const juce::String extension = mp3 ? ".mp3" : ".wav";
    const auto take = v.takes[(size_t) v.selectedTake];
    // Characters not allowed in a file name are removed, which can leave nothing of a take's name;
    // "Master" then stands in.
    auto baseName = juce::File::createLegalFileName (take.name).trim();
    if (baseName.isEmpty())
        baseName = "Master";
    const auto initial = getUserDocumentsFolder().getChildFile (baseName + extension);

    // If this dialog gets ticket 5 and a later one raises the counter to 6, the answer that
    // carries 5 no longer matches and is dropped.
    const auto ticket = ++chooserTicket;
    const auto generation = v.sessionGeneration;
    // The editor may be destroyed while the dialog is open. The pointer then becomes null, which
    // is why the callback captures it instead of this.
    juce::Component::SafePointer<MasteringEditor> weak (&owner);

    FileDialogUi::launchSave (
        "Deliver a master", initial, "*" + extension,
        [weak, ticket, generation, take, format, rate, bitrate, extension] (const juce::File& chosen)
        {
            if (weak == nullptr || chosen == juce::File())
                return;
            auto& impl = weak->implementation();
            const auto& now = impl.view();
            // The take is compared by id because the same index may by now refer to another take.
            const bool sameTake = now.selectedTake >= 0 && now.selectedTake < (int) now.takes.size()
                                  && now.takes[(size_t) now.selectedTake].id == take.id;
            if (impl.chooserTicket != ticket || now.sessionGeneration != generation || ! sameTake)
            {
                ORVEL_LOG_INFO ("MasteringEditor::renderAndVerify: the session or the take changed while the dialog was open; "
                                "nothing delivered");
                return;
            }
            // A name typed without the extension gets it; where that names a file the dialog did
            // not ask about replacing, the master goes beside it under a free numbered name.
            auto target = chosen;
            // The extension is appended to the whole name, not swapped for its last part:
            // "song.v2" becomes "song.v2.wav". If "song.wav" exists, a typed "song" becomes "song
            // (2).wav".
            if (! target.hasFileExtension (extension.substring (1)))
            {
                target = chosen.getSiblingFile (chosen.getFileName() + extension);
                if (target.exists())
                {
                    const auto taken = target;
                    target = target.getNonexistentSibling (true);
                    ORVEL_LOG_INFO ("MasteringEditor::renderAndVerify: %s exists; delivering to %s",
                                    taken.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8());
                }
            }
            impl.controller.startDelivery (target, format, rate, bitrate);
        });
}

juce::File MasteringEditor::Impl::deliveredFile() const
{
    const auto& path = view().deliveredFile;
    // A relative path is turned away before a juce::File is built, since that constructor expects
    // an absolute one.
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return {};
    const juce::File file (path);
    return file.existsAsFile() ? file : juce::File();
}

void MasteringEditor::Impl::showDeliveredFile()
{
    // The folder is opened, never the file itself: a delivered file is not something to run.
    const auto file = deliveredFile();
    // The file is looked up again because it may have disappeared since the action was enabled.
    if (file == juce::File())
        return;
    if (! openWithDesktop (file.getParentDirectory().getFullPathName()))
        ORVEL_LOG_WARN ("MasteringEditor::showDeliveredFile: the desktop could not open %s",
                        file.getParentDirectory().getFullPathName().toRawUTF8());
}

} // namespace orvel::mastering
