// What the window asks to repaint, seen from above it as a host window would
// see it: nothing while nothing shown changes, the display alone when it does.
#include "Pixels.h"
#include "engine/Control.h"
#include "WindowScene.h"

#include <gtest/gtest.h>

namespace
{
// Collects the repaint requests that reach the window's parent.
struct RepaintLog : juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { return ++count, false; }
    bool invalidate (const juce::Rectangle<int>& r) override
    {
        areas.add (r);
        return ++count, false;
    }
    void releaseResources() override {}
    void clear() { areas.clear(), count = 0; }

    juce::RectangleList<int> areas;
    int count = 0;
};

struct Repaints : testing::Test
{
    Repaints()
    {
        w.setScale (0.9f);
        host.setBounds (w.editor->getBounds());
        host.addAndMakeVisible (*w.editor);
        host.setVisible (true);
        host.setCachedComponentImage (log);
        log->clear();
    }
    ~Repaints() override { host.setCachedComponentImage (nullptr); }

    tonvelui::Content& content() { return w.editor->content; }
    tonvelui::Display& display() { return content().display; }
    juce::Rectangle<int> displayArea() { return host.getLocalArea (&display(), display().getLocalBounds()); }

    // One poll's worth of hops (200 a second, 30 polls a second).
    void pollQuiet (float peak)
    {
        for (int i = 0; i < 7; ++i)
        {
            auto f = scene::quietFrame (peak);
            f.target = content().lastTarget; // the auto readout stays where it is
            w.send (f);
        }
        content().poll();
    }

    void pollNote (int serial, int& hop)
    {
        for (int i = 0; i < 7; ++i)
        {
            auto f = scene::noteFrame (serial, hop++);
            f.target = content().lastTarget;
            w.send (f);
        }
        content().poll();
    }

    // Every request lies within the display, and together they cover it.
    ::testing::AssertionResult onlyTheDisplay()
    {
        const auto shown = displayArea();
        const auto asked = log->areas.getBounds();
        if (log->count > 0 && shown.expanded (1).contains (asked) && asked.contains (shown.reduced (1)))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << log->count << " requests over " << asked.toString()
                                             << ", display at " << shown.toString();
    }

    scene::Window w;
    juce::Component host;
    RepaintLog* log = new RepaintLog; // owned by `host`
};

TEST_F (Repaints, SilenceRepaintsOnlyWhenTheLastNoteClosesIntoTheSummary)
{
    EXPECT_TRUE (display().isOpaque()) << "a display repaint should stop at the display";

    // The 40th quiet frame closes the last note: the summary changes, once: the strip,
    // whose pitches take their colours from it, and the lists on the chart's title row.
    for (int poll = 0; poll < 6; ++poll)
        pollQuiet (0.0f);
    const auto strip = host.getLocalArea (&display(), juce::Rectangle<int> (0, 470, display().getWidth(), 48));
    const auto lists = host.getLocalArea (&display(), juce::Rectangle<int> (376, 162, display().getWidth() - 376, 28));
    ASSERT_TRUE (display().showsCurve());
    EXPECT_EQ (log->count, 2);
    for (const auto& asked : log->areas)
    {
        const bool isStrip = strip.expanded (1).contains (asked) && asked.contains (strip.reduced (1));
        const bool isLists = lists.expanded (1).contains (asked) && asked.contains (lists.reduced (1));
        EXPECT_TRUE (isStrip || isLists) << asked.toString() << " for the strip at " << strip.toString()
                                         << " and the lists at " << lists.toString();
    }
    EXPECT_TRUE (log->areas.containsRectangle (strip.reduced (1)) && log->areas.containsRectangle (lists.reduced (1)));

    // From then on, silence and string noise (peaks kept for the next note) change nothing shown.
    log->clear();
    for (int poll = 0; poll < 60; ++poll)
        pollQuiet (poll % 2 == 0 ? 0.0f : 0.02f);
    EXPECT_EQ (log->count, 0) << log->areas.getBounds().toString();
}

TEST_F (Repaints, FrozenViewDoesNotRepaintWhilePlaying)
{
    content().freezeButton.setToggleState (true, juce::sendNotificationSync);
    ASSERT_EQ (content().freezeButton.getButtonText(), "RESUME");
    log->clear();

    int hop = 0;
    for (int poll = 0; poll < 20; ++poll)
        pollNote (20, hop);
    EXPECT_EQ (log->count, 0) << log->areas.getBounds().toString();

    // Live again: the next frames show.
    content().freezeButton.setToggleState (false, juce::sendNotificationSync);
    log->clear();
    pollNote (21, hop);
    EXPECT_TRUE (onlyTheDisplay());
}

TEST_F (Repaints, NewFramesHoverAndSettingsRepaint)
{
    int hop = 0;
    pollNote (30, hop);
    EXPECT_TRUE (onlyTheDisplay()) << "a new note";

    // The same note goes on: only its column, the last one, changes.
    log->clear();
    pollNote (30, hop);
    const auto lastColumn = host.getLocalArea (&display(), display().columns().back().getSmallestIntegerContainer());
    EXPECT_EQ (log->count, 1);
    EXPECT_TRUE (log->areas.getBounds().contains (lastColumn)) << log->areas.getBounds().toString();
    EXPECT_LT (log->areas.getBounds().getWidth(), lastColumn.getWidth() + 8);

    // Hover: a move to another column repaints, a move within it does not.
    const auto cols = display().columns();
    ASSERT_EQ (cols.size(), 8u);
    const auto moveTo = [this] (juce::Point<float> p) {
        const auto now = juce::Time::getCurrentTime();
        display().mouseMove ({ juce::Desktop::getInstance().getMainMouseSource(), p, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                               &display(), &display(), now, p, now, 0, false });
    };
    moveTo (cols[1].getCentre());
    log->clear();
    moveTo (cols[1].getCentre() + juce::Point<float> (2.0f, 30.0f));
    EXPECT_EQ (log->count, 0);
    moveTo (cols[2].getCentre());
    EXPECT_EQ (display().hover, 2);
    EXPECT_TRUE (onlyTheDisplay());

    // A setting: "before" switched by the host shows at the next poll, and
    // then nothing more while the room stays silent.
    log->clear();
    tonvel::Control (w.proc).listenBefore().set (1.0f);
    pollQuiet (0.0f);
    EXPECT_TRUE (display().listenBefore);
    EXPECT_TRUE (log->areas.getBounds().contains (displayArea().reduced (1)));
    log->clear();
    pollQuiet (0.0f);
    EXPECT_EQ (log->count, 0);

    // A theme repaints the whole window.
    content().onTheme (3);
    EXPECT_EQ (log->areas.getBounds(), host.getLocalBounds());
}

// A window repainted only where it asked to be, as a host window does, looks
// exactly like one painted whole: no request misses a change.
TEST_F (Repaints, PaintingOnlyTheRequestedAreasKeepsThePictureWhole)
{
    auto canvas = w.snapshot();
    const auto paintRequested = [&] {
        if (! log->areas.isEmpty())
        {
            juce::Graphics g (canvas);
            g.reduceClipRegion (log->areas);
            w.editor->paintEntireComponent (g, true);
        }
        log->clear();
    };

    // Notes that start, go on, get louder than the chart's range and fade;
    // a hover over the last column; quiet stretches that close notes.
    int hop = 0;
    display().mouseMove ({ juce::Desktop::getInstance().getMainMouseSource(), display().columns().back().getCentre(),
                           {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &display(), &display(), juce::Time(),
                           display().columns().back().getCentre(), juce::Time(), 0, false });
    for (int serial = 40; serial < 52; ++serial)
    {
        hop = 0;
        for (int poll = 0; poll < 3 + serial % 9; ++poll)
        {
            for (int i = 0; i < 7; ++i)
            {
                auto f = scene::noteFrame (serial, hop++);
                f.before += (float) (hop % 5) * (serial % 4 == 0 ? 2.0f : 0.2f);
                w.send (f);
            }
            content().poll();
            paintRequested();
        }
        if (serial % 3 == 0)
            for (int poll = 0; poll < 7; ++poll)
            {
                pollQuiet (0.05f);
                paintRequested();
            }
    }

    const auto whole = w.snapshot();
    int differing = 0;
    for (int y = 0; y < whole.getHeight(); ++y)
        for (int x = 0; x < whole.getWidth(); ++x)
            differing += canvas.getPixelAt (x, y) != whole.getPixelAt (x, y);
    EXPECT_EQ (differing, 0);
}

// Kept pictures must follow the theme and the size: after each change the
// window looks exactly like one painted from nothing.
TEST_F (Repaints, KeptPicturesFollowThemeAndScale)
{
    const auto same = pixels::identical;
    const auto fromNothing = [this] {
        content().still.reset();
        display().cards.reset();
        display().still.reset();
        return w.snapshot();
    };

    const auto renders = [this] {
        return content().still.renders() + display().cards.renders() + display().still.renders();
    };
    auto before = w.snapshot();
    for (int theme : { 2, 0 })
    {
        SCOPED_TRACE (theme);
        const int rendered = renders();
        content().onTheme (theme);
        const auto kept = w.snapshot();
        EXPECT_EQ (renders(), rendered + 3);
        EXPECT_FALSE (same (kept, before));
        EXPECT_TRUE (same (kept, fromNothing()));
        before = kept;
    }

    for (float scale : { 1.5f, 0.9f })
    {
        SCOPED_TRACE (scale);
        w.setScale (scale);
        EXPECT_TRUE (same (w.snapshot(), fromNothing()));
    }

    // A note beyond 6.2 dB widens the chart: the grid is drawn afresh over the kept cards.
    const int cardRenders = display().cards.renders();
    const int stillRenders = display().still.renders();
    auto loud = scene::noteFrame (50, 0);
    loud.before = 9.0f;
    display().push (loud);
    const auto wide = w.snapshot();
    EXPECT_EQ (display().cards.renders(), cardRenders);
    EXPECT_EQ (display().still.renders(), stillRenders + 1);
    EXPECT_TRUE (same (wide, fromNothing()));

    // Nothing changed: the pictures are reused, not painted again.
    const int rendered = renders();
    w.snapshot();
    EXPECT_EQ (renders(), rendered);
}
} // namespace
