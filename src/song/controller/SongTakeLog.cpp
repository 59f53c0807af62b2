/*
 * Collects a live take and writes it into a song document. begin resets the log, the capture calls
 * then add mixer values, scene recalls and MIDI, and commit turns these into sections, clips and
 * automation envelopes without changing the log. Beats in the log count from the start of the
 * take, and commit adds the take's offset when it places things in the song. Each part's clips
 * share one performance, and every clip reads it from its own offset.
 */
#include "song/controller/SongTakeLog.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace orvel::song
{

void SongTakeLog::begin (double takeOffsetBeats, double takeTempo, int activeSceneIndex)
{
    takeOffset = takeOffsetBeats;
    tempo = takeTempo;
    mixControls.clear();
    mixPointCount = 0;
    mixFull = false;
    // The scene active at the start is logged as a recall at beat 0, so the first section begins
    // with the take even if no scene is recalled.
    recalls = { { 0.0, activeSceneIndex } };
    capturedMidi.clear();
}

// Stores only values that changed. It returns false once the point limit is reached, and from then
// on captures nothing until begin is called again.
bool SongTakeLog::captureMix (double beat, const std::vector<CapturedParameterValue>& values,
                              const AutomationRegistry& registry)
{
    if (mixFull)
        return false;
    beat = std::max (beat, 0.0);
    for (const auto& captured : values)
    {
        const auto* descriptor = registry.findDescriptor (captured.address);
        if (descriptor == nullptr)
            continue;
        const float v = descriptor->toNormalised (captured.value);
        auto& record = mixControls[captured.address.toKey()];
        if (record.points.empty())
            record.address = captured.address;
        // The comparison is with the last stored value, not the last one seen, so a slow drift is
        // still caught: after 0.5, a value of 0.50006 is skipped, but 0.50012 is stored.
        if (! record.points.empty() && std::abs (record.points.back().value - v) < 0.0001f)
            continue;
        // The limit counts points over all controls together, not for each one.
        if (++mixPointCount > maxMixPoints)
        {
            mixFull = true;
            return false;
        }
        AutomationPoint point;
        // A control's first point is put at beat 0 whenever it was captured, so its envelope has a
        // value from the start of the take.
        point.beat = record.points.empty() ? 0.0 : beat;
        point.value = v;
        point.interpolation = AutomationPoint::step;
        record.points.push_back (point);
    }
    return true;
}

void SongTakeLog::logSceneRecall (double beat, int sceneIndex) { recalls.push_back ({ beat, sceneIndex }); }

void SongTakeLog::appendMidi (const juce::Uuid& partId, const std::vector<std::pair<double, juce::MidiMessage>>& events)
{
    auto& list = capturedMidi[partId];
    list.insert (list.end(), events.begin(), events.end());
}

// Writes the take into the document and returns its length, rounded up to whole bars.
double SongTakeLog::commit (SongDocument& document, const CommitInput& input) const
{
    const int bpb = std::max (1, input.beatsPerBar);
    const double takeBeats = std::max (input.takeEndBeats, minSectionBeats);
    // Example: 13.5 beats at 4 beats per bar is 3.375 bars, rounded up to 4, so the take is 16
    // beats long. The lower limit of 1 on beats per bar keeps this from dividing by zero.
    const double takeLength = std::ceil (takeBeats / bpb) * bpb;

    // A take from beat 0 into a song without clips brings its own sections, so the empty ones
    // already there would only overlap them.
    if (takeOffset == 0.0 && document.clips.empty())
        document.sections.clear();

    // One section per recall; recalls on one beat leave no empty section.
    std::vector<SongSection> takeSections;
    for (size_t i = 0; i < recalls.size(); ++i)
    {
        const double start = recalls[i].beat;
        const double end = i + 1 < recalls.size() ? recalls[i + 1].beat : takeLength;
        // With two recalls on beat 8 the first has length 0 and is skipped, and the second gets
        // the section. The last recall runs to the rounded end of the take.
        if (end - start < minSectionBeats)
            continue;
        const auto name = recalls[i].sceneIndex >= 0 && input.sceneName ? input.sceneName (recalls[i].sceneIndex) : juce::String();
        const auto section = SongSection::over (name.isNotEmpty() ? name : juce::String ("Performance"), start + takeOffset, end - start);
        document.sections.push_back (section);
        takeSections.push_back (section);
    }

    for (const auto& [partId, midi] : capturedMidi)
    {
        const auto* part = document.findPart (partId);
        if (part == nullptr)
            continue;
        // If the part already has an audio performance, the MIDI is added to that same object and
        // not to a copy. Otherwise a new one is made for the part.
        auto found = input.audioPerformances.find (partId);
        auto performance = found != input.audioPerformances.end() && found->second != nullptr
                               ? found->second
                               : std::make_shared<PerformanceRevision>();
        performance->lengthBeats = takeLength;

        // Notes still sounding at the stop end at the stop beat.
        std::array<std::array<int, 128>, 16> sounding {};
        // Counts sounding notes per channel and pitch instead of using a flag, so a note started
        // twice without a release gets two note-offs at the end.
        for (const auto& [beat, message] : midi)
        {
            performance->events.push_back ({ std::max (beat, 0.0), message });
            if (message.isNoteOn())
                ++sounding[(size_t) message.getChannel() - 1][(size_t) message.getNoteNumber()];
            else if (message.isNoteOff() && sounding[(size_t) message.getChannel() - 1][(size_t) message.getNoteNumber()] > 0)
                --sounding[(size_t) message.getChannel() - 1][(size_t) message.getNoteNumber()];
        }
        for (int ch = 0; ch < 16; ++ch)
            for (int note = 0; note < 128; ++note)
                for (int n = 0; n < sounding[(size_t) ch][(size_t) note]; ++n)
                    performance->events.push_back ({ takeBeats, juce::MidiMessage::noteOff (ch + 1, note) });
        // The sort must be stable: events on the same beat keep their captured order, so a
        // note-off logged before a new note-on of the same pitch still comes first.
        std::stable_sort (performance->events.begin(), performance->events.end(),
                          [] (const PerformanceEvent& a, const PerformanceEvent& b) { return a.beat < b.beat; });

        const std::shared_ptr<const PerformanceRevision> shared = performance;
        const auto partName = part->name;
        const auto graph = input.graphFor ? input.graphFor (*part) : juce::ValueTree ("SongRecipeGraph");
        for (const auto& section : takeSections)
        {
            SongRecipe recipe;
            recipe.id = juce::Uuid();
            recipe.revision = 1;
            recipe.name = partName + " / " + section.name;
            // ValueTree copies share their data, so each recipe gets a real copy; otherwise
            // editing one graph would change them all.
            recipe.graph = graph.createCopy();
            recipe.seed = 1;
            // The recipe covers the whole take, as the shared performance does; only the clip is
            // cut to its section.
            recipe.lengthBeats = takeLength;

            SongClip clip;
            clip.id = juce::Uuid();
            clip.partId = partId;
            clip.sectionId = section.id;
            clip.recipeId = recipe.id;
            clip.name = recipe.name;
            clip.startBeat = section.startBeat;
            clip.lengthBeats = section.lengthBeats;
            // Turns the song position back into a position in the take: with the take at beat 32,
            // a section starting at 48 reads the performance from beat 16.
            clip.sourceOffsetBeats = section.startBeat - takeOffset;
            clip.loop = false;
            clip.lockedNotes = true;
            clip.live = false;
            clip.muted = false;
            clip.status = SongClip::Status::Ready;
            clip.performance = shared;
            document.recipes.push_back (std::move (recipe));
            document.clips.push_back (std::move (clip));
        }
    }

    document.enabled = true;
    document.tempo = tempo;
    document.beatsPerBar = bpb;

    for (const auto& [key, control] : mixControls)
    {
        if (control.points.empty())
            continue;
        auto lane = std::find_if (document.automationLanes.begin(), document.automationLanes.end(),
                                  [&] (const SongAutomationLane& l) { return l.enabled && l.address == control.address; });
        // A control that held one value through the take gets no lane of its own: the song plays
        // it at its live setting. One that already has a lane keeps the take's value over the take.
        const bool moved = control.points.size() > 1;
        if (lane == document.automationLanes.end() && ! moved)
            continue;
        if (lane == document.automationLanes.end())
        {
            SongAutomationLane made;
            made.id = juce::Uuid();
            made.address = control.address;
            if (const auto* d = input.registry != nullptr ? input.registry->findDescriptor (control.address) : nullptr)
                made.name = d->group + " / " + d->label;
            made.enabled = true;
            document.automationLanes.push_back (std::move (made));
            // Adding a lane can move the list's storage and invalidate the iterator found above,
            // so it is taken again from the end.
            lane = std::prev (document.automationLanes.end());
        }
        AutomationEnvelope envelope;
        envelope.id = juce::Uuid();
        envelope.startBeat = takeOffset;
        envelope.lengthBeats = takeLength;
        envelope.enabled = true;
        envelope.points = control.points;
        // Repeats the last value at the end of the take, so the envelope has points at both ends
        // of its span.
        AutomationPoint closing;
        closing.beat = takeLength;
        closing.value = control.points.back().value;
        closing.interpolation = AutomationPoint::step;
        envelope.points.push_back (closing);
        envelope.sanitise();
        lane->envelopes.push_back (std::move (envelope));
    }

    // An end beat of 0 is left alone; a set one only ever moves later, to make room for the take.
    if (document.endBeat > 0.0)
        document.endBeat = std::max (document.endBeat, takeOffset + takeLength);
    // Read last, when the new clips and sections are already part of the content.
    document.loopEndBeat = document.getContentEndBeat();
    return takeLength;
}

} // namespace orvel::song
