#pragma once

namespace tonvelapp
{

// The output's sample format as --bits asks for it: the input's, or one of these.
enum class SampleFormat
{
    asInput,
    int16,
    int24,
    float32
};

} // namespace tonvelapp
