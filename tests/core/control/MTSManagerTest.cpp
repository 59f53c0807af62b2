/*
 * Drives the one MTSManager of the process through its off, client and master modes and checks
 * where its answers come from, what it publishes and what it logs. Most tests use a fixture that
 * puts a fake library behind the manager; the test then switches the mode, loads scale or keyboard
 * map files, and compares the manager's answers with the fake's table and its recorded calls.
 * Scale files are only accepted after a switch to master has succeeded. One test queries from a
 * second thread during loading, and one starts a separate process to watch what happens at exit.
 */
#include "core/control/FakeMtsFixture.h"

#include "core/control/MTSLibrary.h"
#include "core/control/MTSManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace orvel::test::mtsManagerTest
{
namespace
{

// Frequency of note 0 in equal temperament with note 69 at 440 Hz, that is 440 * 2^(-69 / 12).
// Note n is then noteZeroHz * 2^(n / 12).
constexpr double noteZeroHz = 8.17579891564371;
using Mode = MTSManager::Mode;

/** The manager talking to a private fake library; back to off and the process's own library
    afterwards. */
struct ManagerWithFake : ::testing::Test
{
    // The order of these members matters. The fake's file must exist before library opens it, and
    // useFake is destroyed before library, so the manager has let go of the library by the time it
    // is gone.
    FakeMts fake;
    MTSLibrary library { juce::StringArray { fake.file.getFullPathName() } };
    ScopedManagerLibrary useFake { library };
    MTSManager& mts = MTSManager::getInstance();

    juce::File write (const juce::String& name, const juce::String& text) const
    {
        const auto file = fake.folder / name;
        file.replaceWithText (text);
        return file;
    }
};

TEST_F (ManagerWithFake, ARefusedMasterSwitchLeavesTheModeOffAndLogsBothErrors)
{
    fake.setOtherMaster (true);
    const LogSince log;

    mts.setMode (Mode::master);

    // After a refusal the two getters differ: the mode in force is off, while the requested mode
    // still says master.
    EXPECT_EQ (mts.getMode(), Mode::off);
    EXPECT_EQ (mts.getRequestedMode(), Mode::master);
    EXPECT_FALSE (mts.isActive());
    EXPECT_EQ (mts.getScaleName(), "12-TET");
    // The other master is found by asking first, so no registration is even tried. The search
    // respects case, so DeregisterMaster would not match it.
    EXPECT_FALSE (fake.calls().contains ("RegisterMaster"));
    const auto text = log.text();
    EXPECT_TRUE (text.contains ("ERROR") && text.contains ("MTS-ESP: Cannot register as master  -  another master is already active"));
    EXPECT_TRUE (text.contains ("MTS-ESP: Failed to register as master, reverting to Off"));
    EXPECT_FALSE (text.contains ("Mode set to"));
    // The file is a valid one-note scale, so it is the off mode that makes the load fail and not
    // the contents.
    EXPECT_FALSE (mts.loadSclFile (write ("s.scl", "S\n1\n2/1\n")));
}

TEST_F (ManagerWithFake, EachModeAnswersFromItsOwnSource)
{
    // Another program is master with its own name and a note a quarter tone sharp.
    fake.setOtherMaster (true);
    fake.setOtherScaleName ("Elsewhere");
    fake.setFrequency (69, 440.0 * std::exp2 (0.5 / 12.0));
    fake.setFiltered (61, true);

    struct Expected { Mode mode; bool active; const char* name; double retuning69; bool filter61; };
    // Compares every answer that depends on the mode in one go, so a mode that takes just one of
    // them from the wrong source is caught.
    const auto check = [this] (const Expected& e)
    {
        SCOPED_TRACE (MTSManager::modeToString (e.mode).toStdString());
        EXPECT_EQ (mts.getMode(), e.mode);
        EXPECT_EQ (mts.isActive(), e.active);
        EXPECT_EQ (mts.getScaleName(), e.name);
        EXPECT_NEAR (mts.retuningInSemitones (69), e.retuning69, 1.0e-9);
        EXPECT_EQ (mts.shouldFilterNote (61), e.filter61);
    };

    check ({ Mode::off, false, "12-TET", 0.0, false });

    const LogSince log;
    mts.setMode (Mode::client);
    check ({ Mode::client, true, "Elsewhere", 0.5, true });
    // The client count is 0 in client mode although the library has our registration, since the
    // count is only passed on while we are master.
    EXPECT_EQ (mts.getNumClients(), 0);
    EXPECT_EQ (fake.registeredClients(), 1);

    // Client mode stays selected when the master goes away, but it is no longer active and answers
    // like off. The switch to master below also needs the other master gone.
    fake.setOtherMaster (false);
    check ({ Mode::client, false, "12-TET", 0.0, false });

    // Our own master: registered, its own tuning and name, and the library's client count.
    mts.setMode (Mode::master);
    fake.setOtherClients (2);
    check ({ Mode::master, true, "12-TET", 0.0, false });
    EXPECT_EQ (mts.getNumClients(), 3);   // ours, still registered, and two others
    // The line with the exclamation mark is a comment in the file format, so the name comes from
    // the line after it.
    ASSERT_TRUE (mts.loadSclFile (write ("q.scl", "! quarter\nQuarter sharp\n2\n650.0\n1200.0\n")));
    EXPECT_EQ (mts.getScaleName(), "Quarter sharp");

    mts.setMode (Mode::off);
    check ({ Mode::off, false, "12-TET", 0.0, false });
    EXPECT_EQ (mts.getNumClients(), 0);

    // Switching client on again registers no second client.
    mts.setMode (Mode::client);
    EXPECT_EQ (fake.registeredClients(), 1);
    // calls() is one text, so equal first and last positions mean that the call was made once.
    EXPECT_EQ (fake.calls().indexOf ("RegisterClient"), fake.calls().lastIndexOf ("RegisterClient"));

    const auto text = log.text();
    juce::StringArray expectedOrder { "Mode set to Client", "Registered as master", "Mode set to Master",
                                      "Deregistered as master", "Mode set to Off", "Mode set to Client" };
    // Each message is searched from the place of the one before, which checks the order and not
    // just the presence. The second "Mode set to Client" is thus found after "Mode set to Off".
    // jmax keeps the place when a message is missing and indexOf gives -1.
    int from = 0;
    for (const auto& line : expectedOrder)
    {
        const auto at = text.indexOf (from, "MTS-ESP: " + line);
        EXPECT_GE (at, 0) << line;
        from = juce::jmax (from, at);
    }
}

TEST_F (ManagerWithFake, PublishingSendsFrequenciesNameAndExactlyTheUnmappedNotes)
{
    mts.setMode (Mode::master);
    ASSERT_TRUE (fake.masterRegistered());
    EXPECT_TRUE (fake.calls().contains ("RegisterMaster null"));

    // 12-TET as registered: every published frequency is the equal-tempered one.
    for (int n = 0; n < 128; ++n)
        EXPECT_NEAR (fake.table()[n], noteZeroHz * std::exp2 (n / 12.0), 1.0e-9) << n;
    EXPECT_EQ (fake.publishedScaleName(), "12-TET");

    // The 19 pitches are written in cents, pitch i being 1200 * i / 19, from 63.157895 up to
    // 1200.000000, which is the octave at which the scale repeats.
    ASSERT_TRUE (mts.loadSclFile (write ("e.scl", "! 19 equal\n19-EDO\n19\n" + [] {
        juce::String pitches;
        for (int i = 1; i <= 19; ++i)
            pitches << juce::String (1200.0 * i / 19, 6) << "\n";
        return pitches;
    }())));

    // Every other key, each moving two steps of the 19-step scale: the odd keys are unmapped.
    fake.clearCalls();
    // The map repeats every 2 keys: the first plays degree 0, the x leaves the second unmapped,
    // and each repeat moves up 2 degrees. Key 62 therefore lies 2/19 of an octave above key 60,
    // which the map sets to 261.63 Hz.
    ASSERT_TRUE (mts.loadKbmFile (write ("w.kbm", "2\n0\n127\n60\n60\n261.6255653005986\n2\n0\nx\n")));

    for (int n = 0; n < 128; ++n)
    {
        // The published table has to agree with the manager's own answer for each note, the
        // unmapped ones included, so that other programs and this one sound the same pitch.
        EXPECT_NEAR (fake.table()[n], noteZeroHz * std::exp2 ((n + mts.retuningInSemitones (n)) / 12.0), 1.0e-9) << n;
        if ((n - 60) % 2 == 0)
        {
            EXPECT_NEAR (fake.table()[n], 261.6255653005986 * std::exp2 ((n - 60) / 19.0), 1.0e-6) << n;
        }
    }
    EXPECT_EQ (fake.publishedScaleName(), "19-EDO");

    // The whole list of calls is compared, so a missing, extra or misplaced call fails. The filter
    // is cleared before the 64 odd keys are set: without clearing, notes from an earlier map would
    // stay filtered, and clearing afterwards would undo the new ones.
    juce::StringArray expected { "SetNoteTunings", "SetScaleName 19-EDO", "ClearNoteFilter" };
    for (int n = 1; n < 128; n += 2)
        expected.add ("FilterNote 1 " + juce::String (n) + " -1");
    EXPECT_EQ (juce::StringArray::fromLines (fake.calls().trimEnd()), expected);

    // Leaving master deregisters; nothing more is published while unregistered.
    mts.setMode (Mode::off);
    EXPECT_FALSE (fake.masterRegistered());
    EXPECT_TRUE (fake.calls().endsWith ("DeregisterMaster\n"));
}

TEST_F (ManagerWithFake, ABadFileKeepsThePublishedTuning)
{
    mts.setMode (Mode::master);
    ASSERT_TRUE (mts.loadSclFile (write ("good.scl", "Fifths\n2\n3/2\n2/1\n")));
    fake.clearCalls();

    // Three ways for a scale to be unusable: a pitch that is no number, a ratio with a zero
    // denominator, and a note count of 99999999999, which does not fit into 32 bits.
    for (const auto& [name, text] : { std::pair { "nan.scl", "N\n1\nnan\n" }, { "zero.scl", "Z\n1\n1/0\n" },
                                      { "crlf.scl", "C\r\n99999999999\r\n100.0\r\n" } })
        EXPECT_FALSE (mts.loadSclFile (write (name, text))) << name;
    // /dev/zero has no end, so the loader must give up without trying to read all of it.
    EXPECT_FALSE (mts.loadSclFile (juce::File ("/dev/zero")));

    // No call at all was recorded, so a file is judged completely before anything is published.
    EXPECT_EQ (fake.calls(), "");
    EXPECT_EQ (mts.getScaleName(), "Fifths");
    // Without a keyboard map key 61 is one scale step above key 60, here a fifth: 261.63 * 3/2 =
    // 392.44 Hz.
    EXPECT_NEAR (fake.table()[61], 261.6255653005986 * 1.5, 1.0e-6);
}

TEST (MTSManagerWithoutLibraryTest, MasterRegistrationSucceedsAndClientsSeeNoMaster)
{
    MTSLibrary none (juce::StringArray {});
    const ScopedManagerLibrary useNone (none);
    auto& mts = MTSManager::getInstance();

    EXPECT_FALSE (mts.isLibraryLoaded());
    // With no library there is no other master to ask about and nothing to register with. The
    // switch succeeds and the manager is active for its own notes.
    mts.setMode (Mode::master);
    EXPECT_EQ (mts.getMode(), Mode::master);
    EXPECT_TRUE (mts.isActive());
    EXPECT_EQ (mts.getNumClients(), 0);

    mts.setMode (Mode::client);
    EXPECT_FALSE (mts.isActive());
    EXPECT_EQ (mts.getScaleName(), "12-TET");
    for (int note : { 0, 69, 127 })
    {
        EXPECT_EQ (mts.retuningInSemitones (note), 0.0);
        EXPECT_FALSE (mts.shouldFilterNote (note));
    }
}

TEST_F (ManagerWithFake, LoadingWhileAnotherThreadQueriesGivesOnlyWholeTunings)
{
    mts.setMode (Mode::master);
    const auto fifths = write ("fifths.scl", "Fifths\n2\n3/2\n2/1\n");
    const auto thirds = write ("thirds.scl", "Thirds\n2\n5/4\n2/1\n");
    ASSERT_TRUE (mts.loadSclFile (fifths));

    // Reference values for key 61, one step above key 60. The fifth is 7.02 semitones where the
    // equal-tempered key has 1, so the retuning is about 6.02, and the third gives 3.86 - 1 =
    // 2.86. The thread compares for exact equality, since loading the same file again must give
    // the same value.
    const double fifthsAt61 = mts.retuningInSemitones (61);
    ASSERT_TRUE (mts.loadSclFile (thirds));
    const double thirdsAt61 = mts.retuningInSemitones (61);
    ASSERT_NE (fifthsAt61, thirdsAt61);

    std::atomic<bool> done { false };
    std::atomic<int> strayValues { 0 }, queries { 0 };
    // Plays the part of a thread that asks while tunings are being swapped. A value from a
    // half-built tuning, or the 0 of 12-TET between two loads, counts as stray.
    std::thread player ([&]
    {
        while (! done.load())
        {
            const double value = mts.retuningInSemitones (61);
            if (value != fifthsAt61 && value != thirdsAt61)
                strayValues.fetch_add (1);
            // Both scales map all keys, so key 61 may not be filtered at any moment.
            if (mts.shouldFilterNote (61))
                strayValues.fetch_add (1);
            queries.fetch_add (1);
        }
    });

    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE (mts.loadSclFile (i % 2 == 0 ? fifths : thirds));

    // The loads can be over before the new thread has really started. Waiting for 1000 queries
    // makes sure that the result rests on answers that were actually checked.
    while (queries.load() < 1000)
        std::this_thread::yield();
    done = true;
    player.join();
    EXPECT_EQ (strayValues.load(), 0);
}

// A program that ends while it is the master leaves the library on its way out, so other
// programs stop following a tuning nobody publishes any more.
TEST (MTSManagerExitTest, AMasterStillRegisteredAtExitDeregisters)
{
    const FakeMts fake;
    // Leaving at exit can only be watched from outside, so a helper program becomes the master and
    // ends. The environment variable makes it load the fake.
    const auto result = runProcess ({ helperPath(), "mts-master-exit" },
                                    { { "ORVEL_MTS_PATH", fake.file.getFullPathName().toStdString() } });
    ASSERT_EQ (result.exitCode, 0) << result.err;

    const auto lines = juce::StringArray::fromLines (juce::String (result.out).trim());
    ASSERT_GE (lines.size(), 3) << result.out;
    EXPECT_EQ (lines[0], "master active: 1");
    EXPECT_TRUE (lines.contains ("RegisterMaster null")) << result.out;
    // The deregistration has to be the last line, after everything the helper printed while it was
    // still running.
    EXPECT_EQ (lines[lines.size() - 1], "DeregisterMaster") << result.out;
}

} // namespace
} // namespace orvel::test::mtsManagerTest
