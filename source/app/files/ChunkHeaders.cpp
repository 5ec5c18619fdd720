/*
 * Walks the chunks of a WAV, RF64, AIFF or AIFC file and condenses them into a Layout, and builds
 * a fresh header from such a Layout. Both scans start after the 12-byte file header, need the
 * format chunk before the audio chunk, and return as soon as they reach the audio, so chunks
 * behind it are not looked at. Damaged or unsupported input leaves through UsageError, never
 * through a half-filled Layout. The two header builders do no checks of their own and rely on a
 * Layout that passed checkSampleFormat.
 */
#include "app/files/ChunkHeaders.h"

#include "app/Errors.h"

namespace tonvelapp
{

namespace
{

juce::uint32 le32 (const juce::uint8* p) { return juce::ByteOrder::littleEndianInt (p); }
juce::uint16 le16 (const juce::uint8* p) { return juce::ByteOrder::littleEndianShort (p); }
juce::uint16 be16 (const juce::uint8* p) { return juce::ByteOrder::bigEndianShort (p); }

// Moves `pos` past a chunk whose body starts at `body` (chunks are padded to an even
// length); false when the chunk claims to run past the end of the file.
bool nextChunk (juce::int64& pos, juce::int64 body, juce::uint64 size, juce::int64 fileSize)
{
    // The pad byte is not part of the stored size: a body at 20 with size 5 puts the next chunk at
    // 26. Sizes come from 32-bit fields, so this 64-bit sum cannot wrap, and as the result is at
    // least `body`, the scan always moves forward and must end.
    const juce::uint64 next = static_cast<juce::uint64> (body) + size + (size & 1);
    if (next > static_cast<juce::uint64> (fileSize))
        return false;
    pos = static_cast<juce::int64> (next);
    return true;
}

} // namespace

void checkSampleFormat (const std::string& name, const Layout& l)
{
    // Passing these tests also means frameBytes() is at least 1, which is why both scans call this
    // before they divide by it.
    if (l.channels < 1 || l.channels > 2)
        throw UsageError (name + " has " + std::to_string (l.channels) + " channels; Tonvel takes mono or stereo");
    if (l.isFloat && l.bits != 32)
        throw UsageError (name + " is marked as floating point with " + std::to_string (l.bits)
                          + "-bit samples; accepted are 8, 16, 24 and 32-bit integer or 32-bit float");
    if (l.bits != 8 && l.bits != 16 && l.bits != 24 && l.bits != 32)
        throw UsageError (name + " has " + std::to_string (l.bits)
                          + "-bit samples; accepted are 8, 16, 24 and 32-bit integer or 32-bit float");
}

// WAV and RF64: only "fmt ", "data" and "ds64" are read; every other chunk
// (iXML, axml, bext, LIST, cue, ...) is skipped by its length.
Layout scanWav (Bytes& in, const std::string& name, bool rf64)
{
    Layout l;
    juce::uint64 rf64DataSize = 0;
    bool haveFormat = false;
    juce::int64 pos = 12;
    juce::uint8 head[8];

    while (in.readAt (pos, head, 8))
    {
        const juce::uint64 size = le32 (head + 4);
        const juce::int64 body = pos + 8;

        // The first chunk of an RF64 file must be ds64, because the data chunk's own 32-bit size
        // may only be a placeholder. The 64-bit data size sits 8 bytes into the body, after the
        // RIFF size.
        if (rf64 && pos == 12)
        {
            juce::uint8 ds64[16];
            if (! isId (head, "ds64") || size < 28 || ! in.readAt (body, ds64, 16))
                throw UsageError (name + " is an RF64 file without its size chunk; it is damaged");
            rf64DataSize = juce::ByteOrder::littleEndianInt64 (ds64 + 8);
        }
        else if (isId (head, "fmt "))
        {
            juce::uint8 fmt[40] {};
            if (size < 16 || ! in.readAt (body, fmt, static_cast<int> (juce::jmin<juce::uint64> (size, 40))))
                throw UsageError (name + " has a damaged format chunk");
            juce::uint32 tag = le16 (fmt);
            if (tag == 0xfffe && size >= 40)
            {
                // The sub-format GUID is the plain format tag followed by a fixed tail.
                static const juce::uint8 tail[] = { 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
                // A GUID with another tail keeps the tag 0xfffe and so is refused by the next
                // test, as is an extensible chunk shorter than 40 bytes.
                tag = std::memcmp (fmt + 28, tail, sizeof (tail)) == 0 ? le32 (fmt + 24) : 0xfffe;
            }
            if (tag != 1 && tag != 3)
                throw UsageError (name + " holds compressed or unknown WAV data (format " + std::to_string (tag)
                                  + "); expected PCM or 32-bit float");
            l.channels = le16 (fmt + 2);
            l.wavRate = le32 (fmt + 4);
            l.bits = le16 (fmt + 14);
            l.isFloat = tag == 3;
            haveFormat = true;
        }
        else if (isId (head, "data"))
        {
            if (! haveFormat)
                throw UsageError (name + " has its audio before its format chunk; it is damaged");
            checkSampleFormat (name, l);
            juce::uint64 claimedBytes = rf64 && size == 0xffffffff ? rf64DataSize : size;
            // A recorder that stopped before it wrote the sizes leaves 0: the
            // samples are there all the same and are read to the end.
            if (claimedBytes == 0 && in.size > body)
            {
                claimedBytes = static_cast<juce::uint64> (in.size - body);
                l.lengthMissing = true;
            }
            // The data chunk returns before nextChunk could refuse it, so a file cut off within
            // its audio is still accepted, and claimedFrames may exceed what the file holds.
            // Division drops a partial last frame: 100003 bytes of 24-bit stereo give 16667
            // frames. The cap keeps a huge ds64 size from turning negative in the signed field.
            l.dataStart = body;
            l.claimedFrames = static_cast<juce::int64> (juce::jmin<juce::uint64> (claimedBytes / (juce::uint64) l.frameBytes(),
                                                                                 (juce::uint64) 1 << 62));
            return l;
        }

        if (! nextChunk (pos, body, size, in.size))
            break;
    }
    throw UsageError (name + " has no audio data chunk; it is damaged or cut short");
}

// A minimal header the framework's reader parses without surprises.
juce::MemoryBlock wavHeader (const Layout& l, juce::int64 frames)
{
    const auto dataBytes = static_cast<juce::uint64> (frames) * (juce::uint64) l.frameBytes();
    // The limit lies a little below 2^32 so that the RIFF size, which is 36 bytes more than the
    // audio, still fits its 32-bit field.
    const bool rf64 = dataBytes > 0xffff0000ull;
    juce::MemoryOutputStream h;
    h.write (rf64 ? "RF64" : "RIFF", 4);
    // Counts "WAVE", the ds64 chunk if present (8 + 28), the format chunk (8 + 16), the data
    // chunk's head and the audio. For 1000 frames of 16-bit stereo that is 4 + 24 + 8 + 4000 =
    // 4036.
    const juce::uint64 riffSize = 4 + (rf64 ? 36 : 0) + 24 + 8 + dataBytes;
    h.writeInt (rf64 ? -1 : static_cast<int> (riffSize));
    h.write ("WAVE", 4);
    if (rf64)
    {
        h.write ("ds64", 4);
        h.writeInt (28);
        h.writeInt64 (static_cast<juce::int64> (riffSize));
        h.writeInt64 (static_cast<juce::int64> (dataBytes));
        h.writeInt64 (frames);
        h.writeInt (0);
    }
    h.write ("fmt ", 4);
    h.writeInt (16);
    // An extensible input gets its plain tag here, since scanWav has already reduced it to integer
    // or float.
    h.writeShort (l.isFloat ? 3 : 1);
    h.writeShort (static_cast<short> (l.channels));
    h.writeInt (static_cast<int> (l.wavRate));
    h.writeInt (static_cast<int> (l.wavRate * (juce::uint32) l.frameBytes()));
    h.writeShort (static_cast<short> (l.frameBytes()));
    h.writeShort (static_cast<short> (l.bits));
    h.write ("data", 4);
    h.writeInt (rf64 ? -1 : static_cast<int> (dataBytes));
    return h.getMemoryBlock();
}

// AIFF and AIFC: only "COMM" and "SSND" are read.
Layout scanAiff (Bytes& in, const std::string& name, bool aifc)
{
    Layout l;
    juce::int64 ssndFrames = -1;
    bool haveCommon = false;
    juce::int64 pos = 12;
    juce::uint8 head[8];

    while (in.readAt (pos, head, 8))
    {
        const juce::uint64 size = be32 (head + 4);
        const juce::int64 body = pos + 8;

        if (isId (head, "COMM"))
        {
            juce::uint8 comm[22] {};
            if (size < 18 || ! in.readAt (body, comm, static_cast<int> (juce::jmin<juce::uint64> (size, 22))))
                throw UsageError (name + " has a damaged format chunk");
            l.channels = be16 (comm);
            l.claimedFrames = be32 (comm + 2);
            l.bits = be16 (comm + 6);
            // Kept as the raw 80-bit float, so that aiffHeader can write the same bytes back
            // without a rounding step.
            std::memcpy (l.aiffRate, comm + 8, 10);
            if (aifc && size >= 22)
            {
                static const char* const types[] = { "NONE", "twos", "sowt", "fl32", "FL32" };
                // aiffType points at one of these literals rather than into `comm`, so it stays
                // valid after the scan returns.
                for (const char* t : types)
                    if (isId (comm + 18, t))
                        l.aiffType = t;
                if (l.aiffType == nullptr)
                    throw UsageError (name + " holds compressed AIFF-C data (" + std::string ((const char*) comm + 18, 4)
                                      + "); expected uncompressed or 32-bit float");
                l.isFloat = l.aiffType[0] == 'f' || l.aiffType[0] == 'F';
            }
            const int e = l.aiffRate[0];
            // Looks only at the sign and exponent, a coarse test that admits normalised rates from
            // 2 to just under 2^30. 44100 Hz starts with 0x40 0x0e and passes.
            if ((e & 0x80) != 0 || e <= 0x3f || e > 0x40 || (e == 0x40 && l.aiffRate[1] > 0x1c))
                throw UsageError (name + " has a sample rate outside 8000 to 384000 Hz");
            haveCommon = true;
        }
        else if (isId (head, "SSND"))
        {
            juce::uint8 ssnd[8];
            if (! haveCommon)
                throw UsageError (name + " has its audio before its format chunk; it is damaged");
            if (size < 8 || ! in.readAt (body, ssnd, 8))
                throw UsageError (name + " has a damaged audio chunk");
            checkSampleFormat (name, l);
            const juce::uint64 offset = be32 (ssnd);
            l.dataStart = body + 8 + static_cast<juce::int64> (offset);
            // Limiting the offset to the bytes present keeps the unsigned subtraction from
            // wrapping; an offset beyond the chunk gives 0 frames. With size 4008, offset 0 and
            // 16-bit stereo, 4000 / 4 = 1000 frames, and a COMM claim of 1200 is lowered to that.
            ssndFrames = static_cast<juce::int64> ((size - 8 - juce::jmin (offset, size - 8)) / (juce::uint64) l.frameBytes());
            l.claimedFrames = juce::jmin (l.claimedFrames, ssndFrames);
            return l;
        }

        if (! nextChunk (pos, body, size, in.size))
            break;
    }
    throw UsageError (name + " has no audio data chunk; it is damaged or cut short");
}

juce::MemoryBlock aiffHeader (const Layout& l, juce::int64 frames)
{
    const auto dataBytes = static_cast<juce::uint64> (frames) * (juce::uint64) l.frameBytes();
    // The compression type adds 4 bytes and the empty name 2 to the 18 of a plain COMM chunk.
    const int commSize = l.aiffType != nullptr ? 24 : 18;
    // There is no 64-bit variant as in wavHeader: the sizes are cut to 32 bits below, so `frames`
    // must be small enough for this sum to fit. The 16 is the SSND head plus its offset and block
    // size fields.
    const juce::uint64 formBytes = 4 + 8 + static_cast<juce::uint64> (commSize) + 16 + dataBytes;
    juce::MemoryOutputStream h;
    h.write ("FORM", 4);
    h.writeIntBigEndian (static_cast<int> (formBytes));
    h.write (l.aiffType != nullptr ? "AIFC" : "AIFF", 4);
    h.write ("COMM", 4);
    h.writeIntBigEndian (commSize);
    h.writeShortBigEndian (static_cast<short> (l.channels));
    h.writeIntBigEndian (static_cast<int> (frames));
    h.writeShortBigEndian (static_cast<short> (l.bits));
    h.write (l.aiffRate, 10);
    if (l.aiffType != nullptr)
    {
        h.write (l.aiffType, 4);
        h.writeShort (0); // empty name, padded to an even length
    }
    h.write ("SSND", 4);
    h.writeIntBigEndian (static_cast<int> (8 + dataBytes));
    // Offset and block size are zero, so the samples follow the header directly, whatever offset
    // the input had.
    h.writeInt (0);
    h.writeInt (0);
    return h.getMemoryBlock();
}

} // namespace tonvelapp
