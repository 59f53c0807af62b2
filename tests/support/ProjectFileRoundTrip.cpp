/*
 * Checks that a project file survives being loaded and saved, and supplies the material for such
 * checks. A run loads bytes into one project, saves it, loads that save into a second project and
 * saves again; the outcome carries both texts, the timing and any error. Saves are made comparable
 * by replacing ids and folder names that vary from run to run. The seed makers build real projects
 * and save them, and the mutator damages such a text at random to give new inputs.
 */
#include "support/ProjectFileRoundTrip.h"

#include "core/project/file/ProjectFileTestSupport.h"
#include "core/control/MTSManager.h"
#include "composition/nodes/samples/Waveform.h"
#include "song/controller/SongController.h"
#include "song/model/SongDocument.h"
#include "song/model/SongTempoLane.h"
#include "support/PostedMessages.h"
#include "support/TestTone.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <set>

namespace orvel::test
{

namespace
{
// Empty when the save fails, so that an older file at the same path is not taken for the result.
juce::MemoryBlock savedBytes (OrvelProject& project, const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (project.saveToFile (file))
        file.loadFileAsData (bytes);
    return bytes;
}

// A node that names a plug-in but holds none counts as unbound; one with an empty identifier names
// none and is left out.
int countUnboundPluginNodes (const OrvelProject& project)
{
    int unbound = 0;
    for (const auto& node : project.getNodes())
        if (auto* pluginNode = dynamic_cast<const PluginNode*> (node.get()))
            if (pluginNode->pluginIdentifier.isNotEmpty() && pluginNode->getPlugin() == nullptr)
                ++unbound;
    return unbound;
}
/** The attributes that hold an engine item id or refer to one. */
bool holdsItemId (const juce::Identifier& name)
{
    static const std::set<juce::String> names { "id", "sidechainSourceID", "output", "rackType", "nodePlugins" };
    return names.count (name.toString()) != 0;
}

// Digits only: empty text, signs and ids with letters do not count, so they never enter the
// renumbering in canonicalSave().
bool isWholeNumber (const juce::String& text) { return text.isNotEmpty() && text.containsOnly ("0123456789"); }

/** Tidwel into the built-in delay into a Mixer, fed by a Pattern: made by the program's own
    loaders and wired through the project, so that the Mixer gives them their channel plug-ins.
    Null when the instrument or the effect could not be made. */
Pattern* addBuiltInChain (OrvelProject& project, PluginNode*& synth, MixerNode*& mixer)
{
    project.ensureMasterTrack();
    synth = project.loadInternalPluginAsNode ("tidwel");
    auto* delay = project.loadInternalEffectAsNode ("delay");
    auto* pattern = addNamed (project, std::make_unique<Pattern>(), "Pattern 1", 0.0f, 0.0f);
    mixer = addNamed (project, std::make_unique<MixerNode>(), "Mixer", 200.0f, 0.0f);
    // Checked only after all the nodes were asked for, so on a null return the project keeps those
    // that could be made, without connections.
    if (synth == nullptr || delay == nullptr)
        return nullptr;
    project.addConnection (pattern, 0, synth, 0);
    project.addConnection (synth, 0, delay, 0);
    project.addConnection (delay, 0, mixer, 0);
    return pattern;
}
} // namespace

namespace
{
/** Pieces that change what an XML reader or a tree reader does when they land in a file. */
const std::array<const char*, 26> hostilePieces {
    "\"", "'", "<", ">", "/>", "</", "<a>", "</a>", "<!--", "-->", "<![CDATA[", "]]>", "&", "&#0;", "&amp;",
    "1.7976931348623157e308", "-1.7976931348623157e308", "1e308", "nan", "inf", "2147483648", "-2147483649",
    "99999999999999999999", "-1", " orvelEditMarker=\"1\"", "<EDIT orvelEditMarker=\"1\"/>"
};

/** One to four edits of a seed: pieces inserted, bytes replaced, ranges deleted or repeated
    (repeating an element many times makes the "too many" families), numbers swapped. */
} // namespace

// The same seed text and the same state of random give the same result, so a run can be repeated.
// Each edit works on what the one before it left, so damage can build on damage.
juce::String mutateProjectText (const juce::String& seed, juce::Random& random)
{
    auto text = seed;
    const auto edits = 1 + random.nextInt (4);

    for (int e = 0; e < edits; ++e)
    {
        // At least 1, because nextInt() needs a positive range and an earlier edit may have
        // emptied the text.
        const auto length = std::max (1, text.length());
        const auto at = random.nextInt (length);

        switch (random.nextInt (6))
        {
            case 0:
                text = text.substring (0, at) + hostilePieces[(size_t) random.nextInt ((int) hostilePieces.size())] + text.substring (at);
                break;
            case 1:
                // 32 + (0 to 94) gives the printable ASCII characters, 32 to 126; one character is
                // replaced and the length stays the same.
                text = text.substring (0, at) + juce::String::charToString ((juce::juce_wchar) (32 + random.nextInt (95)))
                     + text.substring (at + 1);
                break;
            case 2:
                // Deletes 1 to 64 characters, fewer when the text ends sooner.
                text = text.substring (0, at) + text.substring (at + 1 + random.nextInt (64));
                break;
            case 3:
            {
                // An element repeated: from a '<' to its matching '>'-ended run of up to 400 chars.
                const auto open = text.indexOfChar (at, '<');
                // With no bracket to the right of the chosen place, this edit changes nothing.
                if (open < 0)
                    break;
                // The search starts 1 to 400 characters after the opening bracket, so the piece
                // may be a single tag or a run of several, not necessarily balanced.
                const auto close = text.indexOfChar (open + 1 + random.nextInt (400), '>');
                if (close < 0)
                    break;
                const auto piece = text.substring (open, close + 1);
                // Half of the time 1 to 4 extra copies, otherwise 20 to 1219, enough to test how a
                // load copes with great numbers of elements.
                const auto times = random.nextBool() ? 1 + random.nextInt (4) : 20 + random.nextInt (1200);
                text = text.substring (0, close + 1) + juce::String::repeatedString (piece, times) + text.substring (close + 1);
                break;
            }
            case 4:
            {
                // The next number becomes an extreme one.
                auto start = at;
                // Only digits and dots are replaced, so a minus sign in front stays. When no digit
                // follows, start and end both reach the end of the text and the piece is appended.
                while (start < text.length() && ! juce::CharacterFunctions::isDigit (text[start]))
                    ++start;
                auto end = start;
                while (end < text.length() && (juce::CharacterFunctions::isDigit (text[end]) || text[end] == '.'))
                    ++end;
                // Entries 15 to 23 of hostilePieces are the numeric ones; these indices must
                // follow any change to the order of that list.
                text = text.substring (0, start) + hostilePieces[(size_t) (15 + random.nextInt (9))] + text.substring (end);
                break;
            }
            default:
                // Repeats up to 199 characters in place, wherever they begin and end, so a tag or
                // a value may be doubled halfway through.
                text = text.substring (0, at) + text.substring (at, at + random.nextInt (200)) + text.substring (at);
                break;
        }
    }
    return text;
}


// Replaces what varies between runs, so that two saves of the same content compare equal as text.
// Text that does not parse as a tree comes back unchanged.
juce::String RoundTripOutcome::canonicalSave (const juce::String& saved)
{
    auto tree = juce::ValueTree::fromXml (saved);
    if (! tree.isValid())
        return saved;

    // Item ids in order of first appearance as an "id", then every reference renumbered alike.
    std::map<juce::String, juce::String> renumbered;
    std::vector<juce::ValueTree> pending { tree };
    // ValueTree copies refer to the same underlying node, so the changes made through this list
    // later show up in tree.
    std::vector<juce::ValueTree> all;
    while (! pending.empty())
    {
        auto t = pending.back();
        pending.pop_back();
        all.push_back (t);
        // The first id met becomes #0, the next #1. With 1012 met before 1007, a reference
        // "1007,1012" turns into "#1,#0". The # keeps new names apart from ids, which are digits
        // only.
        if (const auto id = t["id"].toString(); isWholeNumber (id) && renumbered.count (id) == 0)
            renumbered.emplace (id, "#" + juce::String ((int) renumbered.size()));
        // Pushed last to first, so that the stack hands the children back in document order, on
        // which the numbering depends.
        for (int i = t.getNumChildren(); --i >= 0;)
            pending.push_back (t.getChild (i));
    }

    // References are rewritten in a second pass because one may stand earlier in the file than the
    // id it names.
    const juce::String wavesMarker ("/orvel_waves/p_");
    for (auto& t : all)
        for (int i = 0; i < t.getNumProperties(); ++i)
        {
            const auto name = t.getPropertyName (i);
            auto value = t[name].toString();
            if (holdsItemId (name))
            {
                // An attribute may hold several ids separated by commas. A token that matches no
                // known id, such as a word, is kept.
                auto tokens = juce::StringArray::fromTokens (value, ",", {});
                for (auto& token : tokens)
                    if (const auto found = renumbered.find (token); found != renumbered.end())
                        token = found->second;
                value = tokens.joinIntoString (",");
            }
            // A project's temporary waves live in a folder of its own ("p_" and 8 hex digits).
            for (int at = value.indexOf (wavesMarker); at >= 0; at = value.indexOf (at + 1, wavesMarker))
                value = value.substring (0, at + wavesMarker.length()) + "*" + value.substring (at + wavesMarker.length() + 8);
            // Setting a property that exists keeps its position, so the loop over the indices
            // stays valid.
            t.setProperty (name, value, nullptr);
        }
    return tree.toXmlString();
}

// Empty text means no finding. A file that is refused quickly is not one: damaged input may be
// rejected, but it must not take over 5 s or load into something that saves differently the second
// time. Slowness is tested first and hides a mismatch.
juce::String RoundTripOutcome::fuzzFinding() const
{
    if (loadSeconds > 5.0)
        return "Load took " + juce::String (loadSeconds, 1) + " s";
    if (loaded && ! savesMatch())
        return "The saved file did not reload into the same file: " + error;
    return {};
}

// Both projects share one engine and serve every run, so each load replaces what the previous run
// left. The plug-in types are registered first, before anything can be loaded.
ProjectFileRoundTrip::ProjectFileRoundTrip()
{
    registerOwnPluginTypes (env.engine.getPluginManager());
    first = std::make_unique<OrvelProject> (env.engine);
    second = std::make_unique<OrvelProject> (env.engine);
}

ProjectFileRoundTrip::~ProjectFileRoundTrip()
{
    // Files can switch the process-wide tuning mode; later users find it as a new process would.
    MTSManager::getInstance().setMode (MTSManager::Mode::off);
}

// Stops at the first load that fails, leaving the later fields of the outcome at their defaults.
// Both loads report into the same error text, so reloaded tells whether it came from the second.
RoundTripOutcome ProjectFileRoundTrip::run (const void* data, size_t size)
{
    RoundTripOutcome outcome;

    // Results the last run's audio preparation posted (each holding its prepared audio) are
    // handled before the next load; without a message loop of their own, runs in a row would
    // otherwise pile them up until memory runs out.
    pumpPostedMessages();

    const auto input = folder / "input.ovi";
    input.replaceWithData (data, size);

    // The measured time covers reconnecting the nodes as well as reading the file, but not the
    // saves.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    outcome.loaded = first->loadFromFile (input, &outcome.error);
    if (outcome.loaded)
        first->reconnectNodesAfterLoad();
    outcome.loadSeconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;

    if (! outcome.loaded)
        return outcome;

    const auto firstFile = folder / "first.ovi";
    outcome.firstSave = savedBytes (*first, firstFile).toString();

    outcome.reloaded = second->loadFromFile (firstFile, &outcome.error);
    if (outcome.reloaded)
    {
        second->reconnectNodesAfterLoad();
        outcome.secondSave = savedBytes (*second, folder / "second.ovi").toString();
        // Counted in the second project, whose nodes come from the file the program itself wrote
        // and not from the raw input.
        outcome.unboundPluginNodes = countUnboundPluginNodes (*second);
    }
    return outcome;
}

// Makes two seeds, each from a project that is destroyed before the next is built: one with a mix
// of nodes, one with the built-in plug-in chain.
std::vector<juce::MemoryBlock> ProjectFileRoundTrip::makeSeeds()
{
    std::vector<juce::MemoryBlock> seeds;

    {
        OrvelProject project (env.engine);
        fillProject (project);

        // Relies on the Pattern being the first node that fillProject() adds.
        auto* pattern = dynamic_cast<Pattern*> (project.getNodes()[0].get());
        for (int i = 0; i < 6; ++i)
        {
            PatternNote note;
            note.start = i * 0.5;
            // Notes start every 0.5 and last 0.25 to 0.875, so the seed has gaps (i = 0), notes
            // that just touch (i = 2) and overlaps (i = 3).
            note.duration = 0.25 + i * 0.125;
            note.pitch = 60 + i * 2;
            note.velocity = 0.5f + 0.05f * (float) i;
            note.pitchBend = i % 2 == 0 ? 0.0f : -0.25f;
            pattern->addNote (note);
        }
        pattern->addStateFromNotes ({ PatternNote {} }, 8.0);
        addNamed (project, createTransformerOfType ("Style Learner"), "Style 1", 130.0f, 20.0f);
        seeds.push_back (savedBytes (project, folder / "seed-nodes.ovi"));
    }

    {
        OrvelProject project (env.engine);
        PluginNode* synth = nullptr;
        MixerNode* mixer = nullptr;
        addBuiltInChain (project, synth, mixer);
        seeds.push_back (savedBytes (project, folder / "seed-tracks.ovi"));
    }

    return seeds;
}

// Makes one seed with a filled song, or an empty list when the built-in instrument or effect is
// not available.
std::vector<juce::MemoryBlock> ProjectFileRoundTrip::makeSongSeeds()
{
    std::vector<juce::MemoryBlock> seeds;
    OrvelProject project (env.engine);
    PluginNode* synth = nullptr;
    MixerNode* mixer = nullptr;
    auto* pattern = addBuiltInChain (project, synth, mixer);
    if (pattern == nullptr)
        return seeds;
    for (int i = 0; i < 4; ++i)
        pattern->addNote ({ i * 1.0, 0.5, 60 + i, 0.8f });
    auto* wave = addNamed (project, std::make_unique<Waveform>(), "Wave 1", 0.0f, 120.0f);
    wave->loadAudioFile (writeTestTone (folder / "tone.wav"));
    project.addConnection (wave, 0, mixer, 1);
    project.reconnectNodesAfterLoad();

    // The song: two sections; the synth's part plays MIDI clips, the Waveform's part a take
    // whose audio is in the sample store; song lanes, a clip lane and a tempo lane.
    auto& document = project.getSongController().getDocument();
    for (double start : { 0.0, 8.0 })
        document.sections.push_back (song::SongSection::over (start == 0.0 ? "Verse" : "Chorus", start, 8.0));
    song::SongPart keys, voice;
    keys.name = "Keys";
    keys.endpointNodeId = synth->getId();
    voice.name = "Voice";
    voice.endpointNodeId = wave->getId();
    // The document gets copies, while the clips below take their ids from these local objects; the
    // same goes for the recipes.
    document.parts = { keys, voice };
    song::SongRecipe riff, take;
    riff.name = "Keys / Verse";
    riff.graph.appendChild (pattern->saveState(), nullptr);
    riff.lengthBeats = 8.0;
    take.name = "Voice / Take";
    take.lengthBeats = 16.0;
    document.recipes = { riff, take };

    auto midi = std::make_shared<song::PerformanceRevision>();
    midi->lengthBeats = 8.0;
    for (int i = 0; i < 8; ++i)
    {
        // Eight notes, 60 to 67, one on each beat and half a beat long, so the last ends at 7.5,
        // inside the 8 beats.
        midi->events.push_back ({ (double) i, juce::MidiMessage::noteOn (1, 60 + i, (juce::uint8) 100) });
        midi->events.push_back ({ i + 0.5, juce::MidiMessage::noteOff (1, 60 + i) });
    }
    auto audio = std::make_shared<song::PerformanceRevision>();
    audio->lengthBeats = 16.0;
    audio->setAudioAsset (folder / "tone.wav", 4410, 44100.0);
    audio->controls.setProperty ("recordedAudio", true, nullptr);

    // Gives Riff 1 at beat 0 in Verse, Riff 2 at beat 8 in Chorus, and Take at beat 0 in Verse, 16
    // beats long with its notes locked. Both riffs share one performance, so the file also covers
    // a revision used twice.
    for (int i = 0; i < 3; ++i)
    {
        song::SongClip clip;
        clip.name = i < 2 ? "Riff " + juce::String (i + 1) : juce::String ("Take");
        clip.partId = i < 2 ? keys.id : voice.id;
        clip.recipeId = i < 2 ? riff.id : take.id;
        clip.sectionId = document.sections[(size_t) (i % 2)].id;
        clip.startBeat = i == 1 ? 8.0 : 0.0;
        clip.lengthBeats = i < 2 ? 8.0 : 16.0;
        clip.lockedNotes = i == 2;
        clip.status = song::SongClip::Status::Ready;
        clip.performance = i < 2 ? std::shared_ptr<const song::PerformanceRevision> (midi) : audio;
        document.clips.push_back (clip);
    }

    // Builds a lane with one envelope of 8 beats that goes from, to and back, using each of the
    // three point types once. The point times run from 0 to 8 whatever start is.
    auto lane = [] (const song::ParameterAddress& address, float from, float to, double start)
    {
        song::SongAutomationLane l;
        l.address = address;
        l.name = address.parameterId;
        song::AutomationEnvelope e;
        e.startBeat = start;
        e.lengthBeats = 8.0;
        e.points = { { 0.0, from, song::AutomationPoint::linear, 0.0f, 0.0f, 1.0f },
                     { 4.0, to, song::AutomationPoint::curved, 0.5f, 0.0f, 1.0f },
                     { 8.0, from, song::AutomationPoint::step, 0.0f, 0.0f, 1.0f } };
        l.envelopes = { e };
        return l;
    };
    document.automationLanes.push_back (lane ({ synth->getId(), "gain", juce::Uuid::null() }, 0.2f, 0.9f, 0.0));
    // Needs the clips made above: the address carries the id of Riff 2, which begins at beat 8
    // like this envelope. The lane before it has a null id there instead.
    document.automationLanes.push_back (lane ({ synth->getId(), "pan", document.clips[1].id }, 0.5f, 0.1f, 8.0));
    document.automationLanes.push_back (lane (song::songTempoAddress(), 0.357f, 0.4f, 0.0));
    document.legacyBackup = juce::ValueTree ("SongArrangement");
    // The document was edited in place through a reference, so the commit follows the last change
    // and precedes the save.
    project.getSongController().commitEdit (false);
    project.getSongController().setSongPlaybackEnabled (true);

    seeds.push_back (savedBytes (project, folder / "seed-song.ovi"));
    return seeds;
}

// Cuts from the first opening tag to the last closing one, so before + section + after is the
// whole text again and a repeated section stays in one piece. Returns false, with the outputs
// untouched, when either tag is absent or they stand in the wrong order.
bool ProjectFileRoundTrip::splitAtSongSection (const juce::String& text, juce::String& before, juce::String& section, juce::String& after)
{
    const int start = text.indexOf ("<SongDocument");
    const int end = text.lastIndexOf ("</SongDocument>");
    if (start < 0 || end < start)
        return false;
    before = text.substring (0, start);
    section = text.substring (start, end + (int) std::strlen ("</SongDocument>"));
    after = text.substring (end + (int) std::strlen ("</SongDocument>"));
    return true;
}

} // namespace orvel::test
