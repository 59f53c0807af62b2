/*
 * Drives a Lorvas plug-in directly, without a running transport, and checks its defaults, lyric
 * states, patch tree, offline bounce and modulation offsets. Two stores of values meet in these
 * tests: the plug-in's settings, and the automatable parameters that a rendered block copies into
 * the settings. A test that changes state or restores a patch therefore often renders a block
 * before reading settings, so that a parameter left behind would show up by overwriting the new
 * value. Lyric states add a third copy of six of the settings, which has to follow the active
 * index.
 */
#include "audio/lorvas/LorvasTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lorvasPluginTest
{

using namespace orvel;
using orvel::test::DirectLorvas;

namespace
{
/** The six settings a lyric state carries, as the plug-in holds them now. */
std::array<float, 6> stateSettings (const LorvasPlugin& p)
{
    return { p.get (LorvasSetting::voiceType), p.get (LorvasSetting::breathiness), p.get (LorvasSetting::vibrato),
             p.get (LorvasSetting::vibratoRate), p.get (LorvasSetting::formantShift), p.get (LorvasSetting::phonemeSpeed) };
}

// Writes the six values in the order in which stateSettings reads them, so the two arrays can be
// compared directly. DirectLorvas::setting also moves the bound parameter where there is one;
// voiceType has none, so it is set directly.
void setStateSettings (DirectLorvas& d, std::array<float, 6> v)
{
    const char* keys[] = { "voiceType", "breathiness", "vibrato", "vibratoRate", "formantShift", "phonemeSpeed" };
    for (size_t i = 0; i < 6; ++i)
        d.setting (keys[i], v[i]);
}

// Collects the lyrics in index order, so one comparison checks both the number of states and which
// ones survived.
juce::StringArray texts (const LorvasPlugin& p)
{
    juce::StringArray out;
    for (int i = 0; i < p.getLyricStateCount(); ++i)
        out.add (p.getStateLyrics (i));
    return out;
}

/** Three states "a", "b", "c". */
void threeStates (LorvasPlugin& p)
{
    // A new plug-in already has state 0, so two additions are enough to make indices 1 and 2 valid
    // before their lyrics are set.
    p.setStateLyrics (0, "a");
    p.addLyricState();
    p.addLyricState();
    p.setStateLyrics (1, "b");
    p.setStateLyrics (2, "c");
}
} // namespace

TEST (LorvasPlugin, ANewPluginSingsLaLaLaWithTheDefaultSettings)
{
    DirectLorvas d;
    auto& p = *d.plugin;
    EXPECT_EQ (p.getName(), "Lorvas");
    EXPECT_EQ (p.getPluginType(), "orvel_lorvas");
    EXPECT_EQ (p.getSelectableDescription(), "Lorvas Formant Voice Synth");
    EXPECT_EQ (p.getLyricStateCount(), 1);
    EXPECT_EQ (p.getStateLyrics (0), "la la la");
    const auto syllables = p.getSyllables();
    ASSERT_EQ (syllables->size(), 3u);
    // Each "la" is l followed by aa, hence two phonemes.
    EXPECT_EQ ((*syllables)[2].phonemes.size(), 2u);
    EXPECT_FLOAT_EQ (p.get (LorvasSetting::outputTrim), 0.14f);
    EXPECT_FLOAT_EQ (p.get (LorvasSetting::voiceMode), 2.0f);

    // The order matters as well as the names, because the loop below compares by index. Settings
    // such as voiceType, outputTrim and numVoices are not in this list, so they have no
    // automatable parameter.
    const juce::StringArray parameterIds { "breathiness", "vibrato", "vibratoRate", "formantShift", "phonemeSpeed",
                                           "consonantSharpness", "vowelBlend", "ampAttack", "ampDecay", "ampSustain",
                                           "ampRelease", "chorusMix", "reverbMix", "masterLevel" };
    const auto params = p.getAutomatableParameters();
    // Stops the test on a different count, since the loop indexes parameterIds by the position in
    // params.
    ASSERT_EQ (params.size(), parameterIds.size());
    for (int i = 0; i < params.size(); ++i)
    {
        EXPECT_EQ (params[i]->getParameterID(), parameterIds[i]);
        EXPECT_FLOAT_EQ (params[i]->getCurrentValue(), (float) p.getSettingValue (parameterIds[i])) << "default of " << parameterIds[i];
    }
    EXPECT_EQ (p.getParameterByID ("vibratoRate")->getValueRange().start, 0.1f);
}

TEST (LorvasPlugin, RemovingStatesKeepsTheActiveIndexInRange)
{
    DirectLorvas d;
    auto& p = *d.plugin;
    threeStates (p);

    // With state 2 active, removing state 1 leaves two states, so index 2 is past the end and
    // drops to 1. That index still names "c", the state that was active.
    p.applyParamsFromState (2);
    p.removeLyricState (1);
    EXPECT_EQ (texts (p), juce::StringArray ({ "a", "c" }));
    EXPECT_EQ (p.getActiveLyricStateIndex(), 1) << "2 no longer exists";

    p.addLyricState();
    p.setStateLyrics (2, "d");
    p.applyParamsFromState (1);
    // Removal does not shift an index that is still in range: 1 named "c" before and names "d"
    // afterwards.
    p.removeLyricState (0);
    EXPECT_EQ (texts (p), juce::StringArray ({ "c", "d" }));
    EXPECT_EQ (p.getActiveLyricStateIndex(), 1) << "unchanged, so it names what was state 2";

    // Indices past the end or below zero are ignored, so the count stays at 2.
    p.removeLyricState (5);
    p.removeLyricState (-1);
    EXPECT_EQ (p.getLyricStateCount(), 2);
    // The first call leaves one state. The second asks to remove that one and is refused, so there
    // is always a state for the active index 0 to name.
    p.removeLyricState (1);
    p.removeLyricState (0);
    EXPECT_EQ (texts (p), juce::StringArray ({ "c" })) << "the last state stays";
    EXPECT_EQ (p.getActiveLyricStateIndex(), 0);
    // Reading a state that does not exist gives an empty lyric and a count of zero instead of
    // failing.
    EXPECT_EQ (p.getStateLyrics (3), "");
    EXPECT_EQ (p.getStateSyllableCount (3), 0);
}

TEST (LorvasPlugin, AtSixteenStatesAddAndDuplicateChangeNothing)
{
    DirectLorvas d;
    auto& p = *d.plugin;
    // Counting starts at 1 because the plug-in is created with one state. The return value is the
    // number of states after the call, so the fifteenth addition returns 16.
    for (int i = 1; i < 16; ++i)
        EXPECT_EQ (p.addLyricState(), i + 1);
    // Marks the final state, so that a refused add or duplicate that overwrote it would be noticed
    // even though the count stays at 16.
    p.setStateLyrics (15, "last");
    EXPECT_EQ (p.addLyricState(), 16);
    EXPECT_EQ (p.duplicateLyricState(), 16);
    EXPECT_EQ (p.getLyricStateCount(), 16);
    EXPECT_EQ (p.getStateLyrics (15), "last");
}

TEST (LorvasPlugin, SwitchingStatesCarriesEachStatesSettingsAndLyric)
{
    DirectLorvas d;
    auto& p = *d.plugin;
    p.setStateLyrics (0, "[aa]");
    // The two sets differ in every position, so a setting that failed to switch cannot match by
    // chance.
    const std::array<float, 6> a { 3.0f, 0.4f, 0.9f, 7.0f, -0.5f, 2.0f }, b { 1.0f, 0.7f, 0.1f, 2.0f, 0.5f, 0.5f };
    setStateSettings (d, a);
    ASSERT_EQ (p.addLyricState(), 2);
    EXPECT_EQ (p.getLyricState (1).breathiness, 0.4f) << "a new state copies the current settings";
    p.setStateLyrics (1, "[iy] [uw]");

    p.applyParamsFromState (1);
    setStateSettings (d, b);
    d.block(); // the parameter copy runs between the switches
    EXPECT_EQ (p.getSyllables()->size(), 2u);

    p.applyParamsFromState (0);
    // If the switch changed the settings but not the parameters, this block would copy b's values
    // back over a's and the next comparison would fail.
    d.block();
    EXPECT_EQ (stateSettings (p), a);
    EXPECT_FLOAT_EQ (p.getParameterByID ("breathiness")->getCurrentValue(), 0.4f) << "the parameters follow the state";
    EXPECT_EQ (p.getSyllables()->size(), 1u);

    // Set b was entered while state 1 was active and was not stored by a separate call. Getting it
    // back here shows that edits stay with the state they were made in.
    p.applyParamsFromState (1);
    d.block();
    EXPECT_EQ (stateSettings (p), b);

    // Duplicating copies the text and the settings of the state switched to.
    ASSERT_EQ (p.duplicateLyricState(), 3);
    EXPECT_EQ (p.getStateLyrics (2), "[iy] [uw]");
    EXPECT_EQ (p.getLyricState (2).vibratoRate, 2.0f);
}

TEST (LorvasPlugin, PatchTreeRoundTripsSettingsAndStates)
{
    DirectLorvas d;
    auto& p = *d.plugin;
    threeStates (p);
    // State 0 is active here and state 1 two lines further down, so the saved states hold
    // different formant shifts, 0.3 and -0.2, and a mix-up between them shows.
    setStateSettings (d, { 2.0f, 0.25f, 0.5f, 6.0f, 0.3f, 1.5f });
    p.applyParamsFromState (1);
    setStateSettings (d, { 5.0f, 0.75f, 0.0f, 9.0f, -0.2f, 3.0f });
    d.setting ("chorusEnabled", 1.0);
    d.setting ("reverbSize", 0.9);
    d.setting ("masterLevel", 0.4);
    d.setting ("numVoices", 12);
    // Going through XML text turns the properties into strings, as in a stored patch, so the
    // restore has to convert them back to numbers.
    const auto tree = juce::ValueTree::fromXml (p.createPatchTree().toXmlString());

    ASSERT_EQ (tree.getType().toString(), "LorvasPatch");
    // The positions of the first and twenty-fourth property are pinned, so reordering or inserting
    // settings before numVoices changes the patch text and fails here.
    EXPECT_EQ (tree.getPropertyName (0).toString(), "voiceType");
    EXPECT_EQ (tree.getPropertyName (23).toString(), "numVoices");
    EXPECT_EQ ((int) tree["numLyricStates"], 3);
    EXPECT_EQ (tree.getChildWithName ("LyricStates").getNumChildren(), 3);

    DirectLorvas e;
    auto& q = *e.plugin;
    q.restorePatchTree (tree);
    EXPECT_EQ (texts (q), texts (p));
    EXPECT_EQ (q.getActiveLyricStateIndex(), 1);
    // The active state's lyric is "b", one syllable. A plug-in that still sang its initial "la la
    // la" would report three.
    EXPECT_EQ (q.getSyllables()->size(), 1u);
    for (const auto& info : LorvasPlugin::getSettingInfos())
        EXPECT_FLOAT_EQ ((float) q.getSettingValue (info.key), (float) p.getSettingValue (info.key)) << info.key;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (q.getLyricState (i).formantShift, p.getLyricState (i).formantShift) << i;
    // Saving the restored plug-in again must give identical text, which covers the property order
    // and any value the loops above do not compare.
    EXPECT_EQ (q.createPatchTree().toXmlString(), tree.toXmlString());
    // The block copies parameters into settings. Had the restore left the breathiness parameter at
    // its old value, that value would now replace 0.75.
    e.block();
    EXPECT_FLOAT_EQ (q.get (LorvasSetting::breathiness), 0.75f) << "the parameters carry the restored values";
}

TEST (LorvasPlugin, MissingKeysRestoreTheirDefaults)
{
    DirectLorvas d;
    auto& p = *d.plugin;
    d.setting ("outputTrim", 0.5);
    d.setting ("vibrato", 0.9);
    p.restorePatchTree (juce::ValueTree ("LorvasPatch"));
    d.block();
    // The fallback for a missing key can differ from a new plug-in's value: outputTrim starts at
    // 0.14 but is restored as 1.
    EXPECT_FLOAT_EQ (p.get (LorvasSetting::outputTrim), 1.0f) << "a patch from before the trim plays at full level";
    EXPECT_FLOAT_EQ (p.get (LorvasSetting::vibrato), 0.3f) << "the parameter follows a missing key too";
    EXPECT_EQ (p.getLyricStateCount(), 1);

    // An invalid tree changes nothing.
    p.restorePatchTree ({});
    EXPECT_FLOAT_EQ (p.get (LorvasSetting::outputTrim), 1.0f);
}

TEST (LorvasPlugin, BadPatchValuesAreClampedOrDefaulted)
{
    DirectLorvas d;
    auto& p = *d.plugin;
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();

    juce::ValueTree tree ("LorvasPatch");
    tree.setProperty ("voiceType", 99, nullptr);
    tree.setProperty ("breathiness", nan, nullptr);
    tree.setProperty ("vibratoRate", -1.0e30, nullptr);
    tree.setProperty ("ampAttack", inf, nullptr);
    tree.setProperty ("chorusDepth", 1.0e9, nullptr);
    tree.setProperty ("outputTrim", -inf, nullptr);
    // 2 to the power 40 does not fit in 32 bits and its low 32 bits are zero, so cutting it down
    // before the range check would give 0 instead of the upper limit 16.
    tree.setProperty ("numVoices", (juce::int64) 1 << 40, nullptr);
    tree.setProperty ("numLyricStates", 40, nullptr);
    tree.setProperty ("activeStateIndex", 20, nullptr);
    juce::ValueTree list ("LyricStates");
    for (int i = 0; i < 40; ++i)
    {
        juce::ValueTree s ("State");
        // Children 3 and 4 carry the indices 1000 and -2, so nothing fills states 3 and 4.
        // Children 16 to 39 lie past the sixteen-state limit.
        s.setProperty ("index", i == 3 ? 1000 : (i == 4 ? -2 : i), nullptr);
        s.setProperty ("text", "s" + juce::String (i), nullptr);
        s.setProperty ("stVoiceType", -7, nullptr);
        // State 15 gets NaN and falls back to 0, while the others get 5 and are clamped to 1.
        s.setProperty ("stFormantShift", i == 15 ? nan : 5.0, nullptr);
        list.appendChild (s, nullptr);
    }
    tree.appendChild (list, nullptr);

    p.restorePatchTree (tree);
    d.block();
    EXPECT_EQ (p.getLyricStateCount(), 16);
    // The active index 20 is clamped to the last state that exists after the count of 40 has been
    // cut to 16.
    EXPECT_EQ (p.getActiveLyricStateIndex(), 15);
    EXPECT_EQ (p.getStateLyrics (15), "s15");
    EXPECT_EQ (p.getStateLyrics (3), "") << "out-of-range indices are skipped";
    EXPECT_EQ (p.getStateLyrics (2), "s2");
    EXPECT_EQ (p.getLyricState (2).voiceType, 0);
    EXPECT_EQ (p.getLyricState (2).formantShift, 1.0f);
    EXPECT_EQ (p.getLyricState (15).formantShift, 0.0f);

    // The active state wins over the top-level value: 99 would clamp to the upper end, but state
    // 15 holds -7, which clamps to 0.
    EXPECT_EQ (p.get (LorvasSetting::voiceType), 0.0f) << "the active state's voice type";
    // State 15 has no vibrato rate of its own in the tree and reads 5. Clamping the top-level
    // -1e30 would have given the bottom of the range, 0.1.
    EXPECT_FLOAT_EQ (p.get (LorvasSetting::vibratoRate), 5.0f) << "the active state's";
    // Infinity is not clamped to the nearest end but replaced by the default, whereas the finite
    // 1e9 for chorusDepth is clamped to 1.
    EXPECT_FLOAT_EQ (p.get (LorvasSetting::ampAttack), 0.01f);
    EXPECT_FLOAT_EQ (p.get (LorvasSetting::chorusDepth), 1.0f);
    EXPECT_FLOAT_EQ (p.get (LorvasSetting::outputTrim), 1.0f) << "not finite reads as missing";
    EXPECT_FLOAT_EQ (p.get (LorvasSetting::numVoices), 16.0f);

    juce::ValueTree negative ("LorvasPatch");
    negative.setProperty ("numLyricStates", -5, nullptr);
    negative.setProperty ("activeStateIndex", nan, nullptr);
    negative.setProperty ("voiceType", -3, nullptr);
    p.restorePatchTree (negative);
    // A count below one is raised to one, and a NaN index becomes 0, so the active index names an
    // existing state.
    EXPECT_EQ (p.getLyricStateCount(), 1);
    EXPECT_EQ (p.getActiveLyricStateIndex(), 0);

    d.noteOn (60);
    for (int i = 0; i < 20; ++i)
        d.block();
    EXPECT_TRUE (std::isfinite (d.buffer.getMagnitude (0, 0, d.buffer.getNumSamples())));
}

TEST (LorvasPlugin, ABounceStartsAtTheFirstSyllableAndLeavesTheLiveLyricWhereItWas)
{
    DirectLorvas d;
    auto& p = *d.plugin;
    p.setStateLyrics (0, "[aa] [iy] [uw]");
    // Two live notes use up [aa] and [iy], which leaves [uw] as the next live syllable.
    d.noteOn (60);
    d.block();
    d.noteOn (62);
    d.block();
    ASSERT_EQ (p.getNoteCounter(), 2u);

    // The bounce's first note sings [aa] like a fresh plug-in's, not the live [uw].
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0);
    // Event times are in samples: the note ends at 0.5 s, and the remaining 0.25 s of the 36000
    // samples holds its release.
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 24000);
    const auto bounce = p.renderToBuffer (midi, 48000.0, 0.75);
    ASSERT_EQ (bounce.getNumSamples(), 36000);
    ASSERT_EQ (bounce.getNumChannels(), 2);

    DirectLorvas fresh;
    fresh.plugin->setStateLyrics (0, "[aa] [iy] [uw]");
    const auto reference = fresh.plugin->renderToBuffer (midi, 48000.0, 0.75);
    // Guards the comparison below, which two silent buffers would also pass.
    EXPECT_GT (bounce.getMagnitude (0, 0, 36000), 0.01f);
    // Samples every 97th position, 372 in all, and expects exact equality, so rendering has to be
    // repeatable from one plug-in to another.
    for (int i = 0; i < 36000; i += 97)
        ASSERT_EQ (bounce.getSample (0, i), reference.getSample (0, i)) << i;

    EXPECT_EQ (p.getNoteCounter(), 2u) << "the bounce counts its own notes";
    d.noteOn (64);
    d.block();
    bool singsUw = false;
    // The notes 60 and 62 have had no note-off, so the voice is picked by its key, 64, before its
    // first phoneme is read.
    for (int i = 0; i < LorvasPlugin::numVoicesRendered; ++i)
        if (d.voice (i)->isActive() && d.voice (i)->getCurrentlyPlayingNote().initialNote == 64)
            singsUw = d.voice (i)->getSungPhoneme (0).id == phonemeIdFromName ("uw");
    EXPECT_TRUE (singsUw) << "the live lyric goes on with its third syllable";

    // A length of 1e9 seconds is cut to maxBounceSeconds. The rate of 1000 Hz keeps the resulting
    // buffer small.
    EXPECT_EQ (p.renderToBuffer ({}, 1000.0, 1.0e9).getNumSamples(), (int) (LorvasPlugin::maxBounceSeconds * 1000.0));
    // A sample rate that is not a number gives an empty buffer.
    EXPECT_EQ (p.renderToBuffer (midi, std::nan (""), 1.0).getNumSamples(), 0);
}

TEST (LorvasPlugin, NodeModulationIsAnOffsetOnTopOfTheSetting)
{
    DirectLorvas d;
    auto& p = *d.plugin;
    d.setting ("formantShift", 0.5);
    EXPECT_TRUE (p.setModulationOffset ("formantShift", 0.75f));
    d.block();
    EXPECT_FLOAT_EQ (p.get (LorvasSetting::formantShift), 0.5f) << "the stored setting stays the user's";
    // 0.5 plus 0.75 is 1.25, which is limited to 1 when read, while get still returns the stored
    // 0.5.
    EXPECT_FLOAT_EQ (p.getModulated (LorvasSetting::formantShift), 1.0f) << "clamped to the range";
    // The return value says whether the id can be modulated, not whether the offset was usable:
    // NaN is accepted here but counts as no offset.
    EXPECT_TRUE (p.setModulationOffset ("formantShift", std::numeric_limits<float>::quiet_NaN()));
    EXPECT_FLOAT_EQ (p.getModulated (LorvasSetting::formantShift), 0.5f);
    for (auto* id : { "breathiness", "vibrato", "vibratoRate", "phonemeSpeed", "vowelBlend" })
        EXPECT_TRUE (p.setModulationOffset (id, 0.0f)) << id;
    // A real parameter can still be refused: masterLevel is automatable but takes no modulation
    // offset, and gets the same answer as an unknown id.
    EXPECT_FALSE (p.setModulationOffset ("masterLevel", 0.1f));
    EXPECT_FALSE (p.setModulationOffset ("nonsense", 0.1f));

    // The offset reaches the sound: a shifted note renders differently.
    const auto render = [] (float offset)
    {
        // Each call starts from a fresh plug-in, so the offset is the one difference between the
        // two signals.
        DirectLorvas r;
        r.plugin->setModulationOffset ("formantShift", offset);
        r.noteOn (60);
        return r.renderSeconds (0.3);
    };
    EXPECT_NE (render (-1.0f), render (0.0f));
}

} // namespace lorvasPluginTest
