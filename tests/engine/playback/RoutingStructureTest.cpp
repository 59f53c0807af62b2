// Routing changes are structural: each one leads to exactly one recompile of the live plan
// (coalesced on the message thread); level changes are live values and recompile nothing.

#include "engine/playback/RoutingTestSupport.h"
#include "engine/plugins/effects/CompressorPlugin.h"

#include <gtest/gtest.h>

#include <functional>

namespace routingStructureTest
{

using namespace orvel::engine;
using namespace orvel::engine::test;

// The rows share one edit and run in order, and each is judged by how far the transport's compile
// counter moves. A row that changed nothing, or that inherited pending work from the row before,
// would spoil the count.
TEST (RoutingStructure, WiringChangesRecompileOnceAndLevelChangesNever)
{
    RoutingTestEngine t;
    auto edit = t.newEdit();
    auto* a = edit->insertNewAudioTrack();
    auto* b = edit->insertNewAudioTrack();
    auto send = insertAtStart<AuxSendPlugin> (*edit, *a, AuxSendPlugin::xmlTypeName);
    auto ret = insertAtStart<AuxReturnPlugin> (*edit, *b, AuxReturnPlugin::xmlTypeName);
    auto compressor = insertAtStart<CompressorPlugin> (*edit, *b, CompressorPlugin::xmlTypeName);
    auto instrument = insertAtStart<MultiOutputTestPlugin> (*edit, *a, MultiOutputTestPlugin::xmlTypeName);
    auto rack = RackType::createTypeToWrapPlugins ({ instrument.get() }, *edit);
    ASSERT_NE (rack, nullptr);
    auto instance = RackInstance::create (*rack);
    a->getPluginList().insertPlugin (instance, 0);

    struct Case
    {
        const char* what;
        std::function<void()> change;
        int expectedRecompiles;
    };
    // Order matters here: clearing the sidechain source is a change because the row above has just
    // set one, and the undo row needs an earlier edit to take back.
    const Case cases[] = {
        { "send bus", [&] { send->setBusNumber (3); }, 1 },
        { "return bus", [&] { ret->setBusNumber (3); }, 1 },
        { "sidechain source", [&] { compressor->setSidechainSourceID (a->getItemID()); }, 1 },
        { "sidechain cleared", [&] { compressor->setSidechainSourceID ({}); }, 1 },
        { "rack output pins", [&] { instance->setOutputPins (3, 4); }, 1 },
        { "rack input pins", [&] { instance->setInputPins (RackInstance::noPin, 2); }, 1 },
        { "a bus number undone", [&] { edit->getUndoManager().undo(); }, 1 },
        { "send level", [&] { send->setGainDb (-12.0f); }, 0 },
        { "dry and wet levels", [&] { instance->setDryLevel (0.5f); instance->setWetLevel (0.5f); }, 0 },
        { "compressor trigger", [&] { compressor->setSidechainTrigger (true); }, 0 },
    };

    auto& transport = edit->getTransport();
    transport.ensureContextAllocated (true);
    // Lets the compiles caused by building the edit and allocating the context finish first, so
    // they are not charged to the first row.
    pumpMessages (30);
    for (const auto& c : cases)
    {
        // Gives each row its own undo transaction. Without this, undo() would take back the
        // changes of several rows in one step.
        edit->getUndoManager().beginNewTransaction();
        const int before = transport.getNumPlanCompiles();
        c.change();
        // Recompiles are coalesced on the message thread, so the counter can move only once
        // messages have been pumped. Reading it straight after change() would miss them.
        pumpMessages (30);
        EXPECT_EQ (transport.getNumPlanCompiles() - before, c.expectedRecompiles) << c.what;
    }
}

} // namespace routingStructureTest
