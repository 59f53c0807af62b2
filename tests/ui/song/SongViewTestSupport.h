#pragma once

// A Song view on a project of its own, with helpers that write parts, clips, sections, lanes and
// performances straight into the song document, the way a loaded file would hold them.

#include "core/project/OrvelProject.h"
#include "core/project/ProjectTestSupport.h"
#include "song/controller/SongController.h"
#include "song/model/SongDocument.h"
#include "song/model/SongTempoLane.h"
#include "ui/framework/UiFrameClock.h"
#include "ui/song/SongViewImpl.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace orvel::test
{

/** One MIDI note event of a test performance: on (velocity above 0) or off. */
struct TestNoteEvent
{
    double beat;
    int pitch;
    bool on;
    float velocity = 0.8f;
    int channel = 1;
};

inline std::shared_ptr<const song::PerformanceRevision> makePerformance (const std::vector<TestNoteEvent>& events, double lengthBeats)
{
    auto performance = std::make_shared<song::PerformanceRevision>();
    performance->lengthBeats = lengthBeats;
    for (const auto& e : events)
        performance->events.push_back ({ e.beat, e.on ? juce::MidiMessage::noteOn (e.channel, e.pitch, e.velocity)
                                                      : juce::MidiMessage::noteOff (e.channel, e.pitch) });
    return performance;
}

/** A performance of `count` short notes spread over its length, pitches walking 36..95. */
inline std::shared_ptr<const song::PerformanceRevision> makeDensePerformance (int count, double lengthBeats)
{
    auto performance = std::make_shared<song::PerformanceRevision>();
    performance->lengthBeats = lengthBeats;
    performance->events.reserve ((size_t) count * 2);
    const double step = lengthBeats / juce::jmax (1, count);
    for (int i = 0; i < count; ++i)
    {
        const int pitch = 36 + (i * 7) % 60;
        performance->events.push_back ({ i * step, juce::MidiMessage::noteOn (1, pitch, 0.7f) });
        performance->events.push_back ({ i * step + step * 0.5, juce::MidiMessage::noteOff (1, pitch) });
    }
    return performance;
}

struct SongViewRig : ::testing::Test
{
    ProjectEngine env;
    TempFolder store;   // the sample store of the test's own
    ScopedEnv storeDir { "ORVEL_SAMPLE_STORE_DIR", store.get().getFullPathName() };
    std::unique_ptr<OrvelProject> project = std::make_unique<OrvelProject> (env.engine);
    UiFrameClock::Pump clock;   // ticked by the tests themselves
    SongView view { clock };
    SongView::Impl& impl = view.getImpl();

    SongViewRig()
    {
        view.setSize (1400, 800);
        view.setProject (project.get());
    }
    ~SongViewRig() override { view.setProject (nullptr); }

    song::SongController& controller() { return project->getSongController(); }
    song::SongDocument& doc() { return controller().getDocument(); }

    /** A part playing through an instrument of the project: the node with that endpoint id, made
        (with that id, or a new one) when the project has none, so that the part has an output. */
    juce::Uuid addPart (const juce::String& name, juce::uint32 colour = 0xff68b7d1, juce::Uuid endpoint = juce::Uuid())
    {
        if (endpoint.isNull() || project->findNode (endpoint) == nullptr)
        {
            auto node = std::make_unique<PluginNode>();
            node->name = name;
            if (! endpoint.isNull())
                node->setId (endpoint);
            auto* track = project->getEdit()->insertNewAudioTrack();
            track->setName (name);
            node->setTrack (track);
            endpoint = project->addNode (std::move (node))->getId();
        }
        song::SongPart part;
        part.name = name;
        part.colour = colour;
        part.endpointNodeId = endpoint;
        doc().parts.push_back (part);
        return part.id;
    }
    juce::Uuid addClip (const juce::Uuid& partId, double start, double length,
                        std::shared_ptr<const song::PerformanceRevision> performance = {}, const juce::String& name = "Clip")
    {
        song::SongClip clip;
        clip.partId = partId;
        clip.name = name;
        clip.startBeat = start;
        clip.lengthBeats = length;
        clip.loop = false;
        clip.performance = std::move (performance);
        clip.status = clip.performance != nullptr ? song::SongClip::Status::Ready : song::SongClip::Status::Preparing;
        doc().clips.push_back (clip);
        return clip.id;
    }
    juce::Uuid addSection (const juce::String& name, double start, double length, juce::uint32 colour = 0xffd19a68)
    {
        auto section = song::SongSection::over (name, start, length);
        section.colour = colour;
        doc().sections.push_back (section);
        return section.id;
    }
    juce::Uuid addLane (const juce::String& name, const song::ParameterAddress& address)
    {
        song::SongAutomationLane lane;
        lane.name = name;
        lane.address = address;
        song::AutomationEnvelope envelope;
        envelope.startBeat = 0.0;
        envelope.lengthBeats = 32.0;
        envelope.points = { { 0.0, 0.2f }, { 16.0, 0.9f }, { 32.0, 0.4f } };
        envelope.sanitise();
        lane.envelopes.push_back (envelope);
        doc().automationLanes.push_back (lane);
        return lane.id;
    }
    juce::Uuid addTempoLane() { return addLane ("Tempo", song::songTempoAddress()); }
    song::SongPart* part (const juce::Uuid& id) { return doc().findPart (id); }
    song::SongClip* clip (const juce::Uuid& id) { return doc().findClip (id); }

    /** The rows as (part, lane) pairs, in order. */
    std::vector<std::pair<juce::Uuid, juce::Uuid>> rowIds() const
    {
        std::vector<std::pair<juce::Uuid, juce::Uuid>> ids;
        for (const auto& r : impl.rows)
            ids.emplace_back (r.partId, r.laneId);
        return ids;
    }
};

} // namespace orvel::test
