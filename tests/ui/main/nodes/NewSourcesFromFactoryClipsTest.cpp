// A Pattern or a Rhythm added from the canvas starts with a factory clip picked at random from the
// catalogue made of the built factory content.

#include "TestSupport.h"
#include "composition/midi/FactoryMidiLibrary.h"
#include "composition/sources/Pattern.h"
#include "composition/sources/Rhythm.h"
#include "core/host/HostTestSupport.h"
#include "core/project/OrvelProject.h"
#include "base/FactoryResources.h"
#include "engine/EngineTestSupport.h"
#include "ui/main/MainComponent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace orvel::test::newSourcesFromFactoryClipsTest
{
namespace
{

// Adds twelve Patterns and then twelve Rhythms through a MainComponent and checks that each new
// node holds the content of some entry of its factory library. Each test first loads the library's
// entries into fresh nodes and turns their notes into text, which gives a list with the same
// indexes as the library. The text of an added node is then looked up in that list, and the index
// found tells which clip was picked. The fixture sets the content folder before either library is
// read, since the libraries are made only once.
constexpr int adds = 12;

juce::File builtContentFolder()
{
    // Goes up two levels from the test program: build/tests/runner would give
    // build/OrvelResources.
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
        .getParentDirectory()
        .getParentDirectory()
        .getChildFile ("OrvelResources");
}

/** Notes as comparable text: start, length, pitch and velocity of each, in order. */
juce::String describe (std::vector<PatternNote> notes)
{
    // The vector is a copy, so sorting leaves the caller's notes alone. Ordering by start and then
    // pitch lets two nodes match even if they store the same notes in a different order.
    std::sort (notes.begin(), notes.end(), [] (const auto& a, const auto& b)
               { return a.start != b.start ? a.start < b.start : a.pitch < b.pitch; });
    juce::String text;
    for (const auto& n : notes)
        text << n.start << "/" << n.duration << "/" << n.pitch << "/" << n.velocity << " ";
    return text;
}

struct NewSources : ::testing::Test
{
    ScopedHome home;
    TempFolder runtime;
    // Must stay below runtime, whose path it reads while the members are built in order of
    // declaration.
    ScopedEnv runtimeDir { "XDG_RUNTIME_DIR", runtime.get().getFullPathName() };

    // The catalogues are made once per run, on first use: the folder is set before anything reads them.
    void SetUp() override { resources::setFactoryContentFolder (builtContentFolder()); }
    void TearDown() override { resources::setFactoryContentFolder ({}); }

    static std::unique_ptr<MainComponent> makeMain()
    {
        auto main = std::make_unique<MainComponent> (std::make_unique<engine::test::TestEngineBehaviour>());
        // The replacement does not call the function it is given, so a recovery question gets no
        // answer and cannot hold up the test.
        main->askToRestoreRecovery = [] (const juce::String&, std::function<void (bool)>) {};
        return main;
    }
};

} // namespace

TEST_F (NewSources, APatternFromTheCanvasStartsWithARandomFactoryClip)
{
    const auto& library = getPatternMidiLibrary();
    // With a single entry the closing check for two different picks could not pass.
    ASSERT_GE (library.size(), 2u);
    std::vector<juce::String> contents;
    for (const auto& entry : library)
    {
        Pattern fresh;
        ASSERT_TRUE (loadPatternMidiEntry (entry, fresh));
        contents.push_back (describe (fresh.copyNotes (0)));
    }

    auto main = makeMain();
    std::set<int> picked;
    for (int i = 0; i < adds; ++i)
    {
        main->addPattern();
        auto* pattern = dynamic_cast<Pattern*> (main->getProject().getNodes().back().get());
        ASSERT_NE (pattern, nullptr);
        EXPECT_EQ (pattern->name, "Pattern " + juce::String (i + 1));
        EXPECT_EQ (main->getStatusText(), "Added Pattern");

        // The search stops at the first match, so entries with identical notes count as one pick.
        const auto it = std::find (contents.begin(), contents.end(), describe (pattern->copyNotes (0)));
        ASSERT_NE (it, contents.end()) << "the notes of a catalogue entry";
        const auto& entry = library[(size_t) (it - contents.begin())];
        Pattern fresh;
        loadPatternMidiEntry (entry, fresh);
        EXPECT_EQ (pattern->states[0].length, fresh.states[0].length);
        EXPECT_GE (pattern->states[0].length, 4.0);
        picked.insert ((int) (it - contents.begin()));
    }
    // Drawn at random: twelve draws from the catalogue do not all land on one clip.
    EXPECT_GE (picked.size(), 2u);
}

TEST_F (NewSources, ARhythmFromTheCanvasStartsWithARandomFactoryGroove)
{
    const auto& library = getDrumMidiLibrary();
    ASSERT_GE (library.size(), 2u);
    const auto hitsOf = [] (const Rhythm& r)
    {
        std::vector<PatternNote> notes;
        // Hits are rewritten as notes so that describe can serve here too. The pitch comes from
        // the lane, and the fixed length of 0.25 is the same on both sides of the comparison, so
        // it cannot cause a difference.
        for (const auto& lane : r.states[0].lanes)
            for (const auto& hit : lane.hits)
                notes.push_back ({ hit.start, 0.25, lane.midiNote, hit.velocity });
        return describe (notes);
    };
    std::vector<juce::String> contents;
    for (const auto& entry : library)
    {
        Rhythm fresh;
        ASSERT_TRUE (loadDrumMidiEntry (entry, fresh));
        contents.push_back (hitsOf (fresh));
    }

    auto main = makeMain();
    std::set<int> picked;
    for (int i = 0; i < adds; ++i)
    {
        main->addRhythm();
        // Relies on the newly added node being the last in the project's list; the cast gives null
        // if that node is of another kind.
        auto* rhythm = dynamic_cast<Rhythm*> (main->getProject().getNodes().back().get());
        ASSERT_NE (rhythm, nullptr);
        EXPECT_EQ (rhythm->name, "Rhythm " + juce::String (i + 1));
        const auto it = std::find (contents.begin(), contents.end(), hitsOf (*rhythm));
        ASSERT_NE (it, contents.end()) << "the hits of a catalogue entry";
        EXPECT_GE (rhythm->states[0].length, 4.0);
        picked.insert ((int) (it - contents.begin()));
    }
    EXPECT_GE (picked.size(), 2u);
}

} // namespace orvel::test::newSourcesFromFactoryClipsTest
