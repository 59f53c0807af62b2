/*
 * Feeds MIDI messages to a source and checks which ones it accepts and how they reach its output.
 * The mode, the channel filter and, for controllers, the followed number decide whether a message
 * sets the target. The value moves to that target at the next advance(), at once or gliding, so
 * most tests send a message, advance and then read. Learning, centring, reset and saved settings
 * are covered as well.
 */
#include "composition/modulation/MidiSource.h"

#include <gtest/gtest.h>

namespace midiSourceTest
{

using orvel::MidiSource;

TEST (MidiSource, ControllerModeFollowsItsControllerOnAcceptedChannels)
{
    struct Case
    {
        const char* what;
        int filter, number, value, channel;
        float expectedTarget;
        bool received;
    };
    // A filter of -1 accepts all channels. Controller values are divided by 127, so 64 gives about
    // 0.504, not exactly one half.
    const Case cases[] = {
        { "followed controller, any channel", -1, 74, 127, 9, 1.0f, true },
        { "followed controller, half", -1, 74, 64, 1, 64.0f / 127.0f, true },
        { "another controller", -1, 75, 127, 1, 0.0f, false },
        { "filter 3 accepts channel 3", 3, 74, 127, 3, 1.0f, true },
        { "filter 3 ignores channel 4", 3, 74, 127, 4, 0.0f, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MidiSource midi;
        midi.setCCNumber (74);
        midi.setChannel (c.filter);
        midi.handleController (c.number, c.value, c.channel);
        EXPECT_FLOAT_EQ (midi.getTarget(), c.expectedTarget);
        EXPECT_EQ (midi.hasReceived(), c.received);
        midi.advance (0.01);
        EXPECT_FLOAT_EQ (midi.getValue(), c.expectedTarget) << "smoothing 0 jumps at the next advance";
    }
}

TEST (MidiSource, LearningTakesTheNextControllerWithoutMovingTheValue)
{
    MidiSource midi;
    midi.startLearning();
    EXPECT_TRUE (midi.isLearning());
    // The message that teaches the number is used up by learning: its 127 does not reach the
    // target and nothing counts as received. The next message with the same number does move it.
    midi.handleController (20, 127, 5);
    EXPECT_EQ (midi.getCCNumber(), 20);
    EXPECT_FALSE (midi.isLearning());
    EXPECT_EQ (midi.getTarget(), 0.0f);
    EXPECT_FALSE (midi.hasReceived());

    midi.handleController (20, 127, 2);
    EXPECT_EQ (midi.getTarget(), 1.0f);

    midi.startLearning();
    midi.cancelLearning();
    midi.handleController (21, 0, 1);
    EXPECT_EQ (midi.getCCNumber(), 20) << "cancelled learning teaches nothing";

    MidiSource pressure;
    pressure.setMode (MidiSource::pressureMode);
    pressure.startLearning();
    // Learning stays pending in this mode, and the controller number keeps its unset value of -1.
    pressure.handleController (30, 10, 1);
    EXPECT_TRUE (pressure.isLearning()) << "controllers reach only a controller-mode source";
    EXPECT_EQ (pressure.getCCNumber(), -1);
}

TEST (MidiSource, EachModeHearsOnlyItsOwnMessages)
{
    MidiSource velocity;
    velocity.setMode (MidiSource::velocityMode);
    velocity.handleNoteOn (60, true, 0.8f);
    EXPECT_FLOAT_EQ (velocity.getTarget(), 0.8f);
    // The false flag marks a note-off, whose velocity of 0.1 must not replace the 0.8 of the note.
    velocity.handleNoteOn (60, false, 0.1f);
    EXPECT_FLOAT_EQ (velocity.getTarget(), 0.8f) << "a note-off leaves the value standing";
    velocity.handleChannelPressure (100, 1);
    velocity.handlePitchBend (0, 1);
    // -1 equals the unset controller number, so comparing numbers alone would let this message
    // through; it is the mode that keeps it out.
    velocity.handleController (-1, 127, 1);
    EXPECT_FLOAT_EQ (velocity.getTarget(), 0.8f);

    MidiSource filtered;
    filtered.setMode (MidiSource::velocityMode);
    filtered.setChannel (5);
    filtered.handleNoteOn (60, true, 0.8f);
    EXPECT_EQ (filtered.getTarget(), 0.0f) << "notes carry no channel: a filtering velocity source ignores them";
    EXPECT_FALSE (filtered.hasReceived());

    MidiSource pressure;
    pressure.setMode (MidiSource::pressureMode);
    pressure.setChannel (2);
    pressure.handleChannelPressure (127, 1);
    EXPECT_EQ (pressure.getTarget(), 0.0f);
    pressure.handleChannelPressure (127, 2);
    EXPECT_EQ (pressure.getTarget(), 1.0f);
    pressure.handleNoteOn (60, true, 0.2f);
    EXPECT_EQ (pressure.getTarget(), 1.0f);
}

TEST (MidiSource, PitchBendIsBipolarAroundItsCentre)
{
    struct Case
    {
        int value;
        bool centred;
        float expected;
    };
    // The value maps as (v - 8192) / 8192, so the lowest position reaches -1 exactly while the
    // highest, 16383, stops one step short of 1. Centring changes nothing because the result is
    // already bipolar; a second 2v - 1 would turn the rest position of 0 into -1.
    const Case cases[] = {
        { 0, false, -1.0f }, { 8192, false, 0.0f }, { 16383, false, 8191.0f / 8192.0f },
        { 0, true, -1.0f },  { 8192, true, 0.0f },  { 16383, true, 8191.0f / 8192.0f },
    };
    for (const auto& c : cases)
    {
        MidiSource bend;
        bend.setMode (MidiSource::pitchBendMode);
        bend.setCentred (c.centred);
        bend.handlePitchBend (c.value, 1);
        bend.advance (0.01);
        EXPECT_FLOAT_EQ (bend.getValue(), c.expected) << c.value << (c.centred ? " centred" : "");
        EXPECT_FALSE (bend.hasReceived()) << "pitch bend does not mark a value as received";
    }
    EXPECT_NEAR (8191.0f / 8192.0f, 0.99988f, 1e-5f);
}

// A target of 0 would read as -1 once centred, so the output stays at 0 until a message has
// arrived. After that, a controller value of 0 really means -1.
TEST (MidiSource, CentredOutputIsZeroUntilAValueArrives)
{
    MidiSource midi;
    midi.setCCNumber (1);
    midi.setCentred (true);
    midi.advance (0.01);
    EXPECT_EQ (midi.getValue(), 0.0f);
    midi.handleController (1, 0, 1);
    midi.advance (0.01);
    EXPECT_EQ (midi.getValue(), -1.0f);
    midi.handleController (1, 127, 1);
    midi.advance (0.01);
    EXPECT_EQ (midi.getValue(), 1.0f);

    // The source is already in controller mode, so even setting the same mode again clears what
    // was received. The value drops to 0 without an advance.
    midi.setMode (MidiSource::controllerMode);
    EXPECT_EQ (midi.getValue(), 0.0f) << "a mode change starts again from nothing received";
    midi.handleController (1, 127, 1);
    midi.startLearning();
    midi.reset();
    EXPECT_EQ (midi.getValue(), 0.0f);
    EXPECT_FALSE (midi.isLearning()) << "reset ends learning";
}

TEST (MidiSource, SmoothingGlidesWithHalfASecondTimeConstant)
{
    struct Case
    {
        float smoothing, offset;
        double step;
        float expected;
    };
    // The share of the way covered in one step is 1 - exp(-step / (0.5 * smoothing)). Most rows
    // make that quotient 1: smoothing 0.5 has a time constant of 0.25 s and a step of 0.25 s. An
    // offset of 5 gives a sum of 5.5, held at 1, so its 0.5 s step also matches the time constant.
    const Case cases[] = {
        { 1.0f, 0.0f, 0.5, 1.0f - std::exp (-1.0f) },     // about 63 %
        { 0.5f, 0.0f, 0.25, 1.0f - std::exp (-1.0f) },
        { 0.5f, 0.5f, 0.5, 1.0f - std::exp (-1.0f) },      // offset adds to the setting
        { 0.5f, 5.0f, 0.5, 1.0f - std::exp (-1.0f) },      // the sum is held at 1
        { 0.0f, 0.0005f, 0.01, 1.0f },                     // below 0.001: jump
        { 3.0f, 0.0f, 0.5, 1.0f - std::exp (-1.0f) },      // the setter clamps to 1
    };
    for (const auto& c : cases)
    {
        MidiSource midi;
        midi.setCCNumber (7);
        midi.setSmoothing (c.smoothing);
        midi.addSourceParamModulation ("smoothing", c.offset);
        // Sent before the single advance, so the glide starts from 0 towards a target of 1 and the
        // value read equals the share covered.
        midi.handleController (7, 127, 1);
        midi.advance (c.step);
        EXPECT_NEAR (midi.getValue(), c.expected, 1e-5) << c.smoothing << " + " << c.offset;
    }
}

TEST (MidiSource, SavedKeysRoundTripWithDefaults)
{
    MidiSource midi;
    midi.setMode (MidiSource::pressureMode);
    midi.setCCNumber (11);
    midi.setChannel (4);
    midi.setSmoothing (0.3f);
    midi.setCentred (true);
    const auto tree = midi.toValueTree();
    EXPECT_EQ (tree["sourceType"].toString(), "Midi");

    MidiSource restored;
    restored.fromValueTree (tree);
    EXPECT_EQ (restored.getMode(), MidiSource::pressureMode);
    EXPECT_EQ (restored.getCCNumber(), 11);
    EXPECT_EQ (restored.getChannel(), 4);
    EXPECT_FLOAT_EQ (restored.getSmoothing(), 0.3f);
    EXPECT_TRUE (restored.isCentred());

    // Missing properties fall back to defaults, so nothing from the previous load remains:
    // controller mode, -1 for both number and channel, no smoothing and not centred.
    restored.fromValueTree (juce::ValueTree ("ModSource"));
    EXPECT_EQ (restored.getMode(), MidiSource::controllerMode);
    EXPECT_EQ (restored.getCCNumber(), -1);
    EXPECT_EQ (restored.getChannel(), -1);
    EXPECT_FLOAT_EQ (restored.getSmoothing(), 0.0f);
    EXPECT_FALSE (restored.isCentred());
}

} // namespace midiSourceTest
