// A slider bound to song automation in a window under Xvfb, dragged with synthesized mouse events:
// what reaches the song parameter registry (phases and values), what does not (program and MIDI
// values, a gone owner, slider or registry), and the "Show Automation" menu.

#include "ui/mixer/SongSliderAutomationBinding.h"

#include "engine/playback/RenderTestSupport.h"
#include "support/SyntheticInput.h"
#include "ui/modulation/PopupMenuTestSupport.h"
#include "ui/lookandfeel/DrawingTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace orvel::test::songSliderAutomationBindingTest
{

using song::ParameterAddress;
using song::ParameterGesturePhase;

namespace
{
// One gesture report together with the slider's value at that moment, so a test can tell whether
// the report came before or after the slider moved. The phase is kept as an int: 0 for begin, 1
// for a change, 2 for the end.
struct Report
{
    juce::String parameterId;
    int phase;
    float value;
    float sliderValueThen;
};

// The binding gets functions for the registry and the address instead of the objects, so a test
// can switch registryPresent or address under a live binding. What gets through arrives in reports
// and shown by way of the registry's callbacks.
struct BindingRig : ::testing::Test
{
    song::SongParameterRegistry registry;
    // A default juce::Uuid is a new random id. It is declared before known, and known before
    // address, because the later ones are initialised from the earlier.
    const juce::Uuid ownerId;
    ParameterAddress known { ownerId, "channel:volumeDb", juce::Uuid::null() };
    ParameterAddress address = known;
    bool registryPresent = true;
    std::vector<Report> reports;
    std::vector<ParameterAddress> shown;

    std::unique_ptr<juce::Component> window;   // holds the slider
    std::unique_ptr<juce::Slider> slider;
    std::unique_ptr<juce::Component> owner;    // a component apart from the slider, as a strip or panel
    std::unique_ptr<SongSliderAutomationBinding> binding;
    int customMenuRuns = 0;

    void SetUp() override
    {
        // The own display first: asking for a display connects the framework to the one set.
        ASSERT_TRUE (useOwnDisplayUnlessOneIsOpen());
        ASSERT_TRUE (displayAvailable());
        tolerateXErrors();
        song::ParameterDescriptor d;
        d.address = known;
        d.label = "Volume";
        d.range = { -60.0f, 6.0f };
        ASSERT_NE (registry.add (d), nullptr);
        // The slider may be gone when a report arrives; -1000 lies far outside its range and so
        // cannot pass for a real value.
        registry.onGesture = [this] (const ParameterAddress& a, ParameterGesturePhase phase, float value, song::ParameterChangeOrigin)
        { reports.push_back ({ a.parameterId, (int) phase, value, slider != nullptr ? (float) slider->getValue() : -1000.0f }); };
        registry.onShowAutomation = [this] (const ParameterAddress& a) { shown.push_back (a); };

        window = std::make_unique<juce::Component>();
        window->setSize (120, 240);
        slider = std::make_unique<juce::Slider> (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
        // The same -60 to 6 as the descriptor's range, so slider values and parameter values are
        // the same numbers.
        slider->setRange (-60.0, 6.0, 0.1);
        slider->setValue (0.0, juce::dontSendNotification);
        slider->setBounds (40, 10, 40, 220);
        window->addAndMakeVisible (*slider);
        window->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        window->setVisible (true);
        ASSERT_TRUE (engine::test::waitFor ([this] { return window->isShowing() && window->getPeer() != nullptr; }));
        // The owner is deliberately not a parent of the slider, which lets a test delete it while
        // the slider stays in its window and can still be dragged.
        owner = std::make_unique<juce::Component>();
    }

    // Both functions look at the rig's fields when they are called, not when the binding is made.
    // The new binding is built before the assignment frees an old one, so the tests reset binding
    // before they bind again.
    void bind (std::function<void()> customMenu = {})
    {
        binding = std::make_unique<SongSliderAutomationBinding> (
            *owner, *slider, [this] { return registryPresent ? &registry : nullptr; }, [this] { return address; }, std::move (customMenu));
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        // The binding goes first because it is attached to the slider.
        binding.reset();
        slider.reset();
        window.reset();
    }

    /** Presses the thumb, moves it down in two steps (calling between after the first), releases. */
    void drag (const std::function<void()>& between = {})
    {
        // Begins on the thumb, at the middle of the slider's 40 px width, wherever the current
        // value has put it.
        const auto start = juce::Point<float> (20.0f, (float) slider->getPositionOfValue (slider->getValue()));
        const auto left = juce::ModifierKeys::leftButtonModifier;
        startNewClickSequence();
        sendMouseEvent (*slider, start, {});
        sendMouseEvent (*slider, start, left);
        sendMouseEvent (*slider, start.translated (0.0f, 25.0f), left);
        // Runs with the button still down, after the first move has been reported, which is how a
        // test takes something away in the middle of a gesture.
        if (between != nullptr)
            between();
        sendMouseEvent (*slider, start.translated (0.0f, 50.0f), left);
        // Released where the last move ended, so the release brings no further change of value.
        sendMouseEvent (*slider, start.translated (0.0f, 50.0f), {});
    }

    std::vector<int> phases() const
    {
        std::vector<int> p;
        for (const auto& r : reports)
            p.push_back (r.phase);
        return p;
    }
};
} // namespace

TEST_F (BindingRig, ADragReportsBeginEachChangeAndEndWithTheSlidersValueThen)
{
    bind();
    EXPECT_EQ (slider->getProperties()[SongSliderAutomationBinding::parameterProperty].toString(), "channel:volumeDb")
        << "the slider carries its song parameter id";
    drag();
    // Press, two moves and release: one begin, two changes, one end.
    ASSERT_EQ (reports.size(), 4u);
    EXPECT_EQ (phases(), (std::vector<int> { 0, 1, 1, 2 }));
    for (const auto& r : reports)
    {
        EXPECT_EQ (r.parameterId, "channel:volumeDb");
        // Equal values show that the slider had already taken its new value when the report went
        // out.
        EXPECT_FLOAT_EQ (r.value, r.sliderValueThen);
    }
    EXPECT_FLOAT_EQ (reports.front().value, 0.0f) << "begin carries the value before the drag";
    // 66 dB over at most 220 px is 0.3 dB or more per pixel, so 50 px down is at least 15 dB and
    // clears this limit easily.
    EXPECT_LT (reports.back().value, -1.0f) << "dragged down";
    EXPECT_FLOAT_EQ (reports.back().value, (float) slider->getValue());
    EXPECT_FALSE (binding->isGestureActive());
}

TEST_F (BindingRig, WhatReportsNothing)
{
    struct Case
    {
        const char* what;
        std::function<void (BindingRig&)> act;
        std::vector<int> expectedPhases;
    };
    // The last two cases lose the registry or the owner after the first move, so a begin and one
    // change are expected and then nothing, not even an end.
    const Case cases[] = {
        { "a value set by program code", [] (BindingRig& r) { r.slider->setValue (-12.0, juce::sendNotificationSync); }, {} },
        { "a value set by a MIDI controller through the owner's value callback",
          [] (BindingRig& r)
          {
              // Maps 0..1 onto -60..6 dB: 0.25 gives -43.5 and 0.75 gives -10.5. The change does
              // notify listeners, but no mouse gesture surrounds it.
              const auto applyCC = [&r] (float normalised) { r.slider->setValue (-60.0 + 66.0 * normalised, juce::sendNotificationSync); };
              applyCC (0.25f);
              applyCC (0.75f);
          },
          {} },
        { "a drag on an address the registry does not know",
          [] (BindingRig& r)
          {
              r.address = { r.ownerId, "channel:elsewhere", juce::Uuid::null() };
              r.drag();
          },
          {} },
        { "a drag without a registry (no song controller)",
          [] (BindingRig& r)
          {
              r.registryPresent = false;
              r.drag();
          },
          {} },
        { "a drag after the owner was deleted",
          [] (BindingRig& r)
          {
              r.owner.reset();
              r.drag();
          },
          {} },
        { "the registry gone in the middle of a drag",
          [] (BindingRig& r) { r.drag ([&r] { r.registryPresent = false; }); },
          { 0, 1 } },
        { "the owner deleted in the middle of a drag",
          [] (BindingRig& r) { r.drag ([&r] { r.owner.reset(); }); },
          { 0, 1 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        reports.clear();
        // Earlier cases change the address, take the registry away or delete the owner, so
        // everything is put back. The owner has to exist before bind(), which dereferences it.
        address = known;
        registryPresent = true;
        owner = std::make_unique<juce::Component>();
        slider->setValue (0.0, juce::dontSendNotification);
        bind();
        c.act (*this);
        EXPECT_EQ (phases(), c.expectedPhases);
        // Freed before the next round replaces the owner and sets the slider back.
        binding.reset();
    }
}

TEST_F (BindingRig, ASliderDeletedBeforeItsBindingLeavesItInert)
{
    bind();
    // The reverse of the usual order: the binding outlives its slider and must neither touch it
    // nor offer a menu.
    slider.reset();
    EXPECT_FALSE (binding->isLive());
    EXPECT_EQ (binding->buildMenu().getNumItems(), 0);
    binding->showMenu();
    EXPECT_EQ (juce::PopupMenu::dismissAllActiveMenus(), false) << "no menu opens";
    binding.reset();   // unregisters from nothing
    EXPECT_TRUE (reports.empty());
}

TEST_F (BindingRig, TheMenuOffersShowAutomationOnlyForAKnownAutomatableParameter)
{
    struct Case
    {
        const char* what;
        std::function<void (BindingRig&)> prepare;
        int items;
        bool enabled;
    };
    // An item that cannot be used is still listed but disabled, whether the address is unknown or
    // not automatable; without a registry the menu is empty.
    const Case cases[] = {
        { "a known address", [] (BindingRig&) {}, 1, true },
        { "an unknown address", [] (BindingRig& r) { r.address.parameterId = "channel:unknown"; }, 1, false },
        { "a known address that is not automatable",
          [] (BindingRig& r)
          {
              song::ParameterDescriptor d;
              d.address = { r.ownerId, "channel:fixed", juce::Uuid::null() };
              d.automatable = false;
              r.registry.add (d);
              r.address = d.address;
          },
          1, false },
        { "no registry", [] (BindingRig& r) { r.registryPresent = false; }, 0, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        address = known;
        registryPresent = true;
        bind();
        // Runs after bind(), so the menu must reflect the address and registry at the time it is
        // built.
        c.prepare (*this);
        const auto menu = binding->buildMenu();
        ASSERT_EQ (menu.getNumItems(), c.items);
        if (c.items == 1)
        {
            juce::PopupMenu::MenuItemIterator it (menu);
            ASSERT_TRUE (it.next());
            EXPECT_EQ (it.getItem().text, "Show Automation");
            EXPECT_EQ (it.getItem().itemID, SongSliderAutomationBinding::showAutomationItem);
            EXPECT_EQ (it.getItem().isEnabled, c.enabled);
        }
        binding.reset();
    }
}

TEST_F (BindingRig, ChoosingShowAutomationRequestsTheLaneUnlessTheOwnerIsGone)
{
    bind();
    const auto source = [this] { return &registry; };
    // Becomes null by itself when the owner is deleted, which is what the last part of the test
    // relies on.
    juce::Component::SafePointer<juce::Component> weakOwner (owner.get());

    // A popup menu reports 0 when it is closed without a choice. The handler is static, so its
    // results can be tried without opening a menu.
    SongSliderAutomationBinding::handleMenuResult (0, weakOwner, source, known);
    EXPECT_TRUE (shown.empty()) << "a dismissed menu";
    SongSliderAutomationBinding::handleMenuResult (SongSliderAutomationBinding::showAutomationItem, weakOwner, source, known);
    ASSERT_EQ (shown.size(), 1u);
    EXPECT_EQ (shown.front(), known);

    binding.reset();
    owner.reset();
    // The registry is still there and the address still known, so the missing owner alone stops
    // the request.
    SongSliderAutomationBinding::handleMenuResult (SongSliderAutomationBinding::showAutomationItem, weakOwner, source, known);
    EXPECT_EQ (shown.size(), 1u) << "a late result after the owner went";
}

TEST_F (BindingRig, ARightClickOpensTheBindingsMenuOrRunsTheCustomActionInstead)
{
    const auto rightClick = [this]
    {
        const auto at = slider->getLocalBounds().getCentre().toFloat();
        const double before = slider->getValue();
        startNewClickSequence();
        sendMouseEvent (*slider, at, {});
        sendMouseEvent (*slider, at, juce::ModifierKeys::rightButtonModifier);
        sendMouseEvent (*slider, at, {});
        return before;
    };

    // An open menu closes itself while the program is not in front, as a user's click puts it.
    ASSERT_TRUE (focusWindowForMenus (*window));
    bind();
    rightClick();
    // The menu's window comes up some time after the click, so it is waited for, and so is its
    // disappearance before the second part begins.
    EXPECT_TRUE (engine::test::waitFor ([] { return findOpenMenuWindow() != nullptr; })) << "the binding's own menu opened";
    juce::PopupMenu::dismissAllActiveMenus();
    EXPECT_TRUE (engine::test::waitFor ([] { return findOpenMenuWindow() == nullptr; }));

    binding.reset();
    bind ([this] { ++customMenuRuns; });
    rightClick();
    // Checked without waiting, as the custom action runs while the click is being handled.
    EXPECT_EQ (customMenuRuns, 1);
    EXPECT_EQ (findOpenMenuWindow(), nullptr) << "the custom action replaces the binding's menu";
    // Covers both right-clicks, the one that opened the menu and the one that ran the custom
    // action.
    EXPECT_TRUE (reports.empty()) << "a popup click is no gesture";
}

} // namespace orvel::test::songSliderAutomationBindingTest
