/*
 * Checks how MTSLibrary chooses a shared library from a list of paths, which files it refuses to
 * open, and what it answers with a full, a partial or no library behind it. Most tests create a
 * FakeMts, pass the path of its file to an MTSLibrary, then change the fake through its setters
 * and compare the library's answers. The fake has to come first, since the library opens the path
 * in its constructor. Refusals and the chosen path are also checked in the log, read through a
 * LogSince made just before the step under test.
 */
#include "core/control/FakeMtsFixture.h"

#include "core/control/MTSLibrary.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <cmath>

namespace orvel::test::mtsLibraryTest
{
namespace
{

TEST (MTSLibraryTest, AnUnopenableCandidateFallsThroughToTheNext)
{
    FakeMts fake;
    // The text file has to get past the permission check, hence mode 0644, so that the refusal
    // comes from opening it. That gives the message "Cannot open" rather than "Not loading".
    const auto notALibrary = fake.folder / "broken.so";
    notALibrary.replaceWithText ("not a shared object");
    ::chmod (notALibrary.getFullPathName().toRawUTF8(), 0644);

    const LogSince log;
    // The search meets two kinds of failure, a file that cannot be opened and a path with no file,
    // before the one that works. getPath then shows that neither of them ended the search.
    MTSLibrary library (juce::StringArray { notALibrary.getFullPathName(), (fake.folder / "absent.so").getFullPathName(), fake.file.getFullPathName() });

    ASSERT_TRUE (library.isLoaded());
    EXPECT_EQ (library.getPath(), fake.file.getFullPathName());
    EXPECT_TRUE (log.text().contains ("MTS-ESP: Cannot open " + notALibrary.getFullPathName()));
    EXPECT_TRUE (log.text().contains ("MTS-ESP: Using library " + fake.file.getFullPathName()));
}

TEST (MTSLibraryTest, TheEnvironmentPathLeadsTheCandidatesUnlessEmpty)
{
    TempFolder folder;
    const auto file = (folder / "mine.so").getFullPathName();
    const auto folderPath = folder.get().getFullPathName();

    struct Case { const char* value; juce::String expectedFirst; };
    // A null value stands for an unset variable. A path to a folder gets libMTS.so added, while
    // any other path is taken as it is. mine.so is not created here, so the list is built without
    // asking whether the file exists.
    for (const auto& c : { Case { nullptr, "/usr/local/lib/libMTS.so" },
                           Case { "", "/usr/local/lib/libMTS.so" },
                           Case { file.toRawUTF8(), file },
                           Case { folderPath.toRawUTF8(), (folder / "libMTS.so").getFullPathName() } })
    {
        // The guard is given a string even in the unset case, and unsetenv then removes the
        // variable, so unset and empty are tested as two separate states.
        const ScopedEnv env ("ORVEL_MTS_PATH", c.value != nullptr ? c.value : "");
        if (c.value == nullptr)
            ::unsetenv ("ORVEL_MTS_PATH");

        const auto candidates = MTSLibrary::defaultCandidates();
        ASSERT_FALSE (candidates.isEmpty());
        EXPECT_EQ (candidates[0], c.expectedFirst) << (c.value != nullptr ? c.value : "(unset)");
        // A path from the environment pushes the system path to index 1. Without one it must stay
        // at 0, so an empty value may not leave a blank entry in front.
        EXPECT_EQ (candidates.indexOf ("/usr/local/lib/libMTS.so"), c.expectedFirst == "/usr/local/lib/libMTS.so" ? 0 : 1);

        // Two more candidates depend on where the program is installed: for a program in
        // /opt/x/bin they are /opt/x/bin/libMTS.so and /opt/x/lib/libMTS.so.
        const auto executableFolder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
        EXPECT_TRUE (candidates.contains (executableFolder.getChildFile ("libMTS.so").getFullPathName()));
        EXPECT_TRUE (candidates.contains (executableFolder.getSiblingFile ("lib").getChildFile ("libMTS.so").getFullPathName()));
    }
}

TEST (MTSLibraryTest, OnlyAbsolutePathsToPrivateRegularFilesAreOpened)
{
    FakeMts fake;
    // Opening a FIFO can block until the other end is opened, so it has to be refused by its type
    // before anything opens it. Mode 0600 leaves the type as the only ground for refusal.
    const auto fifo = fake.folder / "fifo.so";
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    // Copies the working fake, so the mode bits are the only thing that can get the copy refused.
    // The mode is set by chmod after copying because the umask does not cut it there.
    const auto copyWithMode = [&] (const char* name, mode_t mode)
    {
        const auto copy = fake.folder / name;
        EXPECT_TRUE (fake.file.copyFileTo (copy));
        ::chmod (copy.getFullPathName().toRawUTF8(), mode);
        return copy.getFullPathName();
    };

    struct Case { juce::String path; const char* reason; };
    // 0775 sets the write bit of the group only and 0757 that of others only, so each bit has to
    // be checked by itself.
    for (const auto& c : { Case { "libMTS.so", "not an absolute path" },
                           Case { (fake.folder / "missing.so").getFullPathName(), "not found" },
                           Case { fake.folder.get().getFullPathName(), "not a regular file" },
                           Case { fifo.getFullPathName(), "not a regular file" },
                           Case { copyWithMode ("group.so", 0775), "writable by group or others" },
                           Case { copyWithMode ("world.so", 0757), "writable by group or others" } })
    {
        juce::String reason;
        EXPECT_FALSE (MTSLibrary::isAcceptableLibraryFile (c.path, reason)) << c.path;
        EXPECT_EQ (reason, c.reason) << c.path;

        const LogSince log;
        const MTSLibrary library (juce::StringArray { c.path });
        EXPECT_FALSE (library.isLoaded()) << c.path;
        // For a missing file only the reason text is checked, not a log message.
        if (juce::String (c.reason) != "not found")
        {
            EXPECT_TRUE (log.text().contains ("MTS-ESP: Not loading " + c.path + ": " + c.reason)) << c.path;
        }
    }

    // The untouched fake in the same folder passes, so the refusals above come from what each case
    // changed.
    juce::String reason;
    EXPECT_TRUE (MTSLibrary::isAcceptableLibraryFile (fake.file.getFullPathName(), reason)) << reason;
}

TEST (MTSLibraryTest, WithoutALibraryEveryAnswerIsNeutral)
{
    const MTSLibrary library (juce::StringArray {});
    EXPECT_FALSE (library.isLoaded());
    EXPECT_FALSE (library.hasMaster());
    // Registering is allowed with no library at all, which lets MTSManager act as master for its
    // own notes.
    EXPECT_TRUE (library.canRegisterMaster());
    EXPECT_EQ (library.getNumClients(), 0);
    EXPECT_EQ (library.getClientScaleName(), "");
    // 200 and -1 lie outside the 128 MIDI notes and must get the same neutral answers as valid
    // ones.
    for (int note : { 0, 60, 69, 127, 200, -1 })
    {
        EXPECT_EQ (library.retuningInSemitones (note), 0.0);
        EXPECT_FALSE (library.shouldFilterNote (note, -1));
    }

    // Calls that have nothing to reach are skipped without harm.
    const double frequencies[128] {};
    library.registerClient();
    library.registerMaster();
    library.setNoteTunings (frequencies);
    library.setScaleName ("x");
    library.filterNote (true, 60, -1);
    library.clearNoteFilter();
    library.deregisterMaster();
    library.deregisterClient();
}

TEST (MTSLibraryTest, TheClientReadsTheExternalMastersTableLive)
{
    FakeMts fake;
    const MTSLibrary library (juce::StringArray { fake.file.getFullPathName() });
    ASSERT_TRUE (library.isLoaded());

    fake.setFrequency (69, 880.0);
    EXPECT_FALSE (library.hasMaster());
    EXPECT_EQ (library.retuningInSemitones (69), 0.0);   // no master: nothing is read

    fake.setOtherMaster (true);
    fake.setOtherScaleName ("Bohlen-Pierce");
    ASSERT_TRUE (library.hasMaster());
    EXPECT_FALSE (library.canRegisterMaster());
    EXPECT_EQ (library.getClientScaleName(), "Bohlen-Pierce");

    // Note 69 is 440 Hz in equal temperament, so 880 Hz gives 12 * log2 (880 / 440) = 12
    // semitones. The later frequencies are seen without reloading anything, so a table copied once
    // would fail here.
    EXPECT_NEAR (library.retuningInSemitones (69), 12.0, 1.0e-9);
    fake.setFrequency (69, 440.0);
    EXPECT_NEAR (library.retuningInSemitones (69), 0.0, 1.0e-9);
    fake.setFrequency (69, 440.0 * std::exp2 (0.5 / 12.0));
    EXPECT_NEAR (library.retuningInSemitones (69), 0.5, 1.0e-9);
    EXPECT_NEAR (library.retuningInSemitones (69 + 128), 0.5, 1.0e-9);   // notes wrap into 0..127

    // A frequency of 0 cannot be retuned to: no retuning rather than an infinite one.
    fake.setFrequency (70, 0.0);
    EXPECT_EQ (library.retuningInSemitones (70), 0.0);

    fake.setFiltered (61, true);
    EXPECT_TRUE (library.shouldFilterNote (61, -1));
    EXPECT_FALSE (library.shouldFilterNote (62, -1));

    // Note 61 is still marked as filtered in the fake, only the master is gone. The filter and the
    // name therefore depend on a master being present, just as the tuning does.
    fake.setOtherMaster (false);
    EXPECT_FALSE (library.shouldFilterNote (61, -1));
    EXPECT_EQ (library.getClientScaleName(), "");
}

TEST (MTSLibraryTest, AMissingFunctionIsSkippedWithANeutralResult)
{
    // Loading succeeds although functions are missing. Each gap is dealt with when its function is
    // called and does not make the whole library unusable.
    FakeMts fake (ORVEL_FAKE_MTS_PARTIAL_LIBRARY);
    const MTSLibrary library (juce::StringArray { fake.file.getFullPathName() });
    ASSERT_TRUE (library.isLoaded());

    // Without a way to ask for a master, none is ever seen and registering is allowed.
    fake.setOtherMaster (true);
    fake.setFrequency (69, 880.0);
    EXPECT_FALSE (library.hasMaster());
    EXPECT_EQ (library.retuningInSemitones (69), 0.0);
    EXPECT_TRUE (library.canRegisterMaster());

    // A function that does exist is still called: the registration reaches the fake even though
    // another master is set there, because that question could not be asked.
    library.registerMaster();
    EXPECT_TRUE (fake.masterRegistered());
    EXPECT_TRUE (fake.calls().contains ("RegisterMaster null"));
}

} // namespace
} // namespace orvel::test::mtsLibraryTest
