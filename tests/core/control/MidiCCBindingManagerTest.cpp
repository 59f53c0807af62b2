/*
 * Checks how MidiCCBindingManager ties MIDI controllers to actions, keeps the list of these
 * bindings, and saves and restores it. A target is armed with startLearning, the next controller
 * passed to handleController completes the binding, and later controllers run the actions of the
 * bindings that match. The tests read the outcome from three places: the list written as text by
 * describe, the values collected by Targets, and the events collected by RecordingListener. Each
 * test has a manager of its own, but the log is read as well, so messages checked for an exact
 * count need a distinctive text.
 */
#include "core/control/MidiCCBindingManager.h"
#include "base/LogLines.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace midiCCBindingManagerTest
{

using orvel::MidiCCBinding;
using orvel::MidiCCBindingManager;

namespace
{
/** Targets whose actions write the last value they were given, by target id. */
struct Targets
{
    // Keeps all values in the order they were applied, so a test can count the calls as well as
    // look at the latest value.
    std::map<std::string, std::vector<float>> applied;

    // The action holds a pointer to this object, which must therefore be alive for each controller
    // the manager handles. Controller number and channel are left unset, because learning fills
    // them in.
    MidiCCBinding target (const juce::String& id)
    {
        MidiCCBinding b;
        b.targetType = "macro_knob";
        b.targetId = id;
        b.displayName = "Macro " + id;
        b.apply = [this, id] (float v) { applied[id.toStdString()].push_back (v); };
        return b;
    }
};

// Both kinds of callback go into one list, so their order relative to each other can be checked.
struct RecordingListener : MidiCCBindingManager::Listener
{
    void learnStateChanged (bool isLearning) override { events.push_back (isLearning ? "learn:on" : "learn:off"); }
    void bindingsChanged() override { events.push_back ("bindings"); }
    std::vector<std::string> events;
};

// Gives the bindings in list order as controller/channel:target, for example "7/3:A 7/4:B".
// Channel 0 stands for any channel. An empty list gives an empty text.
std::string describe (const MidiCCBindingManager& manager)
{
    std::string out;
    for (const auto& b : manager.getBindings())
        out += (out.empty() ? "" : " ") + std::to_string (b.ccNumber) + "/" + std::to_string (b.channel) + ":"
               + b.targetId.toStdString();
    return out;
}

// Runs one whole learning cycle: arm, send one controller, which must be taken, and find learning
// ended. A failed ASSERT leaves only this helper, so the calling test goes on.
void learn (MidiCCBindingManager& manager, const MidiCCBinding& target, int cc, int value, int channel)
{
    manager.startLearning (target);
    ASSERT_TRUE (manager.isLearning());
    ASSERT_TRUE (manager.handleController (cc, value, channel));
    ASSERT_FALSE (manager.isLearning());
}
} // namespace

//==============================================================================
TEST (MidiCCLearn, LearningReplacesOnlyTheSameControllerOnTheSameOrAnyChannel)
{
    struct Case
    {
        const char* what;
        std::vector<MidiCCBinding> loaded;   // ccNumber/channel/targetId only
        int cc, channel;
        std::string after;
    };

    // These bindings have no action, since only the resulting list is compared.
    auto loadedBinding = [] (int cc, int channel, const char* id)
    {
        MidiCCBinding b;
        b.ccNumber = cc;
        b.channel = channel;
        b.targetId = id;
        return b;
    };

    // What gets replaced is decided by controller and channel. A learnt 7/5 removes an any-channel
    // 7/0, which would otherwise still answer on channel 5, but a binding for 7/3 stays when 7/4
    // is learnt. The new binding goes to the end of the list and not into the gap, as "1/1:X 2/1:Y
    // 7/1:B" shows.
    const Case cases[] {
        { "same controller and channel", { loadedBinding (7, 3, "A") }, 7, 3, "7/3:B" },
        { "same controller, other channel", { loadedBinding (7, 3, "A") }, 7, 4, "7/3:A 7/4:B" },
        { "any-channel binding is replaced", { loadedBinding (7, 0, "A") }, 7, 5, "7/5:B" },
        { "other controllers keep their order", { loadedBinding (1, 1, "X"), loadedBinding (7, 1, "A"), loadedBinding (2, 1, "Y") }, 7, 1, "1/1:X 2/1:Y 7/1:B" },
        { "duplicates are all replaced", { loadedBinding (7, 2, "A"), loadedBinding (7, 2, "C") }, 7, 2, "7/2:B" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MidiCCBindingManager manager;
        Targets targets;
        for (const auto& b : c.loaded)
            manager.addBinding (b);
        learn (manager, targets.target ("B"), c.cc, 64, c.channel);
        EXPECT_EQ (describe (manager), c.after);
    }
}

TEST (MidiCCLearn, LearningTwiceForAnotherTargetLeavesOnlyTheLast)
{
    MidiCCBindingManager manager;
    Targets targets;
    learn (manager, targets.target ("A"), 7, 10, 3);
    learn (manager, targets.target ("B"), 7, 20, 3);
    EXPECT_EQ (describe (manager), "7/3:B");
    // B is already bound to controller 7 on channel 3, and keeps that binding when it learns
    // channel 4. One target may have several controllers.
    learn (manager, targets.target ("B"), 7, 30, 4);
    EXPECT_EQ (describe (manager), "7/3:B 7/4:B");

    // Re-arming before a controller arrives binds only the last target.
    manager.startLearning (targets.target ("C"));
    manager.startLearning (targets.target ("D"));
    // A controller value of 0 completes learning like any other value. C was only armed, so it
    // gets neither a binding nor a value.
    ASSERT_TRUE (manager.handleController (9, 0, 1));
    EXPECT_EQ (describe (manager), "7/3:B 7/4:B 9/1:D");
    EXPECT_EQ (targets.applied.count ("C"), 0u);
}

TEST (MidiCCLearn, TheLearningValueIsAppliedAtOnceAndLogged)
{
    MidiCCBindingManager manager;
    Targets targets;
    RecordingListener listener;
    manager.addListener (&listener);

    auto target = targets.target ("full");
    // The distinctive name lets the log be searched for exactly one message, even if other tests
    // have logged learning too.
    target.displayName = "Learn probe 5e1";
    learn (manager, target, 21, 127, 2);
    ASSERT_EQ (targets.applied["full"].size(), 1u);
    // The controller range 0..127 is scaled to 0..1, so 127 arrives as 1.0. The controller that
    // creates the binding also drives it, so the target takes on the knob's position without a
    // second movement.
    EXPECT_FLOAT_EQ (targets.applied["full"][0], 1.0f);
    // The end of learning is reported before the changed list.
    EXPECT_EQ (listener.events, (std::vector<std::string> { "learn:on", "learn:off", "bindings" }));
    EXPECT_EQ (orvel::test::countLogLines ("INFO", "MIDI Learn started for: Learn probe 5e1"), 1);
    EXPECT_EQ (orvel::test::countLogLines ("INFO", "MIDI Learn: CC21 -> Learn probe 5e1"), 1);

    // The learnt binding has the controller's own channel, so another channel does not drive it.
    EXPECT_FALSE (manager.handleController (21, 0, 3));
    EXPECT_TRUE (manager.handleController (21, 0, 2));
    EXPECT_EQ (targets.applied["full"].back(), 0.0f);

    listener.events.clear();
    manager.cancelLearning();   // also when nothing is armed
    EXPECT_EQ (listener.events, (std::vector<std::string> { "learn:off" }));
    // This message carries no name, so other tests may have logged it as well and only a minimum
    // can be checked.
    EXPECT_GE (orvel::test::countLogLines ("INFO", "MIDI Learn cancelled"), 1);
    manager.removeListener (&listener);
}

TEST (MidiCCLearn, ControllersDriveEveryMatchingBindingInListOrder)
{
    MidiCCBindingManager manager;
    std::vector<std::string> calls;
    auto binding = [&] (int cc, int channel, std::string name, bool withAction)
    {
        MidiCCBinding b;
        b.ccNumber = cc;
        b.channel = channel;
        // Turns the scaled value back into the controller value. Adding 0.5 rounds it, because 100
        // / 127 * 127 may come out just below 100 and the cast alone would then give 99.
        if (withAction)
            b.apply = [&calls, name] (float v) { calls.push_back (name + "=" + std::to_string ((int) (v * 127.0f + 0.5f))); };
        return b;
    };

    // With no bindings the controller goes on to the rest of the application.
    EXPECT_FALSE (manager.handleController (7, 100, 1));

    // The any-channel binding stands between two for channel 1. The expected order first, any,
    // second therefore shows plain list order, with no preference for exact channels.
    manager.addBinding (binding (7, 1, "first", true));
    manager.addBinding (binding (7, 0, "any", true));
    manager.addBinding (binding (7, 1, "second", true));
    manager.addBinding (binding (7, 2, "other channel", true));
    manager.addBinding (binding (8, 0, "no action", false));

    EXPECT_TRUE (manager.handleController (7, 100, 1));
    EXPECT_EQ (calls, (std::vector<std::string> { "first=100", "any=100", "second=100" }));

    calls.clear();
    EXPECT_TRUE (manager.handleController (7, 5, 9));   // only the any-channel binding
    EXPECT_EQ (calls, (std::vector<std::string> { "any=5" }));

    calls.clear();
    // The result says whether a binding matched, not whether it did something. Controller 8 is
    // taken by a binding without an action, while controller 9 has no binding and is left for
    // others.
    EXPECT_TRUE (manager.handleController (8, 5, 3));   // taken, though nothing happens
    EXPECT_FALSE (manager.handleController (9, 5, 3));
    EXPECT_TRUE (calls.empty());
}

//==============================================================================
TEST (MidiCCBindingList, RemovalsChangeTheListAndNotifyOnlyWhenTheyApply)
{
    MidiCCBindingManager manager;
    RecordingListener listener;
    manager.addListener (&listener);
    manager.addListener (&listener);   // a duplicate is not called twice

    auto add = [&] (int cc, const char* type, const char* id)
    {
        MidiCCBinding b;
        b.ccNumber = cc;
        b.channel = 1;
        b.targetType = type;
        b.targetId = id;
        manager.addBinding (b);
    };
    // Only the first and third binding belong to the target macro_knob "A". The second has another
    // type and the fourth an id in lower case, so both must survive a removal by target.
    add (1, "macro_knob", "A");
    add (2, "channel_volume", "A");
    add (3, "macro_knob", "A");
    add (4, "macro_knob", "a");

    struct Step
    {
        const char* what;
        std::function<void()> action;
        std::string after;
        size_t notifications;
    };

    // The steps share one list, each starting from what the step before left. The indexes -1 and 4
    // lie just outside the four entries and change nothing, without a notification. A removal by
    // target notifies even when nothing matched, unlike a removal by index.
    const Step steps[] {
        { "index -1", [&] { manager.removeBinding (-1); }, "1/1:A 2/1:A 3/1:A 4/1:a", 0 },
        { "index count", [&] { manager.removeBinding (4); }, "1/1:A 2/1:A 3/1:A 4/1:a", 0 },
        { "index 1", [&] { manager.removeBinding (1); }, "1/1:A 3/1:A 4/1:a", 1 },
        { "by target, exact text", [&] { manager.removeBindingsForTarget ("macro_knob", "A"); }, "4/1:a", 1 },
        { "by target, none match", [&] { manager.removeBindingsForTarget ("macro_knob", "A"); }, "4/1:a", 1 },
        { "clear", [&] { manager.clearBindings(); }, "", 1 },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        // Events are dropped before each step, so the count belongs to this step alone.
        listener.events.clear();
        step.action();
        EXPECT_EQ (describe (manager), step.after);
        EXPECT_EQ (listener.events.size(), step.notifications);
        for (const auto& e : listener.events)
            EXPECT_EQ (e, "bindings");
    }

    // One removal is enough although the listener was added twice, and the change after it must go
    // unheard.
    manager.removeListener (&listener);
    listener.events.clear();
    manager.clearBindings();
    EXPECT_TRUE (listener.events.empty());
}

TEST (MidiCCBindingList, ListenersMayRemoveThemselvesWhileBeingCalled)
{
    MidiCCBindingManager manager;
    struct Leaving : RecordingListener
    {
        MidiCCBindingManager* owner = nullptr;
        void bindingsChanged() override
        {
            // The event is recorded before the listener takes itself off the list, which happens
            // while the manager is still going through its listeners.
            RecordingListener::bindingsChanged();
            owner->removeListener (this);
        }
    };
    Leaving first, second;
    first.owner = second.owner = &manager;
    manager.addListener (&first);
    manager.addListener (&second);

    // The first call must reach both listeners: the removal of first may not make the manager skip
    // second. The second call finds nobody left, so each has exactly one event.
    manager.clearBindings();
    manager.clearBindings();
    EXPECT_EQ (first.events.size(), 1u);
    EXPECT_EQ (second.events.size(), 1u);
}

//==============================================================================
TEST (MidiCCBindingTree, BindingsRoundTripThroughXmlAndOtherTreesLoadAsNone)
{
    MidiCCBindingManager manager;
    Targets targets;
    // One binding comes from learning and has an action, the other is added by hand for any
    // channel, so both kinds go through the file format.
    learn (manager, targets.target ("src-1"), 74, 64, 2);
    MidiCCBinding any;
    any.ccNumber = 7;
    any.channel = 0;
    any.targetType = "channel_volume";
    any.targetId = "ch-3";
    // Quotes, angle brackets and the ampersand have to be escaped in XML and must come back
    // unchanged.
    any.displayName = "Volume \"3\" <&>";
    manager.addBinding (any);

    const auto xml = manager.toValueTree().toXmlString();
    MidiCCBindingManager restored;
    RecordingListener listener;
    restored.addListener (&listener);
    restored.fromValueTree (juce::ValueTree::fromXml (xml));
    EXPECT_EQ (listener.events, (std::vector<std::string> { "bindings" }));
    // Saving the restored bindings gives the same text, which covers all the saved fields at once.
    EXPECT_EQ (restored.toValueTree().toXmlString(), xml);
    ASSERT_EQ (restored.getBindings().size(), 2u);
    EXPECT_EQ (restored.getBindings()[0].displayName, "Macro src-1");
    // An action is code and cannot be saved. A restored binding has none until one is set again,
    // but it already takes its controller, as the next check shows.
    EXPECT_FALSE (restored.getBindings()[0].apply);
    EXPECT_TRUE (restored.handleController (74, 10, 2));   // taken, without effect

    // Damaged children read their defaults; a tree of another type gives no bindings, silently.
    listener.events.clear();
    restored.fromValueTree (juce::ValueTree::fromXml (
        "<MidiCCBindings><Binding ccNumber=\"x\" channel=\"nan\"/><Other ccNumber=\"5\"/></MidiCCBindings>"));
    // The unreadable number becomes -1 and the unreadable channel 0. The second child counts as a
    // binding although it is named Other, so the name of a child element is not checked.
    EXPECT_EQ (describe (restored), "-1/0: 5/0:");
    restored.fromValueTree (juce::ValueTree ("Bindings"));
    EXPECT_TRUE (restored.getBindings().empty());
    // One event for two loads: the first notified, while the second emptied the list without
    // telling anyone.
    EXPECT_EQ (listener.events.size(), 1u);
    restored.removeListener (&listener);
}

} // namespace midiCCBindingManagerTest
