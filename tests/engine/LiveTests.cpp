// Live: no look-ahead and no latency. What it keeps of the balance and the groove
// against the look-ahead, what it reports to the host, and that its moving bells add
// nothing above the bass that held bells would not.
#include "engine/dsp/ControlEvents.h"
#include "engine/dsp/Engine.h"
#include "engine/dsp/Replay.h"
#include "HostNotices.h"
#include "ProcessorFixture.h"
#include "Signals.h"
#include "StateBlobs.h"
#include "UnevenLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{

using Channels = std::vector<std::vector<float>>;

enum class Start
{
    learned,   // after a learn pass over the same line
    autoTarget // from nothing, Auto Target on
};

Channels channelsOf (const std::vector<float>& line, int channels)
{
    Channels in { line };
    if (channels == 2)
    {
        // The right channel: the same line a little quieter and a few samples late.
        in.emplace_back (line.size(), 0.0f);
        for (size_t i = 5; i < line.size(); ++i)
            in[1][i] = 0.7f * line[i - 5];
    }
    return in;
}

// The line through a processor at default settings, Live or not, padded so the
// look-ahead's output is whole; also the latency the processor reported.
Channels renderLine (const UnevenLine& line, int channels, bool live, Start start, int& latency)
{
    auto p = makeProcessor (line.rate, channels, 512);
    tonvel::Control control (*p);
    control.setLive (live);
    const auto in = channelsOf (line.signal, channels);
    if (start == Start::learned)
    {
        control.startLearning();
        runThrough (*p, in, 512);
        control.stopLearning();
        juce::AudioBuffer<float> none (channels, 0);
        juce::MidiBuffer midi;
        p->processBlock (none, midi);
        const auto answer = control.takeLearnAnswer();
        EXPECT_EQ (answer.kind, tonvel::LearnAnswer::Kind::learned);
        control.target().set (answer.target);
        control.autoTarget().set (0.0f);
    }
    latency = p->getLatencySamples();
    auto padded = in;
    for (auto& c : padded)
        c.insert (c.end(), static_cast<size_t> (tonvel::latencyFor (line.rate)), 0.0f);
    return runThrough (*p, padded, 512);
}

float peakOf (const std::vector<float>& x)
{
    float peak = 0.0f;
    for (float v : x)
        peak = std::max (peak, std::abs (v));
    return peak;
}

TEST (Live, HalvesTheSpreadKeepsTheGrooveAndStaysWithinTheCorrection)
{
    std::printf ("line                    start    spread in  look-ahead  Live   accents look-ahead  Live\n");
    for (double rate : { 44100.0, 48000.0 })
    {
        const UnevenLine line (rate);
        const auto inLevels = line.levels (line.signal, 0);
        const double inSpread = line.pitchSpread (inLevels);
        for (int channels : { 1, 2 })
            for (auto start : { Start::learned, Start::autoTarget })
            {
                SCOPED_TRACE (testing::Message() << rate << " Hz, " << channels << " channels, "
                                                 << (start == Start::learned ? "learned" : "auto target"));
                int lookLatency = 0, liveLatency = -1;
                const auto ahead = renderLine (line, channels, false, start, lookLatency);
                const auto live = renderLine (line, channels, true, start, liveLatency);
                EXPECT_EQ (lookLatency, tonvel::latencyFor (rate));
                EXPECT_EQ (liveLatency, 0);

                const auto aheadLevels = line.levels (ahead[0], lookLatency);
                const auto liveLevels = line.levels (live[0], 0);
                const double aheadSpread = line.pitchSpread (aheadLevels), liveSpread = line.pitchSpread (liveLevels);
                EXPECT_LE (liveSpread, 0.5 * inSpread);
                // The accents between the hits of a pitch: Live keeps what the look-ahead keeps.
                const double aheadAccent = line.accentSize (aheadLevels), liveAccent = line.accentSize (liveLevels);
                EXPECT_NEAR (liveAccent, aheadAccent, 0.5);

                // No sample beyond the input's peak raised by the largest correction (6 dB).
                const float limit = peakOf (line.signal) * std::pow (10.0f, 6.0f / 20.0f);
                for (const auto& c : live)
                    EXPECT_LE (peakOf (c), limit);

                // The first 100 ms of each hit, where Live does not know the pitch yet: reported, not held to.
                const auto attack = [&] (const std::vector<float>& x, int delay) {
                    return line.pitchSpread (line.levels (x, delay, 0.01, 0.09));
                };
                EXPECT_LT (attack (live[0], 0), attack (line.signal, 0)) << "the attacks, before and while the pitch is known";
                std::printf ("%5.1f kHz %s  %-11s %6.2f dB  %6.2f dB  %6.2f dB   %5.2f dB  %5.2f dB   attacks: %5.2f  %5.2f  %5.2f dB\n",
                             rate / 1000.0, channels == 1 ? "mono  " : "stereo", start == Start::learned ? "learned" : "auto",
                             inSpread, aheadSpread, liveSpread, aheadAccent, liveAccent, attack (line.signal, 0),
                             attack (ahead[0], lookLatency), attack (live[0], 0));
            }
    }
}

TEST (Live, ANotesCorrectionDoesNotCarryOverOntoTheNextPitch)
{
    // A loud pitch the bells cut by the most they may, then, without a gap, a pitch
    // already at the target, which needs nothing.
    const double rate = 48000.0;
    std::vector<testsig::BassNote> notes;
    for (int round = 0; round < 8; ++round)
    {
        notes.push_back ({ 33, -8.0, 0.3, 0.0 });
        notes.push_back ({ 40, -20.0, 0.3, 0.0 });
    }
    const auto line = testsig::bassLine (notes, rate);
    auto p = makeProcessor (rate, 1, 512);
    setParam (*p, "auto", 0.0f);
    setParam (*p, "target", -20.0f);
    tonvel::Control (*p).setLive (true);
    const auto out = runThrough (*p, { line }, 512)[0];
    const auto at = [&] (const std::vector<float>& x, int note, double from, double seconds) {
        const auto start = static_cast<int> ((note * 0.3 + from) * rate);
        return testsig::toDb (testsig::amplitudeAt (x, start, static_cast<int> (seconds * rate),
                                                    testsig::midiToHz (notes[static_cast<size_t> (note)].midi), rate));
    };
    for (int note = 9; note < 16; note += 2) // the second pitch, its history known
    {
        SCOPED_TRACE (testing::Message() << "note " << note);
        EXPECT_NEAR (at (out, note - 1, 0.15, 0.1), -14.0, 1.0) << "the loud pitch is cut";
        const double attack = at (out, note, 0.0, 0.06) - at (line, note, 0.0, 0.06);
        EXPECT_GT (attack, -1.5) << "its cut stays off the next one";
        if (note == 15)
            std::printf ("the first 60 ms of a pitch after one cut by 6 dB: %.2f dB\n", attack);
    }
}

TEST (Live, DeltaAndListenBeforeHoldFromTheStreamsFirstSample)
{
    // Behind the look-ahead the first 80 ms were silence whatever the output did; in
    // Live they are heard, so a stream starts where the switches stand, with no fade.
    const double rate = 48000.0;
    const auto line = testsig::bassLine ({ { 33, -10.0, 0.3, 0.0 }, { 40, -22.0, 0.3, 0.0 }, { 33, -10.0, 0.3, 0.0 } }, rate);
    const auto render = [&] (bool delta, bool before) {
        auto p = makeProcessor (rate, 1, 512);
        tonvel::Control control (*p);
        control.setLive (true);
        control.setDelta (delta);
        setParam (*p, "before", before ? 1.0f : 0.0f);
        p->prepareToPlay (rate, 512); // as a host does after the project is restored
        return runThrough (*p, { line }, 512)[0];
    };
    const auto processed = render (false, false);
    const auto delta = render (true, false);
    int mismatches = 0;
    for (size_t i = 0; i < line.size(); ++i)
        mismatches += delta[i] != processed[i] - line[i];
    EXPECT_EQ (mismatches, 0);
    EXPECT_EQ (render (true, true), line) << "Listen Before wins, from the first sample";
}

// Energy above 1.5 kHz (fourth-order Butterworth high-pass), from `from` on.
double highEnergy (const std::vector<float>& x, double rate, size_t from)
{
    const double w = 2.0 * testsig::pi * 1500.0 / rate, cw = std::cos (w), sw = std::sin (w);
    double energy = 0.0;
    double s[2][4] {};
    for (size_t i = 0; i < x.size(); ++i)
    {
        double v = x[i];
        for (int stage = 0; stage < 2; ++stage)
        {
            const double q = stage == 0 ? 0.54119610 : 1.30656296;
            const double alpha = sw / (2.0 * q), a0 = 1.0 + alpha;
            const double b0 = (1.0 + cw) / 2.0 / a0, b1 = -(1.0 + cw) / a0, b2 = b0;
            const double a1 = -2.0 * cw / a0, a2 = (1.0 - alpha) / a0;
            auto* z = s[stage];
            const double y = b0 * v + b1 * z[0] + b2 * z[1] - a1 * z[2] - a2 * z[3];
            z[1] = z[0], z[0] = v, z[3] = z[2], z[2] = y;
            v = y;
        }
        if (i >= from)
            energy += v * v;
    }
    return energy;
}

std::vector<float> residual (const std::vector<float>& out, const std::vector<float>& in, int delay)
{
    std::vector<float> r (in.size());
    for (size_t i = 0; i < in.size(); ++i)
        r[i] = out[i + static_cast<size_t> (delay)] - in[i];
    return r;
}

TEST (Live, ItsMovingBellsChangeNoMoreAboveTheBassThanHeldOnes)
{
    const double rate = 48000.0;
    UnevenLine line (rate);
    // Some sound above the bass (string and finger noise), for the change to be measured against.
    const auto hiss = testsig::noise (static_cast<int> (line.signal.size()), 11u, 0.003);
    for (size_t i = 0; i < line.signal.size(); ++i)
        line.signal[i] += hiss[i];
    const size_t from = static_cast<size_t> (rate); // past the first notes
    const double inHigh = highEnergy (line.signal, rate, from);

    int latency = 0;
    const auto live = renderLine (line, 1, true, Start::autoTarget, latency);
    const auto ahead = renderLine (line, 1, false, Start::autoTarget, latency);
    const double liveDb = 10.0 * std::log10 (highEnergy (residual (live[0], line.signal, 0), rate, from) / inHigh);
    const double aheadDb = 10.0 * std::log10 (highEnergy (residual (ahead[0], line.signal, latency), rate, from) / inHigh);

    // The same two bells held still at the largest correction, at each pitch of the line.
    double heldDb = -400.0;
    for (int midi : { 28, 31, 33, 36, 38, 40, 43 })
    {
        tonvel::Core held;
        tonvel::prepareOutput (held, rate);
        const tonvel::ControlEvent event { 0, { -6.0, -6.0, testsig::midiToHz (midi) } };
        auto out = line.signal;
        out.insert (out.end(), static_cast<size_t> (held.latency), 0.0f);
        float* channel[1] = { out.data() };
        tonvel::playControls (held, &event, 1, channel, 1, static_cast<int> (out.size()));
        heldDb = std::max (heldDb, 10.0 * std::log10 (highEnergy (residual (out, line.signal, held.latency), rate, from) / inHigh));
    }
    std::printf ("change above 1.5 kHz, against the input's there: Live %.1f dB, look-ahead %.1f dB, held bells %.1f dB\n",
                 liveDb, aheadDb, heldDb);
    EXPECT_LE (liveDb, heldDb);
    EXPECT_LE (aheadDb, heldDb);
}

TEST (Live, ReportsNoLatencyFollowsTheSwitchAndIsSavedWithTheState)
{
    HostNotices listener;

    auto p = makeProcessor (44100.0, 2);
    p->addListener (&listener);
    tonvel::Control control (*p);
    const auto lookAhead = blobOf (*p);
    EXPECT_EQ (p->getLatencySamples(), 3528);

    control.setLive (true);
    EXPECT_EQ (p->getLatencySamples(), 0);
    EXPECT_EQ (listener.latency, 1);
    EXPECT_EQ (listener.state, 1) << "the project changed";
    const auto live = blobOf (*p);
    EXPECT_NE (textOf (live).indexOf ("live=\"1\""), -1);

    // A host preparing again keeps it, and Listen Before then plays the input undelayed.
    p->prepareToPlay (44100.0, 512);
    EXPECT_EQ (p->getLatencySamples(), 0);
    setParam (*p, "before", 1.0f);
    const auto line = testsig::bassLine ({ { 33, -12.0, 0.3, 0.1 } }, 44100.0);
    EXPECT_EQ (runThrough (*p, { line, line }, 512)[0], line);
    setParam (*p, "before", 0.0f);

    // A restore brings the look-ahead back, with its latency, and the host hears of it.
    ASSERT_TRUE (restore (*p, lookAhead.getData(), lookAhead.getSize()));
    EXPECT_FALSE (control.live());
    EXPECT_EQ (p->getLatencySamples(), 3528);
    EXPECT_EQ (listener.latency, 2);
    EXPECT_EQ (textOf (lookAhead).indexOf ("live="), -1) << "off, the state is as it was before Live existed";
    ASSERT_TRUE (restore (*p, live.getData(), live.getSize()));
    EXPECT_TRUE (control.live());
    EXPECT_EQ (p->getLatencySamples(), 0);

    // A host that names another rate but has not prepared for it yet: the output still
    // runs at the rate prepared, and so does the latency Live hands back.
    p->setRateAndBufferSizeDetails (96000.0, 512);
    control.setLive (false);
    EXPECT_EQ (p->getLatencySamples(), 3528);
    const int told = listener.latency;
    ASSERT_TRUE (restore (*p, lookAhead.getData(), lookAhead.getSize()));
    EXPECT_EQ (p->getLatencySamples(), 3528);
    EXPECT_EQ (listener.latency, told) << "a restore that keeps Live off changes no latency";
    p->prepareToPlay (96000.0, 512);
    EXPECT_EQ (p->getLatencySamples(), 7680);
    p->removeListener (&listener);
}

} // namespace
