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

// The XML text inside a state blob (the wrapper's header and final zero byte left out).
inline juce::String textOf (const juce::MemoryBlock& blob)
{
    if (blob.getSize() < 9)
        return {};
    return juce::String::fromUTF8 (static_cast<const char*> (blob.getData()) + 8, static_cast<int> (blob.getSize()) - 9);
}
