#pragma once

#include "engine/TonvelProcessor.h"

#include <juce_core/juce_core.h>

#include <cstring>
#include <optional>
#include <string_view>

// The framework's state wrapper around any bytes, valid text or not: magic
// number, length (the real one unless given), the bytes, a zero byte.
inline juce::MemoryBlock wrapBytes (std::string_view bytes, std::optional<int> lengthField = {})
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt (lengthField.value_or (static_cast<int> (bytes.size())));
    out.write (bytes.data(), bytes.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

inline juce::MemoryBlock blobOf (TonvelProcessor& p)
{
    juce::MemoryBlock b;
    p.getStateInformation (b);
    return b;
}
