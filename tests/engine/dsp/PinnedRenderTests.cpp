// Renders of a few generated bass lines, compared with references stored in
// tests/engine/pinned: what the engine computes may get cheaper, never different.
// Every frame keeps its note, serial and validity; its dB figures stay within
// 0.001 dB; the output stays within -120 dB (RMS, relative to the reference).
//
// To record new references after an intended change of the sound, run
//     TONVEL_REPIN=1 build/tests/tonvel_dsp_tests --gtest_filter='*PinnedRender*'
// and commit the rewritten files together with the change that explains them.
#include "engine/dsp/Engine.h"
#include "engine/dsp/Learning.h"

#include "Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using Channels = std::vector<std::vector<float>>;

// These defaults are what a fixture with empty braces renders with. Changing one changes the sound
// of those fixtures and so calls for new references.
struct Settings
{
    float target = -18.0f, fund = 0.8f, harm = 0.5f, groove = 0.65f, maxCorr = 6.0f;
    bool autoTarget = true;
};

// The name goes into both the reference file names and the test name, so it must be unique and
// made of characters fit for both.
struct Fixture
{
    const char* name;
    double rate;
    int channels;
    Settings settings;
    bool learnPass; // learn over the line first, then render it with the learned target
};

// Holds a fresh render as well as one read back from disk, so the two can be compared field by
// field. The learned values stay 0 without a learning pass.
struct Render
{
    Channels output;
    std::vector<tonvel::Frame> frames;
    float learnedTarget = 0.0f;
    double harmOffset = 0.0;
};

// Keeps a copy of each published frame in order; that order is what the references are compared
// by.
struct Collect final : tonvel::FrameSink
{
    void publish (const tonvel::Frame& f) noexcept override { frames.push_back (f); }
    std::vector<tonvel::Frame> frames;
};

// Loud, weak and repeated notes, a re-attack of one pitch, notes whose upper
// harmonics pass the ceiling, short gaps that keep a note and long ones that end it.
std::vector<float> line (double rate, int variant)
{
    std::vector<testsig::BassNote> notes;
    const int pitches[] = { 28, 33, 33, 40, 31, 45, 36, 28, 52, 38, 33, 43 };
    for (int i = 0; i < 12; ++i)
    {
        // A variant starts the same cycle of twelve notes five places later, so both variants hold
        // the same notes in a different order.
        const int k = (i + variant * 5) % 12;
        // Levels run from -26 to -10 dB in steps of 4. For k = 1 this gives -18 dB, 0.31 s and a
        // gap of 0.02 s, and k = 2 then repeats pitch 33 at -10 dB.
        const double level = -26.0 + ((k * 7) % 5) * 4.0;
        const double seconds = 0.16 + ((k * 3) % 4) * 0.05;
        const double gap = (k % 3 == 0) ? 0.09 : (k % 3 == 1 ? 0.02 : 0.0);
        notes.push_back ({ pitches[k], level, seconds, gap });
    }
    return testsig::bassLine (notes, rate);
}

Channels input (const Fixture& fx)
{
    Channels in { line (fx.rate, 0) };
    if (fx.channels == 2)
    {
        // a different line on the right, with a little noise, so the channels' paths differ
        auto right = line (fx.rate, 1);
        const auto hiss = testsig::noise (static_cast<int> (right.size()), 7, 0.001);
        for (size_t i = 0; i < right.size(); ++i)
            right[i] = 0.7f * right[i] + hiss[i];
        // run takes the length from the first channel and advances both pointers by it, so the
        // right one must not be shorter.
        right.resize (in[0].size(), 0.0f);
        in.push_back (right);
    }
    return in;
}

// Block sizes a host might use, none a multiple of the others, so per-block work shows.
void run (tonvel::Core& core, Channels& chans, Collect& sink)
{
    const int blocks[] = { 512, 100, 33, 1000, 1, 7, 256 };
    const int total = static_cast<int> (chans[0].size());
    // The second pointer stays null for mono, where the channel count passed along is 1.
    float* ptrs[2] {};
    for (int pos = 0, b = 0; pos < total; b = (b + 1) % 7)
    {
        // Cuts the last block to what is left, so the pointers do not run past the end.
        const int n = std::min (blocks[b], total - pos);
        for (size_t c = 0; c < chans.size(); ++c)
            ptrs[c] = chans[c].data() + pos;
        // The engine works in place: after the loop chans holds the output, not the input.
        tonvel::processSamples (core, ptrs, static_cast<int> (chans.size()), n, sink);
        pos += n;
    }
}

// Renders a fixture from a newly prepared core, so no fixture depends on another. With learnPass
// the same core hears the line twice, and its note statistics carry over into the second time.
Render render (const Fixture& fx)
{
    tonvel::Core core;
    tonvel::prepareEngine (core, fx.rate);
    core.target = fx.settings.target;
    core.autoTarget = fx.settings.autoTarget;
    core.fund = fx.settings.fund;
    core.harm = fx.settings.harm;
    core.groove = fx.settings.groove;
    core.maxCorr = fx.settings.maxCorr;

    Render r;
    Collect sink;
    if (fx.learnPass)
    {
        tonvel::applyLearnCommand (core, tonvel::learnStart);
        auto pass = input (fx);
        for (auto& c : pass)
            c.resize (c.size() + static_cast<size_t> (0.5 * fx.rate), 0.0f);
        run (core, pass, sink);
        const auto outcome = tonvel::applyLearnCommand (core, tonvel::learnStop);
        EXPECT_EQ (outcome.result, tonvel::resultLearned);
        r.learnedTarget = outcome.learnedTarget;
        r.harmOffset = outcome.harmOffset;
        // The caller has to apply the learned target. The harmonic offset needs no such step, as
        // the stop already writes it into the core. Automatic targeting is switched off so that
        // the learned value is the one used.
        core.target = outcome.learnedTarget;
        core.autoTarget = false;
    }

    // Generated again, because the learning pass overwrote its own copy.
    r.output = input (fx);
    run (core, r.output, sink);
    // With learnPass these are the frames of both passes, the learning one first, while output
    // holds only the second.
    r.frames = std::move (sink.frames);
    return r;
}

std::string pinnedPath (const Fixture& fx, const char* suffix)
{
    return std::string (TONVEL_PINNED_DIR) + "/" + fx.name + suffix;
}

// ---------------------------------------------------------------------------
// Frames as text: one line per hop, floats with every digit they carry.

void writeFrames (const std::string& path, const Render& r)
{
    std::ofstream out (path);
    char text[256];
    // Nine significant digits bring a float back exactly, and seventeen do so for a double.
    std::snprintf (text, sizeof (text), "learned %.9g %.17g\n", static_cast<double> (r.learnedTarget), r.harmOffset);
    out << text;
    for (const auto& f : r.frames)
    {
        // readFrames reads the fields in this same order, so the two must change together.
        std::snprintf (text, sizeof (text), "%d %d %d %.9g %.9g %.9g %.9g %.9g %.9g\n", f.serial, f.note,
                       f.valid ? 1 : 0, static_cast<double> (f.peak), static_cast<double> (f.freq),
                       static_cast<double> (f.before), static_cast<double> (f.after),
                       static_cast<double> (f.gain), static_cast<double> (f.target));
        out << text;
    }
}

bool readFrames (const std::string& path, Render& r)
{
    std::ifstream in (path);
    std::string word;
    // The leading word marks the header, so a file of another kind is refused before any frame is
    // read.
    if (! (in >> word >> r.learnedTarget >> r.harmOffset) || word != "learned")
        return false;
    tonvel::Frame f;
    int valid = 0;
    while (in >> f.serial >> f.note >> valid >> f.peak >> f.freq >> f.before >> f.after >> f.gain >> f.target)
    {
        f.valid = valid != 0;
        r.frames.push_back (f);
    }
    // The loop ends at the first field that cannot be read. A malformed one leaves text behind it,
    // so the stream is not at its end and the result is false.
    return in.eof();
}

// ---------------------------------------------------------------------------
// Output as integers at 2^-27 of full scale (far below the bound), each channel
// stored as zig-zag varints of its second difference: bass lines are smooth.

constexpr double outputScale = 134217728.0; // 2^27

// Seven bits a byte, lowest first, with the top bit set while more follow: 300 becomes 0xAC 0x02.
// Small values thus take a single byte.
void putVarint (std::string& s, std::uint64_t v)
{
    for (; v >= 0x80; v >>= 7)
        s.push_back (static_cast<char> ((v & 0x7f) | 0x80));
    s.push_back (static_cast<char> (v));
}

void writeOutput (const std::string& path, const Channels& chans)
{
    std::string s;
    putVarint (s, chans.size());
    putVarint (s, chans[0].size());
    for (const auto& c : chans)
    {
        std::int64_t q1 = 0, q2 = 0;
        for (float x : c)
        {
            const std::int64_t q = std::llround (static_cast<double> (x) * outputScale);
            // What is left after predicting that the signal goes on in a straight line: 100, 110,
            // 120 is stored as 100, -90, 0.
            const std::int64_t d = q - 2 * q1 + q2;
            // Zig-zag folds the sign into the lowest bit, so small negative values stay short too:
            // 0, -1, 1, -2 become 0, 1, 2, 3, and -90 becomes 179. The shift is done unsigned
            // because d may be negative.
            putVarint (s, (static_cast<std::uint64_t> (d) << 1) ^ static_cast<std::uint64_t> (d >> 63));
            // q2 has to take the old q1 before q1 is replaced.
            q2 = q1;
            q1 = q;
        }
    }
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // when the test reads it back.
    std::ofstream (path, std::ios::binary).write (s.data(), static_cast<std::streamsize> (s.size()));
}

bool readOutput (const std::string& path, Channels& chans)
{
    std::ifstream file (path, std::ios::binary);
    const std::string s ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
    size_t at = 0;
    bool ok = true;
    // Undoes putVarint. Data that ends early, or a tenth byte that still announces more, clears ok
    // and returns 0. ok is never set again, so callers may read on and check once at the end.
    auto get = [&]() -> std::uint64_t {
        std::uint64_t v = 0;
        for (int shift = 0; shift < 64; shift += 7)
        {
            if (at >= s.size())
                break;
            const auto byte = static_cast<unsigned char> (s[at++]);
            v |= static_cast<std::uint64_t> (byte & 0x7f) << shift;
            if ((byte & 0x80) == 0)
                return v;
        }
        ok = false;
        return 0;
    };
    const auto numChannels = get();
    const auto length = get();
    // Checked before the allocation below, so a damaged header cannot ask for a huge buffer.
    if (! ok || numChannels < 1 || numChannels > 2 || length > 10000000)
        return false;
    chans.assign (numChannels, std::vector<float> (length));
    for (auto& c : chans)
    {
        std::int64_t q1 = 0, q2 = 0;
        for (auto& x : c)
        {
            const std::uint64_t z = get();
            // Undoes the zig-zag: 179 >> 1 = 89, and the set low bit inverts it to -90.
            const auto d = static_cast<std::int64_t> (z >> 1) ^ -static_cast<std::int64_t> (z & 1);
            // Adds the straight-line prediction back: -90 + 2 x 100 - 0 = 110. It must mirror the
            // formula in writeOutput, or the error grows with each sample.
            const std::int64_t q = d + 2 * q1 - q2;
            x = static_cast<float> (static_cast<double> (q) / outputScale);
            q2 = q1;
            q1 = q;
        }
    }
    // Bytes left over mean the file does not match its header, so they fail as well.
    return ok && at == s.size();
}

// ---------------------------------------------------------------------------

double errorDb (const std::vector<float>& out, const std::vector<float>& ref)
{
    double err = 0.0, energy = 0.0;
    for (size_t i = 0; i < ref.size(); ++i)
    {
        const double d = static_cast<double> (out[i]) - static_cast<double> (ref[i]);
        err += d * d;
        energy += static_cast<double> (ref[i]) * static_cast<double> (ref[i]);
    }
    // The tiny constant keeps the logarithm finite when the signals are identical. The reference
    // must not be silent, since its energy is the divisor.
    return 10.0 * std::log10 ((err + 1e-300) / energy);
}

void expectSameFrames (const std::vector<tonvel::Frame>& got, const std::vector<tonvel::Frame>& ref)
{
    // A fatal failure here leaves only this function; the calling test goes on to compare the
    // output.
    ASSERT_EQ (got.size(), ref.size());
    constexpr float dbTolerance = 0.001f;
    int reported = 0;
    // Stops after five differing frames: once serials drift apart, the following ones tend to
    // differ too and would bury the first.
    for (size_t i = 0; i < ref.size() && reported < 5; ++i)
    {
        const auto& g = got[i];
        const auto& r = ref[i];
        // Frequency and peak are compared relative to the reference, so where that is 0 the values
        // must match exactly. The dB figures use a fixed distance.
        const bool same = g.serial == r.serial && g.note == r.note && g.valid == r.valid
                          && std::abs (g.before - r.before) <= dbTolerance
                          && std::abs (g.after - r.after) <= dbTolerance
                          && std::abs (g.gain - r.gain) <= dbTolerance
                          && std::abs (g.target - r.target) <= dbTolerance
                          && std::abs (g.freq - r.freq) <= 1e-5f * r.freq
                          && std::abs (g.peak - r.peak) <= 1e-6f * r.peak;
        if (! same)
        {
            ++reported;
            ADD_FAILURE() << "frame " << i << ": serial " << g.serial << "/" << r.serial << ", note " << g.note << "/"
                          << r.note << ", valid " << g.valid << "/" << r.valid << ", before " << g.before << "/"
                          << r.before << ", after " << g.after << "/" << r.after << ", gain " << g.gain << "/"
                          << r.gain << ", target " << g.target << "/" << r.target << ", freq " << g.freq << "/"
                          << r.freq << ", peak " << g.peak << "/" << r.peak;
        }
    }
}

// GoogleTest finds this by argument type and prints the name in place of the struct's raw bytes.
void PrintTo (const Fixture& fx, std::ostream* os)
{
    *os << fx.name;
}

class PinnedRender : public ::testing::TestWithParam<Fixture>
{
};

TEST_P (PinnedRender, MatchesTheReference)
{
    const Fixture& fx = GetParam();
    const Render got = render (fx);

    const std::string framesPath = pinnedPath (fx, ".frames.txt");
    const std::string outputPath = pinnedPath (fx, ".output.bin");
    if (std::getenv ("TONVEL_REPIN") != nullptr)
    {
        // The new references are read back and compared below like stored ones, so recording also
        // tests the round trip through both formats.
        writeFrames (framesPath, got);
        writeOutput (outputPath, got.output);
    }

    Render ref;
    // Fatal, because without a readable reference the comparisons below have nothing to go by.
    ASSERT_TRUE (readFrames (framesPath, ref)) << framesPath;
    ASSERT_TRUE (readOutput (outputPath, ref.output)) << outputPath;

    // The fixture must drive the engine through notes and real corrections, or it pins nothing.
    const auto corrected = std::count_if (ref.frames.begin(), ref.frames.end(),
                                          [] (const tonvel::Frame& f) { return f.valid && std::abs (f.gain) > 1.0f; });
    EXPECT_GT (corrected, 40) << "the reference hardly corrects anything";

    expectSameFrames (got.frames, ref.frames);
    EXPECT_NEAR (got.learnedTarget, ref.learnedTarget, 0.001f);
    EXPECT_NEAR (got.harmOffset, ref.harmOffset, 0.001);

    ASSERT_EQ (got.output.size(), ref.output.size());
    for (size_t c = 0; c < ref.output.size(); ++c)
    {
        // errorDb indexes both vectors by the reference's length, so the sizes have to agree
        // first.
        ASSERT_EQ (got.output[c].size(), ref.output[c].size());
        // -120 dB means an RMS error of at most one millionth of the reference's RMS.
        EXPECT_LE (errorDb (got.output[c], ref.output[c]), -120.0) << "channel " << c;
    }
}

// Together these cover mono and stereo, four setups at three host rates, strong settings with full
// groove and a 12 dB limit, and a learned target. A new entry needs its references recorded before
// it can pass.
const Fixture fixtures[] = {
    { "mono44k", 44100.0, 1, {}, false },
    { "stereo48k", 48000.0, 2, {}, false },
    { "mono96kStrong", 96000.0, 1, { -18.0f, 1.0f, 0.5f, 1.0f, 12.0f, true }, false },
    { "mono48kLearned", 48000.0, 1, {}, true },
};

// Names the tests after the fixtures instead of by index, so a filter can pick one; GoogleTest
// accepts only letters, digits and underscores here.
INSTANTIATE_TEST_SUITE_P (Fixtures, PinnedRender, ::testing::ValuesIn (fixtures),
                          [] (const ::testing::TestParamInfo<Fixture>& fixture) { return std::string (fixture.param.name); });

} // namespace
