/*
 * Opens plug-in windows on real and made-up plug-ins and checks their titles, pin, placement,
 * lifetime and the editor inside. A host fixture supplies the engine and the edit, a plug-in's
 * window state shows or closes the window, and windowOf finds the window that results. Because a
 * close can destroy the window, the tests look it up again after reopening. PanelPlugin counts its
 * editors in static fields shared by all tests, which the PanelHost constructor resets. Rebuilds,
 * pinning and foreign GUIs finish later, so those tests pump messages before they check.
 */
#include "core/host/HostTestSupport.h"
#include "core/project/PendingPluginFormat.h"
#include "engine/model/RackType.h"
#include "support/ScopedEnv.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/plugins/AudioProcessorEditorContentComp.h"
#include "ui/plugins/PluginWindowTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace orvel::test::pluginWindowTest
{

using engine::test::pumpMessages;
using engine::test::waitFor;

namespace
{
/** A built-in plug-in whose editor is a plain panel; counts the editors it builds. */
class PanelPlugin : public engine::Plugin
{
public:
    // The same name registers the type and asks the plug-in cache for an instance, so the two
    // can't drift apart.
    static constexpr const char* xmlTypeName = "orvel_test_panel";
    // These fields are static because the tests need to read and set them without reaching the
    // instance that builds the editor.
    static inline int editorsBuilt = 0;
    static inline bool givesNoEditor = false;

    explicit PanelPlugin (const engine::PluginCreationInfo& info) : Plugin (info) {}
    juce::String getName() const override { return "Panel"; }
    juce::String getPluginType() override { return xmlTypeName; }

    struct Panel : public engine::Plugin::EditorComponent
    {
        Panel() { setSize (320, 200); }
        bool allowWindowResizing() override { return false; }
        juce::ComponentBoundsConstrainer* getDesiredConstrainer() override { return nullptr; }
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkslategrey); }
    };

    std::unique_ptr<EditorComponent> createEditor() override
    {
        // Leaving before the count is raised keeps editorsBuilt equal to the number of panels
        // really made.
        if (givesNoEditor)
            return {};
        ++editorsBuilt;
        return std::make_unique<Panel>();
    }
};

/** A hosted instance whose editor fails to build. */
class ThrowingEditorInstance : public QuietInstance
{
public:
    ThrowingEditorInstance() : QuietInstance ("Thrower", false) {}
    // This has to answer true, so that the instance claims an editor and its throwing createEditor
    // is reached.
    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override { throw std::runtime_error ("no display for it"); }
    void fillInPluginDescription (juce::PluginDescription& d) const override
    {
        // The name and the format name come back in the window title, "Thrower  -  Throwing", and
        // the name is also what the log counters look for.
        d.name = "Thrower";
        d.pluginFormatName = "Throwing";
        d.fileOrIdentifier = "thrower";
        d.uniqueId = 4242;
    }
};

class ThrowingEditorFormat : public PendingFormat
{
public:
    ThrowingEditorFormat() : PendingFormat ("Throwing", "Thrower") {}

private:
    // The instance is handed over within the call, with an empty error text, so hosting it
    // involves no wait.
    void createPluginInstance (const juce::PluginDescription&, double, int, PluginCreationCallback callback) override
    {
        callback (std::make_unique<ThrowingEditorInstance>(), {});
    }
};

struct PanelHost : PluginWindowHost
{
    // The shared counters are reset before anything can build an editor. The type must be
    // registered before the cache is asked for it.
    PanelHost()
    {
        PanelPlugin::editorsBuilt = 0;
        PanelPlugin::givesNoEditor = false;
        engine.getPluginManager().createBuiltInType<PanelPlugin>();
        auto* track = edit->insertNewAudioTrack();
        auto p = edit->getPluginCache().createNewPlugin (PanelPlugin::xmlTypeName);
        track->getPluginList().insertPlugin (p, 0);
        // This is a plain pointer that owns nothing; the plug-in stays alive through the track's
        // plug-in list after the local reference goes.
        panel = dynamic_cast<PanelPlugin*> (p.get());
    }

    PanelPlugin* panel = nullptr;
};

juce::PluginDescription describe (const juce::String& name, const juce::String& maker, const juce::String& format = "VST3")
{
    juce::PluginDescription d;
    d.name = name;
    d.manufacturerName = maker;
    d.pluginFormatName = format;
    d.fileOrIdentifier = "urn:orvel:test:" + name;
    // The id is derived from the name, so the same name gives the same id on every run.
    d.uniqueId = name.hashCode();
    return d;
}
} // namespace

TEST (PluginWindow, KeepAliveFollowsTheMakerRuleAndTheVariable)
{
    struct Case
    {
        const char* variable; // nullptr: unset
        const char* name;
        const char* maker;
        bool keptAlive;
    };
    // The variable is split at commas, each piece is trimmed, and a piece counts when it appears
    // in the name or the maker in either letter case. Two commas in a row give an empty piece,
    // which has to be dropped: every text contains the empty string, so it would keep all plug-ins
    // alive. The built-in maker rule applies whatever the variable holds.
    const Case cases[] = {
        { nullptr, "Diva", "U-HE", true }, // the maker rule holds without the variable
        { nullptr, "Zebra", "Synths by u-he GmbH", true },
        { nullptr, "Surge", "Surge Synth Team", false },
        { "", "Surge", "Surge Synth Team", false }, // empty: only the maker rule
        { "", "Diva", "u-he", true },
        { " surge ,, VITAL ", "Surge XT", "Surge Synth Team", true },
        { " surge ,, VITAL ", "Vital", "Vital Audio", true },
        { " surge ,, VITAL ", "Helm", "Matt Tytel", false },
        { " surge ,, VITAL ", "Odin", "The WaveWarden", false }, // the empty piece matches nothing
        { "tytel", "Helm", "Matt Tytel", true },                 // by maker
        { ",", "Helm", "Matt Tytel", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.variable != nullptr ? c.variable : "(unset)") + " / " + c.name);
        // Both holders live for one row, so the variable's value from one case doesn't reach the
        // next.
        std::optional<ScopedEnv> env;
        std::optional<ScopedEnv> unset;
        if (c.variable != nullptr)
            env.emplace ("ORVEL_KEEPALIVE_PLUGINS", c.variable);
        else
        {
            // The holder is made first so that it can put the earlier value back, and then the
            // variable is really removed. Unset and empty are separate cases: reading an unset
            // variable gives a null pointer, not an empty text.
            unset.emplace ("ORVEL_KEEPALIVE_PLUGINS", "");
            ::unsetenv ("ORVEL_KEEPALIVE_PLUGINS");
        }
        EXPECT_EQ (PluginWindow::isKeptAlive (describe (c.name, c.maker)), c.keptAlive);
    }
}

TEST (PluginWindow, TitlesNameTheFormatOfHostedPlugIns)
{
    PanelHost host;
    struct Case
    {
        const char* format;
        const char* title;
    };
    // The long Audio Unit name is shortened to AU in either letter case, and the other names are
    // used as they are. An empty format name leaves out the separator too.
    const Case cases[] = { { "AudioUnit", "Echo  -  AU" }, { "audiounit", "Echo  -  AU" }, { "VST3", "Echo  -  VST3" },
                           { "CLAP", "Echo  -  CLAP" }, { "", "Echo" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.format);
        // Not in the known list, so never loaded: the description alone names it.
        auto p = host.edit->getPluginCache().createNewPlugin ("vst", describe ("Echo", "Maker", c.format));
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (PluginWindow::makeWindowTitle (*p), c.title);
    }
    EXPECT_EQ (PluginWindow::makeWindowTitle (*host.panel), "Panel") << "built-in plug-ins show their name alone";
}

TEST (PluginWindow, ThePinSitsLeftOfTheCloseButtonForAnyTitleBarHeight)
{
    struct Case
    {
        juce::Rectangle<int> titleBar;
        int rightEdge;
        juce::Rectangle<int> pin;
    };
    // From 17 pixels up the pin's side is the bar height less 8, and below that it is 8. It ends 2
    // pixels before the given right edge and is centred in the height. For the third row the side
    // is 30 - 8 = 22, x is 370 - 22 - 2 = 346, and y is 4 + (30 - 22) / 2 = 8.
    const Case cases[] = {
        { { 0, 0, 400, 16 }, 380, { 370, 4, 8, 8 } },   // below 17 pixels: an 8 x 8 pin
        { { 0, 0, 400, 12 }, 380, { 370, 2, 8, 8 } },
        { { 4, 4, 400, 30 }, 370, { 346, 8, 22, 22 } }, // c = 30, d = 22
        { { 0, 0, 400, 17 }, 400, { 389, 4, 9, 9 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (PluginWindow::pinBoundsForTitleBar (c.titleBar, c.rightEdge), c.pin) << c.titleBar.toString();

    PanelHost host;
    host.panel->showWindowExplicitly();
    auto* window = PluginWindowHost::windowOf (*host.panel);
    ASSERT_NE (window, nullptr);
    // The same rule is now checked on a real window, with the close button's left edge as the
    // limit. The heights 16 and 30 fall on either side of the change at 17.
    for (const auto height : { 16, 30 })
    {
        SCOPED_TRACE (height);
        window->setTitleBarHeight (height);
        auto* close = window->getCloseButton();
        ASSERT_NE (close, nullptr);
        const auto bar = window->getTitleBarArea();
        EXPECT_EQ (window->getPinButton().getBounds(), PluginWindow::pinBoundsForTitleBar (bar, close->getX()));
        EXPECT_LE (window->getPinButton().getRight(), close->getX());
        EXPECT_EQ (window->getPinButton().getButtonText(), juce::String::charToString (0xe55f));
    }
}

TEST (PluginWindow, ClickingThePinKeepsTheWindowAboveAndASecondClickReleasesIt)
{
    PanelHost host;
    // A second top-level window is needed to have something for the plug-in window to be stacked
    // against.
    juce::DocumentWindow mainWindow ("Orvel main", juce::Colours::black, 0, true);
    mainWindow.setBounds (0, 0, 900, 700);
    mainWindow.setVisible (true);

    host.panel->showWindowExplicitly();
    auto* window = PluginWindowHost::windowOf (*host.panel);
    ASSERT_NE (window, nullptr);
    EXPECT_FALSE (window->isAlwaysOnTop());
    auto x11 = openX11Session();
    ASSERT_NE (x11, nullptr);

    // The handle is read afresh on each call, because JUCE may make a new native window when the
    // always-on-top state changes and an id kept from before would then be stale.
    const auto xWindowOf = [&] { return (unsigned long) (juce::pointer_sized_uint) window->getPeer()->getNativeHandle(); };
    // Asking once makes the state's atom exist, as a window manager would have; the framework
    // only sets states whose atoms exist.
    EXPECT_FALSE (x11->hasWindowState (xWindowOf(), "_NET_WM_STATE_ABOVE"));
    for (const bool expected : { true, false })
    {
        SCOPED_TRACE (expected);
        ASSERT_TRUE (clickComponent (window->getPinButton()));
        EXPECT_EQ (window->getPinButton().getToggleState(), expected);
        // The button's own state changes with the click, while the window is allowed to follow a
        // little later.
        ASSERT_TRUE (waitFor ([&] { return window->isAlwaysOnTop() == expected; }));
        ASSERT_NE (window->getPeer(), nullptr);
        pumpMessages (100);
        EXPECT_EQ (x11->hasWindowState (xWindowOf(), "_NET_WM_STATE_ABOVE"), expected) << "what a window manager reads";
        // The list runs from the bottom of the stack to the top, so a larger index means nearer to
        // the viewer.
        const auto stack = x11->listWindows();
        const auto mainAt = std::find (stack.begin(), stack.end(), (unsigned long) (juce::pointer_sized_uint) mainWindow.getPeer()->getNativeHandle());
        const auto pluginAt = std::find (stack.begin(), stack.end(), xWindowOf());
        ASSERT_TRUE (mainAt != stack.end() && pluginAt != stack.end());
        // Stacking is checked for the pinned state alone. Releasing the pin removes the request to
        // stay above, but it need not move the window down.
        if (expected)
        {
            EXPECT_GT (pluginAt - stack.begin(), mainAt - stack.begin()) << "stacked above the main window";
        }
        EXPECT_EQ (window->getPinButton().findColour (juce::TextButton::buttonColourId),
                   expected ? ThemePalette::getSuccessColour() : juce::Colours::transparentBlack);
    }
    saveScreenshot (*window, "plugin-window-pin");
}

TEST (PluginWindow, AKeptAliveWindowHidesOnCloseAndReopensWithTheSameEditor)
{
    // This has to be set before the window is shown, as the test expects the window to be kept
    // alive from its first showing.
    const ScopedEnv keep ("ORVEL_KEEPALIVE_PLUGINS", "orvel tests");
    auto& probe = clapSupport::freshProbe ("Synth");
    PluginWindowHost host;
    auto* synth = host.insertClapSynth();
    ASSERT_NE (synth, nullptr);

    synth->showWindowExplicitly();
    auto* window = PluginWindowHost::windowOf (*synth);
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->isEditorKeptAlive());
    EXPECT_TRUE (window->getPinButton().getToggleState()) << "a kept-alive window starts pinned";
    // The pointer is kept to prove after the reopening that it is the same editor object and not
    // an equal one.
    auto* editor = window->getEditor();
    ASSERT_NE (editor, nullptr);

    window->closeButtonPressed();
    EXPECT_EQ (PluginWindowHost::windowOf (*synth), window) << "hidden, not destroyed";
    EXPECT_FALSE (window->isVisible());
    EXPECT_TRUE (synth->windowState->wasExplicitlyClosed());

    // The counter has to exist before the call whose log line it counts.
    const LogCounter skipped ("INFO", "Skipping editor recreation for shielded plugin \"Test Synth\"");
    window->recreateEditor();
    EXPECT_EQ (skipped.count(), 1);
    window->recreateEditorAsync();
    // The wait of 120 ms is longer than the 50 ms delay of an asynchronous rebuild, so one that
    // wrongly went ahead would show up in the checks below.
    pumpMessages (120);

    synth->showWindowExplicitly();
    EXPECT_EQ (PluginWindowHost::windowOf (*synth), window);
    EXPECT_TRUE (window->isVisible());
    EXPECT_EQ (window->getEditor(), editor);
    // The GUI calls recorded by the plug-in are counted over the whole test. One create and no
    // destroy mean that the close, both rebuild requests and the reopening left the plug-in's GUI
    // untouched.
    int creates = 0, destroys = 0;
    for (int i = 0; i < probe.numGuiCalls; ++i)
    {
        creates += probe.guiCalls[i] == guiCallCreate ? 1 : 0;
        destroys += probe.guiCalls[i] == guiCallDestroy ? 1 : 0;
    }
    EXPECT_EQ (creates, 1);
    EXPECT_EQ (destroys, 0);
}

TEST (PluginWindow, AnEditorThatThrowsGivesTheGenericEditorAndOneErrorLine)
{
    PluginWindowHost host;
    // The format manager takes ownership of the format, so the bare new has no matching delete
    // here.
    host.engine.getPluginManager().pluginFormatManager.addFormat (new ThrowingEditorFormat());
    juce::PluginDescription d;
    // A temporary instance fills in the description, so the name and identifiers asked for are the
    // ones the hosted instance will report.
    ThrowingEditorInstance().fillInPluginDescription (d);
    auto* hosted = host.insertHosted (d);
    ASSERT_NE (hosted, nullptr);

    // The first counter takes any error that mentions the plug-in and the second takes the exact
    // line. Both reading 1 means that the expected line was written and no other error about the
    // plug-in came with it.
    const LogCounter errors ("ERROR", "Thrower");
    const LogCounter line ("ERROR", "Editor creation threw for \"Thrower\": no display for it - showing the generic editor");
    hosted->showWindowExplicitly();
    auto* window = PluginWindowHost::windowOf (*hosted);
    ASSERT_NE (window, nullptr);
    // The window's editor is a wrapper around the processor's editor, so the generic editor has to
    // be looked for one level further in.
    auto* content = dynamic_cast<AudioProcessorEditorContentComp*> (window->getEditor());
    ASSERT_NE (content, nullptr);
    EXPECT_NE (dynamic_cast<juce::GenericAudioProcessorEditor*> (content->getEditor()), nullptr);
    EXPECT_EQ (line.count(), 1);
    EXPECT_EQ (errors.count(), 1) << "one ERROR line in all";
    EXPECT_EQ (window->getName(), "Thrower  -  Throwing");
}

TEST (PluginWindow, AnAsyncRebuildHappensOnlyWhileTheWindowLives)
{
    struct Case
    {
        const char* what;
        bool closeAtOnce;
        int editorsAfter;
    };
    // Showing the window builds the first editor. A rebuild that is allowed to run makes it 2, and
    // closing the window first leaves it at 1.
    const Case cases[] = { { "kept open", false, 2 }, { "closed within 50 ms", true, 1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new host for each row sets the editor count back to 0.
        PanelHost host;
        host.panel->showWindowExplicitly();
        auto* window = PluginWindowHost::windowOf (*host.panel);
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (PanelPlugin::editorsBuilt, 1);

        window->recreateEditorAsync();
        EXPECT_EQ (window->getEditor(), nullptr) << "cleared at once";
        // This close takes the window away, so the pointer taken above must not be used again in
        // that case. The final check on the editor is made for the kept window alone for that
        // reason.
        if (c.closeAtOnce)
            host.panel->windowState->closeWindowExplicitly();
        // The rebuild is due 50 ms later; a loaded machine can deliver it much later, so the
        // kept window is waited for, and the closed one is given well past the delay.
        if (c.closeAtOnce)
            pumpMessages (300);
        else
            engine::test::waitFor ([] { return PanelPlugin::editorsBuilt == 2; }, 5000);
        EXPECT_EQ (PanelPlugin::editorsBuilt, c.editorsAfter);
        if (! c.closeAtOnce)
        {
            EXPECT_NE (window->getEditor(), nullptr);
        }
    }
}

TEST (PluginWindow, AMovedWindowReopensWhereItWasAndThePlaceIsSaved)
{
    PanelHost host;
    host.panel->showWindowExplicitly();
    auto* window = PluginWindowHost::windowOf (*host.panel);
    ASSERT_NE (window, nullptr);
    window->setTopLeftPosition (123, 145);
    host.panel->windowState->closeWindowExplicitly();

    host.panel->showWindowExplicitly();
    // The pointer is fetched again because the close may have destroyed the first window.
    window = PluginWindowHost::windowOf (*host.panel);
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getPosition(), juce::Point<int> (123, 145));
    // The place is kept in the plug-in's own state tree, so it goes wherever that state is saved
    // or copied.
    EXPECT_EQ ((int) host.panel->state["windowX"], 123);
    EXPECT_EQ ((int) host.panel->state["windowY"], 145);

    // A plug-in restored from that state knows the place too.
    engine::Plugin::WindowState restored (*host.panel);
    ASSERT_TRUE (restored.getLastWindowBounds().has_value());
    EXPECT_EQ (restored.getLastWindowBounds()->getPosition(), juce::Point<int> (123, 145));
}

TEST (PluginWindow, OnlyAPlugInsOwnStateWithAnEditorGetsAWindow)
{
    PanelHost host;
    ExtendedUIBehaviour ui;

    // The rack wraps the same panel plug-in that gets a window further down, so the refusal comes
    // from the kind of state and not from the plug-in.
    auto rack = engine::RackType::createTypeToWrapPlugins (juce::Array<engine::Plugin*> { host.panel }, *host.edit);
    ASSERT_NE (rack, nullptr);
    EXPECT_EQ (ui.createPluginWindow (rack->getWindowState()), nullptr) << "a rack state gives no window";

    // The flag is raised for one call and lowered again, since the next call needs an editor to
    // succeed.
    PanelPlugin::givesNoEditor = true;
    EXPECT_EQ (ui.createPluginWindow (*host.panel->windowState), nullptr) << "no editor, no window";
    PanelPlugin::givesNoEditor = false;
    auto window = ui.createPluginWindow (*host.panel->windowState);
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->isVisible());
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0) << "the blocker is gone";

    // A hosted plug-in whose instance is not loaded gets none.
    auto absent = host.edit->getPluginCache().createNewPlugin ("vst", describe ("Absent", "Nobody"));
    ASSERT_NE (absent, nullptr);
    EXPECT_EQ (ui.createPluginWindow (*absent->windowState), nullptr);
}

TEST (PluginWindow, MdaPianoShowsTheGenericEditorAndAnLspPlugInItsOwn)
{
    PluginWindowHost host;
    // The suffix is compared with the end of each LV2 identifier, and the first plug-in that
    // matches and can be described is returned. An empty result means that it is not installed.
    const auto find = [&] (const juce::String& suffix) -> std::optional<juce::PluginDescription>
    {
        for (auto* format : host.engine.getPluginManager().pluginFormatManager.getFormats())
        {
            if (format->getName() != "LV2")
                continue;
            for (const auto& id : format->searchPathsForPlugins (format->getDefaultLocationsToSearch(), true))
                if (id.endsWith (suffix))
                {
                    // The array owns the descriptions it is given, so the result is returned as a
                    // copy made before the array goes.
                    juce::OwnedArray<juce::PluginDescription> found;
                    format->findAllTypesForFile (found, id);
                    if (! found.isEmpty())
                        return *found[0];
                }
        }
        return std::nullopt;
    };

    // The two plug-ins are treated differently when absent: this one is required, so its absence
    // is a failure, while the absence of the second skips the rest of the test.
    if (const auto piano = find ("/mda/Piano"))
    {
        auto* hosted = host.insertHosted (*piano);
        ASSERT_NE (hosted, nullptr);
        hosted->showWindowExplicitly();
        auto* window = PluginWindowHost::windowOf (*hosted);
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (window->getName(), hosted->getName() + "  -  LV2");
        // The predicate accepts everything, so the search goes by component type alone.
        auto* content = findChild<juce::GenericAudioProcessorEditor> (*window, [] (auto&) { return true; });
        EXPECT_NE (content, nullptr) << "mda plug-ins have no GUI of their own";
        hosted->windowState->closeWindowExplicitly();
    }
    else
    {
        ADD_FAILURE() << "mda-lv2 is a build dependency (scripts/deps.sh) but mda Piano was not found";
    }

    const auto lsp = find ("/lv2/comp_delay_mono");
    if (! lsp)
        GTEST_SKIP() << "lsp-plugins-lv2 is not installed (scripts/deps.sh); its X11 GUI was not tried";

    auto* hosted = host.insertHosted (*lsp);
    ASSERT_NE (hosted, nullptr);
    hosted->showWindowExplicitly();
    auto* window = PluginWindowHost::windowOf (*hosted);
    ASSERT_NE (window, nullptr);
    // GenericAudioProcessorEditor is itself an AudioProcessorEditor, so both checks are needed:
    // the first rules out the generic one, and the next makes sure that there is an editor at all.
    EXPECT_EQ (findChild<juce::GenericAudioProcessorEditor> (*window, [] (auto&) { return true; }), nullptr)
        << "the plug-in's own X11 GUI, not the generic editor";
    EXPECT_NE (findChild<juce::AudioProcessorEditor> (*window, [] (auto&) { return true; }), nullptr);

    auto x11 = openX11Session();
    ASSERT_NE (x11, nullptr);
    ASSERT_NE (window->getPeer(), nullptr);
    // JUCE hands the native handle out as a pointer, while on X11 it is a window number, so it is
    // converted through an integer of pointer size.
    const auto xWindow = (unsigned long) (juce::pointer_sized_uint) window->getPeer()->getNativeHandle();
    pumpMessages (1500); // its GUI draws on its own timer
    // The picture is taken through the X11 session because a snapshot of the JUCE component would
    // leave out what the plug-in draws in its own embedded window.
    const auto shot = captureWindowToScreenshot (*x11, xWindow, "plugin-window-lv2");
    ASSERT_TRUE (shot.isValid());
    // The captured size has to equal the component's size, which shows that the whole window was
    // caught and that one unit is one pixel here.
    EXPECT_EQ (shot.getWidth(), window->getWidth());
    EXPECT_EQ (shot.getHeight(), window->getHeight());
    hosted->windowState->closeWindowExplicitly();
}

} // namespace orvel::test::pluginWindowTest
