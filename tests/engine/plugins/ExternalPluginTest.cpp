/*
 * Checks how an edit hosts external plug-ins: loading in the background, keeping an instance's
 * state across a save, refusing what the known list lacks, and the lookup in that list. HostEdit
 * scans for an installed mda plug-in, by default puts its description on the engine's known list,
 * and inserts it on a track under the type "vst". The instance arrives some time after insertion,
 * so tests that need it wait for it first. Those tests skip when mda-lv2 is missing; the last two
 * run either way.
 */
#include "engine/playback/RenderTestSupport.h"
#include "engine/plugins/ExternalPlugin.h"
#include "engine/plugins/PluginManager.h"

#include <gtest/gtest.h>

#include <optional>

namespace externalPluginTest
{

using namespace orvel::engine;
using namespace orvel::engine::test;

namespace
{
/** The description of an installed mda LV2 plug-in (Debian's mda-lv2), found by scanning. */
std::optional<juce::PluginDescription> findInstalledMda (Engine& engine, const juce::String& name)
{
    auto& formats = engine.getPluginManager().pluginFormatManager;
    for (auto* format : formats.getFormats())
    {
        // The match below is on an LV2 URI, so the other formats are passed over before their
        // folders are searched.
        if (format->getName() != "LV2")
            continue;
        for (const auto& id : format->searchPathsForPlugins (format->getDefaultLocationsToSearch(), true))
        {
            // The leading slash makes the whole last part of the URI count: "JX10" matches only an
            // identifier ending in "/mda/JX10".
            if (! id.endsWith ("/mda/" + name))
                continue;
            juce::OwnedArray<juce::PluginDescription> found;
            format->findAllTypesForFile (found, id);
            // Returned by copy, because the array deletes its descriptions on leaving the scope. A
            // match that yields no description does not end the search.
            if (! found.isEmpty())
                return *found[0];
        }
    }
    return std::nullopt;
}

// An engine, one edit and the scanned description. The members are built in declared order and
// destroyed in reverse, so the edit is gone before its engine; keep t first.
struct HostEdit
{
    // With false the description is still filled in when the plug-in is installed, but the known
    // list is left alone. That is how a test gets a plug-in present on disk yet not listed.
    explicit HostEdit (bool addToKnownList = true)
    {
        description = findInstalledMda (t.engine, "JX10");
        if (description && addToKnownList)
            t.engine.getPluginManager().knownPluginList.addType (*description);
    }

    // Needs a description: dereferencing the empty optional would be undefined, so callers run
    // SKIP_WITHOUT_MDA first. The returned raw pointer outlives the local reference p and relies
    // on the edit still holding the plug-in.
    ExternalPlugin* insertHosted (Edit& e)
    {
        auto* track = e.getAudioTracks().isEmpty() ? e.insertNewAudioTrack() : e.getAudioTracks().getFirst();
        auto p = e.getPluginCache().createNewPlugin ("vst", *description);
        track->getPluginList().insertPlugin (p, 0);
        return dynamic_cast<ExternalPlugin*> (p.get());
    }

    SoundTestEngine t;
    std::unique_ptr<Edit> edit = t.newEdit();
    std::optional<juce::PluginDescription> description;
};

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper it would
// leave only the helper and the test would run on.
#define SKIP_WITHOUT_MDA(h)                                                                             \
    if (! (h).description)                                                                              \
    GTEST_SKIP() << "No mda LV2 plug-ins installed (Debian package mda-lv2); hosting test skipped"
} // namespace

TEST (ExternalPlugin, LoadsAsynchronouslyFromTheKnownListAndPlays)
{
    HostEdit h;
    SKIP_WITHOUT_MDA (h);

    auto* hosted = h.insertHosted (*h.edit);
    ASSERT_NE (hosted, nullptr);
    // This check and the next must come before the wait, which ends only once the instance exists.
    EXPECT_TRUE (hosted->isInitialisingAsync());
    EXPECT_EQ (hosted->getAudioPluginInstance(), nullptr) << "created asynchronously";
    ASSERT_TRUE (waitFor ([&] { return hosted->getAudioPluginInstance() != nullptr; })) << hosted->getLoadError();
    EXPECT_FALSE (hosted->isInitialisingAsync());
    EXPECT_EQ (hosted->getLoadError(), "");
    EXPECT_TRUE (hosted->isSynth());
    EXPECT_GT (hosted->getNumAutomatableParameters(), 0);

    auto* track = h.edit->getAudioTracks().getFirst();
    // Queued before the render starts, so the note is there for the renderer to pick up.
    track->injectLiveMidiMessage (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 120));
    const auto out = OfflineRenderer::renderToBuffer (*h.edit, renderOptions (1.0));
    // The limit is about -60 dB of full scale: enough to tell a played note from silence without
    // tying the test to the preset's loudness.
    EXPECT_GT (out.getMagnitude (0, 0, out.getNumSamples()), 1.0e-3f) << "the hosted synth plays the note";
}

TEST (ExternalPlugin, StateRoundTripsThroughASavedEdit)
{
    HostEdit h;
    SKIP_WITHOUT_MDA (h);

    auto* hosted = h.insertHosted (*h.edit);
    ASSERT_TRUE (waitFor ([&] { return hosted->getAudioPluginInstance() != nullptr; })) << hosted->getLoadError();
    // getState() has to run before the chunk is read below, since saving is what writes it into
    // the plug-in's state. The copy is deep, so changing it later leaves the live edit untouched.
    auto saved = h.edit->getState().createCopy();
    const auto chunk = hosted->state["state"].toString();
    ASSERT_TRUE (chunk.isNotEmpty()) << "saving writes the instance's chunk";

    // A changed setting in the saved chunk (as another session would have left it) is what
    // the reloaded instance plays and saves again.
    juce::MemoryBlock block;
    // This is JUCE's own base64 form, which carries the size in front, so the changed block must
    // be encoded again with the matching MemoryBlock method.
    ASSERT_TRUE (block.fromBase64Encoding (chunk));
    const auto text = block.toString();
    // Depends on the exact saved text, with its line break, two tabs and the value 0.37. If the
    // plug-in writes it differently nothing is replaced, and the next assertion stops the test.
    const auto changedText = text.replace ("lv2:symbol \"osc_tune\" ;\n\t\tpset:value 0.37", "lv2:symbol \"osc_tune\" ;\n\t\tpset:value 0.8125");
    ASSERT_NE (changedText, text);
    // The byte count leaves out the terminating zero, so the block holds just the text.
    juce::MemoryBlock changedBlock (changedText.toRawUTF8(), changedText.getNumBytesAsUTF8());
    // Two levels are enough because insertHosted puts the plug-in directly on a track. The loop
    // variables are handles to shared tree data, so setting the property changes saved itself.
    for (auto track : saved)
        for (auto plugin : track)
            if (plugin["type"].toString() == "vst")
                plugin.setProperty ("state", changedBlock.toBase64Encoding(), nullptr);

    Edit::Options options { h.t.engine };
    options.editState = saved;
    auto reloaded = Edit::createEdit (options);
    // Index 0 is where insertHosted placed the plug-in before the save.
    auto* again = dynamic_cast<ExternalPlugin*> (reloaded->getAudioTracks().getFirst()->getPluginList()[0]);
    ASSERT_NE (again, nullptr);
    ASSERT_TRUE (waitFor ([&] { return again->getAudioPluginInstance() != nullptr; })) << again->getLoadError();
    // Called for its effect, not its result: it makes the reloaded instance write its chunk again.
    // Otherwise the check could be reading the text put in above rather than what the instance
    // took over.
    reloaded->getState();
    juce::MemoryBlock resaved;
    ASSERT_TRUE (resaved.fromBase64Encoding (again->state["state"].toString()));
    EXPECT_TRUE (resaved.toString().contains ("lv2:symbol \"osc_tune\" ;\n\t\tpset:value 0.8125")) << resaved.toString();
}

TEST (ExternalPlugin, APlugInMissingFromTheKnownListIsNeverLoadedAndKeepsItsState)
{
    // The description names a plug-in that exists on disk when mda-lv2 is installed; without
    // an entry in the user's known list it still must not load.
    HostEdit h (false);
    // Either description must lead to the same refusal, so the test also runs where mda-lv2 is not
    // installed.
    juce::PluginDescription d;
    if (h.description)
        d = *h.description;
    else
    {
        d.name = "Absent Synth";
        d.pluginFormatName = "LV2";
        d.fileOrIdentifier = "urn:orvel:test:absent";
        d.uniqueId = 77;
    }

    // insertHosted is not used here, as it would dereference h.description, which may be empty.
    auto p = h.edit->getPluginCache().createNewPlugin ("vst", d);
    auto* hosted = dynamic_cast<ExternalPlugin*> (p.get());
    ASSERT_NE (hosted, nullptr);
    hosted->state.setProperty ("state", "c2F2ZWQgY2h1bms=", nullptr);
    h.edit->insertNewAudioTrack()->getPluginList().insertPlugin (p, 0);

    // Gives a wrongly started load time to finish; without it a null instance could just mean "not
    // yet".
    pumpMessages (100);
    EXPECT_EQ (hosted->getAudioPluginInstance(), nullptr);
    EXPECT_FALSE (hosted->isInitialisingAsync());
    EXPECT_TRUE (hosted->getLoadError().contains ("not in the list of known plug-ins")) << hosted->getLoadError();

    // The edit still renders, and its saved form keeps the chunk and description unchanged.
    h.edit->getAudioTracks().getFirst()->injectLiveMidiMessage (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    const auto out = OfflineRenderer::renderToBuffer (*h.edit, renderOptions (0.2));
    // Exact zero is meant: an unloaded synth adds nothing at all.
    EXPECT_EQ (out.getMagnitude (0, 0, out.getNumSamples()), 0.0f);
    const auto saved = h.edit->getState();
    // Shows that the loops reached the plug-in; if it were missing from the saved edit, the checks
    // inside them would never run.
    bool found = false;
    for (const auto& track : saved)
        for (const auto& plugin : track)
            if (plugin["type"].toString() == "vst")
            {
                found = true;
                EXPECT_EQ (plugin["state"].toString(), "c2F2ZWQgY2h1bms=");
                EXPECT_EQ (plugin.getChildWithName ("PLUGINDESCRIPTION")["name"].toString(), d.name);
            }
    EXPECT_TRUE (found);
}

TEST (ExternalPlugin, KnownListLookupPrefersTheIdentifierThenNameAndUid)
{
    juce::KnownPluginList list;
    juce::PluginDescription a;
    a.name = "Synth";
    a.pluginFormatName = "LV2";
    a.fileOrIdentifier = "urn:orvel:test:synth";
    a.uniqueId = 42;
    list.addType (a);

    auto byIdentifier = ExternalPlugin::findInKnownList (list, a);
    ASSERT_NE (byIdentifier, nullptr);

    // Same name and uid 42 but another identifier, so the first way of matching fails and the
    // second has to find the entry.
    juce::PluginDescription moved = a;
    moved.fileOrIdentifier = "/home/someone/elsewhere/synth.lv2"; // a path from a document
    auto byName = ExternalPlugin::findInKnownList (list, moved);
    ASSERT_NE (byName, nullptr);
    EXPECT_EQ (byName->fileOrIdentifier, a.fileOrIdentifier) << "the known entry is used, never the document's path";

    juce::PluginDescription other = moved;
    // The name still matches, but 43 is not 42: a name alone is not enough for a match.
    other.uniqueId = 43;
    EXPECT_EQ (ExternalPlugin::findInKnownList (list, other), nullptr);
}

} // namespace externalPluginTest
