#include "app/files/InputScan.h"

#include "app/command/Errors.h"

#include <FLAC/stream_decoder.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tonvelapp
{

namespace
{

std::string pathOf (const juce::File& f) { return f.getFullPathName().toStdString(); }

const std::string accepted = "expected a WAV, AIFF or FLAC file";

// ---------------------------------------------------------------------------
// The file as the command sees it: a regular file, read at explicit offsets.

struct Bytes
{
    explicit Bytes (const juce::File& f) : stream (f), size (f.getSize()) {}

    // Reads exactly n bytes at pos; false when the file ends first.
    bool readAt (juce::int64 pos, void* dest, int n)
    {
        return pos >= 0 && pos + n <= size && stream.setPosition (pos) && stream.read (dest, n) == n;
    }

    juce::FileInputStream stream;
    const juce::int64 size;
};

juce::uint32 le32 (const juce::uint8* p) { return juce::ByteOrder::littleEndianInt (p); }
juce::uint16 le16 (const juce::uint8* p) { return juce::ByteOrder::littleEndianShort (p); }
juce::uint32 be32 (const juce::uint8* p) { return juce::ByteOrder::bigEndianInt (p); }
juce::uint16 be16 (const juce::uint8* p) { return juce::ByteOrder::bigEndianShort (p); }
bool isId (const juce::uint8* p, const char* id) { return std::memcmp (p, id, 4) == 0; }

// What the checked header says about the audio.
struct Layout
{
    int channels = 0;
    int bits = 0;
    bool isFloat = false;
    juce::uint8 aiffRate[10] {};    // AIFF: the rate as stored
    juce::uint32 wavRate = 0;       // WAV: the rate as stored
    const char* aiffType = nullptr; // AIFF: compression type, null for plain AIFF
    juce::int64 dataStart = -1;
    juce::int64 claimedFrames = 0;
    bool lengthMissing = false; // the header gave the audio a size of 0
    int frameBytes() const { return channels * bits / 8; }
};

void checkSampleFormat (const std::string& name, const Layout& l)
{
    if (l.channels < 1 || l.channels > 2)
        throw UsageError (name + " has " + std::to_string (l.channels) + " channels; Tonvel takes mono or stereo");
    if (l.isFloat && l.bits != 32)
        throw UsageError (name + " is marked as floating point with " + std::to_string (l.bits)
                          + "-bit samples; accepted are 8, 16, 24 and 32-bit integer or 32-bit float");
    if (l.bits != 8 && l.bits != 16 && l.bits != 24 && l.bits != 32)
        throw UsageError (name + " has " + std::to_string (l.bits)
                          + "-bit samples; accepted are 8, 16, 24 and 32-bit integer or 32-bit float");
}

// Moves `pos` past a chunk whose body starts at `body` (chunks are padded to an even
// length); false when the chunk claims to run past the end of the file.
bool nextChunk (juce::int64& pos, juce::int64 body, juce::uint64 size, juce::int64 fileSize)
{
    const juce::uint64 next = static_cast<juce::uint64> (body) + size + (size & 1);
    if (next > static_cast<juce::uint64> (fileSize))
        return false;
    pos = static_cast<juce::int64> (next);
    return true;
}

// ---------------------------------------------------------------------------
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
    const bool rf64 = dataBytes > 0xffff0000ull;
    juce::MemoryOutputStream h;
    h.write (rf64 ? "RF64" : "RIFF", 4);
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

// ---------------------------------------------------------------------------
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
            std::memcpy (l.aiffRate, comm + 8, 10);
            if (aifc && size >= 22)
            {
                static const char* const types[] = { "NONE", "twos", "sowt", "fl32", "FL32" };
                for (const char* t : types)
                    if (isId (comm + 18, t))
                        l.aiffType = t;
                if (l.aiffType == nullptr)
                    throw UsageError (name + " holds compressed AIFF-C data (" + std::string ((const char*) comm + 18, 4)
                                      + "); expected uncompressed or 32-bit float");
                l.isFloat = l.aiffType[0] == 'f' || l.aiffType[0] == 'F';
            }
            const int e = l.aiffRate[0];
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
    const int commSize = l.aiffType != nullptr ? 24 : 18;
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
    h.writeInt (0);
    h.writeInt (0);
    return h.getMemoryBlock();
}

// ---------------------------------------------------------------------------

// The checked header followed by a window onto the file's own sample bytes.
class HeaderAndWindow : public juce::InputStream
{
public:
    HeaderAndWindow (juce::MemoryBlock h, const juce::File& file, juce::int64 start, juce::int64 bytes)
        : header (std::move (h)), data (file), dataStart (start), dataBytes (bytes)
    {
    }

    juce::int64 getTotalLength() override { return static_cast<juce::int64> (header.getSize()) + dataBytes; }
    bool isExhausted() override { return pos >= getTotalLength(); }
    juce::int64 getPosition() override { return pos; }

    bool setPosition (juce::int64 newPosition) override
    {
        pos = juce::jlimit<juce::int64> (0, getTotalLength(), newPosition);
        return true;
    }

    int read (void* dest, int wanted) override
    {
        auto* out = static_cast<char*> (dest);
        int done = 0;
        const auto headerSize = static_cast<juce::int64> (header.getSize());
        const int n = static_cast<int> (juce::jlimit<juce::int64> (0, wanted, getTotalLength() - pos));
        if (pos < headerSize)
        {
            const int fromHeader = static_cast<int> (juce::jmin<juce::int64> (n, headerSize - pos));
            std::memcpy (out, static_cast<const char*> (header.getData()) + pos, static_cast<size_t> (fromHeader));
            done = fromHeader;
            pos += fromHeader;
        }
        if (done < n)
        {
            const auto filePos = dataStart + (pos - headerSize);
            if (data.getPosition() != filePos)
                data.setPosition (filePos);
            const int got = juce::jmax (0, data.read (out + done, n - done));
            done += got;
            pos += got;
        }
        return done;
    }

private:
    juce::MemoryBlock header;
    juce::FileInputStream data;
    const juce::int64 dataStart, dataBytes;
    juce::int64 pos = 0;
};

std::string secondsText (juce::int64 frames, double rate)
{
    return juce::String (rate > 0 ? static_cast<double> (frames) / rate : 0.0, 1).toStdString() + " s ("
           + std::to_string (frames) + " samples)";
}

// The frames whose every byte is in the file; the claim when it is smaller.
juce::int64 framesPresent (const Layout& l, juce::int64 fileSize)
{
    const juce::int64 available = juce::jmax<juce::int64> (0, fileSize - l.dataStart) / l.frameBytes();
    return juce::jmin (available, l.claimedFrames);
}

OpenedInput openChunked (const juce::File& file, Bytes& in, bool isWav, bool flag)
{
    const auto name = pathOf (file);
    const Layout l = isWav ? scanWav (in, name, flag) : scanAiff (in, name, flag);
    OpenedInput result;
    const auto frames = framesPresent (l, in.size);
    if (frames < l.claimedFrames)
        result.claimedFrames = l.claimedFrames;
    if (l.lengthMissing)
        result.warning = name + ": the header gives its audio a size of 0 (a recording that was not finished?); "
                         + "reading the " + secondsText (frames, l.wavRate) + " the file holds";

    auto header = isWav ? wavHeader (l, frames) : aiffHeader (l, frames);
    auto view = std::make_unique<HeaderAndWindow> (std::move (header), file, l.dataStart, frames * l.frameBytes());
    juce::AudioFormatReader* reader = nullptr;
    if (isWav)
        reader = juce::WavAudioFormat().createReaderFor (view.release(), true);
    else
        reader = juce::AiffAudioFormat().createReaderFor (view.release(), true);
    if (reader == nullptr)
        throw UsageError (name + " is not audio that can be read; " + accepted);
    result.reader.reset (reader);
    return result;
}

// FLAC keeps its length in the stream header, which a cut or a lying writer
// leaves wrong; the frames themselves are what is there. Counted by decoding,
// as the checksums of a frame cover its samples.
juce::int64 countFlacFrames (const juce::File& file)
{
    struct Count
    {
        juce::int64 frames = 0;
    } count;

    auto* decoder = FLAC__stream_decoder_new();
    if (decoder == nullptr)
        throw InternalError ("out of memory");
    FLAC__stream_decoder_set_md5_checking (decoder, false);
    auto write = [] (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const*, void* client) {
        static_cast<Count*> (client)->frames += frame->header.blocksize;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    auto error = [] (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {};
    if (FLAC__stream_decoder_init_file (decoder, file.getFullPathName().toRawUTF8(), write, nullptr, error, &count)
        == FLAC__STREAM_DECODER_INIT_STATUS_OK)
        FLAC__stream_decoder_process_until_end_of_stream (decoder);
    FLAC__stream_decoder_finish (decoder);
    FLAC__stream_decoder_delete (decoder);
    return count.frames;
}

OpenedInput openFlac (const juce::File& file, juce::uint64 claimed)
{
    const auto name = pathOf (file);
    OpenedInput result;
    result.reader.reset (juce::FlacAudioFormat().createReaderFor (new juce::FileInputStream (file), true));
    if (result.reader == nullptr)
        throw UsageError (name + " is not audio that can be read; " + accepted);

    Layout l;
    l.channels = static_cast<int> (result.reader->numChannels);
    l.bits = static_cast<int> (result.reader->bitsPerSample);
    checkSampleFormat (name, l);

    const auto present = countFlacFrames (file);
    if (claimed > static_cast<juce::uint64> (present))
        result.claimedFrames = static_cast<juce::int64> (juce::jmin<juce::uint64> (claimed, (juce::uint64) 1 << 62));
    result.reader->lengthInSamples = present;
    return result;
}

std::string describeNonRegular (const struct stat& st)
{
    if (S_ISDIR (st.st_mode))
        return "is a folder";
    if (S_ISFIFO (st.st_mode))
        return "is a FIFO (named pipe), not a file";
    if (S_ISCHR (st.st_mode) || S_ISBLK (st.st_mode))
        return "is a device, not a file";
    if (S_ISSOCK (st.st_mode))
        return "is a socket, not a file";
    return "is not a regular file";
}

} // namespace

void checkRegularFile (const juce::File& file, const std::string& what)
{
    const auto name = pathOf (file);
    struct stat st {};
    if (::stat (name.c_str(), &st) != 0)
    {
        if (errno == ENOENT || errno == ENOTDIR)
            throw UsageError (what + name + ": no such file");
        throw UsageError ("cannot read " + what + name + ": " + std::strerror (errno));
    }
    if (! S_ISREG (st.st_mode))
        throw UsageError (what + name + " " + describeNonRegular (st));
}

juce::MemoryBlock readSmallFile (const juce::File& file, size_t limit, const std::string& what)
{
    const auto name = pathOf (file);
    checkRegularFile (file, what);
    // Non-blocking, so that a file swapped for a FIFO after the check is refused
    // rather than waited on.
    const int fd = ::open (name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw UsageError ("cannot read " + what + name + ": " + std::strerror (errno));
    struct stat st {};
    if (::fstat (fd, &st) != 0 || ! S_ISREG (st.st_mode))
    {
        ::close (fd);
        throw UsageError (what + name + " is not a regular file");
    }
    juce::MemoryBlock blob;
    std::vector<char> buffer (65536);
    for (;;)
    {
        const auto got = ::read (fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
        {
            const std::string reason = std::strerror (errno);
            ::close (fd);
            throw UsageError ("cannot read " + what + name + ": " + reason);
        }
        if (got == 0)
            break;
        blob.append (buffer.data(), static_cast<size_t> (got));
        if (blob.getSize() > limit)
        {
            ::close (fd);
            throw UsageError (what + name + " is larger than " + std::to_string (limit / 1024)
                              + " KB; expected a saved Tonvel state");
        }
    }
    ::close (fd);
    return blob;
}

OpenedInput openAudioInput (const juce::File& file)
{
    const auto name = pathOf (file);
    checkRegularFile (file, "");

    Bytes in (file);
    if (in.stream.failedToOpen())
        throw UsageError ("cannot read " + name + ": " + in.stream.getStatus().getErrorMessage().toStdString());
    if (in.size == 0)
        throw UsageError (name + " is empty; " + accepted);

    juce::uint8 magic[12] {};
    const bool haveMagic = in.readAt (0, magic, 12);
    OpenedInput result;
    if (haveMagic && (isId (magic, "RIFF") || isId (magic, "RF64")) && isId (magic + 8, "WAVE"))
        result = openChunked (file, in, true, isId (magic, "RF64"));
    else if (haveMagic && isId (magic, "FORM") && (isId (magic + 8, "AIFF") || isId (magic + 8, "AIFC")))
        result = openChunked (file, in, false, isId (magic + 8, "AIFC"));
    else if (haveMagic && std::memcmp (magic, "ID3", 3) == 0)
        result = openFlac (file, 0); // tags before a FLAC stream; nothing else here reads them
    else if (haveMagic && isId (magic, "fLaC"))
    {
        // STREAMINFO follows the marker: 36 bits of total samples at bytes 21..25.
        juce::uint8 info[26] {};
        juce::uint64 claimed = 0;
        if (in.readAt (0, info, 26))
            claimed = ((juce::uint64) (info[21] & 0x0f) << 32) | be32 (info + 22);
        result = openFlac (file, claimed);
    }
    else
        throw UsageError (name + " is not audio that can be read; " + accepted);

    if (result.claimedFrames > result.reader->lengthInSamples)
        result.warning = name + ": the header claims " + secondsText (result.claimedFrames, result.reader->sampleRate)
                         + " but the file holds " + secondsText (result.reader->lengthInSamples, result.reader->sampleRate)
                         + "; rendering up to the end of the file";
    return result;
}

} // namespace tonvelapp
