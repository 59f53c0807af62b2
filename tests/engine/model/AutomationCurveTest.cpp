/*
 * Checks automation curves through the stored tree they edit, the listeners they notify and the
 * audio they drive. ParameterProbePlugin turns its parameter into a constant level, so a rendered
 * sample is the parameter's value in that block; ProbeEdit puts one on a fresh track and renders
 * it offline. The tests change points and then look at the render, the ValueTree below the plug-in
 * state or the live snapshot. The last test takes PointRewrite through its order of calls: built
 * on the test's thread, written on others, and finished back on the first.
 */
#include "engine/playback/RenderTestSupport.h"
#include "engine/model/AutomationCurve.h"
#include "engine/model/TempoSequence.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>
#include <vector>

namespace automationCurveTest
{

using namespace orvel::engine;
using namespace orvel::engine::test;

namespace
{
/** "orvel_test_param": outputs its parameter's current value as a constant level, so the
    value in force for each block can be read off the render. */
class ParameterProbePlugin : public Plugin
{
public:
    static constexpr const char* xmlTypeName = "orvel_test_param";

    explicit ParameterProbePlugin (const PluginCreationInfo& info) : Plugin (info)
    {
        // The range of -1 to 1 is what the clamping test runs into. The default of 0.25 is the
        // explicit value, which the tests expect in the render whenever no curve is in force.
        level = addBoundParameter ("level", "Level", { -1.0f, 1.0f }, 0.25f, "level");
    }

    juce::String getName() const override { return "Parameter Probe"; }
    juce::String getPluginType() override { return xmlTypeName; }
    // The track has no clips, so nothing feeds the plug-in and it has to ask to be run without
    // input.
    bool producesAudioWhenNoAudioInput() override { return true; }

    // Overwrites the block's range with one value. A curve value that changed within a block would
    // not show; only the value in force when the block is processed does.
    void applyToBuffer (const PluginRenderContext& rc) override
    {
        if (rc.destBuffer != nullptr)
            for (int ch = 0; ch < rc.destBuffer->getNumChannels(); ++ch)
                juce::FloatVectorOperations::fill (rc.destBuffer->getWritePointer (ch, rc.bufferStartSample),
                                                   level->getCurrentValue(), rc.bufferNumSamples);
    }

    AutomatableParameter::Ptr level;
};

struct ProbeEdit
{
    ProbeEdit()
    {
        // The type has to be registered before insertAtStart can create the plug-in from its type
        // name.
        t.engine.getPluginManager().createBuiltInType<ParameterProbePlugin>();
        track = edit->insertNewAudioTrack();
        probe = insertAtStart<ParameterProbePlugin> (*edit, *track, ParameterProbePlugin::xmlTypeName);
    }

    juce::AudioBuffer<float> render (double seconds) { return OfflineRenderer::renderToBuffer (*edit, renderOptions (seconds)); }

    // The order of the members matters: edit is made from t, and since members are destroyed in
    // reverse, the probe and the edit go before the engine they use.
    SoundTestEngine t;
    std::unique_ptr<Edit> edit = t.newEdit();
    AudioTrack* track = nullptr;
    juce::ReferenceCountedObjectPtr<ParameterProbePlugin> probe;
};

// Must equal the block size of the offline render, or the first test would sample across block
// borders and its check that the value is held would fail.
constexpr int block = 64;
constexpr double rate = 44100.0;
} // namespace

TEST (AutomationCurve, DrivesItsParameterAtEveryBlockStart)
{
    struct Case
    {
        AutomationCurve::TimeBase base;
        double endTime; // of the ramp 0 -> 1, in the curve's time base
        double secondsPerUnit;
    };
    const Case cases[] = { { AutomationCurve::TimeBase::seconds, 0.5, 1.0 },
                           { AutomationCurve::TimeBase::beats, 1.0, 0.5 } }; // 120 BPM

    for (const auto& c : cases)
    {
        ProbeEdit e;
        auto& curve = *e.probe->level->getCurve();
        curve.setTimeBase (c.base);
        // Both cases describe the same ramp from 0.1 s to 0.5 s. In beats at 0.5 s each, the start
        // is 0.1 / 0.5 = 0.2 and the end 1.0.
        curve.addPoint (0.1 / c.secondsPerUnit, 0.0f);
        curve.addPoint (c.endTime, 1.0f);
        const auto out = e.render (0.7);

        // Only whole blocks are compared, as the last sample of each one is read too.
        for (int b = 0; (b + 1) * block <= out.getNumSamples(); ++b)
        {
            const double t = b * block / rate;
            // The ramp as a fraction of its length, held at 0 before it and at 1 after it: at t =
            // 0.3 this is 0.2 / 0.4 = 0.5.
            const double expected = juce::jlimit (0.0, 1.0, (t - 0.1) / (c.endTime * c.secondsPerUnit - 0.1));
            ASSERT_NEAR (out.getSample (0, b * block), expected, 1.0e-5) << "block " << b;
            ASSERT_EQ (out.getSample (0, b * block + block - 1), out.getSample (0, b * block)) << "held for the block";
        }
        EXPECT_FLOAT_EQ (e.probe->level->getCurrentExplicitValue(), 0.25f) << "the explicit value stays";
    }
}

TEST (AutomationCurve, ReadSwitchAndBypassFallBackToTheExplicitValue)
{
    // Variant 0 leaves everything on and shows that the curve does play; 1 switches reading off
    // for the whole edit, 2 bypasses this curve alone.
    for (const int variant : { 0, 1, 2 })
    {
        ProbeEdit e;
        auto& curve = *e.probe->level->getCurve();
        curve.addPoint (0.0, -0.5f);
        if (variant == 1)
            e.edit->setAutomationReadEnabled (false);
        if (variant == 2)
            curve.setBypass (true);

        const auto out = e.render (0.1);
        EXPECT_FLOAT_EQ (out.getSample (0, 100), variant == 0 ? -0.5f : 0.25f) << "variant " << variant;
    }

    ProbeEdit e;
    e.probe->level->getCurve()->addPoint (0.0, -0.5f);
    // Starts a new transaction so that the undo takes back the switch only. Without it the point
    // could be undone as well, and the render below would not give -0.5.
    e.edit->getUndoManager().beginNewTransaction();
    e.edit->setAutomationReadEnabled (false);
    e.edit->getUndoManager().undo();
    EXPECT_TRUE (e.edit->isAutomationReadEnabled()) << "undo restores the switch";
    EXPECT_FLOAT_EQ (e.render (0.1).getSample (0, 100), -0.5f);
}

TEST (AutomationCurve, StoredFormRoundTripsAndOutOfRangeValuesAreClamped)
{
    ProbeEdit e;
    auto& curve = *e.probe->level->getCurve();
    EXPECT_FALSE (e.probe->state.getChildWithName (AutomationCurve::treeType).isValid()) << "no tree for an empty curve";
    // Added out of time order and above the range's top of 1.0, to test both sorting and clamping.
    curve.addPoint (0.2, 3.0f, 0.0f);
    curve.addPoint (0.0, -0.5f, 0.5f);
    ASSERT_EQ (curve.getNumPoints(), 2);
    EXPECT_DOUBLE_EQ (curve.getPoint (0).time, 0.0) << "points kept in time order";

    const auto stored = e.probe->state.getChildWithName (AutomationCurve::treeType);
    ASSERT_TRUE (stored.isValid());
    EXPECT_EQ (stored["paramID"].toString(), "level");
    EXPECT_EQ (stored.getNumChildren(), 2);

    // A new edit built from the saved state plays the same curve.
    auto saved = e.edit->getState().createCopy();
    // The same engine is used again because the probe's type is registered there; without it the
    // saved plug-in could not be created.
    Edit::Options options { e.t.engine };
    options.editState = saved;
    auto reloaded = Edit::createEdit (options);
    auto* track = reloaded->getAudioTracks().getFirst();
    auto* probe = dynamic_cast<ParameterProbePlugin*> (track->getPluginList()[0]);
    ASSERT_NE (probe, nullptr);
    ASSERT_TRUE (probe->level->hasActiveCurve());
    const auto out = OfflineRenderer::renderToBuffer (*reloaded, renderOptions (0.5));
    EXPECT_FLOAT_EQ (out.getSample (0, 0), -0.5f);
    // 0.3 s lies past the last point at 0.2, so the render shows that point's value held.
    EXPECT_FLOAT_EQ (out.getSample (0, (int) (0.3 * rate)), 1.0f) << "3.0 clamped to the range's top";

    curve.clear();
    EXPECT_FALSE (e.probe->level->hasActiveCurve());
    curve.addPoint (0.0, 0.5f);
    curve.detachFromParent();
    EXPECT_FALSE (e.probe->state.getChildWithName (AutomationCurve::treeType).isValid());
    EXPECT_FLOAT_EQ (e.render (0.1).getSample (0, 10), 0.25f) << "a detached curve does not play";
}

TEST (AutomationCurve, ReplacingThePointsPublishesOnceKeepsItsPlaceAndPlaysTheNewPoints)
{
    ProbeEdit e;
    auto& curve = *e.probe->level->getCurve();
    curve.addPoint (0.0, 0.9f);
    curve.addPoint (1.0, 0.9f);
    // A child behind the curve's tree makes its place matter: if the tree were put back at the
    // end, its index would change.
    e.probe->state.appendChild (juce::ValueTree ("AFTER"), nullptr);
    const int place = e.probe->state.indexOf (curve.state);
    ASSERT_GE (place, 0);

    struct Counter : AutomationCurve::Listener
    {
        void curveChanged (AutomationCurve&) override { ++changes; }
        int changes = 0;
    } counter;
    // Added after the set-up, so the count covers replacePoints alone.
    curve.addListener (&counter);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The point at NaN is dropped, so the one at 0.1 with a bend of 2.0 becomes index 1.
    curve.replacePoints ({ { 0.0, -0.5f, 0.0f }, { nan, 0.3f, 0.0f }, { 0.1, 0.5f, 2.0f }, { 0.2, 1.0f, -0.25f } });
    curve.removeListener (&counter);

    EXPECT_EQ (counter.changes, 1) << "one publication for the whole batch";
    EXPECT_EQ (e.probe->state.indexOf (curve.state), place) << "the tree stays where it was in the plug-in state";
    ASSERT_EQ (curve.getNumPoints(), 3) << "a point without a finite time is left out";
    EXPECT_FLOAT_EQ (curve.getPoint (1).curve, 1.0f) << "bends clamped to -1..1";
    EXPECT_FLOAT_EQ (curve.getPoint (2).curve, -0.25f);

    const auto out = e.render (0.5);
    EXPECT_FLOAT_EQ (out.getSample (0, 0), -0.5f);
    EXPECT_FLOAT_EQ (out.getSample (0, (int) (0.3 * rate)), 1.0f) << "the old points no longer play";

    curve.replacePoints ({});
    EXPECT_FALSE (e.probe->level->hasActiveCurve());
}

TEST (AutomationCurve, ReplacingRewritesThePointsOutOfEarshotWhateverTheirNumber)
{
    struct Case
    {
        int before, after;
    };
    // From no points, to fewer, to the same number, to more, and to none: the existing point trees
    // may be reused, removed or added to, and each way must give the same result.
    for (const auto& c : { Case { 0, 3 }, Case { 5, 2 }, Case { 4, 4 }, Case { 2, 7 }, Case { 3, 0 } })
    {
        SCOPED_TRACE (juce::String (c.before) + " to " + juce::String (c.after));
        ProbeEdit e;
        auto& curve = *e.probe->level->getCurve();
        for (int i = 0; i < c.before; ++i)
            curve.addPoint (i, -0.5f);
        curve.setTimeBase (AutomationCurve::TimeBase::beats); // attaches the tree even without points
        curve.state.appendChild (juce::ValueTree ("NOTE"), nullptr);
        // A ValueTree is a handle to shared data and == compares identity, so the later check
        // fails if the curve swaps in another tree, even one with equal content.
        const auto tree = curve.state;

        // Listens to the plug-in state: every message from the curve's tree or its points reaches it.
        struct Messages : juce::ValueTree::Listener
        {
            void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++properties; }
            void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { ++added; }
            void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { ++removed; }
            int properties = 0, added = 0, removed = 0;
        } messages;
        e.probe->state.addListener (&messages);
        std::vector<AutomationCurve::Point> points;
        // Times are 0, 0.5, 1.0 and so on, and with at most 7 points the values end at 0.6, inside
        // the parameter's range, so nothing is clamped.
        for (int i = 0; i < c.after; ++i)
            points.push_back ({ 0.5 * i, 0.1f * (float) i, i % 2 == 0 ? 0.5f : 0.0f });
        curve.replacePoints (points);
        e.probe->state.removeListener (&messages);

        EXPECT_EQ (messages.properties, 0);
        EXPECT_EQ (messages.added, 1) << "the tree comes back once";
        EXPECT_EQ (messages.removed, 1) << "and goes out once";
        EXPECT_EQ (curve.state, tree) << "the curve keeps its tree";
        EXPECT_TRUE (curve.state.getChildWithName ("NOTE").isValid()) << "other children stay";
        ASSERT_EQ (curve.getNumPoints(), c.after);
        for (int i = 0; i < c.after; ++i)
        {
            EXPECT_DOUBLE_EQ (curve.getPoint (i).time, points[(size_t) i].time) << i;
            EXPECT_FLOAT_EQ (curve.getPoint (i).value, points[(size_t) i].value) << i;
            EXPECT_FLOAT_EQ (curve.getPoint (i).curve, points[(size_t) i].curve) << i;
        }
        EXPECT_EQ (curve.getLiveSnapshot() != nullptr, c.after > 0) << "the new points play";
        if (c.after > 0)
        {
            // Asks at the time of the last point: for three points that is 1.0, where the value is
            // 0.2.
            EXPECT_FLOAT_EQ (curve.getLiveSnapshot()->valueAt (0.5 * (c.after - 1)), points.back().value);
        }
    }
}

TEST (AutomationCurve, RewritesOfCurvesThatShareAParentRunSideBySideAndPutEachTreeBackInItsPlace)
{
    juce::ValueTree parent ("PLUGIN");
    std::vector<std::unique_ptr<AutomationCurve>> curves;
    for (const auto* id : { "a", "b", "c", "d" })
    {
        curves.push_back (std::make_unique<AutomationCurve> (parent, id, nullptr));
        curves.back()->addPoint (0.0, 0.1f);
        parent.appendChild (juce::ValueTree ("OTHER"), nullptr);
    }
    // Describes the parent's children as type and paramID in order, so that two states can be
    // compared whole. The OTHER children between the curves show up with an empty id.
    const auto order = [&parent]
    {
        juce::StringArray names;
        for (const auto& child : parent)
            names.add (child.getType().toString() + ":" + child["paramID"].toString());
        return names;
    };
    const auto before = order();

    struct Messages : juce::ValueTree::Listener, AutomationCurve::Listener
    {
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++properties; }
        void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { ++added; }
        void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { ++removed; }
        void curveChanged (AutomationCurve&) override { ++publications; }
        int properties = 0, added = 0, removed = 0, publications = 0;
    } messages;
    parent.addListener (&messages);
    for (auto& c : curves)
        c->addListener (&messages);

    // Curve i gets 200 * (i + 1) points, each written on a thread of its own.
    std::vector<std::vector<AutomationCurve::Point>> points (curves.size());
    std::vector<AutomationCurve::PointRewrite> rewrites;
    for (size_t i = 0; i < curves.size(); ++i)
    {
        for (int k = 0; k < 200 * (int) (i + 1); ++k)
            points[i].push_back ({ 0.01 * k, (float) i + 0.001f * (float) k, k % 3 == 0 ? 0.5f : 0.0f });
        // The vector moves earlier rewrites as it grows. A moved-from rewrite must not put its
        // tree back when it is destroyed, or the parent would not be down to its 4 OTHER children
        // below.
        rewrites.emplace_back (*curves[i], points[i]);
    }
    EXPECT_EQ (parent.getNumChildren(), 4) << "the curves are out of the parent while they are rewritten";
    {
        std::vector<std::thread> threads;
        // Each thread holds a reference to its element, so the vector must not change until all of
        // them are joined.
        for (auto& r : rewrites)
            threads.emplace_back ([&r] { r.write(); });
        for (auto& t : threads)
            t.join();
    }
    EXPECT_EQ (messages.publications, 0) << "nothing publishes before the finish";
    // Finishes 3, 2 and 1, and the first one after the loop: the last tree taken out returns
    // first, so each finds the parent as it was when that tree left.
    for (size_t i = rewrites.size(); i-- > 1;)
        rewrites[i].finish();
    rewrites.front().finish();
    rewrites.front().finish(); // a second finish does nothing

    parent.removeListener (&messages);
    EXPECT_EQ (order(), before) << "each tree is back at its own place";
    EXPECT_EQ (messages.properties, 0);
    EXPECT_EQ (messages.removed, 4);
    EXPECT_EQ (messages.added, 4);
    EXPECT_EQ (messages.publications, 4) << "each curve publishes once";
    for (size_t i = 0; i < curves.size(); ++i)
    {
        curves[i]->removeListener (&messages);
        ASSERT_EQ (curves[i]->getNumPoints(), (int) points[i].size()) << i;
        // Even the shortest curve has 200 points, so index 150 exists in all four.
        EXPECT_FLOAT_EQ (curves[i]->getPoint (150).value, points[i][150].value) << i;
        ASSERT_NE (curves[i]->getLiveSnapshot(), nullptr);
        // 0.01 * 199 is the time of point 199, the last one of the first curve and an inner one of
        // the others.
        EXPECT_FLOAT_EQ (curves[i]->getLiveSnapshot()->valueAt (0.01 * 199), (float) i + 0.199f) << i;
    }

    // A rewrite dropped before its finish still puts the tree back and publishes.
    {
        // write() is not called either, so the end of the scope alone has to bring the new point
        // in, as the checks below expect.
        AutomationCurve::PointRewrite dropped (*curves[1], { { 0.0, 0.7f, 0.0f } });
    }
    EXPECT_EQ (order(), before);
    ASSERT_EQ (curves[1]->getNumPoints(), 1);
    ASSERT_NE (curves[1]->getLiveSnapshot(), nullptr);
    EXPECT_FLOAT_EQ (curves[1]->getLiveSnapshot()->valueAt (3.0), 0.7f);
}

} // namespace automationCurveTest
