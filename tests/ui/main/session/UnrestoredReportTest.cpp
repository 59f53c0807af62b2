// What a load could not restore, through the report's own interface: the status line names the
// silent nodes after the load's text, a plug-in scan is offered only with a reason and runs only
// when accepted, and an answer arriving after the report is gone does nothing.

#include "core/host/HostTestSupport.h"
#include "TestSupport.h"

#include "composition/nodes/samples/Waveform.h"
#include "core/host/OrvelEngine.h"
#include "core/project/OrvelProject.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/main/session/StatusLine.h"
#include "ui/main/session/UnrestoredReport.h"

#include <gtest/gtest.h>

namespace orvel::test::unrestoredReportTest
{
namespace
{

struct UnrestoredReportFixture : ::testing::Test
{
    ScopedHome home;
    TempFolder runtime;
    ScopedEnv runtimeDir { "XDG_RUNTIME_DIR", runtime.get().getFullPathName() };
    std::unique_ptr<OrvelEngine> engineHost = std::make_unique<OrvelEngine> (noDeviceTypes());
    std::unique_ptr<OrvelProject> ownedProject = std::make_unique<OrvelProject> (engineHost->getEngine());
    OrvelProject* project = ownedProject.get();
    std::unique_ptr<NodeCanvas> canvas = std::make_unique<NodeCanvas> (project, nullptr);
    juce::Component window;
    StatusLine status;
    juce::StringArray questions;
    std::function<void (bool)> answer;
    UnrestoredReport::AskToScan ask = [this] (const juce::String& message, std::function<void (bool)> answerWith)
    {
        questions.add (message);
        answer = std::move (answerWith);
    };
    juce::StringArray scans;   // the formats scanned, "" for all

    UnrestoredReport::Context makeContext()
    {
        return { window, project, canvas, engineHost, status, ask, [this] (const juce::String& format) { scans.add (format); } };
    }

    UnrestoredReport report { makeContext() };

    UnrestoredReportFixture() { status.setUp(); }
    ~UnrestoredReportFixture() override { canvas->clear(); }
};

TEST_F (UnrestoredReportFixture, ALoadWithNothingMissingSaysOnlyItsOwnText)
{
    report.reportUnrestoredNodes ("Loaded: Set.ovi");
    EXPECT_EQ (status.getText(), "Loaded: Set.ovi");
    EXPECT_TRUE (report.getReport().isEmpty());
    EXPECT_TRUE (questions.isEmpty());

    report.reportUnreadablePluginList();   // the list of scanned plug-ins was read
    EXPECT_EQ (status.getText(), "Loaded: Set.ovi");
    EXPECT_TRUE (questions.isEmpty());
}

TEST_F (UnrestoredReportFixture, ASilentSampleNodeIsNamedAfterTheLoadsTextWithoutAScanOffer)
{
    auto* factory = static_cast<Waveform*> (project->addNode (std::make_unique<Waveform>()));
    factory->name = "Factory";
    factory->sample.presetWaveId = "77.wav";   // no library holds it
    project->reconnectNodesAfterLoad();
    canvas->addNode (factory);

    report.reportUnrestoredNodes ("Loaded: Set.ovi");
    EXPECT_TRUE (status.getText().startsWith ("Loaded: Set.ovi  -  ")) << status.getText();
    EXPECT_TRUE (status.getText().contains ("Factory")) << status.getText();
    EXPECT_EQ (report.getReport(), status.getText());
    EXPECT_TRUE (questions.isEmpty()) << "a missing sample is no reason to scan for plug-ins";

    // The next load that restores everything leaves no report behind.
    canvas->clear();
    project->removeNode (factory);
    report.reportUnrestoredNodes ("Loaded: Other.ovi");
    EXPECT_TRUE (report.getReport().isEmpty());
}

TEST_F (UnrestoredReportFixture, AScanIsMadeOnlyWhenTheOfferIsAcceptedWhileTheReportExists)
{
    struct Case { bool accepted; const char* scanned; };
    const Case cases[] = { { false, "" }, { true, "VST3" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.accepted);
        scans.clear();
        report.offerPluginScan ("Scan for plug-ins now?", "VST3");
        ASSERT_EQ (questions.size(), 1);
        EXPECT_EQ (questions[0], "Scan for plug-ins now?");
        questions.clear();
        answer (c.accepted);
        EXPECT_EQ (scans.joinIntoString (","), juce::String (c.scanned));
    }

    auto gone = std::make_unique<UnrestoredReport> (makeContext());
    gone->offerPluginScan ("Scan for plug-ins now?", "LV2");
    gone.reset();
    scans.clear();
    answer (true);
    EXPECT_TRUE (scans.isEmpty());
}

} // namespace
} // namespace orvel::test::unrestoredReportTest
