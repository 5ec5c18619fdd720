/*
 * Turns the text of the pitch-offset and tilt options into checked numbers, throwing UsageError
 * for what it refuses. The list parser cuts at commas and splits each entry at its first '='; the
 * left part becomes a note number, the right part a level in dB. The pitch readers signal failure
 * with -1, and the list parser words the error, since it knows the whole entry.
 */
#include "app/command/PitchOffsets.h"

#include "app/Errors.h"
#include "app/command/Numbers.h"

#include "engine/dsp/PitchCurve.h"

#include <cctype>
#include <cmath>

namespace tonvelapp
{

namespace
{
const std::string accepted = "give a note name such as E1, F#1 or Gb1 (middle C is C4) or a note number 0 to 127";

int noteNumber (const std::string& text)
{
    // At most three digits, so std::stoi cannot overflow; 128 to 999 fall to the range check
    // below.
    if (text.empty() || text.size() > 3 || text.find_first_not_of ("0123456789") != std::string::npos)
        return -1;
    const int n = std::stoi (text);
    return n <= 127 ? n : -1;
}

int noteFromName (const std::string& text)
{
    static const std::string letters = "CDEFGAB";
    static const int semitones[] = { 0, 2, 4, 5, 7, 9, 11 };
    if (text.empty())
        return -1;
    // The position in letters doubles as the index into semitones, so the two must stay in step.
    const auto letter = letters.find (static_cast<char> (std::toupper (static_cast<unsigned char> (text[0]))));
    if (letter == std::string::npos)
        return -1;
    int note = semitones[letter];
    size_t at = 1;
    // The first character is already taken as the letter, so "bb1" reads as B flat 1 and "b1" as
    // plain B1.
    if (at < text.size() && (text[at] == '#' || text[at] == 'b'))
        note += text[at++] == '#' ? 1 : -1;

    // The octave: -1 to 9, as the names of note numbers 0 to 127 run.
    const auto octave = text.substr (at);
    const bool minus = ! octave.empty() && octave[0] == '-';
    const auto digits = octave.substr (minus ? 1 : 0);
    if (digits.size() != 1 || ! std::isdigit (static_cast<unsigned char> (digits[0])))
        return -1;
    // E1 gives 4 + 12 * (1 + 1) = 28. An accidental can cross an octave (B#3 is 60, like C4) or
    // leave the range: Cb-1 gives -1 and G#9 gives 128, both refused.
    note += 12 * ((minus ? -(digits[0] - '0') : digits[0] - '0') + 1);
    return note >= 0 && note <= 127 ? note : -1;
}
// Blanks around an entry or its parts, as in "E1=+2, D2=-1" given in quotes.
std::string trimmed (const std::string& text)
{
    const auto first = text.find_first_not_of (' ');
    return first == std::string::npos ? std::string() : text.substr (first, text.find_last_not_of (' ') - first + 1);
}

double offsetOf (const std::string& option, const std::string& value)
{
    try
    {
        return parseNumber (option, value);
    }
    catch (const UsageError&)
    {
        throw UsageError (option + ": " + value + " is not a number of dB; an offset takes -12 to +12 dB");
    }
}
} // namespace

int pitchOf (const std::string& text)
{
    return ! text.empty() && std::isdigit (static_cast<unsigned char> (text[0])) ? noteNumber (text) : noteFromName (text);
}

std::vector<PitchOffset> parsePitchOffsets (const std::string& list)
{
    std::vector<PitchOffset> offsets;
    size_t from = 0;
    while (true)
    {
        // A trailing comma leaves one more, empty entry, which is refused like an empty list.
        const auto comma = list.find (',', from);
        const auto entry = trimmed (list.substr (from, comma == std::string::npos ? std::string::npos : comma - from));
        const std::string option = "--pitch-offset " + entry;
        const auto eq = entry.find ('=');
        if (entry.empty())
            throw UsageError ("--pitch-offset " + list + ": an empty entry; give PITCH=DB entries separated by commas");
        if (eq == std::string::npos)
            throw UsageError (option + ": give each pitch with its offset, as PITCH=DB (E1=+2)");

        const auto pitch = trimmed (entry.substr (0, eq)), value = trimmed (entry.substr (eq + 1));
        const int note = pitchOf (pitch);
        if (note < 0)
            throw UsageError (option + ": " + (pitch.empty() ? "no pitch" : pitch + " is not a pitch") + "; " + accepted);
        if (value.empty())
            throw UsageError (option + ": no offset; give one in dB from -12 to +12");
        const double db = offsetOf (option, value);
        // Tested before snapping, so a value slightly over the limit is refused rather than
        // rounded back into range.
        if (std::abs (db) > tonvel::pitchOffsetLimitDb)
            throw UsageError (option + ": " + value + " dB is out of range; an offset takes -12 to +12 dB");
        // Repeats are kept in the order given: F#1 and Gb1 yield two entries for note 30.
        offsets.push_back ({ note, tonvel::usableOffset (db) });

        if (comma == std::string::npos)
            return offsets;
        from = comma + 1;
    }
}

double parseTilt (const std::string& text)
{
    const double tilt = parseNumber ("--tilt", text);
    if (std::abs (tilt) > maxTiltDb)
        throw UsageError ("--tilt " + text + ": out of range; the tilt takes -12 to +12 dB per octave");
    return tilt;
}

} // namespace tonvelapp
