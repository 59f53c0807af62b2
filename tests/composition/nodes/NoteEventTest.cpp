/*
 * Pins the layout of NoteEvent, its default values and the key it derives for held notes. Part of
 * this is checked while compiling, by designated initialisers and static asserts, and the rest
 * when the tests run.
 */
#include "composition/nodes/NoteEvent.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace noteEventTest
{

using orvel::NoteEvent;

TEST (NoteEvent, DefaultIsMiddleCNoteOffOfOneBeat)
{
    const NoteEvent e;
    EXPECT_EQ (e.time, 0.0);
    EXPECT_EQ (e.duration, 1.0);
    EXPECT_EQ (e.pitch, 60);
    // The comparison needs the f suffix, because the double 0.8 is not equal to the float 0.8f.
    EXPECT_EQ (e.velocity, 0.8f);
    EXPECT_EQ (e.channel, 1);
    EXPECT_EQ (e.timingOffset, 0.0);
    EXPECT_EQ (e.velocityVar, 0.0f);
    EXPECT_EQ (e.aftertouch, 0.0f);
    EXPECT_EQ (e.pressure, 0.0f);
    EXPECT_EQ (e.slide, 0.0f);
    EXPECT_EQ (e.pitchBend, 0.0f);
    EXPECT_FALSE (e.isNoteOn);
    EXPECT_EQ (e.sourcePosition, 0.0);
    EXPECT_EQ (e.outputIndex, 0);
}

TEST (NoteEvent, FieldsKeepTheirOrderAndTypes)
{
    // Designated initialisers must follow declaration order, so this only compiles while the
    // fields stay in the order stored notes share.
    const NoteEvent e { .time = 1.5, .duration = 0.25, .pitch = 64, .velocity = 0.5f, .channel = 3,
                        .timingOffset = 0.01, .velocityVar = 0.1f, .aftertouch = 0.2f, .pressure = 0.3f,
                        .slide = 0.4f, .pitchBend = -0.5f, .isNoteOn = true, .sourcePosition = 7.0,
                        .outputIndex = 2 };
    EXPECT_EQ (e.pitch, 64);
    EXPECT_EQ (e.outputIndex, 2);

    // Brace initialisation rejects narrowing but accepts widening, so a float field turned into a
    // double would still compile above. These asserts catch that for the fields they name.
    static_assert (std::is_same_v<decltype (NoteEvent::time), double>);
    static_assert (std::is_same_v<decltype (NoteEvent::pitch), std::int32_t>);
    static_assert (std::is_same_v<decltype (NoteEvent::velocity), float>);
    static_assert (std::is_same_v<decltype (NoteEvent::timingOffset), double>);
    static_assert (std::is_same_v<decltype (NoteEvent::pitchBend), float>);
    static_assert (std::is_trivially_copyable_v<NoteEvent>);
}

TEST (NoteEvent, HeldNoteKeySeparatesPitchAndChannel)
{
    // The channel starts at bit 7, above the pitch: 60 | 128 gives 188.
    EXPECT_EQ (NoteEvent::heldNoteKey (60, 1), 60 | (1 << 7));
    EXPECT_NE (NoteEvent::heldNoteKey (60, 1), NoteEvent::heldNoteKey (60, 2));
    EXPECT_EQ (NoteEvent::heldNoteKey (60 + 128, 1), NoteEvent::heldNoteKey (60, 1));
}

} // namespace noteEventTest
