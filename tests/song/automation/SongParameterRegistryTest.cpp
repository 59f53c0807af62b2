/*
 * Exercises a registry of automatable parameters on its own, with lambdas standing in for the
 * controls. The tests build descriptors with one helper and add them, then set getters or flags on
 * the binding that add returns, because add itself takes only the descriptor. Lookups, gestures
 * and show requests start from an address made of owner, parameter id and occurrence, and an alias
 * may rewrite that address before the binding is looked for. A small log hooked to the registry's
 * two callbacks records what the registry lets through.
 */
#include "song/automation/SongParameterRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvel::test::songParameterRegistryTest
{

using namespace orvel::song;

// Registers with a null occurrence, so a test that needs one puts it in the address it asks with.
// The default scope is Composition, which captureValues leaves out; capture tests therefore pass
// Live.
ParameterDescriptor describe (const juce::Uuid& owner, const juce::String& id, ParameterScope scope = ParameterScope::Composition,
                              float defaultValue = 0.0f)
{
    ParameterDescriptor d;
    d.address = { owner, id, juce::Uuid::null() };
    d.label = id;
    d.scope = scope;
    d.defaultValue = defaultValue;
    return d;
}

struct GestureLog
{
    struct Call
    {
        ParameterAddress address;
        ParameterGesturePhase phase;
        float value;
        ParameterChangeOrigin origin;
    };
    std::vector<Call> calls;
    std::vector<ParameterAddress> shown;

    // Both lambdas capture this, so the log must not be moved or destroyed while the registry can
    // still call them.
    void attach (SongParameterRegistry& registry)
    {
        registry.onGesture = [this] (const ParameterAddress& a, ParameterGesturePhase p, float v, ParameterChangeOrigin o)
        { calls.push_back ({ a, p, v, o }); };
        registry.onShowAutomation = [this] (const ParameterAddress& a) { shown.push_back (a); };
    }
};

TEST (SongParameterRegistry, AddRefusesIncompleteAddressesAndReplacesInPlace)
{
    SongParameterRegistry registry;
    // A default-constructed juce::Uuid is random, so these are two distinct owners; only
    // Uuid::null() counts as missing.
    const juce::Uuid a, b;
    // An address needs both an owner and a parameter id. A refused descriptor leaves no entry
    // behind, which the size of 2 further down confirms.
    EXPECT_EQ (registry.add (describe (juce::Uuid::null(), "gain")), nullptr);
    EXPECT_EQ (registry.add (describe (a, {})), nullptr);

    auto first = registry.add (describe (a, "gain", ParameterScope::Live, 0.5f));
    registry.add (describe (b, "pan"));
    ASSERT_NE (first, nullptr);
    // A new binding starts active with both stored values seeded from the default, here 0.5, so it
    // can be read before any getter has run.
    EXPECT_TRUE (first->active.load());
    EXPECT_FLOAT_EQ (first->cachedValue.load(), 0.5f);
    EXPECT_FLOAT_EQ (first->lastAppliedValue.load(), 0.5f);

    // The same owner and id reuse slot 0 instead of appending, so registration order survives a
    // replacement. The old binding stays readable for whoever holds it, and its cleared active
    // flag is how that holder learns it was superseded.
    auto replacement = describe (a, "gain", ParameterScope::Live, 0.8f);
    replacement.label = "Gain";
    auto second = registry.add (replacement);
    ASSERT_EQ (registry.getBindings().size(), 2u);
    ASSERT_EQ (registry.getDescriptors().size(), 2u);
    EXPECT_EQ (registry.getBindings()[0], second);
    EXPECT_EQ (registry.getDescriptors()[0].label, "Gain");
    EXPECT_FALSE (first->active.load());
    EXPECT_TRUE (second->active.load());
    EXPECT_EQ (registry.findBinding ({ a, "gain", juce::Uuid::null() }), second);

    // Clearing must also switch the bindings off, since holders such as second outlive the
    // registry's own lists.
    registry.clear();
    EXPECT_FALSE (second->active.load());
    EXPECT_EQ (registry.findBinding ({ a, "gain", juce::Uuid::null() }), nullptr);
    EXPECT_TRUE (registry.getDescriptors().empty());
}

TEST (SongParameterRegistry, LookupsResolveOneAliasStepAndIgnoreTheOccurrence)
{
    SongParameterRegistry registry;
    const juce::Uuid node, clip;
    auto cutoff = registry.add (describe (node, "plugin:cutoff"));
    auto res = registry.add (describe (node, "plugin:res"));

    // This alias is stored with clip as its occurrence, yet the first lookup below asks with a
    // null one and still matches.
    registry.addAlias ({ node, "cutoff", clip }, { node, "plugin:cutoff", clip });
    registry.addAlias ({ node, "old", juce::Uuid::null() }, { node, "cutoff", juce::Uuid::null() }); // to an alias: not followed
    registry.addAlias ({ node, "q", juce::Uuid::null() }, { node, "plugin:cutoff", juce::Uuid::null() });
    registry.addAlias ({ node, "q", juce::Uuid::null() }, { node, "plugin:res", juce::Uuid::null() }); // replaces the first "q"

    EXPECT_EQ (registry.findBinding ({ node, "cutoff", juce::Uuid::null() }), cutoff);
    EXPECT_EQ (registry.findBinding ({ node, "old", juce::Uuid::null() }), nullptr);
    EXPECT_EQ (registry.findBinding ({ node, "q", juce::Uuid::null() }), res);
    EXPECT_EQ (registry.findBinding ({ node, "plugin:cutoff", clip }), cutoff);
    ASSERT_NE (registry.findDescriptor ({ node, "cutoff", clip }), nullptr);
    EXPECT_EQ (registry.findDescriptor ({ node, "cutoff", clip })->address.parameterId, "plugin:cutoff");

    const auto resolved = registry.resolveAlias ({ node, "cutoff", clip });
    EXPECT_EQ (resolved, (ParameterAddress { node, "plugin:cutoff", clip }));
    // Aliases add no descriptors: three alias ids exist, but the node still has two. The clip is
    // only an occurrence, so it owns nothing.
    EXPECT_EQ (registry.getDescriptorsOf (node).size(), 2u);
    EXPECT_TRUE (registry.getDescriptorsOf (clip).empty());
}

TEST (SongParameterRegistry, CaptureTakesFiniteLiveValuesInRegistrationOrder)
{
    SongParameterRegistry registry;
    const juce::Uuid n;
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();

    // The capture getter wins over the live getter, so "a" is captured as 0.25 and not 0.75. With
    // only a live getter that one is used, and with neither the last applied value is.
    auto captured = registry.add (describe (n, "a", ParameterScope::Live));
    captured->captureGetter = [] { return 0.25f; };
    captured->liveGetter = [] { return 0.75f; };
    auto live = registry.add (describe (n, "b", ParameterScope::Live));
    live->liveGetter = [] { return 0.5f; };
    auto shared = registry.add (describe (n, "c", ParameterScope::Live));
    // The flag is set on the binding after add, and captureValues (true) still sees it, so the
    // binding's own descriptor is what counts.
    shared->descriptor.shared = true;
    shared->lastAppliedValue = 0.125f;
    auto gone = registry.add (describe (n, "d", ParameterScope::Live));
    // A NaN reading drops the entry altogether; no fallback value takes its place.
    gone->captureGetter = [nan] { return nan; };
    auto composition = registry.add (describe (n, "e", ParameterScope::Composition));
    composition->liveGetter = [] { return 1.0f; };
    auto replaced = registry.add (describe (n, "f", ParameterScope::Live));
    // Re-adding "f" under another scope retires the Live binding, so neither version is captured.
    // That leaves a, b and c out of six ids.
    registry.add (describe (n, "f", ParameterScope::Special));

    const auto all = registry.captureValues (false);
    ASSERT_EQ (all.size(), 3u);
    EXPECT_EQ (all[0].address.parameterId, "a");
    EXPECT_FLOAT_EQ (all[0].value, 0.25f);
    EXPECT_EQ (all[1].address.parameterId, "b");
    EXPECT_FLOAT_EQ (all[1].value, 0.5f);
    EXPECT_EQ (all[2].address.parameterId, "c");
    EXPECT_FLOAT_EQ (all[2].value, 0.125f);

    const auto onlyShared = registry.captureValues (true);
    ASSERT_EQ (onlyShared.size(), 1u);
    EXPECT_EQ (onlyShared[0].address.parameterId, "c");

    // Refreshing reads the live getter, so "a" caches 0.75 although its capture gave 0.25. Scope
    // does not matter here: the Composition binding is refreshed too.
    registry.refreshCachedValues();
    EXPECT_FLOAT_EQ (captured->cachedValue.load(), 0.75f);
    EXPECT_FLOAT_EQ (composition->cachedValue.load(), 1.0f);
    EXPECT_FALSE (replaced->active.load());
}

TEST (SongParameterRegistry, GesturesAndShowRequestsReachTheCallbacksOnlyForKnownControls)
{
    SongParameterRegistry registry;
    const juce::Uuid n, clip;
    const auto none = juce::Uuid::null();
    registry.add (describe (n, "plugin:gain"));
    registry.addAlias ({ n, "gain", none }, { n, "plugin:gain", none });

    // No callbacks set: nothing happens.
    registry.reportGesture ({ n, "gain", none }, ParameterGesturePhase::Begin, 0.5f, ParameterChangeOrigin::UserGesture);
    registry.requestShowAutomation ({ n, "gain", none });

    GestureLog log;
    log.attach (registry);
    const auto user = ParameterChangeOrigin::UserGesture;
    // Of the seven reports only this one and the last get through. The others fail on an infinite
    // value, a NaN, an unknown id, a phase outside the enum and an origin outside the enum, in
    // that order.
    registry.reportGesture ({ n, "gain", clip }, ParameterGesturePhase::Begin, 0.5f, user);
    registry.reportGesture ({ n, "gain", none }, ParameterGesturePhase::Update, std::numeric_limits<float>::infinity(), user);
    registry.reportGesture ({ n, "gain", none }, ParameterGesturePhase::Update, std::numeric_limits<float>::quiet_NaN(), user);
    registry.reportGesture ({ n, "other", none }, ParameterGesturePhase::Update, 0.5f, user);
    registry.reportGesture ({ n, "gain", none }, static_cast<ParameterGesturePhase> (7), 0.5f, user);
    registry.reportGesture ({ n, "gain", none }, ParameterGesturePhase::End, 0.5f, static_cast<ParameterChangeOrigin> (-1));
    registry.reportGesture ({ n, "gain", none }, ParameterGesturePhase::End, 0.25f, user);

    ASSERT_EQ (log.calls.size(), 2u);
    // The alias target was stored with a null occurrence, so the clip seen here comes from the
    // caller's address; the alias changed the id.
    EXPECT_EQ (log.calls[0].address, (ParameterAddress { n, "plugin:gain", clip }));
    EXPECT_EQ (log.calls[0].phase, ParameterGesturePhase::Begin);
    EXPECT_EQ (log.calls[1].phase, ParameterGesturePhase::End);
    EXPECT_FLOAT_EQ (log.calls[1].value, 0.25f);

    registry.requestShowAutomation ({ n, "gain", none });
    registry.requestShowAutomation ({ n, "missing", none });
    // Adding a lane also fires the show callback, with the lane's occurrence put into the address.
    // The "missing" request is dropped, hence two entries and not three.
    registry.addAutomationLane ({ n, "plugin:gain", none }, clip);
    ASSERT_EQ (log.shown.size(), 2u);
    EXPECT_EQ (log.shown[0], (ParameterAddress { n, "plugin:gain", juce::Uuid::null() }));
    EXPECT_EQ (log.shown[1], (ParameterAddress { n, "plugin:gain", clip }));
}

} // namespace orvel::test::songParameterRegistryTest
