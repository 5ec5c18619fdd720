#include "app/files/AudioIO.h"

#include "app/Errors.h"
#include "app/files/FlacCheck.h"
#include "app/files/InputScan.h"
#include "app/files/RegularFile.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tonvelapp
{

namespace
{

// ".wav" and the like, taken from the path's bytes: the framework finds it by
// characters, which a name that is not UTF-8 (an older tool's "caf\xe9.wav")
// does not have.
juce::String extensionOf (const juce::File& f)
{
    const auto path = pathOf (f);
    const auto dot = path.rfind ('.');
    const auto slash = path.rfind ('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    return juce::String (path.substr (dot));
}

std::string rateText (double rate) { return juce::String (rate, rate == std::floor (rate) ? 0 : 1).toStdString(); }

bool isWav (const juce::AudioFormat& f) { return dynamic_cast<const juce::WavAudioFormat*> (&f) != nullptr; }

// The framework's FLAC compression level for its quality index: its default middle.
constexpr int flacQuality = 5;

// 32-bit integer PCM WAV, which the framework's writer turns into float. The
// header reserves room for the 64-bit sizes, so a file past 4 GB becomes RF64.
class IntegerWav32Writer : public juce::AudioFormatWriter
{
public:
    IntegerWav32Writer (juce::OutputStream* out, double rate, unsigned int channels)
        : juce::AudioFormatWriter (out, "WAV file", rate, channels, 32)
    {
        writeHeader();
    }

    ~IntegerWav32Writer() override
    {
        if (output->setPosition (0))
            writeHeader();
        output->flush();
    }

    bool write (const int** samples, int numSamples) override
    {
        const auto channels = static_cast<int> (numChannels);
        interleaved.resize (static_cast<size_t> (numSamples * channels));
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < numSamples; ++i)
                interleaved[static_cast<size_t> (i * channels + ch)] = juce::ByteOrder::swapIfBigEndian (
                    static_cast<juce::uint32> (samples[ch] != nullptr ? samples[ch][i] : 0));
        const auto bytes = interleaved.size() * sizeof (juce::uint32);
        if (! output->write (interleaved.data(), bytes))
            return false;
        dataBytes += bytes;
        return true;
    }

private:
    void writeHeader()
    {
        const auto frameBytes = 4 * static_cast<int> (numChannels);
        const juce::uint64 riffBytes = 4 + 36 + 24 + 8 + dataBytes;
        const bool big = riffBytes > 0xffffffffull;
        output->write (big ? "RF64" : "RIFF", 4);
        output->writeInt (big ? -1 : static_cast<int> (riffBytes));
        output->write ("WAVE", 4);
        output->write (big ? "ds64" : "JUNK", 4); // the 64-bit sizes, or room for them
        output->writeInt (28);
        output->writeInt64 (big ? static_cast<juce::int64> (riffBytes) : 0);
        output->writeInt64 (big ? static_cast<juce::int64> (dataBytes) : 0);
        output->writeInt64 (big ? static_cast<juce::int64> (dataBytes) / frameBytes : 0);
        output->writeInt (0);
        output->write ("fmt ", 4);
        output->writeInt (16);
        output->writeShort (1);
        output->writeShort (static_cast<short> (numChannels));
        output->writeInt (static_cast<int> (sampleRate));
        output->writeInt (static_cast<int> (sampleRate) * frameBytes);
        output->writeShort (static_cast<short> (frameBytes));
        output->writeShort (32);
        output->write ("data", 4);
        output->writeInt (big ? -1 : static_cast<int> (dataBytes));
    }

    std::vector<juce::uint32> interleaved;
    juce::uint64 dataBytes = 0;
};

} // namespace

void registerFormats (juce::AudioFormatManager& formats)
{
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);
    formats.registerFormat (new juce::FlacAudioFormat(), false);
}

AudioInput::AudioInput (const juce::File& file)
{
    const std::string name = pathOf (file);
    path = name;
    auto opened = openAudioInput (file);
    reader = std::move (opened.reader);
    claimWarning = opened.warning;

    fmt.rate = reader->sampleRate;
    if (reader->getFormatName() == juce::FlacAudioFormat().getFormatName())
    {
        // Lost frames are read as silence in their place, and said so; the
        // frames around them are decoded from the check's own map of the file.
        auto damage = damagedFlacFrames (file, fmt.rate);
        if (damage.length > 0)
        {
            // A header claiming more than libFLAC decoded is explained when the
            // missing samples were in damaged frames rather than cut off.
            if (opened.claimedFrames > 0 && damage.length >= opened.claimedFrames)
                claimWarning.clear();
            if (auto checked = readIntactFlacFrames (file, damage, *reader))
                reader = std::move (checked);
        }
        if (! damage.warning.empty())
            claimWarning += (claimWarning.empty() ? "" : "; ") + damage.warning;
        lost = std::move (damage.lost);
    }
    fmt.channels = static_cast<int> (reader->numChannels);
    fmt.bits = static_cast<int> (reader->bitsPerSample);
    fmt.isFloat = reader->usesFloatingPointData;
    numSamples = reader->lengthInSamples;

    if (fmt.channels < 1 || fmt.channels > 2)
        throw UsageError (name + " has " + std::to_string (fmt.channels) + " channels; Tonvel takes mono or stereo");
    if (! (fmt.rate >= minRate && fmt.rate <= maxRate))
        throw UsageError (name + " has a sample rate of " + rateText (fmt.rate) + " Hz; accepted are 8000 to 384000 Hz");
    if (fmt.bits != 8 && fmt.bits != 16 && fmt.bits != 24 && fmt.bits != 32)
        throw UsageError (name + " has " + std::to_string (fmt.bits)
                          + "-bit samples; accepted are 8, 16, 24 and 32-bit integer or 32-bit float");
    if (numSamples <= 0)
        throw UsageError (name + " holds no audio samples");
}

void AudioInput::readIntact (int* const* channels, juce::int64 pos, int n)
{
    // Lost frames are never asked of the reader, so that it seeks past them to
    // the next intact frame rather than going on from where it lost its place.
    for (int done = 0; done < n;)
    {
        const auto at = pos + done;
        const auto stretch = std::upper_bound (lost.begin(), lost.end(), at,
                                               [] (juce::int64 s, const auto& r) { return s < r.getEnd(); });
        const bool inLost = stretch != lost.end() && stretch->contains (at);
        const auto until = stretch == lost.end() ? pos + n : inLost ? stretch->getEnd() : stretch->getStart();
        const int count = static_cast<int> (juce::jmin<juce::int64> (until, pos + n) - at);
        int* part[2] = { channels[0] + done, fmt.channels > 1 ? channels[1] + done : nullptr };
        if (inLost)
            for (int ch = 0; ch < fmt.channels; ++ch)
                std::fill (part[ch], part[ch] + count, 0);
        else if (! reader->read (part, fmt.channels, at, count, false))
            throw UsageError ("cannot read " + path + " past " + std::to_string (at) + " samples; it is damaged or cut short");
        done += count;
    }
}

juce::int64 AudioInput::read (juce::AudioBuffer<float>& dest, int destStart, juce::int64 pos, int n)
{
    const int available = static_cast<int> (juce::jlimit<juce::int64> (0, n, numSamples - pos));
    for (int ch = 0; ch < dest.getNumChannels(); ++ch)
        dest.clear (ch, destStart + available, n - available);
    if (available == 0)
        return 0;

    if (scratchSize < available)
    {
        scratch.malloc (static_cast<size_t> (fmt.channels * available));
        scratchSize = available;
    }
    int* channels[2] = { scratch.get(), scratch.get() + available };
    readIntact (channels, pos, available);

    // Integer samples arrive left-justified in 32 bits; 2^-31 is exact, so a 16-bit
    // sample k becomes exactly k / 32768.
    constexpr double intScale = 1.0 / 2147483648.0;
    juce::int64 replaced = 0;
    for (int ch = 0; ch < dest.getNumChannels(); ++ch)
    {
        const int* src = channels[juce::jmin (ch, fmt.channels - 1)];
        float* out = dest.getWritePointer (ch, destStart);
        for (int i = 0; i < available; ++i)
        {
            float v;
            if (fmt.isFloat)
                std::memcpy (&v, src + i, sizeof (float));
            else
                v = static_cast<float> (src[i] * intScale);
            if (! std::isfinite (v))
            {
                v = 0.0f;
                ++replaced;
            }
            else if (std::abs (v) > maxInputLevel)
            {
                v = std::copysign (maxInputLevel, v);
                if (pos + i >= scannedTo) // a second pass over the file counts nothing twice
                    ++limited;
            }
            out[i] = v;
        }
    }
    scannedTo = juce::jmax (scannedTo, pos + available);
    return replaced;
}

StreamFormat chooseOutputFormat (const juce::File& out, juce::AudioFormatManager& formats, SampleFormat requested,
                                 const StreamFormat& input, juce::String& notice)
{
    auto* format = formats.findFormatForFileExtension (extensionOf (out));
    if (format == nullptr)
        throw UsageError (pathOf (out) + ": unknown audio extension; use .wav, .aif, .aiff or .flac");

    const auto depths = format->getPossibleBitDepths();
    const auto formatName = format->getFormatName().toStdString();
    StreamFormat o = input;

    switch (requested)
    {
        case SampleFormat::int16: o.bits = 16; o.isFloat = false; return o;
        case SampleFormat::int24: o.bits = 24; o.isFloat = false; return o;
        case SampleFormat::float32:
            if (! isWav (*format))
                throw UsageError ("--bits 32f: " + formatName + " output holds 16 or 24 bits; use .wav for float");
            o.bits = 32; o.isFloat = true; return o;
        case SampleFormat::asInput: break;
    }

    if (input.bits == 32 || input.isFloat)
    {
        if (isWav (*format))
        {
            o.bits = 32; o.isFloat = input.isFloat;
            return o;
        }
        notice = juce::String (formatName) + " holds at most 24 bits: writing 24-bit samples";
        o.bits = 24; o.isFloat = false;
        return o;
    }
    if (! depths.contains (input.bits))
    {
        notice = juce::String (formatName) + " holds no " + juce::String (input.bits) + "-bit samples: writing 16-bit";
        o.bits = 16;
    }
    return o;
}

AudioOutput::AudioOutput (const juce::File& target, juce::AudioFormatManager& fm, const juce::File& formatFrom,
                          const StreamFormat& format)
    : file (target), destination (formatFrom), formats (fm), fmt (format)
{
    auto* audioFormat = formats.findFormatForFileExtension (extensionOf (formatFrom));
    jassert (audioFormat != nullptr); // checked by chooseOutputFormat

    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        throw InternalError ("cannot create " + pathOf (file) + ": " + stream->getStatus().getErrorMessage().toStdString());

    const int quality = dynamic_cast<juce::FlacAudioFormat*> (audioFormat) != nullptr ? flacQuality : 0;
    if (isWav (*audioFormat) && fmt.bits == 32 && ! fmt.isFloat)
        writer.reset (new IntegerWav32Writer (stream.get(), fmt.rate, static_cast<unsigned int> (fmt.channels)));
    else
        writer.reset (audioFormat->createWriterFor (stream.get(), fmt.rate, static_cast<unsigned int> (fmt.channels),
                                                    fmt.bits, {}, quality));
    if (writer == nullptr)
        throw InternalError ("cannot write " + std::to_string (fmt.bits) + "-bit " + audioFormat->getFormatName().toStdString());
    stream.release(); // the writer owns it now
}

AudioOutput::~AudioOutput() = default;

namespace
{
// std::round (x * scale) limited to [-scale, scale - 1], non-finite samples as
// silence, without a library call or a data-dependent branch per sample (audio
// makes the rounding direction a coin toss for the branch predictor). The product
// and the added half are exact, so truncating rounds half away from zero.
inline double quantise (float x, double scale) noexcept
{
    const double v = static_cast<double> (x) * scale;
    if (! std::isfinite (v))
        return 0.0;
    const double c = std::min (scale, std::max (-scale - 1.0, v));
    const auto whole = static_cast<juce::int64> (c + std::copysign (0.5, c));
    return std::min (scale - 1.0, std::max (-scale, static_cast<double> (whole)));
}
} // namespace

void AudioOutput::write (const juce::AudioBuffer<float>& source, int start, int n)
{
    if (n <= 0 || failed)
        return;

    const float* floats[2] = { source.getReadPointer (0, start),
                               source.getReadPointer (juce::jmin (1, source.getNumChannels() - 1), start) };
    bool ok;
    if (fmt.isFloat)
    {
        ok = writer->writeFromFloatArrays (floats, fmt.channels, n);
    }
    else
    {
        quantised.resize (static_cast<size_t> (fmt.channels * n));
        const double scale = std::ldexp (1.0, fmt.bits - 1);
        // Where rounding leaves the integer range: these samples are clipped.
        const double top = (scale - 0.5) / scale, bottom = -(scale + 0.5) / scale;
        for (int ch = 0; ch < fmt.channels; ++ch)
        {
            for (int i = 0; i < n; ++i)
            {
                const double x = floats[ch][i];
                peakLevel = juce::jmax (peakLevel, std::abs (x));
                if (x >= top || x <= bottom)
                    ++clipped;
            }
        }
        const int shift = 32 - fmt.bits;
        const int* ints[2] = { quantised.data(), quantised.data() + n };
        for (int ch = 0; ch < fmt.channels; ++ch)
        {
            int* q = quantised.data() + ch * n;
            for (int i = 0; i < n; ++i)
            {
                const double v = quantise (floats[ch][i], scale);
                // Left-justified in 32 bits, as the writers expect.
                q[i] = static_cast<int> (static_cast<unsigned int> (static_cast<int> (v)) << shift);
            }
        }
        ok = writer->write (ints, n);
    }

    if (! ok)
        failed = true;
}

void AudioOutput::finish (juce::int64 expectedLength)
{
    // Named by where it was going: the temporary file is gone by the time it is read.
    const std::string failure = "cannot write " + pathOf (destination) + " completely (is the disk full?)";
    if (failed)
        throw InternalError (failure);

    writer.reset(); // writes the final header and closes the file

    std::unique_ptr<juce::AudioFormatReader> check (
        formats.createReaderFor (std::make_unique<juce::FileInputStream> (file)));
    if (check == nullptr || check->lengthInSamples != expectedLength
        || static_cast<int> (check->numChannels) != fmt.channels)
        throw InternalError (failure);
}

} // namespace tonvelapp
