#include "app/command/Numbers.h"

#include "app/Errors.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace tonvelapp
{

namespace
{
// strtod also reads hexadecimal ("0x10" is 16), "inf", "nan" and leading blanks,
// which a user who typed them did not mean as the number strtod makes of them.
bool looksDecimal (const std::string& text)
{
    const auto first = text.empty() ? '\0' : text[0];
    const bool starts = (first >= '0' && first <= '9') || first == '+' || first == '-' || first == '.';
    return starts && text.find_first_not_of ("0123456789+-.eE") == std::string::npos;
}
} // namespace

double parseNumber (const std::string& option, const std::string& text)
{
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod (text.c_str(), &end);
    if (! looksDecimal (text) || end != text.c_str() + text.size() || errno == ERANGE || ! std::isfinite (v))
        throw UsageError (option + " " + text + ": not a number");
    return v;
}

int parseInteger (const std::string& option, const std::string& text, int lo, int hi)
{
    const double v = parseNumber (option, text);
    if (v != std::floor (v) || v < lo || v > hi)
        throw UsageError (option + " " + text + ": takes a whole number from " + std::to_string (lo)
                          + " to " + std::to_string (hi));
    return static_cast<int> (v);
}

} // namespace tonvelapp
