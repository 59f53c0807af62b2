/*
 * Steps an envelope through idle, attack, decay, sustain and release by hand and checks its level,
 * stage and stage time along the way. Time passes only in advance(), so a test sets the four
 * values, sends noteOn or noteOff, advances by a chosen number of seconds and then reads the
 * result. The later tests cover settings out of range, offsets added by modulation, and steps or
 * settings that are not finite.
 */
#include "composition/modulation/EnvelopeSource.h"

#include <gtest/gtest.h>

namespace envelopeSourceTest
{

using orvel::EnvelopeSource;

namespace
{
// Attack, decay and release are seconds, while sustain is a level; all four are floats, so swapped
// arguments would still compile.
void setTimes (EnvelopeSource& envelope, float attack, float decay, float sustain, float release)
{
    envelope.setAttack (attack);
    envelope.setDecay (decay);
    envelope.setSustain (sustain);
    envelope.setRelease (release);
}

/** Advances in steps of `step` seconds for `seconds` in all. */
void run (EnvelopeSource& envelope, double seconds, double step = 0.01)
{
    // The margin of 1e-9 absorbs rounding in the summed t. Without it, 25 additions of 0.01 could
    // end just under 0.25 and let a 26th step through, which would lift the attack level from 0.5
    // to 0.52.
    for (double t = 0.0; t < seconds - 1e-9; t += step)
        envelope.advance (step);
}
} // namespace

TEST (EnvelopeSource, AttackRisesLinearlyThenDecays)
{
    EnvelopeSource envelope;
    setTimes (envelope, 0.5f, 1.0f, 0.7f, 0.3f);
    envelope.advance (0.1);
    EXPECT_EQ (envelope.getValue(), 0.0f) << "idle until a note";
    EXPECT_EQ (envelope.getStage(), EnvelopeSource::idle);

    envelope.noteOn();
    run (envelope, 0.25);
    EXPECT_NEAR (envelope.getValue(), 0.5f, 1e-4);
    EXPECT_EQ (envelope.getStage(), EnvelopeSource::attackStage);
    // 0.25 + 0.26 s passes the 0.5 s attack by 0.01 s. The decay still starts at stage time 0, so
    // the steps below can be counted from there.
    envelope.advance (0.26);
    EXPECT_NEAR (envelope.getValue(), 1.0f, 1e-6);
    EXPECT_EQ (envelope.getStage(), EnvelopeSource::decayStage);
    EXPECT_EQ (envelope.getStageTime(), 0.0) << "the overshoot is dropped";

    envelope.advance (0.5);
    EXPECT_NEAR (envelope.getValue(), 0.85f, 1e-5) << "halfway from 1 down to the sustain of 0.7";
    // The two halves add up to exactly the 1 s decay, so reaching the end of a stage is enough to
    // leave it.
    envelope.advance (0.5);
    EXPECT_NEAR (envelope.getValue(), 0.7f, 1e-6);
    EXPECT_EQ (envelope.getStage(), EnvelopeSource::sustainStage);
    envelope.advance (3.0);
    EXPECT_NEAR (envelope.getValue(), 0.7f, 1e-6);

    envelope.noteOff();
    // Half of the 0.3 s release leaves half of 0.7; the next step brings the total to 0.31 s and
    // ends in idle at exactly 0.
    envelope.advance (0.15);
    EXPECT_NEAR (envelope.getValue(), 0.35f, 1e-5);
    envelope.advance (0.16);
    EXPECT_EQ (envelope.getValue(), 0.0f);
    EXPECT_EQ (envelope.getStage(), EnvelopeSource::idle);
}

// The release starts from the sustain level even if the attack has not reached it. Here the level
// is 0.3 at note-off, then reads 0.7 * 0.9 = 0.63 after 0.05 s of a 0.5 s release, so it jumps up
// first.
TEST (EnvelopeSource, ReleaseDuringTheAttackFallsFromTheSustainLevel)
{
    EnvelopeSource envelope;
    setTimes (envelope, 1.0f, 0.1f, 0.7f, 0.5f);
    envelope.noteOn();
    envelope.advance (0.3);
    EXPECT_NEAR (envelope.getValue(), 0.3f, 1e-6);
    envelope.noteOff();
    EXPECT_EQ (envelope.getStage(), EnvelopeSource::releaseStage);
    envelope.advance (0.05);
    EXPECT_NEAR (envelope.getValue(), 0.7f * (1.0f - 0.05f / 0.5f), 1e-5);
    envelope.advance (0.46);
    EXPECT_EQ (envelope.getValue(), 0.0f);
}

TEST (EnvelopeSource, NoteOnRestartsAndNoteOffOnlyReleasesAHeldNote)
{
    EnvelopeSource envelope;
    setTimes (envelope, 0.1f, 0.1f, 0.5f, 1.0f);
    envelope.noteOff();
    EXPECT_EQ (envelope.getStage(), EnvelopeSource::idle);

    envelope.noteOn();
    envelope.advance (0.05);
    // A note-on during the attack sets the stage time back to 0: 0.02 s of a 0.1 s attack gives
    // 0.2, where carrying on from 0.05 s would give 0.7.
    envelope.noteOn();
    EXPECT_EQ (envelope.getStageTime(), 0.0);
    envelope.advance (0.02);
    EXPECT_NEAR (envelope.getValue(), 0.2f, 1e-5) << "the attack restarted from 0";

    envelope.noteOff();
    envelope.advance (0.25);
    const double releaseTime = envelope.getStageTime();
    envelope.noteOff();
    EXPECT_EQ (envelope.getStage(), EnvelopeSource::releaseStage);
    EXPECT_EQ (envelope.getStageTime(), releaseTime) << "a second note-off changes nothing";

    envelope.noteOn();
    EXPECT_EQ (envelope.getStage(), EnvelopeSource::attackStage);
    envelope.reset();
    EXPECT_EQ (envelope.getStage(), EnvelopeSource::idle);
    EXPECT_EQ (envelope.getValue(), 0.0f);
}

TEST (EnvelopeSource, SettingsAreClampedAtUse)
{
    struct Case
    {
        const char* what;
        float attack, sustain;
        const char* offsetId;
        float offset;
        double firstStep;
        float expectedAfterFirst;
    };
    // Each row is timed to stop halfway through the effective attack, so 0.5 is expected
    // throughout. With a modulated attack of 0.5 + 0.5 = 1 s, for example, the first step is 0.5
    // s.
    const Case cases[] = {
        { "attack 0 acts as 1 ms", 0.0f, 0.7f, "", 0.0f, 0.0005, 0.5f },
        { "negative attack acts as 1 ms", -4.0f, 0.7f, "", 0.0f, 0.0005, 0.5f },
        { "attack beyond 10 s acts as 10 s", 50.0f, 0.7f, "", 0.0f, 5.0, 0.5f },
        { "modulated attack", 0.5f, 0.7f, "attack", 0.5f, 0.5, 0.5f },
        { "unknown id ignored", 0.5f, 0.7f, "Attack", 0.5f, 0.25, 0.5f },
    };
    for (const auto& c : cases)
    {
        EnvelopeSource envelope;
        setTimes (envelope, c.attack, 1.0f, c.sustain, 1.0f);
        envelope.addSourceParamModulation (c.offsetId, c.offset);
        envelope.noteOn();
        envelope.advance (c.firstStep);
        EXPECT_NEAR (envelope.getValue(), c.expectedAfterFirst, 1e-4) << c.what;
    }

    // Sustain 1.5 holds at 1; an offset moves decay target, held level and release start at once.
    EnvelopeSource envelope;
    setTimes (envelope, 0.01f, 0.01f, 1.5f, 1.0f);
    envelope.noteOn();
    envelope.advance (0.01);
    envelope.advance (0.01);
    envelope.advance (0.01);
    EXPECT_EQ (envelope.getStage(), EnvelopeSource::sustainStage);
    EXPECT_FLOAT_EQ (envelope.getValue(), 1.0f);
    // The offset joins the stored 1.5 before clamping, giving 0.3. Clamping to 1 first would give
    // -0.2.
    envelope.addSourceParamModulation ("sustain", -1.2f);
    envelope.advance (0.01);
    EXPECT_NEAR (envelope.getValue(), 0.3f, 1e-6);
    envelope.noteOff();
    envelope.advance (0.5);
    EXPECT_NEAR (envelope.getValue(), 0.15f, 1e-6);
    // The release start is worked out again at each advance: after 0.75 s of 1 s, a quarter is
    // left of the clamped 1, not of 0.3.
    envelope.clearSourceParamModulation();
    envelope.advance (0.25);
    EXPECT_NEAR (envelope.getValue(), 0.25f, 1e-6) << "the offset is gone: the release falls from 1";
    EXPECT_FLOAT_EQ (envelope.getSustain(), 1.5f);
}

TEST (EnvelopeSource, BrokenStepsDoNotPoisonTheLevel)
{
    EnvelopeSource envelope;
    setTimes (envelope, 1.0f, 1.0f, 0.5f, 1.0f);
    envelope.noteOn();
    envelope.advance (0.2);
    // A step that is not finite is skipped whole, so the attack stays at 0.2 s and the next valid
    // 0.1 s brings it to 0.3.
    envelope.advance (std::numeric_limits<double>::quiet_NaN());
    envelope.advance (std::numeric_limits<double>::infinity());
    EXPECT_NEAR (envelope.getValue(), 0.2f, 1e-6);
    envelope.addSourceParamModulation ("attack", std::numeric_limits<float>::quiet_NaN());
    envelope.advance (0.1);
    EXPECT_NEAR (envelope.getValue(), 0.3f, 1e-6);
    // The setter refuses infinity and keeps the earlier 1.0, whereas finite values out of range
    // are stored as given and clamped on use.
    envelope.setAttack (std::numeric_limits<float>::infinity());
    EXPECT_EQ (envelope.getAttack(), 1.0f);
}

} // namespace envelopeSourceTest
