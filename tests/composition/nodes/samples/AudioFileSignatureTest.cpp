// Sample files are read by the format their own signature names, and only when their extension
// names the same one; a header that makes no sense leaves the Waveform, Slicer and Granular nodes
// silent with one warning.

#include "TestSupport.h"
#include "composition/nodes/samples/Granular.h"
#include "composition/nodes/samples/SampleAudioFiles.h"
#include "composition/nodes/samples/Slicer.h"
#include "composition/nodes/samples/Waveform.h"
#include "base/LogLines.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

namespace orvel::test::audioFileSignatureTest
{
namespace
{

juce::File fixture (const char* name)
{
    return juce::File (ORVEL_SOURCE_DIR).getChildFile ("tests/fixtures/audio-files").getChildFile (name);
}

struct Kind
{
    const char* name;
    /** Loads the file into a new node of the kind in the folder; how many samples it would play. */
    std::function<juce::int64 (const juce::File& file, const juce::File& waves)> load;
};

const Kind kinds[] = {
    { "Waveform", [] (const juce::File& file, const juce::File& waves)
      {
          Waveform node;
          node.wavesFolder = waves.getFullPathName();
          node.loadAudioFile (file);
          const auto reader = node.sample.createReader (node.sample.storedFile);
          return reader != nullptr && node.sample.lengthInSeconds > 0.0 ? reader->lengthInSamples : (juce::int64) 0;
      } },
    { "Slicer", [] (const juce::File& file, const juce::File& waves)
      {
          Slicer node;
          node.wavesFolder = waves.getFullPathName();
          node.loadAudioFile (file);
          return (juce::int64) node.getAudioBuffer()->getNumSamples();
      } },
    { "Granular", [] (const juce::File& file, const juce::File& waves)
      {
          Granular node;
          node.wavesFolder = waves.getFullPathName();
          node.loadAudioFile (file);
          return (juce::int64) node.getAudioBuffer()->getNumSamples();
      } },
};

TEST (AudioFileSignature, NonsenseHeadersAndMisnamedFilesLeaveEveryKindSilentWithOneWarning)
{
    TempFolder folder;
    ScopedEnv storeDir { "ORVEL_SAMPLE_STORE_DIR", (folder / "store").getFullPathName() };
    const char* fixtures[] = { "zero-channels.wav", "zero-rate.wav", "zero-bits.wav", "wave-named-mp3.mp3", "mpeg-named-wav.wav" };

    for (const auto& kind : kinds)
        for (const auto* name : fixtures)
        {
            SCOPED_TRACE (juce::String (kind.name) + " " + name);
            // A name of its own per case, so the case's log lines can be told apart.
            const auto source = (folder / "src").getChildFile (juce::String (kind.name) + "-" + name);
            ASSERT_TRUE (source.getParentDirectory().createDirectory());
            ASSERT_TRUE (fixture (name).copyFileTo (source));
            EXPECT_EQ (kind.load (source, folder / "waves"), 0);
            EXPECT_EQ (countLogLines ("WARN", source.getFileName()), 1);
        }
}

// The same sound under its right name plays in every kind: the check is the name, not the audio.
TEST (AudioFileSignature, AFileWhoseSignatureAndExtensionAgreePlays)
{
    TempFolder folder;
    ScopedEnv storeDir { "ORVEL_SAMPLE_STORE_DIR", (folder / "store").getFullPathName() };
    const auto renamed = folder / "src/wave-renamed.wav";
    ASSERT_TRUE (renamed.getParentDirectory().createDirectory());
    ASSERT_TRUE (fixture ("wave-named-mp3.mp3").copyFileTo (renamed));
    for (const auto& kind : kinds)
    {
        SCOPED_TRACE (kind.name);
        EXPECT_EQ (kind.load (renamed, folder / kind.name), 4410);
    }
}

} // namespace
} // namespace orvel::test::audioFileSignatureTest
