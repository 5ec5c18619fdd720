/*
 * Encodes a made-up bass signal in memory through libFLAC's callbacks, noting where each frame
 * begins, then damages chosen bytes of the result and writes it to disk. The encoder's client
 * pointer carries a Sink, through which the callbacks fill the Encoded that encode returns. Damage
 * flips bits in place and adds or removes nothing, so the recorded frame offsets stay valid
 * through any number of calls before writeTo.
 */
#include "FlacFixture.h"

#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace flactest
{

namespace
{

// The encoder's output in memory: it seeks back to complete STREAMINFO at the end.
struct Sink
{
    Encoded* e;
    size_t pos = 0;
};

FLAC__StreamEncoderWriteStatus writeBytes (const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                           uint32_t samples, uint32_t, void* client)
{
    auto& s = *static_cast<Sink*> (client);
    // libFLAC reports 0 samples for metadata and more for an audio frame, so only frames are
    // noted.
    if (samples > 0 && s.pos == s.e->bytes.size())
        s.e->frameStarts.push_back (s.pos);
    // Only growth resizes: after a seek back, the rewritten STREAMINFO overwrites its old bytes
    // and the frames behind it stay.
    if (s.e->bytes.size() < s.pos + bytes)
        s.e->bytes.resize (s.pos + bytes);
    std::memcpy (s.e->bytes.data() + s.pos, buffer, bytes);
    s.pos += bytes;
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

FLAC__StreamEncoderSeekStatus seekTo (const FLAC__StreamEncoder*, FLAC__uint64 offset, void* client)
{
    static_cast<Sink*> (client)->pos = static_cast<size_t> (offset);
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus tell (const FLAC__StreamEncoder*, FLAC__uint64* offset, void* client)
{
    *offset = static_cast<FLAC__uint64> (static_cast<Sink*> (client)->pos);
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

} // namespace

size_t Encoded::lastSampleEnd (size_t frame) const
{
    return std::min (length(), (frame + 1) * blockSize);
}

Encoded encode (unsigned rate, unsigned channels, unsigned bits, unsigned blockSize, size_t length)
{
    Encoded e;
    e.rate = rate;
    e.bits = bits;
    e.blockSize = blockSize;
    const double top = std::ldexp (1.0, static_cast<int> (bits) - 1) - 1.0;
    unsigned noise = 12345;
    for (unsigned ch = 0; ch < channels; ++ch)
    {
        std::vector<int> s (length);
        for (size_t i = 0; i < length; ++i)
        {
            noise = noise * 1664525u + 1013904223u;
            const double t = static_cast<double> (i) / rate;
            // Between 0.2 and 0.85 of full scale, so never near zero: at 16 bits roughly 6553 to
            // 27852. The noise starts from a fixed seed, which gives the same signal in every run.
            const double v = 0.5 + 0.3 * std::sin (2.0 * 3.141592653589793 * (55.0 + 20.0 * ch) * t)
                             + 0.05 * (static_cast<double> (noise >> 8) / 16777216.0);
            s[i] = static_cast<int> (std::lround (v * top)) | 1;
        }
        e.samples.push_back (std::move (s));
    }

    auto* encoder = FLAC__stream_encoder_new();
    FLAC__stream_encoder_set_channels (encoder, channels);
    FLAC__stream_encoder_set_bits_per_sample (encoder, bits);
    FLAC__stream_encoder_set_sample_rate (encoder, rate);
    FLAC__stream_encoder_set_compression_level (encoder, 5);
    FLAC__stream_encoder_set_blocksize (encoder, blockSize);
    Sink sink { &e };
    if (FLAC__stream_encoder_init_stream (encoder, writeBytes, seekTo, tell, nullptr, &sink)
        != FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        throw std::runtime_error ("cannot start the FLAC encoder");
    std::vector<const FLAC__int32*> planes;
    for (const auto& s : e.samples)
        planes.push_back (s.data());
    // finish writes the short last frame and completes STREAMINFO, so audioEnd may only be taken
    // after it.
    const bool ok = FLAC__stream_encoder_process (encoder, planes.data(), static_cast<uint32_t> (length))
                    && FLAC__stream_encoder_finish (encoder);
    // Freed before the check, as the throw would skip it.
    FLAC__stream_encoder_delete (encoder);
    if (! ok)
        throw std::runtime_error ("the FLAC encoder failed");
    e.audioEnd = e.bytes.size();
    return e;
}

void spoil (Encoded& e, size_t at, std::ptrdiff_t from, std::ptrdiff_t to)
{
    // at() throws for a position outside the file, a negative one included, since it turns into a
    // huge size_t.
    for (auto i = from; i < to; ++i)
        e.bytes.at (static_cast<size_t> (static_cast<std::ptrdiff_t> (at) + i)) ^= 0x5a;
}

void breakCrc (Encoded& e, size_t frame)
{
    // The audio data stay as encoded; only the check against them fails.
    e.bytes.at (e.frameEnd (frame) - 1) ^= 0x01;
}

void writeTo (const Encoded& e, const std::string& path, const std::vector<std::uint8_t>& trailing)
{
    std::ofstream out (path, std::ios::binary | std::ios::trunc);
    out.write (reinterpret_cast<const char*> (e.bytes.data()), static_cast<std::streamsize> (e.bytes.size()));
    out.write (reinterpret_cast<const char*> (trailing.data()), static_cast<std::streamsize> (trailing.size()));
    if (! out)
        throw std::runtime_error ("cannot write " + path);
}

} // namespace flactest
