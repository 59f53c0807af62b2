// The Chain tab's control column for every module: which sliders it builds with which automation
// ids, the EQ rows' enabling rules, and the host's slider binder seeing every tagged slider once.

#include "mastering/editor/MasteringEditorTestSupport.h"

#include "mastering/ParameterSpec.h"

#include <map>
#include <set>

namespace orvel::mastering::test
{
namespace
{

// Drives the editor through its combo boxes, buttons, mouse drags and direct state edits, then
// reads back the rows of the control column it built. The lookup helpers walk the current rows on
// each call, so a test searches again after anything that rebuilds the column and keeps a pointer
// only to prove that no rebuild took place. Edits land in the chain's state, and a tick after them
// lets the editor catch up before the rows are checked. The bools collected in the rig's change
// list tell committed edits (true) from the interim ones of a drag.
struct MasteringEditorRows : MasteringEditorRig
{
    /** The automation ids of the column's sliders, in order. */
    std::vector<juce::String> sliderIds()
    {
        // Rows holding other controls are skipped, but a slider without the property still adds an
        // empty string, so a missing tag shows up as a mismatch instead of vanishing.
        std::vector<juce::String> ids;
        for (const auto& row : impl().deck.getRows())
            if (auto* s = dynamic_cast<juce::Slider*> (row->control.get()))
                ids.push_back (s->getProperties()["masteringParameterId"].toString());
        return ids;
    }

    // Finds a row by its label text and returns the first match, or null when no row has that
    // label; tests use the null to prove that a row is absent.
    juce::Component* control (const juce::String& label)
    {
        for (const auto& row : impl().deck.getRows())
            if (row->label != nullptr && row->label->getText() == label)
                return row->control.get();
        return nullptr;
    }

    // Matches the button's own text, not the row label that control() searches.
    juce::Button* button (const juce::String& text)
    {
        for (const auto& row : impl().deck.getRows())
            if (auto* b = dynamic_cast<juce::Button*> (row->control.get()); b != nullptr && b->getButtonText() == text)
                return b;
        return nullptr;
    }

    /** Chooses an item of a labelled combo box as the user does. */
    void choose (const juce::String& label, int itemIndex)
    {
        // A missing label or a control of another type gives null here, and the assertion then
        // leaves only this helper, not the calling test.
        auto* box = dynamic_cast<juce::ComboBox*> (control (label));
        ASSERT_NE (box, nullptr) << label;
        // The synchronous notification runs the editor's handler before the call returns. JUCE
        // notifies only on a change, so choosing the item already selected triggers nothing.
        box->setSelectedItemIndex (itemIndex, juce::sendNotificationSync);
        tick();
    }

    // Changes the band through the controller instead of the column's own controls, so the rows
    // have to follow a state they did not set themselves. The band index counts from 0.
    void setBand (int b, int type, float dynamicRange)
    {
        controller->editLiveState (
            [=] (MasteringState& s)
            {
                s.eqBands[(size_t) b].type = type;
                s.eqBands[(size_t) b].dynamicRange = dynamicRange;
            },
            true);
        tick();
    }
};

// Joins the prefix to each key and keeps their order, which matters because the id lists are
// compared in order: "eq.4." with "q" gives "eq.4.q".
std::vector<juce::String> prefixed (const juce::String& prefix, std::initializer_list<const char*> keys)
{
    std::vector<juce::String> ids;
    for (auto* k : keys)
        ids.push_back (prefix + k);
    return ids;
}

TEST_F (MasteringEditorRows, EveryModuleBuildsItsSlidersWithTheTableIds)
{
    makeEditor (1000, 700);
    // Shared by the broadband and the per-band case: both expect the same seven compressor
    // sliders, under "glue." and under "dynamics.2.".
    const auto compressorKeys = { "thresholdDb", "ratio", "rangeDb", "attackMs", "releaseMs", "kneeDb", "makeupDb" };
    auto with = [] (std::vector<juce::String> a, const std::vector<juce::String>& b)
    {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    };

    // The cases share one editor and run in the order listed, so state carries over. The glue case
    // has to come before the High mid one, which switches multiband on and leaves it on.
    struct Case
    {
        const char* name;
        std::function<void()> setUp;
        std::vector<juce::String> ids;
    };
    const std::vector<Case> cases {
        { "EQ band 5", [this] { openOn (moduleEQ); choose ("EQ band", 4); },
          prefixed ("eq.4.", { "frequency", "gainDb", "q", "dynamicRangeDb", "thresholdDb", "attackMs", "releaseMs" }) },
        { "Clean", [this] { openOn (moduleClean); }, { "clean.amount", "clean.maxCutDb", "clean.lowHz", "clean.highHz" } },
        { "Bass", [this] { openOn (moduleBass); }, { "bass.weightDb", "bass.punch", "bass.sustain", "bass.harmonics" } },
        { "glue", [this] { openOn (moduleDynamics); },
          with (prefixed ("glue.", compressorKeys), { "dynamics.detectorHighPassHz" }) },
        { "High mid band",
          [this]
          {
              openOn (moduleDynamics);
              ASSERT_TRUE (orvel::test::clickComponent (*button ("Multiband dynamics")));
              tick();
              ASSERT_TRUE (chain->getState().multiband);
              // Item 2 is the third band, hence the "dynamics.2." ids. With multiband on, the
              // three crossovers take the place of the detector high pass.
              choose ("Band", 2);
          },
          with (prefixed ("dynamics.2.", compressorKeys), prefixed ("dynamics.crossover.", { "0", "1", "2" })) },
        { "Color", [this] { openOn (moduleColor); }, { "color.driveDb", "color.mix", "color.clipDriveDb" } },
        { "Imager", [this] { openOn (moduleImager); },
          with (prefixed ("imager.width.", { "0", "1", "2", "3" }), prefixed ("imager.crossover.", { "0", "1", "2" })) },
        { "Maximizer", [this] { openOn (moduleMaximizer); },
          { "maximizer.driveDb", "maximizer.ceilingDb", "maximizer.releaseMs", "maximizer.stereoLink" } },
    };

    // A second check, independent of the literal lists: an id misspelt alike in the column and in
    // a case would still be missing from this set.
    std::set<std::string> tableIds;
    for (const auto& spec : sharedParameterSpecs())
        tableIds.insert (spec.id);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.setUp();
        const auto ids = sliderIds();
        EXPECT_EQ (ids, c.ids);
        for (const auto& id : ids)
            EXPECT_EQ (tableIds.count (id.toStdString()), 1u) << id << " is a row of the parameter table";
    }
}

TEST_F (MasteringEditorRows, TheMultibandSwitchRebuildsTheColumnWithTheLastBand)
{
    makeEditor (1000, 700);
    openOn (moduleDynamics);
    // Set while broadband, when no Band row exists, so the later index of 3 can only come from
    // this remembered selection and not from a default.
    impl().selectedDynamicsBand = 3;
    EXPECT_EQ (control ("Band"), nullptr) << "no band choice while broadband";
    auto* multiband = button ("Multiband dynamics");
    ASSERT_NE (multiband, nullptr);
    ASSERT_TRUE (orvel::test::clickComponent (*multiband));
    tick();
    EXPECT_EQ (changes.back(), true) << "the switch commits";
    // Looked up only after the click, because the switch builds a new set of rows.
    auto* band = dynamic_cast<juce::ComboBox*> (control ("Band"));
    ASSERT_NE (band, nullptr);
    EXPECT_EQ (band->getSelectedItemIndex(), 3);
    EXPECT_EQ (control ("Detector high pass"), nullptr);
    EXPECT_NE (control ("Crossover 1"), nullptr);
}

TEST_F (MasteringEditorRows, GainAndQFollowTheBandTypeAndDynamicRange)
{
    makeEditor (1000, 700);
    openOn (moduleEQ);
    choose ("EQ band", 2);
    struct Case
    {
        // The first two fields are the input; gain and q are the expected enabled states of those
        // two rows.
        int type;
        float dynamicRange;
        bool gain, q;
    };
    // Gain is off only for the two pass filters. Q is off only for a shelf with no dynamic range:
    // a low shelf at 0 disables it, while the same shelf at 1, or a high shelf at -1, enables it,
    // so either sign counts.
    const Case cases[] = {
        { eqHighPass, 0.0f, false, true }, { eqLowPass, 0.0f, false, true },  { eqBell, 0.0f, true, true },
        { eqLowShelf, 0.0f, true, false }, { eqHighShelf, 0.0f, true, false }, { eqLowShelf, 1.0f, true, true },
        { eqHighShelf, -1.0f, true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("type " + juce::String (c.type) + ", range " + juce::String (c.dynamicRange));
        setBand (2, c.type, c.dynamicRange);
        EXPECT_EQ (control ("Gain")->isEnabled(), c.gain);
        EXPECT_EQ (control ("Q")->isEnabled(), c.q);
        EXPECT_TRUE (control ("Filter")->isEnabled());
    }

    // The Filter choice edits the live band, commits and keeps the column.
    const auto* before = control ("Gain");
    // The type constant doubles as the item index, so the Filter items must stay in the order of
    // the type values. The loop left the band a high shelf, which makes this a real change.
    choose ("Filter", eqBell);
    EXPECT_EQ (chain->getState().eqBands[2].type, eqBell);
    EXPECT_TRUE (changes.back());
    EXPECT_EQ (control ("Gain"), before) << "no rebuild";
}

TEST_F (MasteringEditorRows, TheBinderSeesTheTrimAtOnceAndEveryTaggedSliderOnce)
{
    makeEditor (1000, 700);
    // Keeps a list of ids per slider, not just the latest one, so binding the same slider twice
    // shows up as two entries.
    std::map<juce::Slider*, std::vector<juce::String>> bound;
    editor->setSliderAutomationBinder ([&] (juce::Slider& s, const juce::String& id) { bound[&s].push_back (id); });
    // No module has been opened yet, so the trim slider is the only one to bind at this point.
    ASSERT_EQ (bound.size(), 1u);
    EXPECT_EQ (bound.begin()->first, &impl().inputTrimSlider);
    EXPECT_EQ (bound.begin()->second, (std::vector<juce::String> { "inputGainDb" }));
    EXPECT_EQ (impl().inputTrimSlider.getProperties()["masteringParameterId"].toString(), "inputGainDb");

    for (int module : { moduleEQ, moduleClean, moduleBass, moduleDynamics, moduleColor, moduleImager, moduleMaximizer })
    {
        SCOPED_TRACE (module);
        openOn (module);
        // Opening the module may already have bound its sliders; clearing here leaves only the
        // calls made by the rebuild below.
        bound.clear();
        editor->setShowing (true); // rebuilds the column of the module shown
        tick();
        const auto ids = sliderIds();
        // An empty column would let the size comparison and the loop pass without checking
        // anything.
        ASSERT_FALSE (ids.empty());
        // Must come before the loop, since bound[s] adds an empty entry for a slider that was
        // never bound. Equal sizes also show that the rebuild does not bind the trim again.
        EXPECT_EQ (bound.size(), ids.size());
        for (const auto& row : impl().deck.getRows())
        {
            if (auto* s = dynamic_cast<juce::Slider*> (row->control.get()))
            {
                const auto id = s->getProperties()["masteringParameterId"].toString();
                EXPECT_TRUE (id.isNotEmpty()) << "every slider of the column carries its automation id";
                EXPECT_EQ (bound[s], (std::vector<juce::String> { id }));
            }
        }
    }
}

TEST_F (MasteringEditorRows, AFrequencyDragEditsTheLiveBandAndCommitsOnceAtTheEnd)
{
    makeEditor (1000, 700);
    openOn (moduleEQ);
    auto* frequency = dynamic_cast<juce::Slider*> (control ("Frequency"));
    ASSERT_NE (frequency, nullptr);
    // Drops the changes recorded while the editor was set up, so the counts below cover the drag
    // alone.
    changes.clear();
    const auto start = inWindow (*frequency, { 20.0f, frequency->getHeight() * 0.5f });
    drag ({ start, start + juce::Point<float> (10.0f, 0.0f), start + juce::Point<float> (20.0f, 0.0f) });
    ASSERT_GE (changes.size(), 3u);
    // One commit in total, and it is the last entry: every earlier change of the drag was reported
    // as uncommitted.
    EXPECT_EQ (std::count (changes.begin(), changes.end(), true), 1);
    EXPECT_TRUE (changes.back());
    // Compared with the slider's own value, not a fixed frequency, so the check does not depend on
    // the slider's width or scale.
    EXPECT_NEAR (chain->getState().eqBands[(size_t) impl().selectedEqBand].frequency, frequency->getValue(), 0.01);
}

} // namespace
} // namespace orvel::mastering::test
