/*
 * Checks how the OSC input editor moves addresses between its two text fields and the node, and
 * what those addresses do to real messages. Typing alone stores nothing: Return or loss of focus
 * hands the text over, and the panel then either stores it with one report or refuses it and says
 * so in the hint. The last test sends UDP messages from a separate program through the service to
 * the node, before and after an edit.
 */
#include "ui/editors/io/AudioOscEditorTestKit.h"
#include "ui/lookandfeel/ThemePalette.h"

#include "composition/nodes/io/OscInputNode.h"
#include "core/control/OscService.h"
#include "core/control/OscTestSupport.h"
#include "ui/editors/io/OscInputEditorPanel.h"

namespace orvel::test::oscInputEditorTest
{

using Changes = std::vector<std::string>;

struct OscInputEditor : MidiIoEditorFixture<OscInputEditorPanel>
{
    // The node is a member of this struct and is destroyed before the base destructor runs, so the
    // panel has to be closed here.
    ~OscInputEditor() override { closePanel(); }

    OscInputEditorPanel& open (int width = 500) { return showPanel (&node, width, 144); }

    OscInputNode node;
};

TEST_F (OscInputEditor, EachFieldWritesItsAddressOnReturnOrFocusLossOnly)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = open();
    NodeTreeWatch watch (node);

    // The rows build on each other: Return stores the text typed in the first row, and leaving the
    // field afterwards reports nothing because that text is already stored. An emptied field
    // counts as a change and stores an empty address.
    expectControlTable (watch, {
        { "typing alone", [&] { typeIntoField (p.noteField, "/play"); }, {}, {} },
        { "Return", [&] { pressReturn (p.noteField); }, { "noteAddress" }, { true } },
        { "focus loss after Return", [&] { moveFocusTo (p.noteOffField); }, {}, {} },
        { "cleared, then focus loss", [&] { typeIntoField (p.noteOffField, ""); moveFocusTo (p.noteField); },
          { "noteOffAddress" }, { true } },
    });
    EXPECT_EQ (node.noteAddress, "/play");
    EXPECT_EQ (node.noteOffAddress, "");
}

TEST_F (OscInputEditor, OpeningShowsTheAddressesAndReportsNothing)
{
    ASSERT_TRUE (displayAvailable());
    for (const int width : { 100, 500, 1400 })
    {
        auto& p = open (width);
        p.setNode (&node);
        EXPECT_EQ (p.getPreferredHeight(), 144);
        EXPECT_EQ (p.noteField.getText(), "/note");
        EXPECT_EQ (p.noteOffField.getText(), "/noteoff");
        EXPECT_EQ (p.hintLabel.getText(), "Receives OSC notes from enabled OSC service");
    }
    EXPECT_TRUE (reports().empty());
}

TEST_F (OscInputEditor, AddressesWithBlanksOrControlCharactersOrTooLongAreRefused)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = open();
    // The second address is "/" plus 299 letters, 300 characters in all.
    const juce::String refused[] = { "/no te", "/" + juce::String::repeatedString ("n", 299) };
    for (const auto& text : refused)
    {
        SCOPED_TRACE (text.length());
        pasteIntoField (p.noteField, text);
        pressReturn (p.noteField);
        EXPECT_EQ (node.noteAddress, "/note");
        // A refusal also puts the stored address back into the field, so the next case starts from
        // "/note" again.
        EXPECT_EQ (p.noteField.getText(), "/note");
        EXPECT_TRUE (p.hintLabel.getText().startsWith ("Not stored"));
        EXPECT_EQ (p.hintLabel.findColour (juce::Label::textColourId), ThemePalette::getErrorColour());
    }
    EXPECT_TRUE (reports().empty());

    // The field itself keeps control characters out of what it holds.
    pasteIntoField (p.noteField, juce::String ("/note") + juce::String::charToString (0x07) + "x");
    pressReturn (p.noteField);
    EXPECT_FALSE (node.noteAddress.containsChar (0x07));

    // An accepted address also replaces the refusal in the hint with the usual text.
    typeIntoField (p.noteField, "/synth/note");
    pressReturn (p.noteField);
    EXPECT_EQ (node.noteAddress, "/synth/note");
    EXPECT_EQ (p.hintLabel.getText(), "Receives OSC notes from enabled OSC service");
}

// Over UDP from another program: a "/note" plays through the node; once the editor stores another
// note address, the service's "/note" messages no longer reach it, its "/noteoff" still do.
TEST_F (OscInputEditor, NotesFromOscsendPlayThroughTheNodeAsItsAddressesSay)
{
    ASSERT_TRUE (displayAvailable());
    const auto oscsend = juce::File ("/usr/bin/oscsend");
    ASSERT_TRUE (oscsend.existsAsFile()) << "liblo-tools (scripts/deps.sh) provides oscsend";

    OscService service;
    service.setReceivePort (freeUdpPort());
    service.setEnabled (true);
    ASSERT_TRUE (service.isReceiving());
    node.attachToService (&service);
    // Detaches the node on every way out, including an early return from a failed ASSERT. The node
    // belongs to the fixture and outlives the service, which is a local declared before this guard
    // and so destroyed after it.
    struct Detach
    {
        OscInputNode& attached;
        ~Detach() { attached.detachFromService(); }
    } detach { node };
    std::vector<std::tuple<int, float, bool>> played;
    node.noteCallback = [&played] (OscInputNode&, int pitch, float velocity, bool on) { played.emplace_back (pitch, velocity, on); };

    // An ASSERT in here leaves only the lambda, not the test. Each call waits for the program to
    // end, so messages are sent one after the other.
    const auto send = [&] (const juce::StringArray& message)
    {
        juce::ChildProcess child;
        juce::StringArray args { oscsend.getFullPathName(), "127.0.0.1", juce::String (service.getReceivePort()) };
        args.addArray (message);
        ASSERT_TRUE (child.start (args, 0));
        EXPECT_TRUE (child.waitForProcessToFinish (10000));
        EXPECT_EQ (child.getExitCode(), 0u);
    };

    // "if" gives the argument types, an int pitch and a float velocity. 0.75 has an exact binary
    // form, so the comparison below can be exact.
    send ({ "/note", "if", "60", "0.75" });
    ASSERT_TRUE (pumpUntil ([&] { return ! played.empty(); }, 10000));
    ASSERT_EQ (played.size(), 1u);
    EXPECT_EQ (played[0], std::make_tuple (60, 0.75f, true));

    auto& p = open();
    typeIntoField (p.noteField, "/play");
    pressReturn (p.noteField);
    ASSERT_EQ (node.noteAddress, "/play");

    send ({ "/note", "if", "62", "0.5" });
    // Sent after the "/note" that should be ignored, so that waiting for this one gives the
    // earlier message its chance to show up as an extra entry.
    send ({ "/noteoff", "i", "60" });
    ASSERT_TRUE (pumpUntil ([&] { return played.size() >= 2; }, 10000));
    EXPECT_EQ (played.size(), 2u);
    EXPECT_EQ (played.back(), std::make_tuple (60, 0.0f, false));
    // Three messages received but two played: the second "/note" did reach the service and was
    // passed over by address, not lost on the way.
    EXPECT_EQ (service.getReceivedCount(), 3);
}

} // namespace orvel::test::oscInputEditorTest
