// --pitch-offset reads pitches as the report names them, and its list in order.

#include "app/command/PitchOffsets.h"
#include "app/reports/Report.h"

#include <gtest/gtest.h>

using tonvelapp::pitchOf;

// Tests the two readers behind --pitch-offset. One turns a note name or number into a note from 0
// to 127, or -1 when it is no pitch; the other turns a comma-separated list into note and dB
// entries.
TEST (PitchOffsets, EveryNameTheReportWritesReadsBackAsItsNote)
{
    for (int n = 0; n < 128; ++n)
        EXPECT_EQ (pitchOf (tonvelapp::noteName (n).toStdString()), n) << tonvelapp::noteName (n);

    const std::pair<const char*, int> cases[] = {
        { "E1", 28 },   { "e1", 28 },    { "Gb1", 30 },  { "F#1", 30 }, { "A#-1", 10 }, { "Bb-1", 10 },
        { "C-1", 0 },   { "G9", 127 },   { "0", 0 },     { "40", 40 },  { "127", 127 },
        // not a pitch: past either end, no octave, another letter, not a whole number
        { "G#9", -1 },  { "Cb-1", -1 },  { "C-2", -1 },  { "E10", -1 }, { "E", -1 },    { "H1", -1 },
        { "128", -1 },  { "-1", -1 },    { "1.5", -1 },  { "E#", -1 },  { "E1 ", -1 },  { "", -1 },
    };
    for (const auto& [text, note] : cases)
        EXPECT_EQ (pitchOf (text), note) << '"' << text << '"';
}

TEST (PitchOffsets, AListIsReadInOrderOnTheCurvesGrid)
{
    // Blanks around an entry's parts are accepted, and the second E1 stays a separate entry in its
    // place. Values land on steps of 0.1 dB: 1.26 becomes 1.3 and -0.04 becomes 0.
    const auto offsets = tonvelapp::parsePitchOffsets ("E1=+2,D2=-1.5, 40 = +1,E1=1.26,C-1=-12,G9=12,A1=-0.04");
    const std::pair<int, float> expected[] = { { 28, 2.0f }, { 38, -1.5f }, { 40, 1.0f }, { 28, 1.3f },
                                               { 0, -12.0f }, { 127, 12.0f }, { 33, 0.0f } };
    ASSERT_EQ (offsets.size(), std::size (expected));
    for (size_t i = 0; i < offsets.size(); ++i)
    {
        EXPECT_EQ (offsets[i].note, expected[i].first) << "entry " << i;
        EXPECT_FLOAT_EQ (offsets[i].db, expected[i].second) << "entry " << i;
    }
}
