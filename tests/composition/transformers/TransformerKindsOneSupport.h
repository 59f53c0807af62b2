#pragma once

// Driving transformer kinds from scripts of notes, ticks and setting changes, and a ledger of
// what they send that knows which notes are still sounding downstream.

#include "composition/transformers/Transformer.h"
#include "composition/transformers/TransformerFactory.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace orvel::test::kindsone
{

/** "+72c1" for a note-on of pitch 72 on channel 1, "-72c1" for its note-off. */
inline std::string describe (const NoteEvent& e)
{
    return (e.isNoteOn ? "+" : "-") + std::to_string (e.pitch) + "c" + std::to_string (e.channel);
}

/** The node's output sink: every event sent, the beat at which it was sent, and the notes left
    sounding downstream, kept two ways:
    - counted: each note-on starts one more note of its pitch and channel and each note-off ends
      one, so a kind's output balances only when every note-off ends exactly what its note-on
      started;
    - by key: as the receivers hold notes, one voice per pitch and channel that a repeated
      note-on restarts and any note-off ends. */
class NoteLedger
{
public:
    explicit NoteLedger (Transformer& node)
    {
        node.onNoteEvent = [this] (const NoteEvent& e) { take (e); };
    }

    std::vector<NoteEvent> events;
    std::vector<double> beats;
    double now = 0.0;                  // the beat the script has ticked to

    /** Note-offs that found no sounding note of their pitch and channel. */
    int strayNoteOffs = 0;

    /** Note-ons sent after more note-offs than note-ons of their pitch and channel: a note-off
        overtook the note-on it was meant to end. */
    int noteOnsAfterTheirNoteOff = 0;

    std::vector<std::string> sent() const
    {
        std::vector<std::string> out;
        for (const auto& e : events)
            out.push_back (describe (e));
        return out;
    }

    /** "+64c1@0.25": each event with the beat it was sent at. */
    std::vector<std::string> sentWithBeats() const
    {
        std::vector<std::string> out;
        for (size_t i = 0; i < events.size(); ++i)
            out.push_back (describe (events[i]) + "@" + juce::String (beats[i], 3).trimCharactersAtEnd ("0")
                                                                                  .trimCharactersAtEnd (".").toStdString());
        return out;
    }

    /** The notes still sounding by key, as "+60c2". */
    std::vector<std::string> soundingKeys() const
    {
        std::vector<std::string> out;
        for (const auto& key : keysSounding)
            out.push_back ("+" + std::to_string (key.first) + "c" + std::to_string (key.second));
        return out;
    }

    /** The notes still sounding as counted, as "+60c2", once per note. */
    std::vector<std::string> soundingNotes() const
    {
        std::vector<std::string> out;
        for (const auto& [key, count] : sounding)
            for (int i = 0; i < count; ++i)
                out.push_back ("+" + std::to_string (key.first) + "c" + std::to_string (key.second));
        return out;
    }

    /** What the receivers do when the transport is positioned: every voice is silenced. */
    void silenceReceivers()
    {
        sounding.clear();
        keysSounding.clear();
        signedBalance.clear();
    }

    void clear()
    {
        events.clear();
        beats.clear();
    }

private:
    void take (const NoteEvent& e)
    {
        events.push_back (e);
        beats.push_back (now);

        const std::pair<int, int> key { e.pitch, e.channel };
        auto& balance = signedBalance[key];
        if (e.isNoteOn && balance++ < 0)
            ++noteOnsAfterTheirNoteOff;
        if (! e.isNoteOn)
            --balance;

        if (e.isNoteOn)
        {
            ++sounding[key];
            keysSounding.insert (key);
            return;
        }

        keysSounding.erase (key);

        const auto found = sounding.find (key);
        if (found == sounding.end())
        {
            ++strayNoteOffs;
            return;
        }
        if (--found->second == 0)
            sounding.erase (found);
    }

    std::map<std::pair<int, int>, int> sounding;
    std::set<std::pair<int, int>> keysSounding;
    std::map<std::pair<int, int>, int> signedBalance;   // note-ons minus note-offs, may go below 0
};

//==============================================================================
/** One step of a script. */
struct Step
{
    enum class Op { on, off, tick, bypass, enable, change, position };

    Op op;
    int pitch = 60;
    int channel = 1;
    float velocity = 0.8f;
    double beatsOrDuration = 1.0;
    std::function<void (Transformer&)> action = {};
};

inline Step on (int pitch, int channel = 1, float velocity = 0.8f, double duration = 1.0)
{
    return { Step::Op::on, pitch, channel, velocity, duration };
}

inline Step off (int pitch, int channel = 1) { return { Step::Op::off, pitch, channel }; }
inline Step tick (double beats) { return { Step::Op::tick, 0, 0, 0.0f, beats }; }
inline Step bypass() { return { Step::Op::bypass }; }
inline Step enable() { return { Step::Op::enable }; }

/** Transport positioning: the node is reset and the receivers silence every voice. */
inline Step positionTransport() { return { Step::Op::position }; }

/** A settings change, made on the node as the editor would. */
template <typename Kind>
Step change (std::function<void (Kind&)> editor)
{
    Step s { Step::Op::change };
    s.action = [editor] (Transformer& node) { editor (dynamic_cast<Kind&> (node)); };
    return s;
}

inline NoteEvent makeNote (bool isOn, int pitch, int channel, float velocity = 0.8f, double duration = 1.0)
{
    NoteEvent e;
    e.isNoteOn = isOn;
    e.pitch = pitch;
    e.channel = channel;
    e.velocity = velocity;
    e.duration = duration;
    e.time = 3.0;
    return e;
}

inline void run (Transformer& node, NoteLedger& ledger, const std::vector<Step>& steps)
{
    for (const auto& s : steps)
    {
        switch (s.op)
        {
            case Step::Op::on:
                node.receiveNoteEvent (makeNote (true, s.pitch, s.channel, s.velocity, s.beatsOrDuration));
                break;
            case Step::Op::off:     node.receiveNoteEvent (makeNote (false, s.pitch, s.channel)); break;
            case Step::Op::tick:    ledger.now += s.beatsOrDuration; node.tick (s.beatsOrDuration); break;
            case Step::Op::bypass:  node.enabled = false; break;
            case Step::Op::enable:  node.enabled = true; break;
            case Step::Op::change:  s.action (node); break;
            case Step::Op::position:
                node.reset();
                ledger.silenceReceivers();
                break;
        }
    }
}

/** Ticks long enough for every delayed event of any kind to come due (the longest note delay is
    16 echoes of 8 beats). */
inline void drain (Transformer& node, NoteLedger& ledger)
{
    for (int i = 0; i < 300; ++i)
    {
        ledger.now += 0.5;
        node.tick (0.5);
    }
}

/** The saved tree as XML text, for comparing saved forms property by property. */
inline std::string savedText (const Transformer& node)
{
    return node.saveState().toXmlString().toStdString();
}

/** A settings edit on a node known to be of that kind, as the editor makes it. */
template <typename Kind>
std::function<void (Transformer&)> edit (std::function<void (Kind&)> f)
{
    return [f] (Transformer& node) { f (dynamic_cast<Kind&> (node)); };
}

/** A kind made by the factory, set up, driven by a script: what it sends. */
struct KindScript
{
    const char* name;
    const char* typeName;
    std::function<void (Transformer&)> setUp;
    std::vector<Step> steps;
    std::vector<std::string> expected;   // "+72c1", or "+72c1@0.5" when withBeats
    bool withBeats = false;
};

inline void PrintTo (const KindScript& c, std::ostream* os) { *os << c.name; }

inline std::unique_ptr<Transformer> makeKind (const char* typeName)
{
    auto node = createTransformerOfType (typeName);
    if (node == nullptr)
        ADD_FAILURE() << "the factory makes no " << typeName;
    return node;
}

inline void expectScript (const KindScript& c)
{
    auto node = makeKind (c.typeName);
    if (node == nullptr)
        return;

    NoteLedger ledger (*node);
    if (c.setUp)
        c.setUp (*node);
    run (*node, ledger, c.steps);

    EXPECT_EQ (c.withBeats ? ledger.sentWithBeats() : ledger.sent(), c.expected);
}

template <typename Case>
std::string caseName (const ::testing::TestParamInfo<Case>& param)
{
    return param.param.name;
}

} // namespace orvel::test::kindsone
