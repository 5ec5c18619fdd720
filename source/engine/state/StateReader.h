#pragma once

// Reading of saved states. Project files are shared and may be damaged or made
// by hand, so the bytes are read here, by a parser that knows only the shape of
// XML a state is written in, and never by the framework's general XML reader.

#include "engine/state/StateBlob.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <string_view>

namespace tonvel
{

// The tree stored in a state blob (the framework's wrapper: magic number, length,
// the XML text, a zero byte), or an invalid tree when the blob is refused: larger
// than maxStateBytes, no wrapper, or text outside what a state can hold.
juce::ValueTree readStateBlob (const void* data, int sizeInBytes);

// The same for the XML text alone. Accepted: strict UTF-8; one element tree
// nested at most maxStateNesting deep, after the declaration, comments and
// processing instructions; attribute values with the five predefined entities
// and numeric references to real characters; text, comments and character data
// between elements, which a tree has no place for and drops. Refused: document
// types, any other reference, duplicate attributes, names that are not ASCII.
// Time and memory are linear in the length whatever the text is, and nothing
// recurses.
juce::ValueTree readStateText (const char* text, size_t length);

// The framework's base64 text is "<byte count>.<characters>", and its decoder
// allocates whatever count it reads (a negative one throws) before it looks at the
// characters. True when handing `text` to that decoder is safe: it has no '.' (the
// decoder then takes it for plain text), or the count is plain decimal digits, at
// most `limit`, and no more than the characters after the '.' can hold, so decoding
// never holds more memory than the text itself.
bool base64CountIsSafe (std::string_view text, size_t limit);

} // namespace tonvel
