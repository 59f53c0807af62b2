// The window title and the window's 2 Hz work through their own interfaces: the title names the
// project file and marks unsaved changes; the tick records a waiting change, shows the CPU load,
// says a failed audio start once (keeping the load's report beside it) and runs the recovery hook
// every 120 ticks.

#include "core/host/HostTestSupport.h"
#include "TestSupport.h"

#include "base/AppIdentity.h"
#include "core/host/OrvelEngine.h"
#include "core/project/OrvelProject.h"
#include "ui/main/session/ChangeRecorder.h"
#include "ui/main/session/StatusLine.h"
#include "ui/main/session/WindowTick.h"
#include "ui/main/session/WindowTitle.h"
#include "ui/main/workspace/MainToolbar.h"
#include "ui/transport/TransportPanel.h"

#include <gtest/gtest.h>

namespace orvel::test::windowTitleAndTickTest
{
namespace
{

/** A history over one number the edits change. */
struct HistoryStandIn
{
    // Written into each snapshot as the only property, so changing it is what makes one snapshot
    // differ from the next.
    int value = 0;
    int snapshots = 0;
    ChangeRecorder changes { makeContext() };

    ChangeRecorder::Context makeContext()
    {
        ChangeRecorder::Context context;
        context.takeSnapshot = [this]
        {
            // Counting here lets a test tell a tick that recorded something from one that found
            // nothing waiting.
            ++snapshots;
            juce::ValueTree state ("State");
            state.setProperty ("value", value, nullptr);
            return state;
        };
        context.restoreSnapshot = [] (const juce::ValueTree&) { return true; };
        return context;
    }

    void startSaved()
    {
        // The first snapshot must exist before it can be marked as the saved one. Later edits then
        // count as modifications against it.
        changes.recordNow();
        changes.getHistory().markSaved();
    }

    void edit()
    {
        // The value changes before the recording, so the new snapshot differs from the saved
        // state.
        ++value;
        changes.recordNow();
    }
};

TEST (WindowTitle, NamesTheProgramTheProjectFileAndAnUnsavedMark)
{
    const auto program = juce::String (applicationName) + " v" + applicationVersion;
    TempFolder temp;
    struct Case { bool titled, modified; juce::String expected; };
    // The four combinations of file and modification. Without a file the mark follows the
    // program's name and version directly; with one it follows the file's name, which appears
    // without its extension.
    const Case cases[] = { { false, false, program },
                           { false, true, program + " *" },
                           { true, false, program + " - Night Drive" },
                           { true, true, program + " - Night Drive *" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        // Made anew for each case, so an edit in one case cannot leave the next one modified.
        HistoryStandIn history;
        history.startSaved();
        if (c.modified)
            history.edit();
        juce::Component content;
        // The file is never written to disk: the title is made from the path's name alone. A
        // default File stands for a project that has not been saved yet.
        const auto file = c.titled ? temp.get().getChildFile ("Night Drive.ovi") : juce::File();
        WindowTitle title { { content, file, history.changes.getHistory() } };
        EXPECT_EQ (title.make(), c.expected);
    }
}

TEST (WindowTitle, TheDocumentWindowAroundTheContentCarriesTheTitle)
{
    TempFolder temp;
    HistoryStandIn history;
    history.startSaved();
    auto file = temp.get().getChildFile ("Tape Loops.ovi");
    juce::DocumentWindow window ("", juce::Colours::black, 0);
    auto* content = new juce::Component();
    // The window takes ownership of the content and deletes it, so the raw pointer above needs no
    // delete. The content must be inside the window before the update, since the title is given
    // the content and not the window.
    window.setContentOwned (content, false);
    WindowTitle title { { *content, file, history.changes.getHistory() } };

    title.update();
    EXPECT_TRUE (window.getName().endsWith (" - Tape Loops")) << window.getName();

    history.edit();
    // The same object is asked again after the edit, which shows that the title reads the history
    // at each update and keeps no earlier answer.
    title.update();
    EXPECT_TRUE (window.getName().endsWith (" - Tape Loops *")) << window.getName();
}

/** The tick over an engine host whose audio could not start. */
struct WindowTickFixture : ::testing::Test
{
    ScopedHome home;
    TempFolder runtime;
    // Set before the engine host is built below, so the host already finds the temporary runtime
    // folder. The folder is declared above because its path is needed here.
    ScopedEnv runtimeDir { "XDG_RUNTIME_DIR", runtime.get().getFullPathName() };
    // With no audio device types to choose from, the audio start fails on any machine, whatever
    // hardware it has.
    std::unique_ptr<OrvelEngine> engineHost = std::make_unique<OrvelEngine> (noDeviceTypes());
    OrvelProject project { engineHost->getEngine() };
    std::unique_ptr<TransportPanel> transportPanel = std::make_unique<TransportPanel> (&project);
    std::unique_ptr<MainToolbar> toolbar = std::make_unique<MainToolbar> (project);
    StatusLine status;
    juce::String unrestoredReport;
    int recoveryHooks = 0;
    HistoryStandIn history;

    WindowTickFixture() { status.setUp(); }

    std::unique_ptr<WindowTick> makeTick()
    {
        // Each call gives a tick with its own count and its own memory of having said the notice,
        // while the status, the toolbar and the history stay those of the fixture.
        return std::make_unique<WindowTick> (WindowTick::Context { history.changes, engineHost, transportPanel, toolbar, status,
                                                                   unrestoredReport, [this] { ++recoveryHooks; } });
    }
};

TEST_F (WindowTickFixture, AFailedAudioStartIsSaidOnceAndTheLoadsReportStaysBesideIt)
{
    ASSERT_TRUE (engineHost->isAudioInitFailed());
    const juce::String notice = "Audio init failed (" + engineHost->getAudioInitStatus() + ")  -  open File > Audio Settings";
    const juce::String report = "Loaded: Set.ovi  -  plug-in not found: Strings";
    struct Case { const char* name; juce::String report, shown, expected; };
    // The notice carries the load's report only while the status line still shows that report. In
    // the third case the line has moved on to "Editing: Bass", so the old report is not brought
    // back.
    const Case cases[] = { { "nothing missing", {}, "Ready", notice },
                           { "the report still shows", report, report, notice + "  -  " + report },
                           { "the report was replaced since", report, "Editing: Bass", notice } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        unrestoredReport = c.report;
        status.setText (c.shown);
        // A new tick for each case, as one that has said the notice does not say it again.
        auto tick = makeTick();
        tick->run();
        EXPECT_EQ (status.getText(), c.expected);

        // Overwriting the notice makes a repeat visible: a second run that said it again would
        // replace "Ready".
        status.setText ("Ready");
        tick->run();
        EXPECT_EQ (status.getText(), "Ready") << "said once";
    }
}

TEST_F (WindowTickFixture, EachTickRecordsAWaitingChangeAndShowsTheLoadAndEvery120thRunsTheRecoveryHook)
{
    history.startSaved();
    auto tick = makeTick();
    const int before = history.snapshots;
    history.value = 7;
    // This only notes that a change is waiting. The snapshot is taken by the tick, which is why
    // the count is read before and after the run.
    history.changes.markChanged();
    tick->run();
    EXPECT_EQ (history.snapshots, before + 1) << "the waiting change is recorded at the tick";
    EXPECT_TRUE (history.changes.getHistory().isModified());
    EXPECT_TRUE (toolbar->getCpuText().startsWith ("CPU ")) << toolbar->getCpuText();
    EXPECT_TRUE (toolbar->getCpuText().endsWith ("%")) << toolbar->getCpuText();

    tick->run();
    EXPECT_EQ (history.snapshots, before + 1) << "nothing waits: no snapshot";

    // Two ticks have run already, so counting from 2 up to 119 adds 118 and ends exactly on the
    // 120th.
    for (int n = 2; n < WindowTick::recoveryHookTicks; ++n)
        tick->run();
    EXPECT_EQ (recoveryHooks, 1) << "on the 120th tick";
    // These 119 ticks reach number 239, one short of the next hook; the single run after them is
    // the 240th.
    for (int n = 0; n < WindowTick::recoveryHookTicks - 1; ++n)
        tick->run();
    EXPECT_EQ (recoveryHooks, 1);
    tick->run();
    EXPECT_EQ (recoveryHooks, 2) << "and every 120 after";
}

} // namespace
} // namespace orvel::test::windowTitleAndTickTest
