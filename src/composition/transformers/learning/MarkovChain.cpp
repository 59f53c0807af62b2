/*
 * Learns which pitch tends to follow the last few pitches and replaces incoming pitches with draws
 * from what it learned. learnPitch() appends to history and counts the newest pitch in table under
 * the `order` pitches before it; generateNext() looks up the latest pitches there and draws a
 * successor weighted by count and temperature. The table is saved with the node, while history is
 * not and starts empty after a restore or reset.
 */
#include "composition/transformers/learning/MarkovChain.h"

#include "base/TreeValues.h"
#include "composition/transformers/TransformerSettings.h"

#include <algorithm>
#include <cmath>

namespace orvel
{

namespace
{
namespace MarkovChainKeys
{
const juce::Identifier order ("order");
const juce::Identifier mode ("mode");
const juce::Identifier temperature ("temperature");
const juce::Identifier matrix ("TransitionMatrix");
const juce::Identifier context ("Context");
const juce::Identifier pitches ("pitches");
const juce::Identifier transition ("T");
const juce::Identifier pitch ("p");
const juce::Identifier count ("c");
} // namespace MarkovChainKeys

// Stands in for pitches not yet heard when a context is built, and is the fallback result when
// there is nothing to draw from.
constexpr int paddingPitch = 60;
} // namespace

MarkovChain::MarkovChain()
    : Transformer ("Markov Chain")
{
    addParameter (temperatureId, "Temperature", 0.0f, 1.0f, temperature);
}

//==============================================================================
bool MarkovChain::transform (NoteEvent& event)
{
    if (! event.isNoteOn)
        return true;

    // Learning comes first, so the incoming pitch is already the newest part of the context when a
    // successor is drawn. The generated pitch is not itself added to history.
    if (mode == learn || mode == learnAndGenerate)
        learnPitch (event.pitch);

    // While the table is empty the note keeps its own pitch.
    if ((mode == generate || mode == learnAndGenerate) && ! table.empty())
        event.pitch = std::clamp (generateNext(), 0, 127);

    return true;
}

void MarkovChain::learnPitch (int pitch)
{
    history.push_back (pitch);
    if (history.size() > maxHistory)
        history.erase (history.begin(), history.end() - (std::ptrdiff_t) maxHistory);

    // A transition needs `order` pitches plus the one that follows: order 2 counts nothing until
    // the third note.
    const size_t length = (size_t) std::max (order, 0);
    if (length >= history.size())
        return;

    // The `order` pitches before the newest one, oldest first.
    const auto newest = history.end() - 1;
    // With order 2 and history 60, 62, 64, the context is {60, 62} and the count of 64 under it
    // goes up.
    const Context context (newest - (std::ptrdiff_t) length, newest);

    auto found = table.find (context);
    if (found == table.end())
    {
        if (table.size() >= maxContexts)
            return;   // full: known contexts keep counting, new ones are not opened
        found = table.emplace (context, std::map<int, int> {}).first;
    }
    ++found->second[pitch];
}

MarkovChain::Context MarkovChain::getContext() const
{
    const size_t length = (size_t) std::max (order, 0);
    Context context;
    context.reserve (length);

    // Missing older pitches are padded at the front: order 3 with history 64, 67 gives {60, 64,
    // 67}.
    const size_t available = std::min (length, history.size());
    context.assign (length - available, paddingPitch);
    context.insert (context.end(), history.end() - (std::ptrdiff_t) available, history.end());
    return context;
}

int MarkovChain::generateNext()
{
    if (table.empty())
        return paddingPitch;

    auto entry = table.find (getContext());
    // An unknown context borrows the successors of a randomly picked known one, at the cost of an
    // extra draw. Contexts learned under another order have a different length, so they can only
    // be reached this way.
    if (entry == table.end())
    {
        entry = table.begin();
        std::advance (entry, drawInt (rng, 0, (int) table.size() - 1));
    }

    const auto& successors = entry->second;
    if (successors.empty())
        return paddingPitch;   // only a hand-made table can hold a context without successors

    // At temperature 0.5 the exponent is 0.51, so counts 3 and 1 weigh about 1.75 and 1, and the
    // first is drawn about 64 percent of the time.
    const float e = temperatureExponent (effectiveSetting (*this, temperatureId, temperature));
    const auto weightOf = [e] (int count) { return std::pow ((float) count, e); };

    float sum = 0.0f;
    for (const auto& [next, count] : successors)
        sum += weightOf (count);

    float target = sum * drawUniformBelowOne (rng);
    if (std::isnan (target))
        target = 0.0f;   // an infinite sum times a zero draw: take the first successor

    // Walks the successors in pitch order until the running sum reaches the target: weights 1.75
    // and 1 with a draw of 0.8 give target 2.2, which takes the second. If weights are infinite,
    // the first infinite one met wins.
    float running = 0.0f;
    for (const auto& [next, count] : successors)
    {
        running += weightOf (count);
        if (running >= target)
            return next;
    }
    return successors.rbegin()->first;
}

void MarkovChain::clearTable()
{
    table.clear();
    history.clear();
}

void MarkovChain::reset()
{
    Transformer::reset();
    // The learned table survives; only the recent pitches go, so no transition is counted from
    // before the reset to after it.
    history.clear();
}

//==============================================================================
juce::String MarkovChain::getSummaryText() const
{
    return "o" + juce::String (order) + " t" + juce::String (storedSetting (*this, temperatureId, temperature), 2)
         + "  " + juce::String ((int) table.size()) + " ctx";
}

juce::ValueTree MarkovChain::saveState() const
{
    const GraphReadLock lock (nodeMutex);

    auto tree = Transformer::saveState();
    tree.setProperty (MarkovChainKeys::order, order, nullptr);
    tree.setProperty (MarkovChainKeys::mode, mode, nullptr);
    tree.setProperty (MarkovChainKeys::temperature, (double) storedSetting (*this, temperatureId, temperature), nullptr);

    juce::ValueTree matrix (MarkovChainKeys::matrix);
    for (const auto& [context, successors] : table)
    {
        // Each context becomes a child holding its pitches as text such as "60,62", with one child
        // per successor for pitch and count.
        juce::StringArray pieces;
        for (const int p : context)
            pieces.add (juce::String (p));

        juce::ValueTree entry (MarkovChainKeys::context);
        entry.setProperty (MarkovChainKeys::pitches, pieces.joinIntoString (","), nullptr);
        for (const auto& [next, count] : successors)
        {
            juce::ValueTree t (MarkovChainKeys::transition);
            t.setProperty (MarkovChainKeys::pitch, next, nullptr);
            t.setProperty (MarkovChainKeys::count, count, nullptr);
            entry.appendChild (t, nullptr);
        }
        matrix.appendChild (entry, nullptr);
    }
    tree.appendChild (matrix, nullptr);
    return tree;
}

void MarkovChain::restoreState (const juce::ValueTree& tree)
{
    const GraphLock lock (nodeMutex);

    Transformer::restoreState (tree);

    // Contexts are padded to `order` pitches on every note: kept to the editor's range.
    order = std::clamp (readTreeInt (tree, MarkovChainKeys::order, 1), 1, maxOrder);
    // Kept as read: a value that is none of the three modes neither learns nor generates, so notes
    // pass unchanged.
    mode = readTreeInt (tree, MarkovChainKeys::mode, learnAndGenerate);
    temperature = std::clamp (readTreeFloat (tree, MarkovChainKeys::temperature, 0.5f), 0.0f, 1.0f);
    setParameterValue (temperatureId, temperature);

    // A saved table is outside input: it is read up to the size learning can reach (contexts of
    // at most maxOrder pitches, maxContexts of them, successors that are MIDI pitches with
    // positive counts), and whatever lies beyond is left out.
    table.clear();
    // Without a saved matrix the loop has nothing to visit and the table stays empty.
    for (const auto& entry : tree.getChildWithName (MarkovChainKeys::matrix))
    {
        const auto text = readTreeString (entry, MarkovChainKeys::pitches);
        const auto pieces = juce::StringArray::fromTokens (text, ",", "");
        if (pieces.size() > maxOrder)
            continue;

        Context context;
        for (const auto& piece : pieces)
            context.push_back (piece.trim().getIntValue());

        for (const auto& t : entry)
        {
            const int next = readTreeInt (t, MarkovChainKeys::pitch, 60);
            const int count = readTreeInt (t, MarkovChainKeys::count, 1);
            if (! juce::isPositiveAndBelow (next, 128) || count < 1)
                continue;

            // A full table still accepts transitions for contexts it already holds; a new context
            // is given up as a whole.
            if (table.size() >= maxContexts && table.find (context) == table.end())
                break;
            // The context is created only here, once a valid transition exists, so none is stored
            // without successors. A repeated pitch keeps its last count.
            table[context][next] = count;
        }
    }
    history.clear();
}

} // namespace orvel
