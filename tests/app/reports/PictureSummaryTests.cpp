// The picture's summary strip says of every pitch what the text summary says,
// although the window's own running summary leans towards the latest notes.

#include "app/reports/Picture.h"
#include "app/reports/Report.h"
#include "editor/Display.h"

#include "ScopedPalette.h"

#include <gtest/gtest.h>

using namespace tonvelapp;

TEST (PictureSummary, StripFollowsTheReportsMeansNotTheWindowsRunningOnes)
{
    struct Case
    {
        std::vector<float> befores; // one note each, all of one pitch, dB
        bool loud;                  // by their mean
    };
    // Running summaries: +3 then three +0.2 ends at +1.16 (loud), the mean is +0.9;
    // -3 then three +0.4 ends at -0.89 (balanced), the mean is -0.45; and a mean
    // of +1.2 whose running value ends lower, +1.06, both loud.
    const Case cases[] = { { { 3.0f, 0.2f, 0.2f, 0.2f }, false },
                           { { -3.0f, 0.4f, 0.4f, 0.4f }, false },
                           { { 1.5f, 1.5f, 0.6f }, true } };
    constexpr int note = 33;
    constexpr int hop = 240;

    for (const auto& c : cases)
    {
        const ScopedPalette palette;
        ReportBuilder report (48000.0, 1 << 20);
        PictureFeed feed;
        long long k = 0;
        auto send = [&] (const tonvel::Frame& f) {
            report.add ({ f, k * hop, (k + 1) * hop });
            feed.add (f);
            ++k;
        };
        int serial = 0;
        double sum = 0.0;
        for (float before : c.befores)
        {
            tonvel::Frame f;
            f.valid = true;
            f.serial = ++serial;
            f.note = note;
            f.freq = 55.0f;
            f.before = before;
            f.after = before / 2.0f;
            f.peak = 0.3f;
            for (int i = 0; i < 2 * tonvel::minJudgedFrames; ++i)
                send (f);
            sum += before;
        }
        for (int i = 0; i < tonvel::quietFramesToFinish; ++i)
            send (tonvel::Frame {});

        const auto r = report.report();
        ASSERT_EQ (r.loud.size() + r.weak.size() + r.balanced.size(), 1u);
        EXPECT_EQ (r.loud.size(), c.loud ? 1u : 0u);
        EXPECT_NEAR ((c.loud ? r.loud : r.balanced)[0].before, sum / static_cast<double> (c.befores.size()), 1e-6);

        drawPicture (feed, r, { "line", "" }, 0);
        const auto& shown = feed.finish().summary;
        ASSERT_EQ (shown.count (note), 1u);
        EXPECT_EQ (tonvel::isLoud (shown.at (note)), c.loud);
        EXPECT_NEAR (shown.at (note), sum / static_cast<double> (c.befores.size()), 1e-5);
    }
}

// The strip draws the curve the notes' targets carried, as the window draws its own.
TEST (PictureSummary, StripIsHandedTheRendersPitchCurve)
{
    const ScopedPalette palette;
    ReportBuilder report (48000.0, 1 << 20);
    PictureFeed feed;
    tonvel::Frame f;
    f.valid = true;
    f.serial = 1;
    f.note = 33;
    f.freq = 55.0f;
    for (int i = 0; i < 2 * tonvel::minJudgedFrames; ++i)
    {
        report.add ({ f, i * 240LL, (i + 1) * 240LL });
        feed.add (f);
    }
    tonvel::PitchCurve curve {};
    curve[33] = 2.5f;
    curve[40] = -1.0f;

    drawPicture (feed, report.report (curve), { "line", "" }, 0);
    EXPECT_EQ (feed.finish().pitchCurve(), curve);
}
