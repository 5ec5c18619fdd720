#include "app/files/FlacCheck.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

namespace tonvelapp
{

namespace
{

// The checksums of a FLAC frame: CRC-8 (polynomial 0x07) over its header and
// CRC-16 (polynomial 0x8005) over the whole frame, both starting from zero.
struct Crcs
{
    Crcs()
    {
        for (unsigned i = 0; i < 256; ++i)
        {
            unsigned c8 = i, c16 = i << 8;
            for (int b = 0; b < 8; ++b)
            {
                c8 = (c8 & 0x80) != 0 ? (c8 << 1) ^ 0x07 : c8 << 1;
                c16 = (c16 & 0x8000) != 0 ? (c16 << 1) ^ 0x8005 : c16 << 1;
            }
            t8[i] = static_cast<juce::uint8> (c8);
            t16[i] = static_cast<juce::uint16> (c16);
        }
    }
    juce::uint8 crc8 (const juce::uint8* p, size_t n) const
    {
        juce::uint8 c = 0;
        while (n-- > 0)
            c = t8[c ^ *p++];
        return c;
    }
    juce::uint16 next16 (juce::uint16 c, juce::uint8 byte) const
    {
        return static_cast<juce::uint16> ((c << 8) ^ t16[((c >> 8) ^ byte) & 0xff]);
    }
    std::array<juce::uint8, 256> t8 {};
    std::array<juce::uint16, 256> t16 {};
};

struct Header
{
    juce::uint64 first = 0; // the frame's first sample
    juce::uint32 samples = 0;
    int rateCode = 0, sizeCode = 0, channels = 0;
    bool sameStreamAs (const Header& o) const
    {
        return rateCode == o.rateCode && sizeCode == o.sizeCode && channels == o.channels;
    }
};

// The frame header at p, when there is a valid one (sync code, no reserved
// values, its CRC-8); `nominal` is the block size that numbers fixed-size frames.
bool readHeader (const juce::uint8* p, const juce::uint8* end, const Crcs& crcs, juce::uint32 nominal, Header& h)
{
    if (end - p < 6 || p[0] != 0xff || (p[1] & 0xfe) != 0xf8)
        return false;
    const bool variable = (p[1] & 1) != 0;
    const unsigned sizeCode = p[2] >> 4, rateCode = p[2] & 15;
    if (sizeCode == 0 || rateCode == 15 || (p[3] >> 4) > 10 || (p[3] & 1) != 0 || ((p[3] >> 1) & 7) == 3)
        return false;

    // The frame or sample number, coded like UTF-8 in up to seven bytes.
    const juce::uint8* q = p + 4;
    juce::uint64 number = *q;
    int extra = 0;
    if ((number & 0x80) != 0)
    {
        unsigned lead = *q;
        for (juce::uint8 bit = 0x40; (lead & bit) != 0 && extra < 6; bit = static_cast<juce::uint8> (bit >> 1))
            ++extra;
        if (extra == 0 || (extra == 6 && (lead & 0x02) != 0))
            return false;
        number = lead & (0x3fu >> extra);
    }
    ++q;
    for (int i = 0; i < extra; ++i, ++q)
    {
        if (q >= end || (*q & 0xc0) != 0x80)
            return false;
        number = (number << 6) | (*q & 0x3fu);
    }

    juce::uint32 size = 0;
    if (sizeCode == 1)
        size = 192;
    else if (sizeCode <= 5)
        size = 576u << (sizeCode - 2);
    else if (sizeCode >= 8)
        size = 256u << (sizeCode - 8);
    const int sizeBytes = sizeCode == 6 ? 1 : sizeCode == 7 ? 2 : 0;
    const int rateBytes = rateCode == 12 ? 1 : rateCode >= 13 ? 2 : 0;
    if (end - q < sizeBytes + rateBytes + 1)
        return false;
    if (sizeBytes > 0)
        size = (sizeBytes == 1 ? q[0] : (static_cast<juce::uint32> (q[0]) << 8) | q[1]) + 1u;
    q += sizeBytes + rateBytes;
    if (crcs.crc8 (p, static_cast<size_t> (q - p)) != *q)
        return false;

    h.samples = size;
    h.first = variable ? number : number * (nominal > 0 ? nominal : size);
    h.rateCode = static_cast<int> (rateCode);
    h.sizeCode = (p[3] >> 1) & 7;
    const int assignment = p[3] >> 4;
    h.channels = assignment < 8 ? assignment + 1 : 2;
    return true;
}

juce::uint32 le32 (const juce::uint8* p)
{
    return p[0] | static_cast<juce::uint32> (p[1]) << 8 | static_cast<juce::uint32> (p[2]) << 16
           | static_cast<juce::uint32> (p[3]) << 24;
}

std::ptrdiff_t syncSafe (const juce::uint8* p)
{
    return (p[0] & 0x7f) << 21 | (p[1] & 0x7f) << 14 | (p[2] & 0x7f) << 7 | (p[3] & 0x7f);
}

// Tags that taggers append after the audio and that end where the file ends:
// ID3v1, APEv2 with its footer and ID3v2 with its footer, in any order. Returns
// where they begin.
const juce::uint8* tagsAtTheEnd (const juce::uint8* from, const juce::uint8* end)
{
    for (;;)
    {
        const auto room = end - from;
        if (room >= 128 && std::memcmp (end - 128, "TAG", 3) == 0)
            end -= 128;
        else if (room >= 32 && std::memcmp (end - 32, "APETAGEX", 8) == 0 && (end[-12] & 0x20) == 0)
        {
            const auto size = static_cast<std::ptrdiff_t> (le32 (end - 20)) + ((end[-9] & 0x80) != 0 ? 32 : 0);
            if (size < 32 || size > room)
                return end;
            end -= size;
        }
        else if (room >= 10 && std::memcmp (end - 10, "3DI", 3) == 0 && 20 + syncSafe (end - 4) <= room)
            end -= 20 + syncSafe (end - 4);
        else
            return end;
    }
}

// The same from the front, for tags written without a footer: ID3v2 and an
// APEv2 tag that starts with its header. Returns where the unknown bytes begin.
const juce::uint8* tagsAtTheStart (const juce::uint8* p, const juce::uint8* end)
{
    for (;;)
    {
        const auto room = end - p;
        if (room >= 10 && std::memcmp (p, "ID3", 3) == 0 && 10 + syncSafe (p + 6) + ((p[5] & 0x10) != 0 ? 10 : 0) <= room)
            p += 10 + syncSafe (p + 6) + ((p[5] & 0x10) != 0 ? 10 : 0);
        else if (room >= 32 && std::memcmp (p, "APETAGEX", 8) == 0 && (p[23] & 0x20) != 0
                 && 32 + static_cast<std::ptrdiff_t> (le32 (p + 12)) <= room)
            p += 32 + static_cast<std::ptrdiff_t> (le32 (p + 12));
        else
            return p;
    }
}

std::string secondsAt (juce::int64 sample, double rate)
{
    return juce::String (static_cast<double> (sample) / rate, 2).toStdString() + " s";
}

// libFLAC's stream decoder over the file, put at any frame's header by hand:
// flushed and repositioned, it takes that frame as if the stream went on there,
// so it never fills a gap before it (libFLAC 1.4.2 would, zeroing the frame).
// Decoded samples land left-justified in 32 bits in `samples`, one plane per
// channel of `capacity` samples.
class FrameDecoder
{
public:
    FrameDecoder (juce::InputStream& in, int channelCount)
        : input (in), channels (channelCount), samples (static_cast<size_t> (channelCount) * capacity)
    {
        decoder = FLAC__stream_decoder_new();
        if (decoder == nullptr)
            return;
        FLAC__stream_decoder_set_md5_checking (decoder, false);
        ready = FLAC__stream_decoder_init_stream (decoder, read, seek, tell, length, eof, write, nullptr, error, this)
                    == FLAC__STREAM_DECODER_INIT_STATUS_OK
                && FLAC__stream_decoder_process_until_end_of_metadata (decoder);
    }

    ~FrameDecoder()
    {
        if (decoder != nullptr)
        {
            FLAC__stream_decoder_finish (decoder);
            FLAC__stream_decoder_delete (decoder);
        }
    }

    // Decodes the frame whose header starts at `byte`, or with a negative
    // `byte` the one after the last. True when a frame came whole: its first
    // sample and size in `frame`, the byte after it in `frameEnd`.
    bool decode (juce::int64 byte)
    {
        if (! ready)
            return false;
        if (byte >= 0)
        {
            FLAC__stream_decoder_flush (decoder);
            input.setPosition (byte);
        }
        wrote = failed = false;
        FLAC__stream_decoder_process_single (decoder);
        return wrote && ! failed;
    }

    static constexpr int capacity = 65535; // the largest block size FLAC allows
    juce::Range<juce::int64> frame;
    juce::int64 frameEnd = 0;
    const int* plane (int ch) const { return samples.data() + static_cast<size_t> (ch) * capacity; }

private:
    static FLAC__StreamDecoderReadStatus read (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* me)
    {
        auto& in = static_cast<FrameDecoder*> (me)->input;
        const auto got = in.read (buffer, static_cast<int> (juce::jmin<size_t> (*bytes, 1 << 20)));
        *bytes = static_cast<size_t> (juce::jmax (0, got));
        return *bytes > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    static FLAC__StreamDecoderSeekStatus seek (const FLAC__StreamDecoder*, FLAC__uint64 to, void* me)
    {
        return static_cast<FrameDecoder*> (me)->input.setPosition (static_cast<juce::int64> (to))
                   ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
                   : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    }
    static FLAC__StreamDecoderTellStatus tell (const FLAC__StreamDecoder*, FLAC__uint64* at, void* me)
    {
        *at = static_cast<FLAC__uint64> (static_cast<FrameDecoder*> (me)->input.getPosition());
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }
    static FLAC__StreamDecoderLengthStatus length (const FLAC__StreamDecoder*, FLAC__uint64* bytes, void* me)
    {
        *bytes = static_cast<FLAC__uint64> (static_cast<FrameDecoder*> (me)->input.getTotalLength());
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }
    static FLAC__bool eof (const FLAC__StreamDecoder*, void* me)
    {
        return static_cast<FrameDecoder*> (me)->input.isExhausted();
    }
    static FLAC__StreamDecoderWriteStatus write (const FLAC__StreamDecoder* d, const FLAC__Frame* f,
                                                 const FLAC__int32* const buffer[], void* me)
    {
        auto& self = *static_cast<FrameDecoder*> (me);
        const auto n = static_cast<int> (f->header.blocksize);
        if (self.wrote || n > capacity || static_cast<int> (f->header.channels) != self.channels)
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        const auto first = static_cast<juce::int64> (f->header.number.sample_number);
        self.frame = { first, first + n };
        FLAC__uint64 at = 0;
        FLAC__stream_decoder_get_decode_position (d, &at);
        self.frameEnd = static_cast<juce::int64> (at);
        // As the framework's reader shifts them, so that intact files read as before.
        const auto shift = 32 - static_cast<int> (f->header.bits_per_sample);
        for (int ch = 0; ch < self.channels; ++ch)
        {
            int* out = self.samples.data() + static_cast<size_t> (ch) * capacity;
            for (int i = 0; i < n; ++i)
                out[i] = static_cast<int> (static_cast<juce::uint32> (buffer[ch][i]) << shift);
        }
        self.wrote = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }
    static void error (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* me)
    {
        static_cast<FrameDecoder*> (me)->failed = true;
    }

    juce::InputStream& input;
    const int channels;
    std::vector<int> samples;
    FLAC__StreamDecoder* decoder = nullptr;
    bool ready = false, wrote = false, failed = false;
};

// Whether libFLAC decodes the frame at `byte` without a fault; if so, `end` is
// the byte after it.
bool decodesWhole (const juce::File& file, juce::int64 byte, juce::int64& end, int channels)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return false;
    FrameDecoder decoder (in, channels);
    if (! decoder.decode (byte))
        return false;
    end = decoder.frameEnd;
    return true;
}

} // namespace

FlacDamage damagedFlacFrames (const juce::File& file, double rate)
{
    // Mapped rather than read: the pages pass through once and are not kept.
    const juce::MemoryMappedFile mapped (file, juce::MemoryMappedFile::readOnly);
    if (mapped.getData() == nullptr || mapped.getSize() < 8)
        return {};
    const auto* bytes = static_cast<const juce::uint8*> (mapped.getData());

    // Past the marker and the metadata blocks to the first frame.
    const juce::uint8* p = bytes;
    const auto* fileEnd = bytes + mapped.getSize();
    while (fileEnd - p >= 10 && std::memcmp (p, "ID3", 3) == 0)
        p += 10 + syncSafe (p + 6);
    if (fileEnd - p < 42 || std::memcmp (p, "fLaC", 4) != 0)
        return {};
    p += 4;
    // STREAMINFO comes first: 36 bits of total samples at its bytes 13 to 17.
    const juce::int64 total = static_cast<juce::int64> (p[17] & 0x0f) << 32
                              | static_cast<juce::int64> (p[18]) << 24 | p[19] << 16 | p[20] << 8 | p[21];
    for (bool last = false; ! last && fileEnd - p >= 4;)
    {
        last = (p[0] & 0x80) != 0;
        p += 4 + ((static_cast<size_t> (p[1]) << 16) | (static_cast<size_t> (p[2]) << 8) | p[3]);
    }
    const auto* end = tagsAtTheEnd (p, fileEnd);

    static const Crcs crcs;
    Header frame;
    juce::uint32 nominal = 0;
    FlacDamage damage;
    auto markLost = [&] (juce::uint64 from, juce::uint64 to) {
        if (to <= from)
            return;
        const juce::Range<juce::int64> lost (static_cast<juce::int64> (from), static_cast<juce::int64> (to));
        if (! damage.lost.empty() && damage.lost.back().getEnd() >= lost.getStart())
            damage.lost.back() = damage.lost.back().getUnionWith (lost);
        else
            damage.lost.push_back (lost);
    };
    bool stretchOpen = false;
    auto markIntact = [&] (const juce::uint8* at, const Header& h) {
        const juce::Range<juce::int64> s (static_cast<juce::int64> (h.first), static_cast<juce::int64> (h.first + h.samples));
        if (stretchOpen && damage.intact.back().samples.getEnd() == s.getStart())
            damage.intact.back().samples.setEnd (s.getEnd());
        else
            damage.intact.push_back ({ at - bytes, s });
        stretchOpen = true;
    };

    // The first frame: where the metadata ends, else the first header after it
    // (the samples before it were in frames whose headers were lost).
    while (p < end && ! readHeader (p, end, crcs, 0, frame))
        ++p;
    if (p >= end)
        return {};
    nominal = frame.samples;
    const Header stream = frame;
    markLost (0, frame.first);

    // Each frame runs to the next header of the same stream numbered at least as
    // its successor: when that is its successor and the CRC-16 over the bytes up
    // to it comes to zero, the frame is intact. When the successor's header was
    // lost, the frame is intact if its CRC-16 closes it somewhere before the
    // header found (a chance of 1 in 65 536 per byte that a damaged one passes).
    // One pass over the bytes: a damaged frame costs no more than an intact one.
    for (;;)
    {
        const juce::uint64 expected = frame.first + frame.samples;
        juce::uint16 crc = 0;
        const juce::uint8* closes = nullptr;
        const juce::uint8* next = nullptr;
        Header following;
        for (const juce::uint8* q = p; q < end; ++q)
        {
            if (q - p >= 6 && *q == 0xff && readHeader (q, end, crcs, nominal, following)
                && following.sameStreamAs (stream) && following.first >= expected)
            {
                next = q;
                break;
            }
            crc = crcs.next16 (crc, *q);
            if (crc == 0 && closes == nullptr && q - p >= 8)
                closes = q + 1;
        }
        if (next == nullptr)
        {
            // The last frame: intact when its CRC closes it at the end (tags
            // aside), else libFLAC decodes it to say whether it is whole and
            // where it ends.
            damage.length = static_cast<juce::int64> (expected);
            const bool closesAtEnd = crc == 0 && closes != nullptr;
            juce::int64 lastEnd = end - bytes;
            if (closesAtEnd || decodesWhole (file, p - bytes, lastEnd, frame.channels))
            {
                markIntact (p, frame);
                const auto* unknown = tagsAtTheStart (bytes + lastEnd, end);
                // Where STREAMINFO counts one more frame, the bytes left are that
                // frame, its header lost.
                if (unknown < end && total > damage.length && total - damage.length <= nominal)
                {
                    markLost (expected, static_cast<juce::uint64> (total));
                    damage.length = total;
                }
                else
                    damage.ignoredBytes = end - unknown;
            }
            else if (total == 0 || damage.length >= total)
                markLost (frame.first, expected);
            else
                damage.length = static_cast<juce::int64> (frame.first); // cut short: more frames were to follow
            break;
        }
        if (following.first == expected ? crc == 0 : closes != nullptr)
            markIntact (p, frame);
        else
            markLost (frame.first, expected), stretchOpen = false;
        if (following.first > expected)
            markLost (expected, following.first), stretchOpen = false;
        p = next;
        frame = following;
    }

    std::string said;
    if (! damage.lost.empty())
    {
        juce::int64 damaged = 0;
        for (const auto& r : damage.lost)
            damaged += r.getLength();
        said = std::to_string (damaged) + " samples in damaged frames (from " + secondsAt (damage.lost.front().getStart(), rate)
               + " to " + secondsAt (damage.lost.back().getEnd(), rate) + ") could not be decoded and were read as silence";
    }
    if (damage.ignoredBytes > 0)
        said += (said.empty() ? "" : "; ") + std::to_string (damage.ignoredBytes)
                + " bytes after the last frame, neither audio nor a known tag, were ignored";
    if (! said.empty())
        damage.warning = file.getFullPathName().toStdString() + ": " + said;
    return damage;
}

namespace
{

// Decodes each run of intact frames from its first header on, in order; a read
// elsewhere than where decoding stands goes back to its run's first header (the
// renderer reads straight through, and again from the start for a second pass).
class IntactFramesReader : public juce::AudioFormatReader
{
public:
    IntactFramesReader (juce::FileInputStream* in, const FlacDamage& damage, const juce::AudioFormatReader& like)
        : juce::AudioFormatReader (in, like.getFormatName()), stretches (damage.intact),
          decoder (*in, static_cast<int> (like.numChannels))
    {
        sampleRate = like.sampleRate;
        bitsPerSample = like.bitsPerSample;
        numChannels = like.numChannels;
        usesFloatingPointData = false;
        lengthInSamples = damage.length;
    }

    bool readSamples (int* const* dest, int destChannels, int offset, juce::int64 start, int n) override
    {
        for (int done = 0; done < n;)
        {
            const auto at = start + done;
            // The run holding `at`, or the next one after it.
            const auto run = std::upper_bound (stretches.begin(), stretches.end(), at,
                                               [] (juce::int64 s, const FlacStretch& r) { return s < r.samples.getEnd(); });
            int count = 0;
            if (run == stretches.end() || ! run->samples.contains (at))
            {
                const auto until = run == stretches.end() ? start + n : run->samples.getStart();
                count = static_cast<int> (juce::jmin<juce::int64> (until, start + n) - at);
                for (int ch = 0; ch < destChannels; ++ch)
                    if (dest[ch] != nullptr)
                        std::fill (dest[ch] + offset + done, dest[ch] + offset + done + count, 0);
            }
            else
            {
                if (! decoded.contains (at) && ! decodeUpTo (*run, at))
                    return false;
                count = static_cast<int> (juce::jmin<juce::int64> (decoded.getEnd(), start + n) - at);
                const auto from = static_cast<size_t> (at - decoded.getStart());
                for (int ch = 0; ch < destChannels; ++ch)
                    if (dest[ch] != nullptr)
                        std::memcpy (dest[ch] + offset + done, decoder.plane (juce::jmin (ch, static_cast<int> (numChannels) - 1)) + from,
                                     static_cast<size_t> (count) * sizeof (int));
            }
            done += count;
        }
        return true;
    }

private:
    // Frames of `run` until one holds `at`; false when libFLAC fails on a frame
    // the check found intact.
    bool decodeUpTo (const FlacStretch& run, juce::int64 at)
    {
        const bool goOn = decoded.getEnd() <= at && run.samples.contains (decoded.getEnd()) && ! decoded.isEmpty();
        for (juce::int64 byte = goOn ? -1 : run.byte; ! decoded.contains (at); byte = -1)
        {
            const auto expected = byte >= 0 ? run.samples.getStart() : decoded.getEnd();
            if (! decoder.decode (byte) || decoder.frame.getStart() != expected)
            {
                decoded = {};
                return false;
            }
            decoded = decoder.frame;
        }
        return true;
    }

    std::vector<FlacStretch> stretches;
    FrameDecoder decoder;
    juce::Range<juce::int64> decoded; // the samples the decoder holds
};

} // namespace

std::unique_ptr<juce::AudioFormatReader> readIntactFlacFrames (const juce::File& file, const FlacDamage& damage,
                                                               const juce::AudioFormatReader& like)
{
    auto in = std::make_unique<juce::FileInputStream> (file);
    if (! in->openedOk())
        return nullptr;
    return std::make_unique<IntactFramesReader> (in.release(), damage, like);
}

} // namespace tonvelapp
