#pragma once

#include <juce_core/juce_core.h>

namespace orvel
{

/** What note delivery tells the modulation system: a node emitted a note-on or a note-off, so
    the envelope sources triggered by that node start or release. Called during deliveries with
    the graph lock held, on the clock or the message thread; must not block. */
class EnvelopeTrigger
{
public:
    virtual ~EnvelopeTrigger() = default;
    virtual void triggerEnvelopes (const juce::String& nodeIdText, bool noteOn) = 0;
};

} // namespace orvel
