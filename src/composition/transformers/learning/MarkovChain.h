#pragma once

#include "composition/transformers/Transformer.h"

#include <map>
#include <vector>

namespace orvel
{

/** Learns which pitch follows which run of `order` pitches in the notes passing through, and
    can replace the pitch of each note-on by one drawn from what it learned; timing, length,
    velocity and channel stay the incoming note's. The note-off releases the pitch the note-on
    became. The learned table is saved with the node.

    Modes: 0 learns only, 1 generates only, 2 learns and generates. The node parameter
    "temperature" weights the draw: 0 strongly favours frequent successors, 1 is nearly uniform. */
class MarkovChain final : public Transformer
{
public:
    using Context = std::vector<int>;
    /** Context (oldest pitch first) -> next pitch -> times seen. */
    using TransitionTable = std::map<Context, std::map<int, int>>;

    /** Learning opens no context beyond this many; restored tables are cut to it too. */
    static constexpr size_t maxContexts = 4096;
    /** Pitches kept for forming contexts. */
    static constexpr size_t maxHistory = 64;
    /** The longest context the editor offers; restored orders are kept to 1..maxOrder. */
    static constexpr int maxOrder = 3;

    enum Mode { learn = 0, generate = 1, learnAndGenerate = 2 };

    MarkovChain();

    bool usesRandomness() const override { return true; }
    void reset() override;
    juce::ValueTree saveState() const override;
    void restoreState (const juce::ValueTree& tree) override;
    juce::String getSummaryText() const override;
    bool tracksNoteOffs() const override { return true; }

    /** Learns from and replaces the pitch of a note-on; always true. */
    bool transform (NoteEvent& event) override;

    /** Empties the table and the pitch history ("Clear Model"). */
    void clearTable();

    /** The last `order` pitches of the history, padded at the front with 60. */
    Context getContext() const;

    /** A pitch drawn for the current context (60 from an empty table). */
    int generateNext();

    const TransitionTable& getTable() const noexcept { return table; }

    int order = 1;
    int mode = learnAndGenerate;
    float temperature = 0.5f;   // mirrored by the parameter "temperature"

private:
    void learnPitch (int pitch);

    TransitionTable table;
    std::vector<int> history;   // oldest first, at most maxHistory
};

} // namespace orvel
