/*
 * Checks how paint times are gathered: a collector tracks components, receives the length of each
 * paint they report, and hands out count, longest, total and slowest component through takeStats,
 * which also starts a new round. Numbers are fed in three ways: straight into componentPainted,
 * through a component that reports chosen lengths, and through real timed paints that sleep. The
 * real ones can only be checked against lower bounds, so exact sums are left to the first two. The
 * remaining tests cover lifetimes, with a component or a collector going away first.
 */
#include "ui/framework/PaintDiagnosticsCollector.h"
#include "ui/framework/PaintTimed.h"
#include "ui/lookandfeel/DrawingTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace orvel::test::paintDiagnosticsCollectorTest
{

/** A timed component whose paint fills it and takes at least the given milliseconds. */
class SlowPainter : public PaintTimed<juce::Component>
{
public:
    // The size must not be empty, because paintOnce makes its image from the component's width and
    // height.
    explicit SlowPainter (int paintMilliseconds) : milliseconds (paintMilliseconds) { setSize (40, 20); }

protected:
    // Overrides timedPaint and not paint, since the base class does its measuring around this
    // call; the sleep therefore falls inside the measured time.
    void timedPaint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colours::orange);
        if (milliseconds > 0)
            juce::Thread::sleep (milliseconds);
        ++paints;
    }

public:
    int milliseconds;
    int paints = 0;
};

/** A component that reports paints of chosen lengths, as a timed component reports measured ones:
    the statistics then follow from the test's numbers, not from the machine's load. */
class ReportedPainter : public juce::Component, public PaintTimingSource
{
public:
    void paintTaking (double seconds) { reportPaint (*this, seconds); }
};

void paintOnce (juce::Component& c)
{
    // A software image lets the component paint without a window or a peer.
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    c.paintEntireComponent (g, false);
}

TEST (PaintDiagnosticsCollector, CountsLongestTotalAndSlowestOfReportedPaints)
{
    PaintDiagnosticsCollector collector;
    juce::Component a, b, c;
    // Seconds go in and microseconds come out: 2 + 5 + 5 + 1 ms gives a total of 13000 and a
    // longest of 5000.
    collector.componentPainted (a, 0.002);
    collector.componentPainted (b, 0.005);
    collector.componentPainted (c, 0.005); // as long as the slowest: the earlier one stays
    collector.componentPainted (a, 0.001);

    const auto stats = collector.takeStats();
    EXPECT_EQ (stats.paintCount, 4);
    EXPECT_DOUBLE_EQ (stats.longestPaintMicroseconds, 5000.0);
    EXPECT_DOUBLE_EQ (stats.totalPaintMicroseconds, 13000.0);
    EXPECT_EQ (stats.slowestComponent, &b);

    // Taking the statistics resets them, so a second take with no paint in between is empty and
    // names no component.
    const auto again = collector.takeStats();
    EXPECT_EQ (again.paintCount, 0);
    EXPECT_EQ (again.longestPaintMicroseconds, 0.0);
    EXPECT_EQ (again.totalPaintMicroseconds, 0.0);
    EXPECT_EQ (again.slowestComponent, nullptr);
}

TEST (PaintDiagnosticsCollector, TimesThePaintsOfTrackedComponents)
{
    PaintDiagnosticsCollector collector;
    SlowPainter quick (1), slow (15), untracked (0); // paint timing has microsecond ticks
    juce::Component plain;
    collector.track (&quick);
    collector.track (&slow);
    collector.track (&slow); // tracked once only
    collector.track (&plain);
    collector.track (nullptr);
    EXPECT_EQ (collector.getTrackedComponents(), (juce::Array<juce::Component*> { &quick, &slow, &plain }));

    // One timed paint per round: which of two measured paints is longer depends on the load, but
    // each measured paint lasts at least its sleep.
    paintOnce (slow);
    ASSERT_EQ (slow.paints, 1); // subclasses draw through timedPaint
    auto stats = collector.takeStats();
    EXPECT_EQ (stats.paintCount, 1);
    EXPECT_EQ (stats.slowestComponent, &slow);
    EXPECT_GE (stats.longestPaintMicroseconds, 15000.0);
    // The loose upper bound of five seconds leaves room for a loaded machine but still catches a
    // result in the wrong unit.
    EXPECT_LT (stats.longestPaintMicroseconds, 5.0e6);

    paintOnce (quick);
    paintOnce (quick);
    paintOnce (untracked);
    ASSERT_EQ (untracked.paints, 1);
    stats = collector.takeStats();
    EXPECT_EQ (stats.paintCount, 2) << "the untracked component is not counted";
    EXPECT_EQ (stats.slowestComponent, &quick);
    EXPECT_GE (stats.longestPaintMicroseconds, 1000.0);
    EXPECT_GE (stats.totalPaintMicroseconds, 2000.0);
    // Two paints of at least 1 ms each must add up to more than the longer one alone.
    EXPECT_GT (stats.totalPaintMicroseconds, stats.longestPaintMicroseconds);
}

TEST (PaintDiagnosticsCollector, TimedFrameworkWidgetDrawsAsBefore)
{
    ASSERT_TRUE (displayAvailable());
    // Declared before the sliders so that it is destroyed after them.
    OrvelLookAndFeel lookAndFeel;
    PaintTimed<juce::Slider> timed (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    juce::Slider plain (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    for (auto* slider : { static_cast<juce::Slider*> (&timed), &plain })
    {
        slider->setLookAndFeel (&lookAndFeel);
        slider->setRange (0.0, 1.0);
        slider->setValue (0.3);
        slider->setBounds (0, 0, 160, 24);
    }

    PaintDiagnosticsCollector collector;
    collector.track (&timed);
    const auto timedImage = renderComponent (timed);
    const auto plainImage = renderComponent (plain);
    EXPECT_FALSE (imageIsUniform (timedImage, drawingBackground()));
    // Compares every seventh column along the middle row of the 24 px high sliders, which crosses
    // the track and the thumb.
    for (int x = 0; x < 160; x += 7)
        EXPECT_EQ (timedImage.getPixelAt (x, 12), plainImage.getPixelAt (x, 12)) << "x " << x;
    EXPECT_EQ (collector.takeStats().paintCount, 1);

    timed.setLookAndFeel (nullptr);
    plain.setLookAndFeel (nullptr);
}

TEST (PaintDiagnosticsCollector, DeletedComponentLeavesTheListAndTheStatistics)
{
    PaintDiagnosticsCollector collector;
    auto quick = std::make_unique<ReportedPainter>();
    auto slow = std::make_unique<ReportedPainter>();
    auto other = std::make_unique<ReportedPainter>();
    collector.track (quick.get());
    collector.track (slow.get());
    collector.track (other.get());
    quick->paintTaking (0.001);
    slow->paintTaking (0.1);

    // The 0.1 s paint stays in the count after its component is deleted, but the pointer to it is
    // cleared. The slowest does not fall back to quick, whose 0.001 s was never the longest.
    slow.reset();
    EXPECT_EQ (collector.getTrackedComponents(), (juce::Array<juce::Component*> { quick.get(), other.get() }));
    auto stats = collector.takeStats();
    EXPECT_EQ (stats.paintCount, 2);
    EXPECT_EQ (stats.slowestComponent, nullptr);

    // Deleting a component that is not the slowest keeps the slowest.
    quick->paintTaking (0.001);
    // other is tracked but has not painted, so its deletion must leave the pointer to quick alone.
    other.reset();
    stats = collector.takeStats();
    EXPECT_EQ (stats.paintCount, 1);
    EXPECT_EQ (stats.slowestComponent, quick.get());
}

TEST (PaintDiagnosticsCollector, CollectorGoneFirstLeavesComponentsPaintingSafely)
{
    // Declared outside the inner block so that it outlives both collectors.
    SlowPainter painter (0);
    {
        PaintDiagnosticsCollector collector;
        collector.track (&painter);
        PaintDiagnosticsCollector second;
        second.track (&painter);
        // One paint reaches both collectors, so a component can be tracked by several at once.
        paintOnce (painter);
        EXPECT_EQ (collector.takeStats().paintCount, 1);
        EXPECT_EQ (second.takeStats().paintCount, 1);
    }
    // Both collectors unregistered: painting and deleting report to nobody.
    paintOnce (painter);
    EXPECT_EQ (painter.paints, 2);
}

} // namespace orvel::test::paintDiagnosticsCollectorTest
