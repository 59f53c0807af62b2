/*
 * Fills the deck with the controls of one tab and runs the dialog that imports an audio file.
 * takes() adds the rows in the order they are to appear, with takeChoice() and candidateChoice()
 * adding the two lists. The callbacks read view() when called and pass requests to the controller,
 * so no take or proposal is stored here. An import finishes later, in the dialog's answer, and
 * goes ahead only if the ticket and the session generation taken at the start still match.
 */
#include "mastering/editor/MasteringEditorImpl.h"

#include "core/seams/FileDialogUi.h"
#include "base/Logger.h"

// The Takes tab: capturing and importing a take, choosing it, measuring it and asking for the
// three proposals; with the take and master settings choices it shares with the Compare and
// Deliver tabs, and the import dialog it shares with the Compare tab.

namespace orvel::mastering
{
namespace
{
const juce::String audioPatterns { "*.wav;*.aif;*.aiff;*.flac;*.mp3;*.ogg" };

const juce::String plainNote { "Capture one performance before making mastering decisions. All comparisons use that same audio." };
const juce::String deepNote { "DEEP MASTERING | Whole-take analysis and proposals\n"
                              "Capture or import a performance for detailed analysis and suggested masters. "
                              "This uses additional CPU while it runs." };
} // namespace

void MasteringEditor::Impl::takes()
{
    const bool deep = deepAnalysisMode;
    // The rules read the view at each call instead of holding a result from when the tab was
    // built. Index 0 is a valid take or proposal, so the tests use >= 0.
    auto settledRule = [this] { return settled(); };
    auto hasTake = [this] { return settled() && view().selectedTake >= 0; };
    auto hasProposal = [this] { return settled() && view().selectedCandidate >= 0; };

    deck.heading (deep ? "Deep Mastering: capture and analyze" : "Capture a performance");
    deck.note ([this] { return deepAnalysisMode ? deepNote : plainNote; }, deep ? 64 : 48);
    deck.action (deep ? "Capture for Deep Analysis" : "Capture performance", [this] { controller.startCapture(); },
                 settledRule, 1);
    // The mode is captured by value, so this button's action keeps matching the text it was built
    // with. Its rule asks for a running capture, not for settled() as the other buttons do.
    deck.action (deep ? "Finish capture and analyze" : "Stop capture",
                 [this, deep]
                 {
                     if (deep)
                         controller.finishCaptureAndAnalyze();
                     else
                         controller.finishCapture();
                 },
                 [this] { return view().engineConnected && view().capturing; }, 0);
    deck.action ("Import audio", [this] { chooseFile (false); }, settledRule, 0);

    deck.heading ("Take and analysis");
    takeChoice();
    deck.action (deep ? "Analyze selected take" : "Analyze entire take",
                 [this, deep]
                 {
                     if (deep)
                         controller.generateCandidates();
                     else
                         controller.analyzeTake();
                 },
                 hasTake, 0);
    // In deep mode the button above already calls generateCandidates(), so a second one would
    // repeat it.
    if (! deep)
        deck.action ("Suggest three masters", [this] { controller.generateCandidates(); }, hasTake, 0);
    deck.action ("Review proposal visually", [this] { showProposalPreview(); }, hasProposal, 0);
    candidateChoice();
    deck.report ("Analysis", [this] { return view().analysisReport; }, 220);
}

void MasteringEditor::Impl::takeChoice()
{
    deck.choice (
        "Captured performance",
        [this]
        {
            // A name's place in the list is the index passed to selectTake(), so no take may be
            // skipped or reordered here.
            juce::StringArray names;
            for (const auto& take : view().takes)
                names.add (take.name);
            return names;
        },
        [this] { return view().selectedTake; }, [this] (int index) { controller.selectTake (index); },
        [this] { return settled(); });
}

// Row 0 is the current chain, so rows are one ahead of the candidate indices: selectedCandidate -1
// shows row 0, and choosing row 2 selects candidate 1. Both callbacks must keep the same offset.
void MasteringEditor::Impl::candidateChoice()
{
    deck.choices (
        "Master settings",
        [this]
        {
            juce::StringArray names { "Current chain" };
            for (const auto& candidate : view().candidates)
                names.add (candidate.name);
            return names;
        },
        [this] { return view().selectedCandidate + 1; }, [this] (int index) { controller.selectCandidate (index - 1); },
        [this] { return settled(); });
}

void MasteringEditor::Impl::chooseFile (bool reference)
{
    // A newer dialog replaces this one: only the latest answer counts.
    const auto ticket = ++chooserTicket;
    const auto generation = view().sessionGeneration;
    juce::Component::SafePointer<MasteringEditor> weak (&owner);

    FileDialogUi::launchOpen (reference ? "Import a reference" : "Import a fixed take", juce::File(), audioPatterns,
                              [weak, ticket, generation, reference] (const juce::File& file)
                              {
                                  if (weak == nullptr)
                                      return;
                                  // The editor is known to exist from here on, but it may have
                                  // moved on: a second dialog raises chooserTicket from, say, 4 to
                                  // 5, and the answer carrying 4 is then dropped.
                                  auto& impl = weak->implementation();
                                  if (impl.chooserTicket != ticket || impl.view().sessionGeneration != generation)
                                  {
                                      ORVEL_LOG_INFO ("MasteringEditor::chooseFile: the session changed while the dialog was open; "
                                                      "nothing imported");
                                      return;
                                  }
                                  // An answer that names no existing file ends the import quietly.
                                  if (! file.existsAsFile())
                                      return;
                                  impl.controller.importAudio (file, reference);
                              });
}

} // namespace orvel::mastering
