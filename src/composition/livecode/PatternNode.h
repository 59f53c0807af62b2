#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace orvel::mininotation
{

/** The kinds of pattern node; the numbers are the values stored in PatternNode::kind. */
enum NodeKind
{
    Note = 0,
    Rest = 1,
    Sequence = 2,
    Subsequence = 3,
    Fast = 4,
    Slow = 5,
    Alternate = 6,
    Stack = 7,
    Euclid = 8,
    Degrade = 9,
    RandomChoice = 10,
    Weight = 11,
    FastBy = 12,
    Rev = 13,
    Off = 14,
    DegradeBy = 15,
    Every = 16,
    Signal = 17,
    Polymeter = 18,
    SometimesBy = 19,
    WhenMod = 20,
    Struct = 21
};

/** One node of a parsed pattern. Every link is shared: a repeated step is several references to one
    node, and a transformed form refers to the subtree it transforms. A tree is not changed once the
    parser has built it, so any number of threads may read it while they hold its root. */
struct PatternNode
{
    using Ptr = std::shared_ptr<PatternNode>;

    int kind = Rest;
    int note = 60;              ///< MIDI note 0..127 of a Note
    float velocity = 0.8f;
    float gate = 0.9f;          ///< sounding fraction of the step's slot
    bool velocitySet = false;   ///< written with ":"
    bool gateSet = false;       ///< written with an attached "~"
    int repeatCount = 1;        ///< integer operand of Fast and Slow; period of Every
    double value = 0.0;         ///< the number as written (a note name's note number)
    float probability = 1.0f;   ///< keep probability of Degrade; probability of SometimesBy
    float weight = 1.0f;        ///< relative step length of a Weight node
    float amount = 0.0f;        ///< factor of Fast, Slow, FastBy; offset of Off; drop probability of DegradeBy
    int pulses = 0;             ///< Euclid pulses (negative: the complement rhythm)
    int steps = 0;
    int rotation = 0;
    int stepsPerCycle = 0;      ///< Polymeter steps per cycle; 0: the first layer's length
    Ptr patternArg1;            ///< factor of Fast/Slow, weight of Weight, steps of Polymeter, pulses of Euclid
    Ptr patternArg2;            ///< Euclid steps
    Ptr patternArg3;            ///< Euclid rotation
    juce::String transformation; ///< of Every, SometimesBy, WhenMod: "rev", "fast 2", "degradeBy 0.3" ...
    int modulus = 0;
    int threshold = 0;
    int shape = 0;              ///< Signal: 0 sine, 1 saw, 2 square, 3 tri, 4 rand, 5 perlin
    float decimalValue = 0.0f;  ///< the value of a decimal literal; 0 for every other step
    std::vector<Ptr> children;
};

/** One event of a queried pattern. */
struct PatternEvent
{
    double begin = 0.0;     ///< in beats
    double duration = 0.0;  ///< slot length times gate
    int note = 60;
    float velocity = 0.8f;
    float gate = 0.9f;
    bool velocitySet = false;
    bool gateSet = false;
    float decimalValue = 0.0f;
    double value = 0.0;
};

using PatternNodeList = std::vector<PatternNode::Ptr>;

// Makers: each returns a new node from the defaults with only the listed fields set. A child list
// is taken over (the caller's list is left empty).
PatternNode::Ptr createNote (int note, float velocity);
PatternNode::Ptr createRest();
PatternNode::Ptr createSequence (PatternNodeList& children);
PatternNode::Ptr createSubsequence (PatternNodeList& children);
PatternNode::Ptr createFast (PatternNode::Ptr child, int repeatCount);
/** amount = factor; repeatCount = the factor truncated when that is 2 or more, else 1. */
PatternNode::Ptr createFast (PatternNode::Ptr child, float factor);
PatternNode::Ptr createSlow (PatternNode::Ptr child, int repeatCount);
PatternNode::Ptr createSlow (PatternNode::Ptr child, float factor);
PatternNode::Ptr createAlternate (PatternNodeList& children);
PatternNode::Ptr createStack (PatternNodeList& layers);
PatternNode::Ptr createEuclid (PatternNode::Ptr child, int pulses, int steps, int rotation);
PatternNode::Ptr createDegrade (PatternNode::Ptr child, float probability);
PatternNode::Ptr createRandomChoice (PatternNodeList& children);
PatternNode::Ptr createWeight (PatternNode::Ptr child, float weight);
PatternNode::Ptr createFastBy (PatternNode::Ptr child, float factor);
PatternNode::Ptr createRev (PatternNode::Ptr child);
PatternNode::Ptr createOff (PatternNode::Ptr child, float offset);
/** amount = the probability clamped to 0..1. */
PatternNode::Ptr createDegradeBy (PatternNode::Ptr child, float probability);
PatternNode::Ptr createEvery (PatternNode::Ptr child, int period, const juce::String& transformation);
PatternNode::Ptr createSignal (int shape);
/** One Sequence child per step list, in order, each taking over its list. */
PatternNode::Ptr createPolymeter (std::vector<PatternNodeList>& stepLists, int stepsPerCycle);
PatternNode::Ptr createSometimesBy (PatternNode::Ptr child, const juce::String& transformation, float probability);
PatternNode::Ptr createWhenMod (PatternNode::Ptr child, int modulus, int threshold, const juce::String& transformation);
PatternNode::Ptr createStruct (PatternNode::Ptr mask, PatternNode::Ptr values);

/** The tree wrapped in the node that a transformation text names ("rev", "fast 2", "slow 0.5",
    "off 0.25", "degrade", "degradeBy 0.3"), or the tree itself for any other text. Nothing is copied. */
PatternNode::Ptr applyTransformation (const juce::String& transformation, PatternNode::Ptr tree);

/** The transformed pattern of an Every, SometimesBy or WhenMod node: its second child, or else its
    first child transformed now (the node is not changed). Empty when the node has no child. */
PatternNode::Ptr transformedChild (const PatternNode& node);

/** An estimate of the events one cycle of the tree yields, for display. It saturates at the int range.
    Each distinct node is counted once, so the cost is linear in the tree however often steps repeat. */
int countEventsPerCycle (const PatternNode::Ptr& root);

/** The number of distinct nodes of a tree, operands included: the memory and the parse work it took. */
int64_t countDistinctNodes (const PatternNode::Ptr& root);

} // namespace orvel::mininotation
