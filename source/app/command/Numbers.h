#pragma once

#include <string>

namespace tonvelapp
{

// A decimal number as the help writes them (no hexadecimal, "inf", "nan" or
// leading blanks); throws UsageError naming the option and the text.
double parseNumber (const std::string& option, const std::string& text);

// A whole number from lo to hi; throws UsageError naming the option and the range.
int parseInteger (const std::string& option, const std::string& text, int lo, int hi);

} // namespace tonvelapp
