// Damaged FLAC frames: exactly the samples of the frames whose checksums fail
// are read as silence, in their place, and counted; an intact frame is read
// whatever happens around it (a lost neighbour, a tag or stray bytes after the
// last frame, any block size).

#include "AppHarness.h"
#include "FlacFixture.h"

#include "app/files/AudioIO.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>

using namespace apptest;
using flactest::Encoded;

namespace
{

struct Read
{
    std::vector<std::vector<int>> samples;
    std::string warning;
};

// What the renderer's input gives, back as the integers it was encoded from
// (exact: 16 and 24-bit samples scaled by 2^-(bits-1) are exact floats).
Read readThrough (const juce::File& file, unsigned bits)
{
    tonvelapp::AudioInput in (file);
    Read r;
    // Taken before the first read, so the figures in the warning have to be settled by opening the
    // file, not gathered along the way.
    r.warning = in.lengthWarning();
    const int chunk = 4096;
    juce::AudioBuffer<float> buffer (in.channelCount(), chunk);
    r.samples.resize (static_cast<size_t> (in.channelCount()));
    // A 16-bit sample of 12345 arrives as 12345 / 32768, and times 2^15 gives 12345 again; lround
    // only turns the exact double into an integer.
    const double scale = std::ldexp (1.0, static_cast<int> (bits) - 1);
    for (juce::int64 pos = 0; pos < in.length(); pos += chunk)
    {
        // The read asks for a whole chunk even at the end, and only n samples of it are kept: of
        // 132300 samples the last chunk starts at 131072 and gives 1228. Frames of 1152 samples
        // straddle the chunks, the first chunk ending inside frame 3, so reads that start within a
        // frame are covered too.
        in.read (buffer, 0, pos, chunk);
        const auto n = static_cast<int> (juce::jmin<juce::int64> (chunk, in.length() - pos));
        for (int ch = 0; ch < in.channelCount(); ++ch)
            for (int i = 0; i < n; ++i)
                r.samples[static_cast<size_t> (ch)].push_back (
                    static_cast<int> (std::lround (buffer.getSample (ch, i) * scale)));
    }
    return r;
}

// Samples that are not what they should be: silence over `lost`, the encoded
// samples everywhere else.
size_t wrongSamples (const Encoded& e, const Read& r, const std::set<size_t>& lostFrames)
{
    size_t wrong = 0;
    // i / blockSize is the number of the frame that holds sample i, the same in each channel, as a
    // lost frame takes all channels with it. Callers check the length first: r.samples is indexed
    // by the encoded length, and a shorter read would be indexed past its end.
    for (size_t ch = 0; ch < e.samples.size(); ++ch)
        for (size_t i = 0; i < e.length(); ++i)
            wrong += r.samples[ch][i] != (lostFrames.count (i / e.blockSize) > 0 ? 0 : e.samples[ch][i]) ? 1u : 0u;
    return wrong;
}

size_t samplesIn (const Encoded& e, const std::set<size_t>& frames)
{
    // Counted per channel: two stereo frames of 576 samples make 1152, not 2304. A short last
    // frame adds only what it holds.
    size_t n = 0;
    for (auto f : frames)
        n += e.lastSampleEnd (f) - e.firstSample (f);
    return n;
}

// The figure the warning starts with, after the file's name.
juce::int64 countSaid (const std::string& warning, const juce::File& file)
{
    // Without the name and colon in the warning the text is empty and the result 0, which fails
    // against a case with lost samples.
    return juce::String (warning).fromFirstOccurrenceOf (file.getFullPathName() + ": ", false, false).getLargeIntValue();
}

void putLE (std::vector<std::uint8_t>& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back (static_cast<std::uint8_t> (v >> (8 * i)));
}

void putText (std::vector<std::uint8_t>& b, const std::string& s) { b.insert (b.end(), s.begin(), s.end()); }

// An APEv2 tag with its header and footer and one item, as taggers append it.
std::vector<std::uint8_t> apeTag()
{
    // One item of 18 bytes: the value's length 4, the flags, the name "Title" with its closing
    // zero, and "Bass" without one, since the length already ends it.
    std::vector<std::uint8_t> item;
    putLE (item, 4);
    putLE (item, 0);
    putText (item, "Title");
    item.push_back (0);
    putText (item, "Bass");
    // Header and footer are the same 32 bytes but for the 0x20000000 bit that marks the header.
    // The size field counts the item and the footer but not the header, 18 + 32 = 50 here, while
    // the whole tag is 82 bytes long.
    auto frame = [&] (bool header) {
        std::vector<std::uint8_t> f;
        putText (f, "APETAGEX");
        putLE (f, 2000);
        putLE (f, static_cast<std::uint32_t> (item.size() + 32));
        putLE (f, 1);
        putLE (f, 0x80000000u | (header ? 0x20000000u : 0u));
        f.resize (f.size() + 8, 0);
        return f;
    };
    auto tag = frame (true);
    tag.insert (tag.end(), item.begin(), item.end());
    const auto footer = frame (false);
    tag.insert (tag.end(), footer.begin(), footer.end());
    return tag;
}

// An ID3v2.4 tag with one title frame, as some programs append it.
std::vector<std::uint8_t> id3v2Tag()
{
    std::vector<std::uint8_t> body;
    putText (body, "TIT2");
    for (auto v : { 0, 0, 0, 5, 0, 0, 3 })
        body.push_back (static_cast<std::uint8_t> (v));
    putText (body, "Bass");
    // The size leaves out these ten bytes of header: it is 15 for this body. ID3v2.4 stores it
    // seven bits to a byte, so filling the last byte alone holds only for bodies under 128 bytes.
    std::vector<std::uint8_t> tag { 'I', 'D', '3', 4, 0, 0, 0, 0, 0, static_cast<std::uint8_t> (body.size()) };
    tag.insert (tag.end(), body.begin(), body.end());
    return tag;
}

std::vector<std::uint8_t> id3v1Tag()
{
    // Padded with zeros to 128 bytes, since this tag is recognised by its fixed distance from the
    // end of the file; that is why it comes last in the joined cases.
    std::vector<std::uint8_t> tag { 'T', 'A', 'G' };
    putText (tag, "Bass");
    tag.resize (128, 0);
    return tag;
}

std::vector<std::uint8_t> joined (std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

// 3 s at 44.1 kHz in the framework's default frames of 4096 samples: 32 whole
// frames and a last one of 1228.
const Encoded& threeSeconds()
{
    // Encoded once and shared by the tests, hence const: a test that damages it works on a copy.
    static const Encoded e = flactest::encode (44100, 1, 16, 4096, 132300);
    return e;
}

} // namespace

TEST (FlacDamage, AnIntactLastFrameIsKeptWhateverFollowsIt)
{
    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> trailing;
        const char* warning; // empty: no warning at all
    };
    // 18 characters, the figure the last two cases expect. With an ID3v1 tag behind the text it
    // stays 18, not 146: the tag's 128 bytes must not count as stray.
    std::vector<std::uint8_t> text;
    putText (text, "made in the studio");
    const Case cases[] = {
        { "nothing", {}, "" },
        { "an ID3v1 tag", id3v1Tag(), "" },
        { "an APEv2 tag", apeTag(), "" },
        { "an APEv2 tag and an ID3v1 tag", joined (apeTag(), id3v1Tag()), "" },
        { "an ID3v2 tag", id3v2Tag(), "" },
        { "18 bytes of text", text, "18 bytes after the last frame, neither audio nor a known tag, were ignored" },
        { "the text and an ID3v1 tag", joined (text, id3v1Tag()), "18 bytes after the last frame" },
    };
    TempDir tmp;
    const auto& e = threeSeconds();
    ASSERT_EQ (e.frameCount(), 33u);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = tmp.file ("in.flac");
        flactest::writeTo (e, file.getFullPathName().toStdString(), c.trailing);
        const auto r = readThrough (file, e.bits);
        ASSERT_EQ (r.samples[0].size(), e.length());
        EXPECT_EQ (wrongSamples (e, r, {}), 0u);
        if (std::string (c.warning).empty())
        {
            EXPECT_EQ (r.warning, "");
        }
        else
        {
            EXPECT_NE (r.warning.find (c.warning), std::string::npos) << r.warning;
            // The first and the last "bytes" share a position only if the word occurs once, so a
            // repeated notice fails here.
            EXPECT_EQ (r.warning.find ("bytes"), r.warning.rfind ("bytes")) << "said once: " << r.warning;
            EXPECT_EQ (r.warning.find ("damaged"), std::string::npos) << r.warning;
        }
    }
}

// Frames of 1152 samples (the fastest compression levels) and 576 start off the
// 512-sample grid, 16-sample frames are the smallest FLAC allows, 4096 is the
// framework's default; stereo 24-bit as well as mono 16-bit.
TEST (FlacDamage, OnlyTheDamagedFramesAreSilencedAndCounted)
{
    struct Case
    {
        const char* name;
        unsigned rate, channels, bits, blockSize;
        std::function<void (Encoded&)> damage;
        std::set<size_t> lost; // frames
    };
    // Works on any bytes, not only a header: the range is relative to the frame's first byte, and
    // a negative start reaches back into the frame before. From -12 to 4 spoils the last 12 bytes
    // of frame 9 and the first 4 of frame 10, which loses both. The inner lambda copies its
    // captures because it runs after these parameters are gone.
    auto header = [] (size_t frame, std::ptrdiff_t from, std::ptrdiff_t to) {
        return [=] (Encoded& e) { flactest::spoil (e, e.frameStarts[frame], from, to); };
    };
    auto crcs = [] (std::set<size_t> frames) {
        return [=] (Encoded& e) { for (auto f : frames) flactest::breakCrc (e, f); };
    };
    std::set<size_t> everySecond;
    // Frames 1, 3 and so on to 599: 300 frames, 4800 samples. Every intact frame is followed by a
    // damaged one, and the stream's last frame is among the lost.
    for (size_t f = 1; f < 600; f += 2) // 9600 samples in 600 frames
        everySecond.insert (f);
    const Case cases[] = {
        { "a CRC, 1152", 44100, 1, 16, 1152, crcs ({ 10 }), { 10 } },
        { "a header, 1152", 44100, 1, 16, 1152, header (10, 0, 4), { 10 } },
        { "inside a frame, 1152", 44100, 1, 16, 1152, header (10, 100, 116), { 10 } },
        { "the end of a frame and the next header, 1152", 44100, 1, 16, 1152, header (10, -12, 4), { 9, 10 } },
        { "two headers in a row, 1152", 44100, 1, 16, 1152, [] (Encoded& e) {
              flactest::spoil (e, e.frameStarts[10], 0, 4);
              flactest::spoil (e, e.frameStarts[11], 0, 4);
          }, { 10, 11 } },
        { "the first frame's header, 1152", 44100, 1, 16, 1152, header (0, 0, 4), { 0 } },
        { "two CRCs apart, 576, stereo 24-bit", 48000, 2, 24, 576, crcs ({ 7, 30 }), { 7, 30 } },
        { "a header, 4096, stereo 24-bit", 48000, 2, 24, 4096, header (3, 1, 3), { 3 } },
        { "every second CRC, 16", 8000, 1, 16, 16, crcs (everySecond), everySecond },
    };
    TempDir tmp;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // 1.2 s in whole samples: 52920 at 44.1 kHz, which is 45 frames of 1152 and a short one,
        // 57600 at 48 kHz, exactly 100 frames of 576, and 9600 at 8 kHz. Multiplying before
        // dividing keeps it exact.
        auto e = flactest::encode (c.rate, c.channels, c.bits, c.blockSize, static_cast<size_t> (c.rate) * 6 / 5);
        c.damage (e);
        const auto file = tmp.file ("in.flac");
        flactest::writeTo (e, file.getFullPathName().toStdString());
        const auto r = readThrough (file, e.bits);
        ASSERT_EQ (r.samples[0].size(), e.length());
        EXPECT_EQ (wrongSamples (e, r, c.lost), 0u);
        EXPECT_EQ (countSaid (r.warning, file), static_cast<juce::int64> (samplesIn (e, c.lost))) << r.warning;
        // The set is ordered, so its first element is the earliest lost frame. Frame 10 of 1152
        // samples starts at 11520 / 44100 s, said as 0.26; frame 1 of 16 samples at 8 kHz starts
        // at 0.002 s, said as 0.00.
        const auto from = static_cast<double> (e.firstSample (*c.lost.begin())) / c.rate;
        EXPECT_NE (r.warning.find (" samples in damaged frames (from " + juce::String (from, 2).toStdString() + " s to "),
                   std::string::npos)
            << r.warning;
    }
}

// The last frame has no successor to end it: damaged, it is silenced in place
// to the stream's end and the output keeps the input's length.
TEST (FlacDamage, ADamagedLastFrameIsSilencedInPlace)
{
    struct Case
    {
        const char* name;
        std::function<void (Encoded&)> damage;
        std::vector<std::uint8_t> trailing;
    };
    const auto last = threeSeconds().frameCount() - 1;
    const Case cases[] = {
        { "its CRC", [=] (Encoded& e) { flactest::breakCrc (e, last); }, {} },
        { "its middle", [=] (Encoded& e) { flactest::spoil (e, e.frameStarts[last], 200, 204); }, {} },
        { "64 bytes of its middle", [=] (Encoded& e) { flactest::spoil (e, e.frameStarts[last], 100, 164); }, {} },
        { "its header", [=] (Encoded& e) { flactest::spoil (e, e.frameStarts[last], 0, 4); }, {} },
        { "its middle, an APEv2 tag after it", [=] (Encoded& e) { flactest::spoil (e, e.frameStarts[last], 200, 204); },
          apeTag() },
    };
    TempDir tmp;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // auto makes a copy here, so the damage of one case reaches neither the shared encoding
        // nor the next case.
        auto e = threeSeconds();
        c.damage (e);
        const auto file = tmp.file ("in.flac");
        flactest::writeTo (e, file.getFullPathName().toStdString(), c.trailing);
        const auto r = readThrough (file, e.bits);
        ASSERT_EQ (r.samples[0].size(), e.length());
        EXPECT_EQ (wrongSamples (e, r, { last }), 0u);
        // 132300 - 32 * 4096: the loss ends with the stream and is not a full block of 4096.
        EXPECT_EQ (countSaid (r.warning, file), 1228) << r.warning;
        EXPECT_EQ (r.warning.find ("claims"), std::string::npos) << "not a cut file: " << r.warning;
    }
}

// The same through the command: what it prints and the length it writes.
TEST (FlacDamage, TheRenderSaysWhatItSilencedAndKeepsTheLength)
{
    struct Case
    {
        const char* name;
        bool damageLast;
        std::vector<std::uint8_t> trailing;
        const char* said; // empty: nothing said about the input
    };
    // Frame 32 starts at 131072 / 44100 = 2.97 s and the stream ends at 132300 / 44100 = 3.00 s.
    const Case cases[] = {
        { "an APEv2 tag after intact frames", false, apeTag(), "" },
        { "a damaged last frame", true, {}, ": 1228 samples in damaged frames (from 2.97 s to 3.00 s)" },
    };
    TempDir tmp;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto e = threeSeconds();
        if (c.damageLast)
            flactest::breakCrc (e, e.frameCount() - 1);
        const auto in = tmp.file ("in.flac"), out = tmp.file ("out.wav");
        flactest::writeTo (e, in.getFullPathName().toStdString(), c.trailing);
        const auto run = runRender ({ in.getFullPathName(), out.getFullPathName(), "--fund", "0", "--harm", "0", "--quiet",
                                      "--force" });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_EQ (readAudio (out).length(), e.length());
        EXPECT_EQ (run.output.contains (in.getFullPathName() + ": "), juce::String (c.said).isNotEmpty()) << run.output;
        if (juce::String (c.said).isNotEmpty())
        {
            EXPECT_TRUE (run.output.contains (in.getFullPathName() + c.said)) << run.output;
        }
    }
}

// Intact files come out exactly as the framework's own FLAC reader gives them.
TEST (FlacDamage, IntactFilesReadAsTheFrameworkReadsThem)
{
    struct Case
    {
        unsigned rate, channels, bits, blockSize;
    };
    const Case cases[] = { { 44100, 1, 16, 4096 }, { 48000, 2, 24, 1152 }, { 8000, 2, 16, 16 }, { 96000, 1, 24, 4608 } };
    TempDir tmp;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.channels) + " channels, " + juce::String (c.bits) + " bits, frames of "
                      + juce::String (c.blockSize));
        // 30011 is a multiple of none of the block sizes, so each file ends in a short frame:
        // 1339, 59, 11 and 2363 samples.
        const auto e = flactest::encode (c.rate, c.channels, c.bits, c.blockSize, 30011);
        const auto file = tmp.file ("in.flac");
        flactest::writeTo (e, file.getFullPathName().toStdString());
        const auto ours = readThrough (file, e.bits);
        EXPECT_EQ (ours.warning, "");

        // The reader takes over the stream and deletes it; true has the stream deleted as well if
        // no reader can be made.
        std::unique_ptr<juce::AudioFormatReader> theirs (
            juce::FlacAudioFormat().createReaderFor (new juce::FileInputStream (file), true));
        ASSERT_NE (theirs, nullptr);
        ASSERT_EQ (theirs->lengthInSamples, static_cast<juce::int64> (e.length()));
        std::vector<std::vector<int>> planes (c.channels, std::vector<int> (e.length()));
        int* dest[2] = { planes[0].data(), c.channels > 1 ? planes[1].data() : nullptr };
        ASSERT_TRUE (theirs->read (dest, static_cast<int> (c.channels), 0, static_cast<int> (e.length()), false));
        for (size_t ch = 0; ch < c.channels; ++ch)
        {
            ASSERT_EQ (ours.samples[ch].size(), e.length());
            size_t wrong = 0;
            // The framework hands out integers aligned to the top of 32 bits, so 16-bit samples
            // are shifted down by 16 and 24-bit ones by 8. The two readers are held against each
            // other and against the encoded samples, so that an error they shared would show too.
            for (size_t i = 0; i < e.length(); ++i)
                wrong += ours.samples[ch][i] != planes[ch][i] >> (32 - c.bits) || planes[ch][i] >> (32 - c.bits) != e.samples[ch][i];
            EXPECT_EQ (wrong, 0u) << "channel " << ch;
        }
    }
}
