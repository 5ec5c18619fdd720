/*
 * Turns dB values and MIDI note numbers into the display's colours and strings. The functions keep
 * no state, so a result depends on the arguments alone. What counts as balanced, loud or weak
 * comes from the tonvel predicates; rounding and order are settled here.
 */
#include "editor/DisplayText.h"

#include "editor/Colours.h"
#include "engine/notes/NoteFeed.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace tonvelui
{
juce::Colour classColour (float db)
{
    if (tonvel::isBalanced (db))
        return green;
    return db > 0.0f ? orange : blue;
}

juce::String oneDecimal (double value)
{
    // Formatting a small negative value on its own would give "-0.0".
    return std::abs (value) < 0.05 ? juce::String ("0.0") : juce::String (value, 1);
}

juce::String signedText (double db)
{
    const auto number = oneDecimal (db);
    // The plus starts where oneDecimal stops giving "0.0": 0.04 reads "0.0" and 0.06 reads "+0.1".
    // A minus comes with the number itself.
    return db >= 0.05 ? "+" + number : number;
}

juce::String noteName (int noteNumber)
{
    return juce::MidiMessage::getMidiNoteName (noteNumber, true, true, 4);
}

SummaryLists summaryLists (const std::map<int, float>& summary)
{
    std::vector<std::pair<float, int>> byValue;
    byValue.reserve (summary.size());
    for (const auto& [note, value] : summary)
        byValue.emplace_back (value, note);
    // Pairs compare by value, then by note number, so equal values still have a fixed order.
    std::sort (byValue.begin(), byValue.end());

    const auto join = [] (auto first, auto last, auto keep) {
        juce::StringArray names;
        // The limit counts kept names, so entries that fail the test use up no place.
        for (auto it = first; it != last && names.size() < 3; ++it)
            if (keep (it->first))
                names.add (noteName (it->second));
        return names.isEmpty() ? juce::String ("-") : names.joinIntoString ("  ");
    };

    return { join (byValue.rbegin(), byValue.rend(), [] (float v) { return tonvel::isLoud (v); }),
             join (byValue.begin(), byValue.end(), [] (float v) { return tonvel::isWeak (v); }),
             join (byValue.begin(), byValue.end(), [] (float v) { return tonvel::isBalanced (v); }) };
}
} // namespace tonvelui
