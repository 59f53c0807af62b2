// Song automation of engine plug-in parameters (the built-in reverb, a hosted mda Delay) is
// written into their own curves after a backup in the plug-in's state; playback follows the song
// envelope; restoring brings curve, value and the automation-read switch back; a project saved
// mid-playback is repaired by the next refresh after reopening; overrides bypass the curve; and
// damaged input (NaN envelopes, deleted nodes, removed plug-ins, broken backups) is survived.

#include "song/automation/SongPlaybackTestSupport.h"

#include "engine/plugins/ExternalPlugin.h"
#include "engine/plugins/InstalledLv2.h"

#include <cmath>
#include <limits>

namespace orvel::test::songPlayback
{

namespace
{
// The backup has two places: a child tree of this type in the state of each automated plug-in, and
// a property in the edit's state for the automation-read switch. The tests look for both to tell
// whether song automation is installed.
const juce::Identifier backupType ("OrvelSongAutomationBackup"), readBackup ("orvelSongOriginalAutomationRead");

// Adds to the playback fixture the reverb and Delay nodes, a curve to be preserved and two checks
// of playback: one evaluates the written curve directly, the other renders blocks and reads the
// parameter's value as they go.
struct NativeCurves : SongPlaybackTest
{
    NativeCurves() { addClip (*tone, 0.0, 16.0, 16.0); }

    PluginNode* reverb()
    {
        // Loads a new node on each call, so tests needing several reverbs call it repeatedly. The
        // EXPECT does not end the test, so callers assert the pointer themselves.
        auto* node = project->loadInternalEffectAsNode ("reverb");
        EXPECT_NE (node, nullptr);
        return node;
    }

    /** The built-in reverb's wet level, as song lanes name it. */
    static ParameterAddress wetOf (const PluginNode& node) { return { node.getId(), "plugin:wet level", juce::Uuid::null() }; }

    static engine::AutomatableParameter& parameterOf (PluginNode& node, const juce::String& id)
    {
        // The id must be one the plug-in has: the EXPECT records a failure but does not stop the
        // function from returning.
        auto p = node.getPlugin()->getAutomatableParameterByID (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }

    /** The hosted mda Delay, loaded; null when it is not installed. */
    PluginNode* mdaDelay()
    {
        const auto mda = findInstalledLv2 (env.engine, mdaDelayUri);
        PluginNode* hosted = mda ? project->loadEffectAsNode (mda->name, "lv2") : nullptr;
        if (hosted == nullptr)
            return nullptr;
        auto* external = dynamic_cast<engine::ExternalPlugin*> (hosted->getPlugin());
        if (external == nullptr)
        {
            // A plug-in that is not installed gives a quiet null, for which the callers skip. A
            // node of the wrong kind is a real failure and is recorded before null is returned.
            ADD_FAILURE() << "the mda Delay node holds no hosted plug-in";
            return nullptr;
        }
        // The hosted instance may not exist yet when the node is returned, so wait for it before
        // looking at its parameters.
        EXPECT_TRUE (engine::test::waitFor ([&] { return external->getAudioPluginInstance() != nullptr; }, 10000))
            << external->getLoadError();
        EXPECT_GT (external->getNumAutomatableParameters(), 0);
        // Callers go straight to parameter 0, so a plug-in without an instance or without
        // parameters is treated as unavailable.
        return external->getAudioPluginInstance() != nullptr && external->getNumAutomatableParameters() > 0 ? hosted : nullptr;
    }

    /** Over beats 1 to 5: a straight rise, a bend each way and a step. */
    static AutomationEnvelope shapedEnvelope()
    {
        AutomationEnvelope e;
        e.startBeat = 1.0;
        e.lengthBeats = 4.0;
        // Point beats count from the envelope's start: the step at 3.0 is song beat 4.0, holds 0.9
        // for half a beat and then jumps to 0.4. The straight rise gives 0.3 at song beat 1.5.
        e.points = { { 0.0, 0.1f, AutomationPoint::linear },       { 1.0, 0.5f, AutomationPoint::curved, 0.5f },
                     { 2.0, 0.2f, AutomationPoint::curved, -0.5f }, { 3.0, 0.9f, AutomationPoint::step },
                     { 3.5, 0.4f, AutomationPoint::linear },       { 4.0, 0.6f, AutomationPoint::linear } };
        e.sanitise();
        return e;
    }

    /** Plays the song on the node's parameter in an offline render and checks, every 25 blocks,
        the value the engine gave the parameter at that block's start against the song envelope
        (shapedEnvelope) and the base value outside it. */
    void checkRenderFollowsTheSong (PluginNode& node, const juce::String& engineId)
    {
        auto& parameter = parameterOf (node, engineId);
        const ParameterAddress address { node.getId(), "plugin:" + engineId, juce::Uuid::null() };
        // Fills the registry, where the descriptor is looked up next. The node was loaded after
        // the fixture was built, so it has to be found first.
        bridge.refresh();
        const auto* descriptor = registry.findDescriptor (address);
        ASSERT_NE (descriptor, nullptr);
        // Taken before playback starts, because this is the value the curve must hold outside the
        // envelope.
        const float valueBefore = parameter.getCurrentExplicitValue();
        document.automationLanes.push_back (lane (address, { shapedEnvelope() }));
        ASSERT_EQ (bridge.beginPlayback (document), "");

        constexpr double rate = 48000.0;
        constexpr int blockSize = 64;
        const double rangeLength = parameter.getValueRange().end - parameter.getValueRange().start;
        project->startPlayback();
        engine::OfflineRenderer renderer (edit(), engine::test::renderOptions (3.0, rate, blockSize)); // 6 beats
        ASSERT_TRUE (renderer.getError().isEmpty()) << renderer.getError();
        juce::AudioBuffer<float> out (2, (int) renderer.getTotalSamples());
        out.clear();
        int inside = 0, outside = 0;
        while (! renderer.isFinished())
        {
            const auto start = renderer.getSamplesRendered();
            // The project's clock is stepped by hand to the start of the block about to be
            // rendered: sample 48000 becomes 1000 ms. Doing this after the render would leave the
            // clock one block behind.
            nowMs = (double) start * 1000.0 / rate;
            project->getClock().timerStep();
            renderer.renderNextBlock (out, (int) start);
            // 25 blocks are 1600 samples, or a fifteenth of a beat at 120 BPM. The 3 seconds hold
            // 2250 blocks and so give 90 checks.
            if ((start / blockSize) % 25 != 0)
                continue;
            const double beat = edit().getTempoSequence().toBeats ((double) start / rate);
            const auto songValue = document.automationLanes.back().valueAtBeat (beat);
            // The lane has no value outside its envelope, and there the parameter has to play what
            // it had before.
            const float expected = songValue ? descriptor->fromNormalised (*songValue) : valueBefore;
            EXPECT_NEAR (parameter.getCurrentValue(), expected, 1.0e-4 * rangeLength + 1.0e-6) << "beat " << beat;
            // Of the 90 checks about 60 fall in the envelope's 4 beats and 30 in the other 2. The
            // limits of 55 and 25 below leave room at the edges and still fail if one side was
            // hardly visited.
            ++(songValue ? inside : outside);
        }
        project->stopPlayback();
        EXPECT_GE (inside, 55) << "points on the envelope";
        EXPECT_GE (outside, 25) << "points before and after it";
    }

    /** A curve the user made: one point, bypassed, so the parameter plays its explicit value. */
    static void giveOwnCurve (engine::AutomatableParameter& p, float explicitValue)
    {
        // The point's value differs from the explicit values the tests pass in, so a restore that
        // mixed up the two would show.
        p.getCurve()->addPoint (0.0, 0.05f);
        p.getCurve()->setBypass (true);
        p.setParameter (explicitValue, juce::sendNotificationSync);
    }

    // Returns just the EDIT element, so the comparison leaves out the rest of the project file. An
    // unreadable file gives an empty string, so callers also check for expected content: two
    // failures would otherwise compare as equal.
    static juce::String editXml (const juce::File& file)
    {
        const auto xml = juce::parseXML (file);
        const auto* editElement = xml != nullptr ? xml->getChildByName ("EDIT") : nullptr;
        return editElement != nullptr ? editElement->toString() : juce::String();
    }

    /** Plays the song on the node's parameter and checks what the engine reads off its curve. */
    void checkCurveFollowsTheSong (PluginNode& node, const juce::String& engineId)
    {
        auto& parameter = parameterOf (node, engineId);
        const ParameterAddress address { node.getId(), "plugin:" + engineId, juce::Uuid::null() };
        // 0.3 of the way through the parameter's own range, so the same check works for a hosted
        // plug-in whatever its units are.
        giveOwnCurve (parameter, parameter.getValueRange().convertFrom0to1 (0.3f));
        // Playback has to turn this switch on to make the curve heard. Starting from off makes
        // both that change and its restoration visible.
        edit().setAutomationReadEnabled (false);
        // A ValueTree is a handle to shared data, so without a real copy this would change along
        // with the curve and the comparison at the end would prove nothing.
        const auto curveBefore = parameter.getCurve()->state.createCopy();
        const float valueBefore = parameter.getCurrentExplicitValue();

        bridge.refresh();
        const auto* descriptor = registry.findDescriptor (address);
        ASSERT_NE (descriptor, nullptr);
        // Rises from 0.1 at beat 2 to 0.9 at beat 10, so beat 6 is 0.5. The beats before and after
        // it test the base value.
        document.automationLanes.push_back (lane (address, { ramp (2.0, 8.0, 0.1f, 0.9f) }));
        // beginPlayback returns an error text, empty on success.
        ASSERT_EQ (bridge.beginPlayback (document), "");

        const auto backup = node.getPlugin()->state.getChildWithName (backupType);
        ASSERT_EQ (backup.getNumChildren(), 1);
        EXPECT_TRUE (backup.getChild (0).hasType ("Parameter"));
        EXPECT_EQ (backup.getChild (0)["parameterId"].toString(), engineId);
        EXPECT_FALSE ((bool) edit().getStateUnflushed()[readBackup]);
        // A missing property would also read as false above, so its presence is checked
        // separately.
        EXPECT_TRUE (edit().getStateUnflushed().hasProperty (readBackup));
        EXPECT_TRUE (edit().isAutomationReadEnabled());

        // The engine's reading of the curve against the envelope, the base value outside it.
        auto& curve = *parameter.getCurve();
        const auto& tempo = edit().getTempoSequence();
        const double rangeLength = parameter.getValueRange().end - parameter.getValueRange().start;
        // 129 positions. An eighth of a beat is exact in binary, so the loop really reaches beat
        // 16.
        for (double beat = 0.0; beat <= 16.0; beat += 0.125)
        {
            float played = 0.0f;
            ASSERT_TRUE (curve.evaluate (tempo.toTime (beat), tempo, played));
            // The tested parameter's lane is the first in the document. The volume lane is added
            // behind it later.
            const auto songValue = document.automationLanes.front().valueAtBeat (beat);
            const float expected = songValue ? descriptor->fromNormalised (*songValue) : valueBefore;
            EXPECT_NEAR (played, expected, 1.0e-4 * rangeLength + 1.0e-6) << "beat " << beat;
        }

        // Another control's change leaves this curve as written: it does not publish again.
        struct Publications : engine::AutomationCurve::Listener
        {
            void curveChanged (engine::AutomationCurve&) override { ++count; }
            int count = 0;
        } publications;
        // Registered after the first write, so the count covers the second beginPlayback alone.
        curve.addListener (&publications);
        // Playback is begun again without a restore between, as when the song is edited while it
        // plays. The new lane belongs to the Mixer channel, not to this parameter.
        document.automationLanes.push_back (lane (volumeAddress(), { ramp (0.0, 4.0, 0.2f, 0.4f) }));
        ASSERT_EQ (bridge.beginPlayback (document), "");
        // Taken off before the restore, which does change the curve, and before the listener goes
        // out of scope.
        curve.removeListener (&publications);
        EXPECT_EQ (publications.count, 0) << "an unchanged curve is not rewritten";

        bridge.restoreLiveParameters();
        // Compares the whole content of the tree, so points and bypass must be back as they were
        // and nothing of the song may remain.
        EXPECT_TRUE (curve.state.isEquivalentTo (curveBefore)) << curve.state.toXmlString();
        EXPECT_TRUE (curve.isBypassed());
        EXPECT_FLOAT_EQ (parameter.getCurrentExplicitValue(), valueBefore);
        EXPECT_FALSE (edit().isAutomationReadEnabled());
        EXPECT_FALSE (edit().getStateUnflushed().hasProperty (readBackup));
        EXPECT_FALSE (node.getPlugin()->state.getChildWithName (backupType).isValid());
    }
};
} // namespace

TEST_F (NativeCurves, TheBuiltInReverbFollowsTheSongAndGetsItsOwnCurveBack)
{
    auto* node = reverb();
    ASSERT_NE (node, nullptr);
    checkCurveFollowsTheSong (*node, "wet level");
}

TEST_F (NativeCurves, AHostedMdaDelayFollowsTheSongAndGetsItsOwnCurveBack)
{
    auto* hosted = mdaDelay();
    if (hosted == nullptr)
        GTEST_SKIP() << "mda Delay is not installed (Debian package mda-lv2)";
    // Takes the plug-in's first parameter instead of naming one; mdaDelay() has made sure there is
    // at least one.
    checkCurveFollowsTheSong (*hosted, hosted->getPlugin()->getAutomatableParameter (0)->getParameterID());
}

// Complements the curve check: here the value is read from the parameter while blocks are
// rendered, so the transport, the tempo map and the automation-read switch all have to work
// together.
TEST_F (NativeCurves, AnOfflineRenderOfTheReverbFollowsTheSongEnvelopeThroughout)
{
    auto* node = reverb();
    ASSERT_NE (node, nullptr);
    checkRenderFollowsTheSong (*node, "wet level");
}

TEST_F (NativeCurves, AnOfflineRenderOfAHostedMdaDelayFollowsTheSongEnvelopeThroughout)
{
    auto* hosted = mdaDelay();
    if (hosted == nullptr)
        GTEST_SKIP() << "mda Delay is not installed (Debian package mda-lv2)";
    checkRenderFollowsTheSong (*hosted, hosted->getPlugin()->getAutomatableParameter (0)->getParameterID());
}

TEST_F (NativeCurves, CurvedSegmentsOfEveryBendSizeAndWindowFollowTheSongWithinTheTolerance)
{
    // Every bend both ways, small and large rises and falls, a cut curve's window and a start off
    // the beat grid, on a parameter whose conversion is a straight line (wet level) and on one
    // whose conversion is not (the node gain, in dB, to the engine's fader position).
    struct Segment
    {
        // The window says which part of the bent shape is used. The default 0 to 1 is the whole of
        // it, and a narrower one is what remains when a curve has been cut.
        float from, to, bend, windowStart = 0.0f, windowEnd = 1.0f;
    };
    std::vector<Segment> segments;
    // Six bends times three rises or falls give 18 segments, and the two cut ones below bring the
    // total to 20.
    for (const float bend : { -1.0f, -0.5f, -0.2f, 0.3f, 0.5f, 1.0f })
        for (const auto& [from, to] : { std::pair { 0.5f, 0.52f }, std::pair { 0.1f, 0.5f }, std::pair { 0.95f, 0.05f } })
            segments.push_back ({ from, to, bend });
    segments.push_back ({ 0.2f, 0.9f, -0.6f, 0.3f, 0.8f });
    segments.push_back ({ 0.9f, 0.3f, 0.7f, 0.25f, 1.0f });

    // Each curved segment lasts a beat and is followed by a beat held at its end value.
    const auto envelopeFrom = [&segments] (double start)
    {
        AutomationEnvelope e;
        e.startBeat = start;
        // Two beats per segment, so 40 beats for the 20 segments.
        e.lengthBeats = 2.0 * (double) segments.size();
        for (size_t i = 0; i < segments.size(); ++i)
        {
            const auto& s = segments[i];
            AutomationPoint p { 2.0 * (double) i, s.from, AutomationPoint::curved, s.bend };
            p.curveStart = s.windowStart;
            p.curveEnd = s.windowEnd;
            e.points.push_back (p);
            // A step at the odd beat holds the end value until the next segment starts from its
            // own `from`. The probe at 1.5 lands in this hold.
            e.points.push_back ({ 2.0 * (double) i + 1.0, s.to, AutomationPoint::step });
        }
        e.sanitise();
        return e;
    };

    auto* node = reverb();
    ASSERT_NE (node, nullptr);
    // Clears the clip that the fixture's constructor added, and with it the enabled flag and
    // tempo, which are therefore set again.
    document = {};
    document.enabled = true;
    document.tempo = 120.0;
    // 48 beats long, so the later of the two envelopes, which runs from 2.3 to 42.3, still fits
    // inside.
    addClip (*node, 0.0, 2.0 * (double) segments.size() + 8.0, 4.0);
    bridge.refresh();

    const ParameterAddress wet = wetOf (*node), gain { node->getId(), "gain", juce::Uuid::null() };
    for (const double start : { 1.0, 2.3 })
    {
        // The second pass replaces the lanes without restoring first, so it also covers rewriting
        // curves that are already backed up. The order matters below: wet level is lane 0 and gain
        // is lane 1.
        document.automationLanes = { lane (wet, { envelopeFrom (start) }), lane (gain, { envelopeFrom (start) }) };
        ASSERT_EQ (bridge.beginPlayback (document), "");
        for (const auto& address : { wet, gain })
        {
            SCOPED_TRACE (address.parameterId + " from beat " + juce::String (start));
            const auto record = std::find_if (impl().nativeParameters.begin(), impl().nativeParameters.end(),
                                              [&] (const auto& r) { return r.binding->descriptor.address == address; });
            ASSERT_NE (record, impl().nativeParameters.end());
            // Without a backup the curve would still be the plug-in's own, and the probes would be
            // measuring the wrong thing.
            ASSERT_TRUE (record->backedUp);
            const auto& descriptor = record->binding->descriptor;
            const auto& curve = *record->parameter->getCurve();
            const auto& tempo = edit().getTempoSequence();
            // The engine's own range. For the gain this is the fader position and not dB, so the
            // tolerance applies after the conversion.
            const auto& range = record->parameter->getValueRange();
            const double allowed = 1.0e-4 * (range.end - range.start) + 1.0e-6;
            const auto& songLane = document.automationLanes[address == wet ? 0 : 1];

            // Away from the start of a segment, where 12 halvings do not reach the steepest bends.
            for (size_t i = 0; i < segments.size(); ++i)
                for (const double f : { 0.01, 0.03, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 0.97, 0.999, 1.5 })
                {
                    // With the start at 2.3, segment 3 at 0.5 is probed at beat 8.8.
                    const double beat = start + 2.0 * (double) i + f;
                    const auto songValue = songLane.valueAtBeat (beat);
                    ASSERT_TRUE (songValue.has_value());
                    const float plain = descriptor.fromNormalised (*songValue);
                    // The song value goes from normalised to the descriptor's plain units and then
                    // to the engine's. Where no conversion is set, the plain value is already the
                    // engine's.
                    const float expected = record->toNative ? record->toNative (plain) : plain;
                    float played = 0.0f;
                    ASSERT_TRUE (curve.evaluate (tempo.toTime (beat), tempo, played));
                    EXPECT_NEAR (played, expected, allowed) << "segment " << i << " at " << f;
                }
        }
    }
}

TEST_F (NativeCurves, CurvesWrittenTogetherAreTheCurvesEachWritesAlone)
{
    // Many curves at one play start are worked out side by side; each must come out as it does
    // when its lane is the only one. Straight and non-straight conversions, bends each way.
    std::vector<ParameterAddress> addresses;
    // Six reverbs with two parameters each make 12 lanes, alternating between the straight and the
    // non-straight conversion.
    for (int i = 0; i < 6; ++i)
    {
        auto* node = reverb();
        ASSERT_NE (node, nullptr);
        addresses.push_back (wetOf (*node));
        addresses.push_back ({ node->getId(), "gain", juce::Uuid::null() });
    }
    // One refresh after all nodes are loaded is enough for the registry to know the 12 addresses.
    bridge.refresh();
    std::vector<SongAutomationLane> lanes;
    for (size_t i = 0; i < addresses.size(); ++i)
    {
        auto e = shapedEnvelope();
        // Shifts each lane by 0.37 beats, so no two have the same point times and a mix-up between
        // lanes would show. The last starts at beat 5.07.
        e.startBeat += 0.37 * (double) i;
        // Three bends, each over rises of several sizes, so that curves share shapes.
        e.points[1].curve = (i % 3 == 0) ? -0.9f : (i % 3 == 1 ? 0.6f : 0.5f);
        // Over the 12 lanes this runs from 0.5 to 0.94 and the next point from 0 to 0.55, so the
        // values stay within 0..1 while the size of the bends varies.
        e.points[1].value = 0.5f + 0.04f * (float) i;
        e.points[2].value = 0.05f * (float) i;
        lanes.push_back (lane (addresses[i], { e }));
    }

    // Copies the points out, because the restore that follows takes the song's curves away. A
    // parameter without a backup gives an empty list.
    const auto pointsOf = [this] (const ParameterAddress& address)
    {
        std::vector<engine::AutomationCurve::Point> points;
        for (const auto& record : impl().nativeParameters)
            if (record.binding->descriptor.address == address && record.backedUp)
                for (int i = 0; i < record.parameter->getCurve()->getNumPoints(); ++i)
                    points.push_back (record.parameter->getCurve()->getPoint (i));
        return points;
    };

    document.automationLanes = lanes;
    ASSERT_EQ (bridge.beginPlayback (document), "");
    std::vector<std::vector<engine::AutomationCurve::Point>> together;
    for (const auto& address : addresses)
        together.push_back (pointsOf (address));
    // Puts the original curves back first, so that each single run has to write its curve anew and
    // cannot simply keep the one from the joint run.
    bridge.restoreLiveParameters();

    for (size_t i = 0; i < addresses.size(); ++i)
    {
        SCOPED_TRACE (addresses[i].parameterId + " of node " + juce::String ((int) i / 2));
        document.automationLanes = { lanes[i] };
        ASSERT_EQ (bridge.beginPlayback (document), "");
        const auto alone = pointsOf (addresses[i]);
        // Two empty lists would be equal as well, so make sure that a curve was written.
        ASSERT_GT (alone.size(), 4u);
        ASSERT_EQ (alone.size(), together[i].size());
        for (size_t k = 0; k < alone.size(); ++k)
        {
            // Exact equality on purpose: the same lane must give the same points, bit for bit,
            // whether or not others are worked out beside it.
            EXPECT_EQ (alone[k].time, together[i][k].time) << k;
            EXPECT_EQ (alone[k].value, together[i][k].value) << k;
            EXPECT_EQ (alone[k].curve, together[i][k].curve) << k;
        }
        bridge.restoreLiveParameters();
    }
}

TEST_F (NativeCurves, APlaybackInterruptedBySavingIsRepairedByTheNextRefreshAfterReopening)
{
    auto* node = reverb();
    ASSERT_NE (node, nullptr);
    auto& wet = parameterOf (*node, "wet level");
    giveOwnCurve (wet, 0.25f);
    edit().setAutomationReadEnabled (false);
    TempFolder folder;
    // Saved before anything is automated. This is the reference that the repaired project is
    // compared with at the end.
    ASSERT_TRUE (project->saveToFile (folder / "before.ovi"));

    bridge.refresh();
    document.automationLanes.push_back (lane (wetOf (*node), { ramp (0.0, 8.0, 0.1f, 0.9f) }));
    ASSERT_EQ (bridge.beginPlayback (document), "");
    // Saved while the song's curve is installed, so the file holds that curve, the automation-read
    // switch turned on, and the backups of both.
    ASSERT_TRUE (project->saveToFile (folder / "during.ovi"));

    OrvelProject reopened (env.engine);
    ASSERT_TRUE (reopened.loadFromFile (folder / "during.ovi"));
    reopened.reconnectNodesAfterLoad();
    PluginNode* again = nullptr;
    // Node ids are kept in the file, so the reverb is found again by the id it has in the project
    // still open here.
    for (const auto& n : reopened.getNodes())
        if (auto* p = dynamic_cast<PluginNode*> (n.get()); p != nullptr && p->getId() == node->getId())
            again = p;
    ASSERT_NE (again, nullptr);
    ASSERT_TRUE (again->getPlugin()->state.getChildWithName (backupType).isValid()) << "the backup travelled with the file";
    // Still as playback left it: loading alone repairs nothing, which makes the refresh below
    // responsible for the changes.
    EXPECT_TRUE (reopened.getEdit()->isAutomationReadEnabled());

    SongParameterRegistry otherRegistry;
    // A new bridge and registry that have seen no playback, so all they can repair from is the
    // backup in the file.
    SongParameterBridge repairing (std::make_shared<ProjectSongBridgeAccess> (reopened), otherRegistry);
    repairing.refresh();
    auto& repairedWet = parameterOf (*again, "wet level");
    EXPECT_FALSE (reopened.getEdit()->isAutomationReadEnabled());
    // The values from giveOwnCurve: 0.25 as the explicit value and the single bypassed point at
    // 0.05.
    EXPECT_FLOAT_EQ (repairedWet.getCurrentExplicitValue(), 0.25f);
    ASSERT_EQ (repairedWet.getCurve()->getNumPoints(), 1);
    EXPECT_FLOAT_EQ (repairedWet.getCurve()->getPoint (0).value, 0.05f);
    EXPECT_TRUE (repairedWet.getCurve()->isBypassed());
    EXPECT_FALSE (again->getPlugin()->state.getChildWithName (backupType).isValid());

    // Its next save is the one the pre-playback file gives after the same opening.
    ASSERT_TRUE (reopened.saveToFile (folder / "after.ovi"));
    // The file from before playback goes through the same load, reconnect and save, so anything
    // that opening alone changes appears on both sides of the comparison.
    OrvelProject beforeReopened (env.engine);
    ASSERT_TRUE (beforeReopened.loadFromFile (folder / "before.ovi"));
    beforeReopened.reconnectNodesAfterLoad();
    ASSERT_TRUE (beforeReopened.saveToFile (folder / "before-reopened.ovi"));
    const auto after = editXml (folder / "after.ovi");
    // Guards against comparing two empty strings.
    EXPECT_TRUE (after.contains ("wet level"));
    EXPECT_EQ (after, editXml (folder / "before-reopened.ovi"));
}

TEST_F (NativeCurves, APlayingProjectSavedReopenedAndPlayedAgainSavesTheSameFile)
{
    auto* node = reverb();
    ASSERT_NE (node, nullptr);
    giveOwnCurve (parameterOf (*node, "wet level"), 0.25f);
    // The other tests switch this off first. Here the property is absent, so the backup has to
    // cope with a switch that was never set.
    ASSERT_FALSE (edit().getStateUnflushed().hasProperty ("automationRead")) << "a new edit keeps the switch at its default";
    document.automationLanes.push_back (lane (wetOf (*node), { ramp (0.0, 8.0, 0.1f, 0.9f) }));
    TempFolder folder;
    ASSERT_TRUE (project->saveToFile (folder / "0.ovi"));

    // Opened, repaired by a refresh, played and saved while playing, twice over: as the second
    // opening of a file saved mid-playback, after a crash.
    for (const juce::String name : { "1.ovi", "2.ovi" })
    {
        SCOPED_TRACE (name);
        OrvelProject reopened (env.engine);
        ASSERT_TRUE (reopened.loadFromFile (folder / (name == "1.ovi" ? "0.ovi" : "1.ovi")));
        reopened.reconnectNodesAfterLoad();
        SongParameterRegistry otherRegistry;
        SongParameterBridge playing (std::make_shared<ProjectSongBridgeAccess> (reopened), otherRegistry);
        // In the second pass this has to undo the song's curve before playback backs up the state
        // again. Otherwise the song's own curve would be stored as the user's, and file 2 would
        // differ from file 1.
        playing.refresh();
        ASSERT_EQ (playing.beginPlayback (document), "");
        ASSERT_TRUE (reopened.saveToFile (folder / name));
        // Comes after the save, so the file keeps the state of a project that is playing, and
        // before the project goes out of scope.
        playing.restoreLiveParameters();
    }

    const auto first = editXml (folder / "1.ovi");
    // Shows that file 1 really was saved with the backup in it, so the equality below is about an
    // interrupted playback.
    EXPECT_TRUE (first.contains ("orvelSongOriginalAutomationRead"));
    EXPECT_EQ (editXml (folder / "2.ovi"), first);
}

TEST_F (NativeCurves, AnOverrideBypassesTheCurveAndSetsTheValueUntilItEnds)
{
    auto* node = reverb();
    ASSERT_NE (node, nullptr);
    auto& wet = parameterOf (*node, "wet level");
    bridge.refresh();
    document.automationLanes.push_back (lane (wetOf (*node), { ramp (0.0, 8.0, 0.1f, 0.9f) }));
    ASSERT_EQ (bridge.beginPlayback (document), "");
    // Starting from a curve that plays, so that the bypass seen next is the override's doing.
    ASSERT_FALSE (wet.getCurve()->isBypassed());

    bridge.applyLiveOverride (wetOf (*node), 0.7f);
    EXPECT_TRUE (wet.getCurve()->isBypassed());
    EXPECT_FLOAT_EQ (wet.getCurrentExplicitValue(), 0.7f);
    EXPECT_FLOAT_EQ (wet.getCurrentValue(), 0.7f) << "the curve no longer plays";

    // An empty value ends the override of this one parameter, and its curve plays again.
    bridge.applyLiveOverride (wetOf (*node), std::nullopt);
    EXPECT_FALSE (wet.getCurve()->isBypassed());

    bridge.applyLiveOverride (wetOf (*node), 0.6f);
    // Ends a second override by the general call, which must lift the bypass just as the single
    // one does.
    bridge.clearLiveOverrides();
    EXPECT_FALSE (wet.getCurve()->isBypassed());
    // The override's record stays in the map after it ends and is merely marked inactive.
    EXPECT_FALSE (impl().overrides.at (registry.findBinding (wetOf (*node))->descriptor.address.toKey())->active.load());
}

TEST_F (NativeCurves, TheAutomatedValueIsWhatTheCurveOrThePlanPlaysAndNoneWithoutSongAutomation)
{
    auto* node = reverb();
    ASSERT_NE (node, nullptr);
    auto& wet = parameterOf (*node, "wet level");
    bridge.refresh();
    const auto gain = ParameterAddress { tone->getId(), "gain", juce::Uuid::null() };
    EXPECT_FALSE (bridge.automatedValue (wetOf (*node)).has_value()) << "nothing installed";

    document.automationLanes.push_back (lane (wetOf (*node), { ramp (0.0, 8.0, 0.1f, 0.9f) }));
    // Flat at 0.5, so the value expected from the plan does not depend on where the render stops.
    document.automationLanes.push_back (lane (volumeAddress(), { ramp (0.0, 8.0, 0.5f, 0.5f) }));
    ASSERT_EQ (bridge.beginPlayback (document), "");
    EXPECT_FALSE (bridge.automatedValue (gain).has_value()) << "a control without a lane";

    project->startPlayback();
    // Two beats take the wet ramp from 0.1 to about 0.3, well above the 0.15 asked for below,
    // which it passes at beat 0.5.
    engine::OfflineRenderer renderer (edit(), engine::test::renderOptions (1.0, 48000.0, 64)); // two beats
    ASSERT_TRUE (renderer.getError().isEmpty()) << renderer.getError();
    juce::AudioBuffer<float> out (2, (int) renderer.getTotalSamples());
    while (! renderer.isFinished())
    {
        nowMs = (double) renderer.getSamplesRendered() * 1000.0 / 48000.0;
        project->getClock().timerStep();
        renderer.renderNextBlock (out, (int) renderer.getSamplesRendered());
    }
    // Read before playback is stopped or restored, while the last block's values still stand.
    const auto wetValue = bridge.automatedValue (wetOf (*node));
    ASSERT_TRUE (wetValue.has_value());
    EXPECT_FLOAT_EQ (*wetValue, wet.getCurrentValue()) << "an engine parameter: what its song curve gives it";
    EXPECT_GT (*wetValue, 0.15f) << "the ramp moved on";
    const auto volume = bridge.automatedValue (volumeAddress());
    ASSERT_TRUE (volume.has_value());
    EXPECT_NEAR (*volume, registry.findDescriptor (volumeAddress())->fromNormalised (0.5f), 1.0e-4) << "the plan's last value";
    project->stopPlayback();

    bridge.restoreLiveParameters();
    // The curve and the plan have both been removed, so neither kind of parameter may go on
    // reporting its last automated value.
    EXPECT_FALSE (bridge.automatedValue (wetOf (*node)).has_value()) << "song automation removed";
    EXPECT_FALSE (bridge.automatedValue (volumeAddress()).has_value());
}

TEST_F (NativeCurves, DamagedInputIsSkippedOrRepairedAndLiveValuesComeBack)
{
    auto* node = reverb();
    auto* doomed = reverb();
    auto* unplugged = reverb();
    ASSERT_TRUE (node != nullptr && doomed != nullptr && unplugged != nullptr);
    auto& wet = parameterOf (*node, "wet level");
    // The live value that has to come back, whatever the damaged lane does to the curve.
    wet.setParameter (0.3f, juce::sendNotificationSync);
    bridge.refresh();

    auto nanRamp = ramp (0.0, 8.0, 0.1f, 0.9f);
    // One NaN in a value and one in a position, which damage the envelope in different ways.
    nanRamp.points.front().value = std::numeric_limits<float>::quiet_NaN();
    nanRamp.points.back().beat = std::numeric_limits<double>::quiet_NaN();
    document.automationLanes.push_back (lane (wetOf (*node), { nanRamp }));
    // The same damage on the Mixer channel's volume, which is played by a plan and not by a curve,
    // so both ways of playing meet it.
    document.automationLanes.push_back (lane (volumeAddress(), { nanRamp }));
    document.automationLanes.push_back (lane (wetOf (*doomed), { ramp (0.0, 8.0, 0.1f, 0.9f) }));
    document.automationLanes.push_back (lane (wetOf (*unplugged), { ramp (0.0, 8.0, 0.1f, 0.9f) }));
    // Removed after the refresh, so the registry was filled while these still existed. One lane
    // now names a node that is gone, the other a node whose plug-in has been deleted from the
    // edit.
    project->removeNode (doomed);
    unplugged->getPlugin()->deleteFromParent();

    // The damage is not reported as an error: the remaining lanes are still expected to start.
    ASSERT_EQ (bridge.beginPlayback (document), "");
    for (int i = 0; i < wet.getCurve()->getNumPoints(); ++i)
        EXPECT_TRUE (std::isfinite (wet.getCurve()->getPoint (i).value)) << i;
    bridge.restoreLiveParameters();
    EXPECT_FLOAT_EQ (wet.getCurrentExplicitValue(), 0.3f);

    // Backups that name an unknown parameter, hold a broken curve tree or no value.
    auto backup = node->getPlugin()->state.getOrCreateChildWithName (backupType, nullptr);
    backup.appendChild (juce::ValueTree ("Parameter", { { "parameterId", "no such parameter" }, { "explicitValue", 0.5f } }), nullptr);
    juce::ValueTree broken ("Parameter", { { "parameterId", "wet level" }, { "explicitValue", 0.2f }, { "attached", true } });
    // The value 0.2 beside it is good, but this child is no curve and names another parameter.
    // Taking it over would rename the wet level's curve to damping, which the checks on the
    // parameter id below would catch.
    broken.appendChild (juce::ValueTree ("NOT_A_CURVE", { { "paramID", "damping" } }), nullptr);
    backup.appendChild (broken, nullptr);
    backup.appendChild (juce::ValueTree ("Parameter", { { "parameterId", "damping" } }), nullptr);
    // A handle to the same data, so the property set through it is set on the edit itself.
    auto editState = edit().getStateUnflushed();
    editState.setProperty (readBackup, false, nullptr);
    const float damping = parameterOf (*node, "damping").getCurrentExplicitValue();

    // No playback is running, so the refresh takes the backups for leftovers: it restores what it
    // can use, skips the rest and removes them all.
    bridge.refresh();
    EXPECT_FALSE (node->getPlugin()->state.getChildWithName (backupType).isValid());
    EXPECT_FALSE (edit().getStateUnflushed().hasProperty (readBackup));
    EXPECT_FALSE (edit().isAutomationReadEnabled());
    // The good part of the broken entry is used even though its curve was not.
    EXPECT_FLOAT_EQ (wet.getCurrentExplicitValue(), 0.2f);
    EXPECT_EQ (wet.getCurve()->getParameterID(), "wet level");
    EXPECT_EQ (wet.getCurve()->state["paramID"].toString(), "wet level") << "the curve still names its parameter";
    // An entry without a value must leave its parameter alone and not set it to zero.
    EXPECT_FLOAT_EQ (parameterOf (*node, "damping").getCurrentExplicitValue(), damping);
}

TEST_F (NativeCurves, AHundredThousandRepetitionsOfAClipLaneAreWrittenAndRestored)
{
    auto* node = reverb();
    ASSERT_NE (node, nullptr);
    auto& wet = parameterOf (*node, "wet level");
    wet.setParameter (0.3f, juce::sendNotificationSync);
    bridge.refresh();
    document = {};
    // A clip of 200000 beats over a pattern of one beat, twice as long as the repetitions that are
    // played.
    addClip (*node, 0.0, 200000.0, 1.0);
    // The lane belongs to the clip's recipe and not to the song, so its one-beat ramp is repeated
    // along the clip.
    document.recipes.front().automationLanes.push_back (lane (wetOf (*node), { ramp (0.0, 1.0, 0.2f, 0.6f) }));

    ASSERT_EQ (bridge.beginPlayback (document), "");
    auto& curve = *wet.getCurve();
    const auto& tempo = edit().getTempoSequence();
    float played = 0.0f;
    // Halfway through the repetition that starts at beat 99999: the middle of 0.2 to 0.6 is 0.4.
    // It also shows that positions stay accurate this far into the song.
    ASSERT_TRUE (curve.evaluate (tempo.toTime (99999.5), tempo, played));
    EXPECT_NEAR (played, 0.4f, 1.0e-4f) << "the last repetition";
    // Still inside the clip but beyond the 100000 repetitions, so the curve has to return to the
    // live value and not hold the ramp's end at 0.6.
    ASSERT_TRUE (curve.evaluate (tempo.toTime (150000.0), tempo, played));
    EXPECT_NEAR (played, 0.3f, 1.0e-4f) << "the live value after the repetitions stop";
    bridge.restoreLiveParameters();
    EXPECT_FLOAT_EQ (wet.getCurrentExplicitValue(), 0.3f);
}

} // namespace orvel::test::songPlayback
