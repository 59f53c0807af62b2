#include "clap/CLAPPluginEditor.h"
#include "clap/ClapTestSupport.h"
#include "support/OwnDisplay.h"
#include "ui/plugins/PluginWindowTestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <thread>
#include <vector>

namespace orvel::test::clapEditorTest
{

using namespace clapSupport;
using engine::test::pumpMessages;
using engine::test::waitFor;

namespace
{
/** The GUI calls of interest, in order: everything but the api query and set_size. */
std::vector<int> lifeCycleCalls (const ClapFixtureProbe& probe)
{
    std::vector<int> calls;
    for (int i = 0; i < probe.numGuiCalls; ++i)
        if (probe.guiCalls[i] != guiCallIsApiSupported && probe.guiCalls[i] != guiCallSetSize && probe.guiCalls[i] != guiCallOther)
            calls.push_back (probe.guiCalls[i]);
    return calls;
}

ClapFixtureProbe& freshSynthProbe()
{
    auto& probe = freshProbe ("Synth");
    return probe;
}

const clap_host_gui_t* hostGui (const ClapFixtureProbe& probe)
{
    return hostExtension<clap_host_gui_t> (probe, CLAP_EXT_GUI);
}

/** An editor of a bare instance, in a window of its own, as a host would show it. */
struct EditorOnScreen
{
    explicit EditorOnScreen (juce::CLAPPluginInstance& instance)
    {
        tolerateXErrors();
        editor.reset (instance.createEditorIfNeeded());
        if (editor == nullptr)
            return;
        window.setContentNonOwned (editor.get(), true);
        window.setVisible (true);
    }

    ~EditorOnScreen()
    {
        window.clearContentComponent();
        editor.reset();
    }

    juce::DocumentWindow window { "Editor", juce::Colours::grey, juce::DocumentWindow::closeButton, true };
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};
} // namespace

TEST (ClapEditor, OpeningAndClosingTwiceCallsTheGuiInTheEmbeddingOrder)
{
    auto& probe = freshSynthProbe();
    PluginWindowHost host;
    auto* synth = host.insertClapSynth();
    ASSERT_NE (synth, nullptr);

    const std::vector<int> opening { guiCallCreate, guiCallGetSize, guiCallSetParent, guiCallShow };
    const std::vector<int> closing { guiCallHide, guiCallDestroy };

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        probe.numGuiCalls = 0;
        synth->showWindowExplicitly();
        auto* window = PluginWindowHost::windowOf (*synth);
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (window->getName(), "Test Synth  -  CLAP");
        EXPECT_EQ (lifeCycleCalls (probe), opening);
        EXPECT_EQ (juce::String (probe.guiApiAsked), "x11");
        EXPECT_FALSE (probe.guiFloatingAsked) << "always embedded";
        EXPECT_NE (probe.guiWindow, 0u);

        // The GUI runs on the host's timer and its display connection's descriptor.
        const auto ticks = probe.guiTimerTicks;
        ASSERT_TRUE (waitFor ([&] { return probe.guiTimerTicks > ticks + 2 && probe.guiDraws > 2; }));

        probe.numGuiCalls = 0;
        synth->windowState->closeWindowExplicitly();
        EXPECT_EQ (PluginWindowHost::windowOf (*synth), nullptr);
        EXPECT_EQ (lifeCycleCalls (probe), closing);
        EXPECT_EQ (probe.guiWindow, 0u);
    }
    EXPECT_GT (probe.guiFdCallbacks, 0) << "the display connection's events came through the fd extension";
    EXPECT_FALSE (probe.guiCallOffMainThread);
}

// The plug-in draws over its own display connection into a window it creates inside the host
// window: that needs the host window to exist on the server when its id is handed over, and to
// sit under the title bar, where the editor is.
TEST (ClapEditor, TheEmbeddedGuiDrawsInsideTheWindow)
{
    // Read back pixel by pixel: on a display of its own, no other test's window covers it.
    ASSERT_TRUE (useOwnDisplayUnlessOneIsOpen()) << "Xvfb could not be started";
    auto& probe = freshSynthProbe();
    PluginWindowHost host;
    auto* synth = host.insertClapSynth();
    ASSERT_NE (synth, nullptr);
    synth->showWindowExplicitly();
    auto* window = PluginWindowHost::windowOf (*synth);
    ASSERT_NE (window, nullptr);
    {
        auto x11 = openX11Session();
        ASSERT_NE (x11, nullptr);
        ASSERT_NE (window->getPeer(), nullptr);
        // By its own id: other tests may show windows of the same title on this display.
        const auto xWindow = (unsigned long) (juce::pointer_sized_uint) window->getPeer()->getNativeHandle();
        EXPECT_EQ (x11->getWindowName (xWindow), window->getName().toStdString());

        // Drawing into a window that is not on screen yet is lost: the frame to read is one the
        // plug-in finished after the window was mapped.
        ASSERT_TRUE (waitUntilMapped (*window)) << "the window was never mapped";
        const auto drawsBefore = probe.guiDraws;
        ASSERT_TRUE (waitFor ([&] { return probe.guiDraws > drawsBefore; }, 30000)) << "the plug-in never drew";

        const auto shot = captureWindowToScreenshot (*x11, xWindow, "plugin-window-clap");
        ASSERT_TRUE (shot.isValid());
        EXPECT_EQ (shot.getWidth(), window->getWidth());
        EXPECT_EQ (shot.getHeight(), window->getHeight());
        // The plug-in's title strip and bars, drawn by the plug-in into its own window.
        EXPECT_GT (countPixels (shot, juce::Colour (0xff2f8f83)), 480 * 20);
        EXPECT_GT (countPixels (shot, juce::Colour (0xffe0a030)), 1000);
    }
    synth->windowState->closeWindowExplicitly();
}

TEST (ClapEditor, AResizeRequestedFromTheAudioThreadIsAppliedOnTheMessageThread)
{
    auto& probe = freshSynthProbe();
    auto instance = createFixture ("Synth");
    ASSERT_NE (instance, nullptr);
    const auto* gui = hostGui (probe);
    ASSERT_NE (gui, nullptr);

    const auto requestFromAnotherThread = [&] (uint32_t w, uint32_t h, int times = 1)
    {
        bool answered = true;
        std::thread audio ([&]
        {
            for (int i = 0; i < times; ++i)
                answered = gui->request_resize (hostOf (probe), w, h) && answered;
        });
        audio.join();
        return answered;
    };

    EXPECT_FALSE (requestFromAnotherThread (1000, 700)) << "no editor yet";
    {
        EditorOnScreen shown (*instance);
        auto* editor = dynamic_cast<juce::CLAPPluginEditor*> (shown.editor.get());
        ASSERT_NE (editor, nullptr);
        ASSERT_TRUE (editor->isGuiAttached());

        EXPECT_TRUE (requestFromAnotherThread (1000, 700));
        EXPECT_EQ (probe.lastSetSizeWidth, 0u) << "nothing happens off the message thread";
        ASSERT_TRUE (waitFor ([&] { return probe.lastSetSizeWidth == 1000 && probe.lastSetSizeHeight == 700; }));
        EXPECT_EQ (editor->getWidth(), 1000);
        EXPECT_EQ (editor->getHeight(), 700);

        struct Case
        {
            uint32_t w, h;
            int times;
            int expectedW, expectedH;
        };
        const Case cases[] = {
            { 100000, 100000, 1, 4000, 4000 }, // clamped to what a window may be
            { 0, 0, 1, 100, 50 },
            { 640, 480, 500, 640, 480 },        // a flood settles on its size
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.w) + "x" + juce::String (c.h));
            EXPECT_TRUE (requestFromAnotherThread (c.w, c.h, c.times));
            ASSERT_TRUE (waitFor ([&] { return editor->getWidth() == c.expectedW && editor->getHeight() == c.expectedH; }));
            EXPECT_EQ ((int) probe.lastSetSizeWidth, c.expectedW);
            EXPECT_EQ ((int) probe.lastSetSizeHeight, c.expectedH);
        }

        // A request still on its way when the editor closes is dropped.
        EXPECT_TRUE (requestFromAnotherThread (900, 600));
    }
    probe.lastSetSizeWidth = 0;
    pumpMessages (100);
    EXPECT_EQ (probe.lastSetSizeWidth, 0u);
    EXPECT_FALSE (requestFromAnotherThread (1000, 700)) << "after closing";
    EXPECT_FALSE (probe.guiCallOffMainThread);
}

// The embedding component answers a resize of the plug-in's window with a call it queues on the
// message loop. Here the plug-in resizes its window from a thread of its own and the window manager's
// close request for the editor's window follows at once: both events are read in one go, so the
// editor is deleted after the call was queued and before it runs. The call must still find the
// embedding component alive.
TEST (ClapEditor, AnEditorClosedRightAfterThePlugInResizedItsWindowOutlivesTheQueuedCall)
{
    auto& probe = freshSynthProbe();
    void* library = ::dlopen (fixtureFile ("Synth").getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (library, nullptr);
    auto* resizeFromOwnThread = reinterpret_cast<void (*) (unsigned, unsigned, unsigned long)> (
        ::dlsym (library, "orvel_clap_fixture_resize_from_own_thread"));
    ASSERT_NE (resizeFromOwnThread, nullptr);
    auto instance = createFixture ("Synth");
    ASSERT_NE (instance, nullptr);

    struct ClosingWindow : juce::DocumentWindow
    {
        ClosingWindow() : DocumentWindow ("Editor", juce::Colours::grey, juce::DocumentWindow::closeButton, true) {}
        ~ClosingWindow() override { clearContentComponent(); }
        void closeButtonPressed() override
        {
            ++closeRequests;
            clearContentComponent();
            editor.reset();
        }
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        int closeRequests = 0;
    };

    tolerateXErrors();
    ClosingWindow window;
    window.editor.reset (instance->createEditorIfNeeded());
    auto* editor = dynamic_cast<juce::CLAPPluginEditor*> (window.editor.get());
    ASSERT_NE (editor, nullptr);
    window.setContentNonOwned (editor, true);
    window.setVisible (true);
    ASSERT_TRUE (waitFor ([&] { return editor->isGuiAttached(); }));

    // A first resize without closing: once the host has answered it, the embedding component
    // has taken the plug-in's window as its client (that came earlier on the same connection).
    resizeFromOwnThread (500, 400, 0);
    ASSERT_TRUE (waitFor ([&] { return editor->getWidth() == 500 && editor->getHeight() == 400; }));
    EXPECT_EQ (window.closeRequests, 0);

    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    resizeFromOwnThread (640, 480, (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle());
    ASSERT_TRUE (waitFor ([&] { return window.closeRequests == 1; }));
    EXPECT_EQ (window.editor, nullptr);
    // The queued call and the deferred deletion behind it run now.
    pumpMessages (200);
    EXPECT_EQ (window.closeRequests, 1);
    const auto calls = lifeCycleCalls (probe);
    ASSERT_FALSE (calls.empty());
    EXPECT_EQ (calls.back(), guiCallDestroy) << "the plug-in's GUI went with the editor";
    EXPECT_FALSE (probe.guiCallOffMainThread);
}

TEST (ClapEditor, PlugInsThatCannotEmbedGetAFallback)
{
    struct Case
    {
        const char* what;
        void (*setUp) (ClapFixtureProbe&);
        bool clapEditor;
        int width, height;
    };
    const Case cases[] = {
        { "size 0 x 0", [] (ClapFixtureProbe& p) { p.guiSizeSet = true; }, true, 800, 600 },
        { "size 100000 x 100000", [] (ClapFixtureProbe& p) { p.guiSizeSet = true; p.guiPreferredWidth = p.guiPreferredHeight = 100000; }, true, 4000, 4000 },
        { "create fails", [] (ClapFixtureProbe& p) { p.guiCreateFails = true; }, true, 400, 300 },
        { "no x11", [] (ClapFixtureProbe& p) { p.guiNoX11 = true; }, false, -1, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto& probe = freshSynthProbe();
        c.setUp (probe);
        auto instance = createFixture ("Synth");
        ASSERT_NE (instance, nullptr);
        {
            EditorOnScreen shown (*instance);
            ASSERT_NE (shown.editor, nullptr);
            auto* clapEditor = dynamic_cast<juce::CLAPPluginEditor*> (shown.editor.get());
            EXPECT_EQ (clapEditor != nullptr, c.clapEditor);
            if (! c.clapEditor)
            {
                EXPECT_NE (dynamic_cast<juce::GenericAudioProcessorEditor*> (shown.editor.get()), nullptr);
                EXPECT_EQ (lifeCycleCalls (probe), std::vector<int>()) << "the plug-in's GUI is never created";
                continue;
            }
            EXPECT_EQ (shown.editor->getWidth(), c.width);
            EXPECT_EQ (shown.editor->getHeight(), c.height);
            if (probe.guiCreateFails)
            {
                EXPECT_FALSE (clapEditor->isGuiAttached());
                const auto shot = shown.editor->createComponentSnapshot (shown.editor->getLocalBounds());
                EXPECT_EQ (shot.getPixelAt (200, 150).getARGB(), juce::Colours::black.getARGB()) << "paints black";
                EXPECT_EQ (lifeCycleCalls (probe), std::vector<int> { guiCallCreate });
            }
        }
        if (probe.guiCreateFails)
        {
            EXPECT_EQ (lifeCycleCalls (probe), std::vector<int> { guiCallCreate }) << "nothing to hide or destroy";
        }
    }
}

TEST (ClapEditor, AFailedSetParentIsTriedAgainOnTheNextParentChange)
{
    auto& probe = freshSynthProbe();
    probe.guiSetParentFails = true;
    auto instance = createFixture ("Synth");
    ASSERT_NE (instance, nullptr);
    EditorOnScreen shown (*instance);
    auto* editor = dynamic_cast<juce::CLAPPluginEditor*> (shown.editor.get());
    ASSERT_NE (editor, nullptr);
    EXPECT_FALSE (editor->isGuiAttached());

    probe.guiSetParentFails = false;
    probe.numGuiCalls = 0;
    shown.window.clearContentComponent();
    shown.window.setContentNonOwned (editor, true);
    EXPECT_TRUE (editor->isGuiAttached());
    EXPECT_EQ (lifeCycleCalls (probe), (std::vector<int> { guiCallSetParent, guiCallShow }));
}

} // namespace orvel::test::clapEditorTest
