#include "app/files/FlacCheck.h"

#include <array>
#include <cstddef>
#include <vector>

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
    juce::uint16 crc16 (const juce::uint8* p, size_t n) const
    {
        juce::uint16 c = 0;
        while (n-- > 0)
            c = next16 (c, *p++);
        return c;
    }
    juce::uint16 next16 (juce::uint16 c, juce::uint8 byte) const
    {
        return static_cast<juce::uint16> ((c << 8) ^ t16[((c >> 8) ^ byte) & 0xff]);
    }
    std::array<juce::uint8, 256> t8 {};
    std::array<juce::uint16, 256> t16 {};
};

// Larger than any frame of mono or stereo audio (65 535 samples of 32 bits).
constexpr std::ptrdiff_t maxFrameBytes = 1 << 20;

struct Header
{
    juce::uint64 first = 0; // the frame's first sample
    juce::uint32 samples = 0;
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
    return true;
}

// Whether the frame at p has an end before `limit` that its CRC-16 confirms: run
// over a whole frame, its checksum included, the CRC comes to zero.
bool closesBefore (const juce::uint8* p, const juce::uint8* limit, const Crcs& crcs)
{
    juce::uint16 c = 0;
    for (const juce::uint8* q = p; q < limit; ++q)
    {
        c = crcs.next16 (c, *q);
        if (c == 0 && q - p >= 8)
            return true;
    }
    return false;
}

} // namespace

FlacDamage damagedFlacFrames (const juce::File& file, double rate, juce::int64 length)
{
    // Mapped rather than read: the pages pass through once and are not kept.
    const juce::MemoryMappedFile mapped (file, juce::MemoryMappedFile::readOnly);
    if (mapped.getData() == nullptr || mapped.getSize() < 8)
        return {};
    const auto* bytes = static_cast<const juce::uint8*> (mapped.getData());
    const auto* end = bytes + mapped.getSize();
    // A tag some tools append after the last frame.
    if (end - bytes > 128 && end[-128] == 'T' && end[-127] == 'A' && end[-126] == 'G')
        end -= 128;

    // Past the marker and the metadata blocks to the first frame.
    const juce::uint8* p = bytes;
    while (end - p >= 3 && p[0] == 'I' && p[1] == 'D' && p[2] == '3' && end - p >= 10)
        p += 10 + ((p[6] & 0x7f) << 21 | (p[7] & 0x7f) << 14 | (p[8] & 0x7f) << 7 | (p[9] & 0x7f));
    if (end - p < 4 || p[0] != 'f' || p[1] != 'L' || p[2] != 'a' || p[3] != 'C')
        return {};
    p += 4;
    for (bool last = false; ! last && end - p >= 4; )
    {
        last = (p[0] & 0x80) != 0;
        p += 4 + ((static_cast<size_t> (p[1]) << 16) | (static_cast<size_t> (p[2]) << 8) | p[3]);
    }

    static const Crcs crcs;
    Header frame;
    if (p >= end || ! readHeader (p, end, crcs, 0, frame))
        return {};
    const juce::uint32 nominal = frame.samples;
    // The framework's reader resumes only at a multiple of 512 samples (from
    // anywhere else it would seek into the lost frame and stop decoding), so a
    // lost stretch is read as silence up to the next such point.
    FlacDamage damage;
    auto markDamaged = [&] (juce::uint64 from, juce::uint64 to) {
        const auto lost = juce::Range<juce::int64> (static_cast<juce::int64> (from),
                                                    juce::jmin (length, static_cast<juce::int64> ((to + 511) & ~juce::uint64 { 511 })));
        if (lost.isEmpty())
            return;
        if (! damage.lost.empty() && damage.lost.back().getEnd() >= lost.getStart())
            damage.lost.back() = damage.lost.back().getUnionWith (lost);
        else
            damage.lost.push_back (lost);
    };

    // Each frame runs to the header of the one that follows it: the next header
    // with the frame's expected successor number whose CRC-16 confirms the frame,
    // else the first with that number (the frame is damaged), else the first
    // header further on (the headers between were lost too). A false header in
    // the audio data would need the exact number as well as both checksums.
    while (p < end)
    {
        const juce::uint64 expected = frame.first + frame.samples;
        const juce::uint8* window = p + juce::jmin<std::ptrdiff_t> (end - p, maxFrameBytes);
        auto confirms = [&] (const juce::uint8* next) {
            return crcs.crc16 (p, static_cast<size_t> (next - p - 2)) == ((static_cast<unsigned> (next[-2]) << 8) | next[-1]);
        };
        const juce::uint8* exact = nullptr;
        const juce::uint8* later = nullptr;
        Header found, exactHeader, laterHeader;
        bool intact = false;
        for (const juce::uint8* q = p + 2; q < window && ! intact; ++q)
        {
            if (! readHeader (q, end, crcs, nominal, found) || found.first < expected)
                continue;
            if (found.first == expected)
            {
                intact = confirms (q);
                if (exact == nullptr || intact)
                    exact = q, exactHeader = found;
            }
            else if (later == nullptr)
                later = q, laterHeader = found;
        }
        // A damaged stretch longer than any frame: on to the next header at all.
        for (const juce::uint8* q = window; exact == nullptr && later == nullptr && q < end; ++q)
            if (readHeader (q, end, crcs, nominal, found) && found.first > expected)
                later = q, laterHeader = found;
        if (exact == nullptr && later == nullptr)
        {
            // The last frame runs to the end of the file.
            if (end - p < 4 || ! confirms (end))
                markDamaged (frame.first, expected);
            break;
        }
        const auto* next = exact != nullptr ? exact : later;
        const Header following = exact != nullptr ? exactHeader : laterHeader;
        // With the next frame's header lost, where this one ends is not known
        // from it: the frame is whole when its CRC-16 closes it somewhere before
        // the header found (a chance of 1 in 65 536 per byte that a damaged one
        // passes), and only the frames between were lost.
        if (! intact)
            markDamaged (exact == nullptr && closesBefore (p, next, crcs) ? expected : frame.first, following.first);
        p = next;
        frame = following;
    }
    if (damage.lost.empty())
        return {};
    juce::int64 damaged = 0;
    for (const auto& r : damage.lost)
        damaged += r.getLength();
    const auto firstDamaged = static_cast<juce::uint64> (damage.lost.front().getStart());
    const auto lastDamaged = static_cast<juce::uint64> (damage.lost.back().getEnd());
    const auto at = [rate] (juce::uint64 s) { return juce::String (static_cast<double> (s) / rate, 2).toStdString() + " s"; };
    damage.warning = file.getFullPathName().toStdString() + ": " + std::to_string (damaged)
                     + " samples in damaged frames (from " + at (firstDamaged) + " to " + at (lastDamaged)
                     + ") could not be decoded and were read as silence";
    return damage;
}

} // namespace tonvelapp
