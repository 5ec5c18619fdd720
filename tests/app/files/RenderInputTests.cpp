// Input files that lie, are cut short or carry hostile metadata, built byte by
// byte by the tests. Each is rendered (with a warning where the header lies)
// or refused with exit status 2; the output holds exactly the audio present.

#include "AppHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace apptest;

namespace
{

constexpr double rate = 48000.0;
constexpr int frames = 24000; // 0.5 s, mono, 16-bit

// A RIFF chunk whose size field can differ from its real body, which is how the tests build
// headers that lie.
struct Chunk
{
    const char* id;
    juce::MemoryBlock body;
    // Held in 64 bits so that claims up to 0xffffffff stay positive and cannot be mistaken for the
    // -1 that means unset.
    juce::int64 sizeField = -1; // the body's size unless set
};

// Gives 2 * n bytes of little-endian mono samples, the byte order WAV uses. The AIFF cases pass
// the result through swapped() first.
juce::MemoryBlock pcm16 (int n)
{
    const auto x = testBass (rate, n / rate, 11u);
    juce::MemoryOutputStream out;
    for (int i = 0; i < n; ++i)
        out.writeShort (static_cast<short> (juce::roundToInt (x[static_cast<size_t> (i)] * 32767.0f)));
    return out.getMemoryBlock();
}

// The 16-byte format chunk of a WAV file. Tag 1 means integer PCM and 3 means floating point;
// nothing here checks that the values fit together, so callers can ask for contradictions.
juce::MemoryBlock fmtBody (int tag, int channels, int bits)
{
    juce::MemoryOutputStream out;
    out.writeShort (static_cast<short> (tag));
    out.writeShort (static_cast<short> (channels));
    out.writeInt (static_cast<int> (rate));
    // 64-bit, and wrapped to the field's 32 bits: crafted headers may claim absurd channel counts
    out.writeInt (static_cast<int> (static_cast<juce::uint32> (static_cast<juce::int64> (rate) * channels * bits / 8)));
    // Only the low 16 bits survive the cast. With 65535 channels of 16 bits the product is 131070,
    // stored as 65534. With 12-bit mono the division gives 1.
    out.writeShort (static_cast<short> (channels * bits / 8));
    out.writeShort (static_cast<short> (bits));
    return out.getMemoryBlock();
}

// RIFF or RF64 with the given chunks; "data" last may be cut with `keepBytes`.
juce::MemoryBlock riff (const char* form, const std::vector<Chunk>& chunks)
{
    juce::MemoryOutputStream out;
    out.write (form, 4);
    // A placeholder of 0xFFFFFFFF. It is overwritten below for RIFF and stays for RF64, where that
    // value says the real sizes are in the ds64 chunk.
    out.writeInt (-1);
    out.write ("WAVE", 4);
    for (const auto& c : chunks)
    {
        out.write (c.id, 4);
        // The claimed size goes into the header only; the body written next keeps its real length.
        out.writeInt (static_cast<int> (c.sizeField >= 0 ? c.sizeField : static_cast<juce::int64> (c.body.getSize())));
        out.write (c.body.getData(), c.body.getSize());
        // RIFF chunks start at even offsets, so an odd body gets a pad byte. It is not counted in
        // the size field, and it depends on the real body size, not the claimed one.
        if (c.body.getSize() % 2 == 1)
            out.writeByte (0);
    }
    auto block = out.getMemoryBlock();
    if (std::strncmp (form, "RIFF", 4) == 0)
    {
        // The size leaves out the form id and the field itself, 8 bytes together. A file of 44 +
        // 48000 bytes therefore stores 48036. The loop writes it least significant byte first,
        // whatever the host's byte order.
        const auto riffSize = static_cast<juce::uint32> (block.getSize() - 8);
        for (int i = 0; i < 4; ++i)
            static_cast<juce::uint8*> (block.getData())[4 + i] = static_cast<juce::uint8> (riffSize >> (8 * i));
    }
    return block;
}

// Copies the UTF-8 bytes without a terminating zero, as the chunk carries its own length.
juce::MemoryBlock text (const juce::String& s) { return juce::MemoryBlock (s.toRawUTF8(), s.getNumBytesAsUTF8()); }

// Works on its own copy, so the caller's block stays whole. The header still claims the full
// length, which is the lie under test. A count above the block's size would lengthen it instead.
juce::MemoryBlock cut (juce::MemoryBlock b, size_t bytes)
{
    b.setSize (bytes);
    return b;
}

// The 64-bit sizes of an RF64 file: the whole form, the data chunk and the frame count, then an
// empty table. The frame count assumes 2 bytes per frame, so 2^63 data bytes give 2^62 frames. The
// casts to signed keep the bit pattern.
juce::MemoryBlock ds64 (juce::uint64 dataBytes)
{
    juce::MemoryOutputStream out;
    out.writeInt64 (static_cast<juce::int64> (dataBytes + 100));
    out.writeInt64 (static_cast<juce::int64> (dataBytes));
    out.writeInt64 (static_cast<juce::int64> (dataBytes / 2));
    out.writeInt (0);
    return out.getMemoryBlock();
}

// Builds a mono 16-bit AIFF whose headers use claimedFrames while the body is whatever is passed
// in. The samples start at byte 54: 12 for the form header, 26 for COMM and 16 for the start of
// SSND.
juce::MemoryBlock aiff (int claimedFrames, const juce::MemoryBlock& bigEndianSamples)
{
    juce::MemoryOutputStream out;
    out.write ("FORM", 4);
    // Counts the form type (4), the COMM chunk with its header (8 + 18), the SSND header with its
    // two fields (8 + 8) and 2 bytes per claimed frame.
    out.writeIntBigEndian (static_cast<int> (4 + 26 + 16 + static_cast<int> (claimedFrames) * 2));
    out.write ("AIFF", 4);
    out.write ("COMM", 4);
    out.writeIntBigEndian (18);
    out.writeShortBigEndian (1);
    out.writeIntBigEndian (claimedFrames);
    out.writeShortBigEndian (16);
    // AIFF stores the sample rate as a ten-byte extended float, so it cannot be written as an
    // integer the way fmtBody does.
    const juce::uint8 rate48k[10] = { 0x40, 0x0e, 0xbb, 0x80, 0, 0, 0, 0, 0, 0 };
    out.write (rate48k, 10);
    out.write ("SSND", 4);
    out.writeIntBigEndian (8 + claimedFrames * 2);
    // The offset and block size fields of SSND. Both are zero, so the samples follow directly;
    // they are the 8 extra bytes in the chunk size above.
    out.writeInt (0);
    out.writeInt (0);
    out.write (bigEndianSamples.getData(), bigEndianSamples.getSize());
    return out.getMemoryBlock();
}

// Exchanges the bytes of each 16-bit sample to turn little-endian data into big-endian. A lone
// last byte would stay where it is.
juce::MemoryBlock swapped (juce::MemoryBlock b)
{
    auto* p = static_cast<char*> (b.getData());
    for (size_t i = 0; i + 1 < b.getSize(); i += 2)
        std::swap (p[i], p[i + 1]);
    return b;
}

// A real FLAC file holding the same samples as pcm16 (n), as the framework writes it.
juce::MemoryBlock flac (int n, const TempDir& tmp)
{
    const auto pcm = pcm16 (n);
    std::vector<int> ints (static_cast<size_t> (n));
    // The writer takes samples aligned to the top of 32 bits, so each 16-bit value moves up by 16
    // bits. Multiplying does this for negative values without shifting them.
    for (int i = 0; i < n; ++i)
        ints[static_cast<size_t> (i)] = static_cast<int> (static_cast<const juce::int16*> (pcm.getData())[i]) * 65536;
    // The writer expects a list of channel pointers ended by a null.
    const int* channels[] = { ints.data(), nullptr };

    const auto f = tmp.file ("made.flac");
    {
        // The inner block destroys the writer, which finishes the file and closes the stream,
        // before the bytes are read back.
        auto stream = std::make_unique<juce::FileOutputStream> (f);
        std::unique_ptr<juce::AudioFormatWriter> writer (
            juce::FlacAudioFormat().createWriterFor (stream.get(), rate, 1, 16, {}, 5));
        // On failure the stream still belongs to the unique_ptr here and is freed by it. The empty
        // block returned then makes the case fail on its exit status.
        if (writer == nullptr)
            return {};
        // A writer that was created owns the stream, so it is let go only after the null check.
        // Doing it earlier would leak the stream on failure, not doing it would free it twice.
        stream.release();
        writer->write (channels, n);
    }
    auto bytes = bytesOf (f);
    f.deleteFile();
    return bytes;
}

// The 36-bit sample count of the stream header, set to its largest value.
juce::MemoryBlock claimingFlac (juce::MemoryBlock b)
{
    // The count starts in the low half of byte 21: 4 bytes of marker, 4 of block header, 10 of
    // block and frame sizes, then 28 bits of rate, channels and sample size. The high half of that
    // byte belongs to the sample size, so it is kept by using OR. The result claims 2^36 - 1
    // samples.
    auto* p = static_cast<juce::uint8*> (b.getData());
    p[21] |= 0x0f;
    std::memset (p + 22, 0xff, 4);
    return b;
}

struct InputCase
{
    const char* name;
    // Takes the case's folder because the FLAC cases have to write a real file to get their bytes.
    // The others ignore it.
    std::function<juce::MemoryBlock (const TempDir&)> bytes;
    const char* fileName;
    int exitCode;
    const char* message; // "" for a clean render without warnings
    // Equal where the exact number of frames is known. A range is needed for the cut FLAC file,
    // where half the bytes need not hold half the samples.
    int minFrames, maxFrames;
    // Set only where all the samples of the reference file are present, so the two renders can be
    // compared value by value.
    bool sameAsHonest; // the audio present is the honest file's
};

// Opens the tag depth times and never closes it, so a parser that recurses per level would go
// 300000 levels deep.
juce::String nested (const char* tag, int depth)
{
    return "<?xml version=\"1.0\"?>" + juce::String::repeatedString ("<" + juce::String (tag) + ">", depth);
}

const char* const claims = "the header claims";

std::vector<InputCase> inputCases()
{
    const auto data = pcm16 (frames);
    const auto fmt = fmtBody (1, 1, 16);
    // Captures by value throughout: the returned functions run after inputCases() has ended, when
    // its local blocks are gone.
    auto wav = [=] (std::vector<Chunk> chunks) { return [=] (const TempDir&) { return riff ("RIFF", chunks); }; };

    // In the WAV rows 44 is where the samples start: 12 bytes of form header, 24 of the fmt chunk
    // and 8 of the data header. Cutting at 44 + 24000 leaves 12000 frames. Cutting at 44 + 1001
    // leaves 500 frames and one odd byte, which must not become a sample.
    return {
        { "iXML entity that names itself",
          wav ({ { "fmt ", fmt }, { "iXML", text ("<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY a \"&a;\">]><a>&a;</a>") },
                 { "data", data } }),
          "in.wav", 0, "", frames, frames, true },
        { "axml nested 300000 deep", wav ({ { "fmt ", fmt }, { "axml", text (nested ("a", 300000)) }, { "data", data } }),
          "in.wav", 0, "", frames, frames, true },
        { "data size of a pipe, 0x7FFFF000", wav ({ { "fmt ", fmt }, { "data", data, 0x7ffff000 } }), "in.wav", 0, claims,
          frames, frames, true },
        { "data size of a pipe, 0xFFFFFFFF", wav ({ { "fmt ", fmt }, { "data", data, 0xffffffff } }), "in.wav", 0, claims,
          frames, frames, true },
        { "RF64 claiming 2^62 frames",
          [=] (const TempDir&) {
              // The data chunk's own size of 0xffffffff refers the reader to ds64, so the absurd
              // claim comes from there. The cast comes before the shift because a 32-bit 1 cannot
              // be shifted by 63.
              return riff ("RF64", { { "ds64", ds64 ((juce::uint64) 1 << 63) }, { "fmt ", fmt }, { "data", data, 0xffffffff } });
          },
          "in.wav", 0, claims, frames, frames, true },
        { "cut in half", [=] (const TempDir&) { return cut (riff ("RIFF", { { "fmt ", fmt }, { "data", data } }), 44 + frames); },
          "in.wav", 0, claims, frames / 2, frames / 2, false },
        { "cut inside a sample",
          [=] (const TempDir&) { return cut (riff ("RIFF", { { "fmt ", fmt }, { "data", data } }), 44 + 1001); }, "in.wav",
          0, claims, 500, 500, false },
        { "float tag on 16-bit samples", wav ({ { "fmt ", fmtBody (3, 1, 16) }, { "data", data } }), "in.wav", 2,
          "marked as floating point with 16-bit samples", 0, 0, false },
        { "65535 channels", wav ({ { "fmt ", fmtBody (1, 65535, 16) }, { "data", data } }), "in.wav", 2,
          "has 65535 channels; Tonvel takes mono or stereo", 0, 0, false },
        { "12-bit samples", wav ({ { "fmt ", fmtBody (1, 1, 12) }, { "data", data } }), "in.wav", 2,
          "accepted are 8, 16, 24 and 32-bit integer or 32-bit float", 0, 0, false },
        { "a chunk longer than the file before the audio",
          wav ({ { "fmt ", fmt }, { "LIST", text ("INFO"), 0x7fffffff }, { "data", data } }), "in.wav", 2,
          "has no audio data chunk", 0, 0, false },
        { "AIFF cut short",
          [=] (const TempDir&) { return cut (aiff (frames, swapped (data)), 54 + frames); }, "in.aiff", 0, claims,
          frames / 2, frames / 2, false },
        { "AIFF honest", [=] (const TempDir&) { return aiff (frames, swapped (data)); }, "in.aiff", 0, "", frames, frames,
          true },
        { "FLAC claiming 2^36 samples", [] (const TempDir& t) { return claimingFlac (flac (frames, t)); }, "in.flac", 0,
          claims, frames, frames, true },
        { "FLAC cut in half",
          [] (const TempDir& t) {
              // Starts from 96000 samples so that half the bytes still leave plenty of audio;
              // between 24000 and 48000 frames are accepted.
              auto b = flac (4 * frames, t);
              return cut (b, b.getSize() / 2);
          },
          "in.flac", 0, claims, frames, 2 * frames, false },
    };
}

// Returns the first channel, or nothing if the file has none, so that a bad output fails the size
// checks instead of reading past the end.
std::vector<float> renderedSamples (const juce::File& f)
{
    const auto audio = readAudio (f);
    return audio.channels.empty() ? std::vector<float>() : audio.channels[0];
}

} // namespace

TEST (RenderInput, CraftedFilesRenderWhatIsThereOrAreRefused)
{
    TempDir honest;
    // The size is 44 header bytes plus 48000 bytes of samples. The temporary block lives until the
    // end of the full statement, so its pointer stays valid during the write.
    honest.file ("in.wav").replaceWithData (riff ("RIFF", { { "fmt ", fmtBody (1, 1, 16) }, { "data", pcm16 (frames) } }).getData(),
                                            static_cast<size_t> (44 + 2 * frames));
    const auto reference = runRender ({ "in.wav", "out.wav", "--quiet" }, honest.dir);
    ASSERT_EQ (reference.exitCode, 0) << reference.output;
    // The reference is itself a render with the same options, so the cases are compared after
    // processing and not with the raw samples.
    const auto expected = renderedSamples (honest.file ("out.wav"));
    ASSERT_EQ (expected.size(), static_cast<size_t> (frames));

    for (const auto& c : inputCases())
    {
        SCOPED_TRACE (c.name);
        TempDir tmp;
        const auto bytes = c.bytes (tmp);
        tmp.file (c.fileName).replaceWithData (bytes.getData(), bytes.getSize());

        const auto run = runRender ({ c.fileName, "out.wav", "--quiet" }, tmp.dir);
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
        // An empty message demands no output at all. It needs its own branch because any text
        // contains the empty string.
        if (*c.message == 0)
        {
            EXPECT_TRUE (run.output.isEmpty()) << run.output;
        }
        else
        {
            EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        }
        // The final line break is trimmed first, so a line feed still found means a second line.
        // Empty output passes as well.
        EXPECT_EQ (run.output.trimEnd().indexOfChar ('\n'), -1) << "not one line: " << run.output;

        const auto out = tmp.file ("out.wav");
        if (c.exitCode != 0)
        {
            // A refused input must not leave an output file, and there are no samples to check.
            EXPECT_FALSE (out.exists());
            continue;
        }
        const auto samples = renderedSamples (out);
        EXPECT_GE (static_cast<int> (samples.size()), c.minFrames);
        EXPECT_LE (static_cast<int> (samples.size()), c.maxFrames);
        // This would hold for an empty list too; the minimum frame count above rules that out,
        // since each rendered case expects at least 500.
        EXPECT_TRUE (std::all_of (samples.begin(), samples.end(), [] (float v) { return std::isfinite (v); }));
        if (c.sameAsHonest)
        {
            EXPECT_TRUE (samples == expected) << "the audio present renders as the honest file does";
        }
    }
}

// Inputs and presets that are not files are refused at once: nothing waits on
// a FIFO without a writer, nothing reads a device until memory runs out.
TEST (RenderInput, PipesAndDevicesAreRefusedWithoutWaiting)
{
    TempDir tmp;
    // A valid input for the last two rows, so that only the preset can be the reason for the
    // refusal.
    writeAudio (tmp.file ("in.wav"), Audio { rate, 16, false, { testBass (rate, 0.3, 3u) } });
    // Fatal on failure, because without the FIFO those rows would test a missing file instead.
    ASSERT_EQ (::mkfifo (tmp.file ("fifo").getFullPathName().toRawUTF8(), 0600), 0);

    const struct
    {
        juce::StringArray args;
        const char* message;
    } cases[] = {
        { { "fifo", "out.wav" }, "is a FIFO (named pipe), not a file" },
        { { "/dev/zero", "out.wav" }, "is a device, not a file" },
        { { "in.wav", "out.wav", "--preset", "fifo" }, "is a FIFO (named pipe), not a file" },
        { { "in.wav", "out.wav", "--preset", "/dev/zero" }, "is a device, not a file" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto run = runRender (c.args, tmp.dir);
        EXPECT_EQ (run.exitCode, 2) << run.output;
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        EXPECT_FALSE (tmp.file ("out.wav").exists());
    }
    ::unlink (tmp.file ("fifo").getFullPathName().toRawUTF8()); // the folder's clean-up skips FIFOs
}

namespace
{
// Wraps XML as the bytes of a preset file: a fixed number, the length of the text, the text and a
// zero byte. The length does not count the zero.
juce::MemoryBlock stateBlob (const juce::String& xml)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt (static_cast<int> (xml.getNumBytesAsUTF8()));
    out << xml;
    out.writeByte (0);
    return out.getMemoryBlock();
}
} // namespace

// The renderer applies presets through the plug-in's own checks: a hostile one
// is refused with one line, one with an impostor NaN renders without a NaN
// anywhere, in the sound, the report or the preset saved back.
TEST (RenderInput, HostilePresetsAreRefusedOrRenderWithoutNaN)
{
    const struct
    {
        const char* name;
        // A function rather than a block, so the 50 MB text exists only while its own row runs. It
        // is 52428800 characters, fifty times the 1024 KB named in the message.
        std::function<juce::MemoryBlock()> blob;
        int exitCode;
        // In the last row the NaN target sits in an X element and not a PARAM, so the output must
        // show -18.0 dB and not the value from the file.
        const char* message;
    } cases[] = {
        { "entity that names itself",
          [] { return stateBlob ("<!DOCTYPE TONVEL [<!ENTITY a \"&a;\">]><TONVEL harmOffset=\"&a;\"/>"); }, 2,
          "is not a saved Tonvel state" },
        { "nesting after a comment",
          [] { return stateBlob ("<TONVEL><!-- \" -->" + juce::String::repeatedString ("<a>", 300000) + "</TONVEL>"); }, 2,
          "is not a saved Tonvel state" },
        { "50 MB", [] { return stateBlob ("<TONVEL p=\"" + juce::String::repeatedString ("x", 50 << 20) + "\"/>"); }, 2,
          "is larger than 1024 KB" },
        { "NaN in a child that is not PARAM",
          [] { return stateBlob ("<TONVEL harmOffset=\"nan\"><X id=\"target\" value=\"nan\"/><X id=\"fund\" value=\"inf\"/>"
                                 "<PARAM id=\"auto\" value=\"0\"/></TONVEL>"); },
          0, "target -18.0 dB" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempDir tmp;
        writeAudio (tmp.file ("in.wav"), Audio { rate, 16, false, { testBass (rate, 1.0, 5u) } });
        const auto blob = c.blob();
        tmp.file ("p.preset").replaceWithData (blob.getData(), blob.getSize());

        // Asks for a saved preset and a report as well, so one run yields each place where a NaN
        // could surface.
        const auto run = runRender ({ "in.wav", "out.wav", "--preset", "p.preset", "--save-preset", "s.preset", "--report",
                                      "r.json" },
                                    tmp.dir);
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        // Matched as a whole word, so that a longer word containing these letters does not count.
        EXPECT_FALSE (run.output.containsWholeWordIgnoreCase ("nan")) << run.output;
        if (c.exitCode != 0)
        {
            EXPECT_FALSE (tmp.file ("out.wav").exists());
            continue;
        }
        EXPECT_FALSE (tmp.file ("r.json").loadFileAsString().containsWholeWordIgnoreCase ("nan"));
        EXPECT_FALSE (tmp.file ("s.preset").loadFileAsString().containsWholeWordIgnoreCase ("nan"));
        const auto samples = renderedSamples (tmp.file ("out.wav"));
        EXPECT_TRUE (std::all_of (samples.begin(), samples.end(), [] (float v) { return std::isfinite (v); }));
    }
}

// IN's format is kept where the output format can hold it: 32-bit integer WAV
// stays 32-bit integer, and with no correction gives the input back.
TEST (RenderInput, ThirtyTwoBitIntegerStaysInteger)
{
    TempDir tmp;
    const auto pcm = pcm16 (frames);
    juce::MemoryOutputStream wide;
    // Moves each sample to the top 16 bits. The lowest value, -32768 * 65536, is exactly the
    // smallest 32-bit integer, so nothing overflows.
    for (int i = 0; i < frames; ++i)
        wide.writeInt (static_cast<const juce::int16*> (pcm.getData())[i] * 65536);
    const auto bytes = riff ("RIFF", { { "fmt ", fmtBody (1, 1, 32) }, { "data", wide.getMemoryBlock() } });
    tmp.file ("in.wav").replaceWithData (bytes.getData(), bytes.getSize());

    const auto run = runRender ({ "in.wav", "out.wav", "--fund", "0", "--harm", "0", "--quiet" }, tmp.dir);
    ASSERT_EQ (run.exitCode, 0) << run.output;
    // Input and output go through the same reader, so its scaling affects both alike and the
    // comparison can be exact.
    const auto in = readAudio (tmp.file ("in.wav"));
    const auto out = readAudio (tmp.file ("out.wav"));
    EXPECT_EQ (out.bits, 32);
    EXPECT_FALSE (out.isFloat);
    // Confirms that the crafted header was read as 32-bit; otherwise the equality below would say
    // nothing about that format.
    ASSERT_EQ (in.bits, 32);
    EXPECT_TRUE (out.channels == in.channels);
}
