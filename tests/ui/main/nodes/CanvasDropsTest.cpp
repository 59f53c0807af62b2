// Audio files dropped on the canvas through the node actions' drops, on a small project: a file
// that cannot be played leaves the project as it was and says why; a playable one becomes a
// Waveform at the drop point on the Mixer's lowest free channel.

#include "ui/main/nodes/NodeActionsFixture.h"
#include "ui/main/nodes/CanvasDrops.h"
#include "ui/main/nodes/NodeConnections.h"

#include "composition/nodes/samples/Waveform.h"
#include "support/TestTone.h"

namespace orvel::test::canvasDropsTest
{

struct CanvasDropping : public NodeActionsFixture
{
    TempFolder files;
};

TEST_F (CanvasDropping, AFileThatCannotBePlayedAddsNothingAndSaysWhy)
{
    makeMixer();
    // A folder with an audio file's name: the ending alone must not get it past the check.
    const auto folder = files.get().getChildFile ("Loops.wav");
    folder.createDirectory();
    const auto empty = files.get().getChildFile ("empty.wav");
    empty.create();
    const auto noise = files.get().getChildFile ("noise.wav");
    noise.replaceWithText ("this is not audio");

    struct Case
    {
        juce::File file;
        // Only the start is fixed. The reason for the noise file is left open after "(", and the
        // closing bracket is checked separately below.
        juce::String expectedStatusStart;
    };
    const std::vector<Case> cases {
        { folder, "Failed to load audio: Loops.wav (it is a folder)" },
        { files.get().getChildFile ("gone.wav"), "Failed to load audio: gone.wav (the file is gone)" },
        { empty, "Failed to load audio: empty.wav (the file is empty)" },
        { noise, "Failed to load audio: noise.wav (" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName().toStdString());
        // Emptied for each case, so that a message left by the one before cannot pass for this
        // one's.
        status.clear();
        actions.drops().importDroppedAudioFile (c.file, { 120.0f, 80.0f });
        EXPECT_TRUE (status.startsWith (c.expectedStatusStart)) << status;
        EXPECT_TRUE (status.endsWith (")")) << status;
        EXPECT_EQ (project->getNodes().size(), 1u) << "only the Mixer";
        // A refused drop must not mark the project as changed either.
        EXPECT_EQ (modifiedMarks, 0);
    }
}

TEST_F (CanvasDropping, APlayableFileBecomesAWaveformAtTheDropPointOnTheLowestFreeChannel)
{
    auto& mixer = makeMixer();
    auto& taken = addShownInstrument ("Bass");
    // Takes port 0, which makes port 1 the lowest free one that the dropped file is expected on.
    ASSERT_TRUE (actions.connections().connectNodeToMixer (&taken));
    const auto tone = writeTestTone (files.get().getChildFile ("Kick.wav"));

    actions.drops().importDroppedAudioFile (tone, { 120.0f, 80.0f });

    Waveform* waveform = nullptr;
    // Looks through all nodes by type, because the import hands back no pointer to the node it
    // made.
    for (const auto& node : project->getNodes())
        if (auto* w = dynamic_cast<Waveform*> (node.get()))
            waveform = w;
    ASSERT_NE (waveform, nullptr);
    EXPECT_FLOAT_EQ (waveform->posX, 120.0f);
    EXPECT_FLOAT_EQ (waveform->posY, 80.0f);
    EXPECT_EQ (mixerPortOf (*waveform), 1);
    EXPECT_TRUE (canvasShowsCable (*waveform, mixer, 1));
    // Adding the node and its cable counts as one change to the project, not two.
    EXPECT_EQ (modifiedMarks, 1);
    // The name shown is the file's without its ending: "Kick" from "Kick.wav".
    EXPECT_EQ (status, "Loaded audio: Kick");
}

TEST_F (CanvasDropping, ADropOfMoreFilesThanFreeChannelsIsRefused)
{
    auto& mixer = makeMixer();
    mixer.channelCount = 16;
    // Fills ports 0 to 13 of 16, which leaves 14 and 15 free. Two files then just fit and three do
    // not.
    for (int port = 0; port < 14; ++port)
        connect (addShown<Waveform> ("Lane " + juce::String (port), 100.0f, 30.0f * (float) port), 0, mixer, port);

    // An empty string means the drop is accepted. Otherwise the text is the reason for refusing
    // it.
    EXPECT_EQ (actions.drops().checkAudioDrop (2), juce::String());
    EXPECT_EQ (actions.drops().checkAudioDrop (3), "Cannot add 3 audio files: the Mixer has 2 free channels");
}

} // namespace orvel::test::canvasDropsTest
