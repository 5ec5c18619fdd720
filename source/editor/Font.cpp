#include "editor/Font.h"

namespace tonvelui
{
juce::Font font (float height, bool bold)
{
    return juce::Font (height, bold ? juce::Font::bold : juce::Font::plain);
}
} // namespace tonvelui
