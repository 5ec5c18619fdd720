#pragma once

// Strict UTF-8, for text and names that come from outside.

#include <cstddef>

namespace tonvel
{

// Length of the well-formed UTF-8 sequence at p (p < end), or 0. Overlong forms
// are refused (C0 BC is not a second way to write '<'), and so are surrogates and
// code points past U+10FFFF.
inline size_t utf8SequenceLength (const unsigned char* p, const unsigned char* end) noexcept
{
    const unsigned lead = p[0];
    if (lead < 0x80)
        return 1;
    size_t n = 0;
    unsigned low = 0x80, high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf)
        n = 2;
    else if (lead >= 0xe0 && lead <= 0xef)
        n = 3, low = lead == 0xe0 ? 0xa0 : 0x80, high = lead == 0xed ? 0x9f : 0xbf;
    else if (lead >= 0xf0 && lead <= 0xf4)
        n = 4, low = lead == 0xf0 ? 0x90 : 0x80, high = lead == 0xf4 ? 0x8f : 0xbf;
    else
        return 0;
    if (static_cast<size_t> (end - p) < n || p[1] < low || p[1] > high)
        return 0;
    for (size_t i = 2; i < n; ++i)
        if (p[i] < 0x80 || p[i] > 0xbf)
            return 0;
    return n;
}

} // namespace tonvel
