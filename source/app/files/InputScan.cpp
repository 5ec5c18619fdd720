/*
 * Turns a path into an audio reader whose length is what the file holds, choosing the route by the
 * first 12 bytes. WAV and AIFF have their chunks scanned, then the framework's reader gets a newly
 * built header joined to a window on the sample bytes. FLAC goes to the framework's reader
 * directly, and the length it reports is replaced by a count made by decoding the stream. Both
 * routes set claimedFrames only when the header promised more than is present, and openAudioInput
 * makes the final warning from it.
 */
#include "app/files/InputScan.h"

#include "app/Errors.h"
#include "app/files/ChunkHeaders.h"
#include "app/files/RegularFile.h"

#include <FLAC/stream_decoder.h>

#include <cstring>

namespace tonvelapp
{

namespace
{

const std::string accepted = "expected a WAV, AIFF or FLAC file";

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
        // A seek outside the stream is clamped to its ends and still reported as done. So pos
        // stays within 0 and the total length, and the remainder that read computes is not
        // negative.
        pos = juce::jlimit<juce::int64> (0, getTotalLength(), newPosition);
        return true;
    }

    // One call may span both parts: with a 44-byte header, pos at 40 and 100 bytes wanted, 4 come
    // from memory and 96 from the file, starting at dataStart.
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
            // Here pos is at or past the header's end. Reads in sequence find the file already in
            // place and skip the seek.
            const auto filePos = dataStart + (pos - headerSize);
            if (data.getPosition() != filePos)
                data.setPosition (filePos);
            // A negative count would move pos backwards, so it is taken as nothing read.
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
    // 66150 frames at 44100 Hz read "1.5 s (66150 samples)"; a rate of 0 gives 0.0 s instead of a
    // division by zero.
    return juce::String (rate > 0 ? static_cast<double> (frames) / rate : 0.0, 1).toStdString() + " s ("
           + std::to_string (frames) + " samples)";
}

// The frames whose every byte is in the file; the claim when it is smaller.
juce::int64 framesPresent (const Layout& l, juce::int64 fileSize)
{
    // The integer division drops a partial last frame: 1003 bytes after dataStart with 4-byte
    // frames make 250 frames. A dataStart past the end of the file gives 0. frameBytes() must not
    // be 0.
    const juce::int64 available = juce::jmax<juce::int64> (0, fileSize - l.dataStart) / l.frameBytes();
    return juce::jmin (available, l.claimedFrames);
}

// `flag` marks RF64 when isWav is true and AIFC when it is not.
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

    // The header is built for the frames present, not for the claim, and the window ends with the
    // last of them, so the reader cannot run into whatever follows the audio.
    auto header = isWav ? wavHeader (l, frames) : aiffHeader (l, frames);
    auto view = std::make_unique<HeaderAndWindow> (std::move (header), file, l.dataStart, frames * l.frameBytes());
    juce::AudioFormatReader* reader = nullptr;
    // The reader owns the stream once it is made; passing true has the stream deleted when no
    // reader can be made, so release() leaks nothing either way.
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
        // blocksize counts samples per channel, so blocks of 4096, 4096 and 1000 add up to 9192
        // for mono and stereo alike.
        static_cast<Count*> (client)->frames += frame->header.blocksize;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    // libFLAC will not start without an error callback. This one can stay empty because the
    // decoder looks for the next frame by itself after an error.
    auto error = [] (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {};
    // The callbacks capture nothing, as C function pointers require, and reach `count` through the
    // client pointer. If the decoder cannot start, the count stays 0.
    if (FLAC__stream_decoder_init_file (decoder, file.getFullPathName().toRawUTF8(), write, nullptr, error, &count)
        == FLAC__STREAM_DECODER_INIT_STATUS_OK)
        FLAC__stream_decoder_process_until_end_of_stream (decoder);
    FLAC__stream_decoder_finish (decoder);
    FLAC__stream_decoder_delete (decoder);
    return count.frames;
}

// `claimed` is 0 when the header's total is not known; it then never exceeds the count, and no
// claim is recorded.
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
    // Compared unsigned, then capped at 2^62 so that the cast to a signed count cannot overflow.
    if (claimed > static_cast<juce::uint64> (present))
        result.claimedFrames = static_cast<juce::int64> (juce::jmin<juce::uint64> (claimed, (juce::uint64) 1 << 62));
    result.reader->lengthInSamples = present;
    return result;
}

} // namespace

OpenedInput openAudioInput (const juce::File& file)
{
    const auto name = pathOf (file);
    // Comes before the file is opened, since opening a FIFO could block.
    checkRegularFile (file, "");

    Bytes in (file);
    if (in.stream.failedToOpen())
        throw UsageError ("cannot read " + name + ": " + in.stream.getStatus().getErrorMessage().toStdString());
    if (in.size == 0)
        throw UsageError (name + " is empty; " + accepted);

    juce::uint8 magic[12] {};
    // When this read fails, none of the branches below matches and the file is refused.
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
        // The high half of byte 21 belongs to the field before and is masked off: 0xf1 followed by
        // 00 00 00 10 gives 0x100000010, or 4294967312 samples. If the read fails, the claim stays
        // 0.
        if (in.readAt (0, info, 26))
            claimed = ((juce::uint64) (info[21] & 0x0f) << 32) | be32 (info + 22);
        result = openFlac (file, claimed);
    }
    else
        throw UsageError (name + " is not audio that can be read; " + accepted);

    // Replaces a warning set by openChunked, if there is one. An unset claim of 0 does not pass
    // this test.
    if (result.claimedFrames > result.reader->lengthInSamples)
        result.warning = name + ": the header claims " + secondsText (result.claimedFrames, result.reader->sampleRate)
                         + " but the file holds " + secondsText (result.reader->lengthInSamples, result.reader->sampleRate)
                         + "; rendering up to the end of the file";
    return result;
}

} // namespace tonvelapp
