/*
 * Checks how the plug-in saves its state and loads it again: the layout of the blob, the filling
 * of gaps, exact round trips, and what happens to damaged or hostile input. Most tests turn XML
 * text into a blob with wrap, hand it to a TonvelProcessor through setStateInformation or restore,
 * and read the outcome through tonvel::Control. Where a blob must be refused, a Snapshot taken
 * before the load is compared with one taken after it, so the snapshot has to come after the
 * test's own setup. The hostile cases run in child processes and report only through their exit
 * code.
 */
#include "ProcessorFixture.h"
#include "engine/Control.h"
#include "Signals.h"
#include "StateBlobs.h"
#include "engine/state/StateBlob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <numeric>
#include <optional>
#include <random>

namespace
{

// The text goes out as UTF-8, and without a lengthField the header holds its real byte count: 9
// bytes of text make a blob of 4 + 4 + 9 + 1 = 18 bytes. Passing a lengthField changes only the
// header, never the bytes that follow, which is how the tests make a header that lies.
juce::MemoryBlock wrap (const juce::String& xmlText, std::optional<int> lengthField = {})
{
    return wrapBytes (xmlText.toStdString(), lengthField);
}

// getValue gives normalised values from 0 to 1, in the processor's own parameter order, so the
// vectors of two processors can be compared index by index.
std::vector<float> paramValues (TonvelProcessor& p)
{
    std::vector<float> v;
    for (auto* param : p.getParameters())
        v.push_back (param->getValue());
    return v;
}

// Everything a rejected blob must leave untouched.
struct Snapshot
{
    // The tree is kept as text because a ValueTree is a handle to shared data: a stored handle
    // would follow later changes and compare equal to itself.
    explicit Snapshot (TonvelProcessor& p)
        : values (paramValues (p)), offset (tonvel::Control (p).harmOffset()), tree (tonvel::Control (p).parameterState().state.toXmlString())
    {
    }
    // Comparison is exact, without tolerance. A NaN is unequal even to itself, so one that got
    // into the values or the offset also shows up as a change.
    bool operator== (const Snapshot& o) const
    {
        return values == o.values && offset == o.offset && tree == o.tree;
    }
    std::vector<float> values;
    double offset;
    // Covers what the parameter values miss, such as helpTips and unknown attributes or children.
    juce::String tree;
};

// Pins the bytes a host stores in its projects: magic number, little-endian length, one line of
// XML, a zero byte.
TEST (State, FreshBlobLayout)
{
    TonvelProcessor p;
    const auto blob = blobOf (p);
    const auto* bytes = static_cast<const uint8_t*> (blob.getData());
    // Must stop the test here when it fails: the header reads below need these bytes, and the
    // unsigned size minus 9 would wrap round on a shorter blob.
    ASSERT_GT (blob.getSize(), 9u);
    // These four characters are wrapBytes' 0x21324356 written lowest byte first: 56, 43, 32, 21.
    EXPECT_EQ (bytes[0], 'V');
    EXPECT_EQ (bytes[1], 'C');
    EXPECT_EQ (bytes[2], '2');
    EXPECT_EQ (bytes[3], '!');
    const uint32_t length = juce::ByteOrder::littleEndianInt (bytes + 4);
    // The length counts the text alone, so the 8 header bytes and the final zero byte come off the
    // blob's size.
    EXPECT_EQ (length, blob.getSize() - 9);
    EXPECT_EQ (bytes[blob.getSize() - 1], 0);

    const juce::String text (juce::CharPointer_UTF8 (reinterpret_cast<const char*> (bytes + 8)), length);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <TONVEL"));
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("TONVEL"));
    // The fallback of 0.0 differs from the expected -8, so a missing attribute fails too. The
    // offset is written even when nobody has set it, while helpTips appears only once it has been
    // set.
    EXPECT_DOUBLE_EQ (xml->getDoubleAttribute ("harmOffset", 0.0), -8.0);
    EXPECT_FALSE (xml->hasAttribute ("helpTips"));
    // Together with the seven distinct ids looked up below, this count leaves no room for an extra
    // or repeated child.
    EXPECT_EQ (xml->getNumChildElements(), 7);
    const std::pair<const char*, double> defaults[] = { { "target", -18.0 }, { "auto", 1.0 }, { "fund", 80.0 },
                                                        { "harm", 50.0 }, { "groove", 65.0 }, { "maxcorr", 6.0 },
                                                        { "before", 0.0 } };
    // Looking children up by id keeps the test independent of the order in which parameters are
    // written.
    for (const auto& [id, value] : defaults)
    {
        auto* child = xml->getChildByAttribute ("id", id);
        ASSERT_NE (child, nullptr) << id;
        EXPECT_TRUE (child->hasTagName ("PARAM"));
        EXPECT_NEAR (child->getDoubleAttribute ("value"), value, 1e-4) << id;
    }
}

// Values away from the defaults are set in the first processor, so a second one that ignored the
// blob could not match by chance.
TEST (State, RoundTripRestoresParametersOffsetAndHelpTips)
{
    TonvelProcessor a;
    setParam (a, "target", -24.5f);
    setParam (a, "auto", 0.0f);
    setParam (a, "fund", 33.3f);
    setParam (a, "maxcorr", 9.0f);
    setParam (a, "before", 1.0f);
    ASSERT_TRUE (restoreOffset (a, -5.25));
    // helpTips is no parameter but a property on the root of the tree, so it is set there
    // directly.
    tonvel::Control (a).parameterState().state.setProperty ("helpTips", false, nullptr);
    const auto blob = blobOf (a);

    TonvelProcessor b;
    EXPECT_TRUE (restore (b, blob.getData(), blob.getSize()));
    EXPECT_EQ (paramValues (a), paramValues (b));
    EXPECT_DOUBLE_EQ (tonvel::Control (b).harmOffset(), -5.25);
    // Needed beside the next check: a missing property also converts to false, so the value alone
    // would not show that it was restored.
    EXPECT_TRUE (tonvel::Control (b).parameterState().state.hasProperty ("helpTips"));
    EXPECT_FALSE (static_cast<bool> (tonvel::Control (b).parameterState().state.getProperty ("helpTips")));
    EXPECT_FLOAT_EQ (tonvel::Control (b).parameterState().getRawParameterValue ("target")->load(), -24.5f);
}

TEST (State, RejectedBlobsChangeNothing)
{
    TonvelProcessor good;
    setParam (good, "target", -30.0f);
    const auto valid = blobOf (good);

    std::vector<std::pair<const char*, juce::MemoryBlock>> cases;
    // A whole header, with valid magic number and length, but not one byte of text.
    cases.emplace_back ("eight bytes", juce::MemoryBlock (valid.getData(), 8));
    auto badMagic = valid;
    static_cast<char*> (badMagic.getData())[0] = 'W';
    cases.emplace_back ("wrong magic", badMagic);
    // The text in this case and the next would load if the length were right, so only the length
    // field can be the reason for refusal.
    cases.emplace_back ("zero length", wrap ("<TONVEL harmOffset=\"1\"/>", 0));
    cases.emplace_back ("negative length", wrap ("<TONVEL harmOffset=\"1\"/>", -5));
    cases.emplace_back ("not xml", wrap ("this is not xml at all"));
    cases.emplace_back ("empty text", wrap (""));
    auto brokenUtf8 = wrap ("<TONVEL harmOffset=\"1\"><PARAM id=\"target\" value=\"-40\"/></TONVEL>");
    // Skips the 8 header bytes, then lands on text byte 20, the digit 1 inside the harmOffset
    // value. The quote that follows it is no continuation byte.
    static_cast<char*> (brokenUtf8.getData())[8 + 20] = (char) 0xf0; // a lead byte without its continuation
    cases.emplace_back ("invalid utf-8", brokenUtf8);
    // deep enough to exhaust the parser's stack
    cases.emplace_back ("absurdly deep nesting",
                        wrap ("<TONVEL>" + juce::String::repeatedString ("<a>", 200000) + "</TONVEL>"));
    cases.emplace_back ("other root", wrap ("<OTHERPLUG harmOffset=\"1\"><PARAM id=\"target\" value=\"-40\"/></OTHERPLUG>"));

    for (auto& [name, blob] : cases)
    {
        SCOPED_TRACE (name);
        TonvelProcessor p;
        // 12 is not the default of 65, so a refused blob that reset the parameters would be
        // noticed as well as one that was partly loaded.
        setParam (p, "groove", 12.0f);
        const Snapshot before (p);
        p.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
        EXPECT_TRUE (Snapshot (p) == before);
    }
}

// Loading replaces the whole state: what the text leaves out goes to its default and does not keep
// the value the processor had before.
TEST (State, AcceptedTreesFillGapsWithDefaults)
{
    struct Case { const char* name; juce::String xml; double offset; float target; float groove; };
    // In the last row -100 lies below the target's range and ends at -48, while 250 lies above the
    // groove's and ends at 100. Non-finite numbers are not clamped but count as missing, giving
    // -18 and 65.
    const Case cases[] = {
        { "no offset, partial params", "<TONVEL><PARAM id=\"target\" value=\"-30\"/></TONVEL>", -8.0, -30.0f, 65.0f },
        { "offset only", "<TONVEL harmOffset=\"-2.5\"/>", -2.5, -18.0f, 65.0f },
        { "value missing", "<TONVEL harmOffset=\"1\"><PARAM id=\"groove\"/></TONVEL>", 1.0, -18.0f, 65.0f },
        { "non-finite values read as missing", "<TONVEL harmOffset=\"nan\"><PARAM id=\"target\" value=\"inf\"/>"
                                               "<PARAM id=\"groove\" value=\"nan\"/></TONVEL>", -8.0, -18.0f, 65.0f },
        { "out of range is clamped", "<TONVEL><PARAM id=\"target\" value=\"-100\"/><PARAM id=\"groove\" value=\"250\"/></TONVEL>",
          -8.0, -48.0f, 100.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TonvelProcessor p;
        // Neither -40 here nor 10 below is expected by any case, so a value left over from before
        // the load fails the test.
        setParam (p, "target", -40.0f);
        setParam (p, "groove", 10.0f);
        const auto blob = wrap (c.xml);
        EXPECT_TRUE (restore (p, blob.getData(), blob.getSize()));
        EXPECT_DOUBLE_EQ (tonvel::Control (p).harmOffset(), c.offset);
        EXPECT_FLOAT_EQ (tonvel::Control (p).parameterState().getRawParameterValue ("target")->load(), c.target);
        EXPECT_FLOAT_EQ (tonvel::Control (p).parameterState().getRawParameterValue ("groove")->load(), c.groove);
        EXPECT_FLOAT_EQ (tonvel::Control (p).parameterState().getRawParameterValue ("fund")->load(), 80.0f);
    }
}

TEST (State, StoredLengthBeyondTheDataIsReadUpToTheEnd)
{
    const juce::String xml = "<TONVEL harmOffset=\"-4\"><PARAM id=\"target\" value=\"-20\"/></TONVEL>";
    // The header claims 100000 bytes where the text has 65. With the zero byte cut off below, the
    // blob is 73 bytes, and all 65 after the header are text: a reader that set the last byte
    // aside as a terminator would lose the closing bracket.
    auto blob = wrap (xml, 100000);
    blob.setSize (blob.getSize() - 1); // no terminating zero either
    // copy into an allocation of exactly this size so an over-read would leave it
    std::vector<char> exact (static_cast<const char*> (blob.getData()),
                             static_cast<const char*> (blob.getData()) + blob.getSize());
    TonvelProcessor p;
    p.setStateInformation (exact.data(), static_cast<int> (exact.size()));
    EXPECT_DOUBLE_EQ (tonvel::Control (p).harmOffset(), -4.0);
    EXPECT_FLOAT_EQ (tonvel::Control (p).parameterState().getRawParameterValue ("target")->load(), -20.0f);
}

// A restored offset takes two steps: Control reports it at once, and the engine takes it over when
// the next block is processed.
TEST (State, RestoredOffsetReachesTheEngineAtTheNextBlock)
{
    auto p = makeProcessor (48000.0, 2);
    const auto blob = wrap ("<TONVEL harmOffset=\"-11\"/>");
    p->setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    tonvel::Control control (*p);
    // The engine still has its default here, although the load has already returned. Processing a
    // block before this check would hide the delay.
    EXPECT_DOUBLE_EQ (control.engine().harmOffset, -8.0);
    EXPECT_DOUBLE_EQ (control.harmOffset(), -11.0);
    juce::AudioBuffer<float> buffer (2, 32);
    buffer.clear();
    juce::MidiBuffer midi;
    p->processBlock (buffer, midi);
    EXPECT_DOUBLE_EQ (control.engine().harmOffset, -11.0);
}

// State blobs come from project files that people share.
TEST (State, RandomAndMutatedBlobsNeverCrashAndRejectedOnesChangeNothing)
{
    TonvelProcessor source;
    setParam (source, "target", -22.0f);
    tonvel::Control (source).parameterState().state.setProperty ("helpTips", true, nullptr);
    const auto valid = blobOf (source);
    const auto* validBytes = static_cast<const uint8_t*> (valid.getData());

    // A fixed seed makes a failing round repeatable. The standard fixes this generator's sequence,
    // and taking remainders avoids the library's distributions, whose results may differ between
    // platforms.
    std::mt19937 gen (1234);
    // Gives 0 to n - 1; n must be above zero because it is a divisor.
    auto pick = [&gen] (int n) { return static_cast<int> (gen() % static_cast<unsigned> (n)); };

    // One processor serves all rounds, so an accepted blob leaves the state from which the next
    // round starts.
    TonvelProcessor p;
    int accepted = 0;
    for (int round = 0; round < 4000; ++round)
    {
        std::vector<uint8_t> blob;
        // Kind 0 is random bytes; the other three are edited copies of a valid blob, with up to 40
        // edits for kind 3 and up to 4 for kinds 1 and 2.
        const int kind = round % 4;
        if (kind == 0)
        {
            blob.resize (static_cast<size_t> (pick (300)));
            for (auto& b : blob)
                b = static_cast<uint8_t> (gen());
            // Kind 0 falls on rounds 0, 4, 8, 12 and so on, and bit 2 is set in every other one of
            // these (4, 12, 20). Those get the valid magic number so that random bytes also get
            // past that check.
            if (blob.size() >= 4 && (round & 4))
                std::memcpy (blob.data(), validBytes, 4);
        }
        else
        {
            blob.assign (validBytes, validBytes + valid.getSize());
            const int edits = 1 + pick (kind == 3 ? 40 : 4);
            for (int e = 0; e < edits; ++e)
            {
                const size_t at = static_cast<size_t> (pick (static_cast<int> (blob.size())));
                switch (pick (4))
                {
                    case 0: blob[at] = static_cast<uint8_t> (gen()); break;
                    case 1: blob.erase (blob.begin() + static_cast<long> (at)); break;
                    case 2: blob.insert (blob.begin() + static_cast<long> (at), static_cast<uint8_t> ("<>\"= /0e-"[pick (9)])); break;
                    // Cuts the blob off at this position; position 0 leaves it empty.
                    default: blob.resize (at); break;
                }
                // Another edit would call pick with 0 and divide by zero.
                if (blob.empty())
                    break;
            }
        }

        // heap copy of exactly this size: an over-read has nothing to hide behind
        std::unique_ptr<uint8_t[]> exact (new uint8_t[blob.size() + 1]);
        if (! blob.empty()) // an empty vector's data() may be null, which memcpy may not be given
            std::memcpy (exact.get(), blob.data(), blob.size());
        // Taken anew each round, because earlier accepted blobs have changed the processor.
        const Snapshot reset (p);
        if (restore (p, exact.get(), blob.size()))
        {
            ++accepted;
            EXPECT_TRUE (std::isfinite (tonvel::Control (p).harmOffset()));
            for (auto* param : p.getParameters())
                EXPECT_TRUE (std::isfinite (param->getValue()));
        }
        else
        {
            EXPECT_TRUE (Snapshot (p) == reset) << "round " << round;
        }
    }
    // the mutations must exercise both paths
    EXPECT_GT (accepted, 100);
    // Out of 4000 rounds, this demands more than 100 refusals, as the line above demands more than
    // 100 loads.
    EXPECT_LT (accepted, 3900);
}

} // namespace

namespace
{
// Guards against measuring depth by counting brackets: the markup inside quoted values here is
// text, and a thousand elements side by side are only one level below the root.
TEST (State, ManySiblingsAndQuotedMarkupAreNotMistakenForNesting)
{
    juce::String xml = "<TONVEL harmOffset=\"-3\" note=\"&lt;a&gt; /&gt;\">";
    for (int i = 0; i < 1000; ++i)
        xml << "<EXTRA n=\"" << i << "\" text='/>'/>";
    // The real parameter comes last, so it is restored only if the reader got through all the
    // siblings before it.
    xml << "<PARAM id=\"target\" value=\"-30\"/></TONVEL>";
    const auto blob = wrap (xml);
    TonvelProcessor p;
    p.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    EXPECT_DOUBLE_EQ (tonvel::Control (p).harmOffset(), -3.0);
    EXPECT_FLOAT_EQ (tonvel::Control (p).parameterState().getRawParameterValue ("target")->load(), -30.0f);
    EXPECT_EQ (tonvel::Control (p).parameterState().state.getNumChildren() >= 1000, true) << "unknown children are kept";
}
} // namespace

namespace
{
std::vector<float> bassForState (double rate)
{
    return testsig::bassLine ({ { 33, -14.0, 0.25, 0.05 }, { 40, -30.0, 0.25, 0.05 }, { 28, -10.0, 0.25, 0.05 } }, rate);
}

// The opening must begin with the TONVEL root, which the final end tag names. The 300000 elements
// between are never closed, so a reader that recursed once per level would need that many stack
// frames.
juce::MemoryBlock deepAfter (const char* opening)
{
    return wrap (opening + juce::String::repeatedString ("<a>", 300000) + "</TONVEL>");
}

struct HostileBlob
{
    const char* name;
    std::function<juce::MemoryBlock()> make; // made in the child process only
    bool accepted;
    float target;  // after loading; the value before when refused
    double offset; // likewise
};

// Differs from the default of -18, as -2 below differs from -8, so keeping the old state and
// loading plain defaults give different results. The check compares with ==, so a new value must
// read back exactly after setParam.
const float targetBefore = -40.0f;
const double offsetBefore = -2.0;

std::vector<HostileBlob> hostileBlobs()
{
    auto refused = [] (const char* name, std::function<juce::MemoryBlock()> make) {
        return HostileBlob { name, std::move (make), false, targetBefore, offsetBefore };
    };
    // The inner function owns a copy of the text, since it is called long after this builder has
    // returned.
    auto text = [] (juce::String xml) { return [xml] { return wrap (xml); }; };
    // Keeps only the pointer, so the opening must outlive the table; string literals do.
    auto deep = [] (const char* opening) { return [opening] { return deepAfter (opening); }; };
    auto loaded = [&] (const char* name, const char* xml, float target, double offset) {
        return HostileBlob { name, text (xml), true, target, offset };
    };

    // Some rows turn on small differences. 1e300 fits a double and is clamped to the target's
    // upper end, -6, while 1e999 overflows to infinity and counts as missing, giving -18. Of two
    // PARAMs with one id the first wins, and a child of another type does not count even when it
    // comes first. Reference 110 is the letter n, so that value spells nan. The base64 count 3 is
    // accepted because 4 characters of 6 bits hold exactly 3 bytes.
    return {
        refused ("entity that names itself", text ("<!DOCTYPE TONVEL [<!ENTITY a \"&a;\">]><TONVEL harmOffset=\"&a;\"/>")),
        refused ("entity expanding to a parameter",
                 text ("<!DOCTYPE T [<!ENTITY e \"<PARAM id='target' value='nan'/>\">]><TONVEL>&e;</TONVEL>")),
        refused ("nesting after a comment holding a quote", deep ("<TONVEL><!-- \" -->")),
        refused ("nesting after a processing instruction", deep ("<TONVEL><?x \"?>")),
        refused ("nesting after character data", deep ("<TONVEL><![CDATA[ ' ]]>")),
        refused ("nesting after an apostrophe in text", deep ("<TONVEL>it's")),
        refused ("unknown entity", text ("<TONVEL harmOffset=\"&x;\"/>")),
        refused ("reference to no character", text ("<TONVEL harmOffset=\"&#0;\"/>")),
        refused ("reference to half a character", text ("<TONVEL harmOffset=\"&#xD800;\"/>")),
        refused ("attribute given twice", text ("<TONVEL harmOffset=\"1\" harmOffset=\"2\"/>")),
        refused ("unclosed element", text ("<TONVEL harmOffset=\"1\"><PARAM id=\"target\" value=\"-30\">")),
        refused ("50 MB", [] { return wrap ("<TONVEL pad=\"" + juce::String::repeatedString ("x", 50 << 20) + "\"/>"); }),
        // The framework's tree decodes "base64:" attributes, allocating the count at the
        // head of the text before reading a character of it.
        refused ("base64 count below zero", text ("<TONVEL base64:x=\"-7.0\"/>")),
        refused ("base64 count of 100 MB in 41 bytes", text ("<TONVEL base64:x=\"100000000.A\"/>")),
        refused ("base64 count past two billion", text ("<TONVEL base64:x=\"2000000000.A\"/>")),
        refused ("base64 count with a sign", text ("<TONVEL base64:x=\"+3.AAAA\"/>")),
        refused ("base64 name given twice", text ("<TONVEL x=\"1\" base64:x=\"3.AAAA\"/>")),

        loaded ("NaN in a child that is not PARAM", "<TONVEL><X id=\"target\" value=\"nan\"/></TONVEL>", -18.0f, -8.0),
        loaded ("impostor before the real parameter",
                "<TONVEL><X id=\"target\" value=\"inf\"/><PARAM id=\"target\" value=\"-30\"/></TONVEL>", -30.0f, -8.0),
        loaded ("second PARAM of one id",
                "<TONVEL><PARAM id=\"target\" value=\"-30\"/><PARAM id=\"target\" value=\"nan\"/></TONVEL>", -30.0f, -8.0),
        loaded ("NaN spelt with a reference", "<TONVEL harmOffset=\"-3\"><PARAM id=\"target\" value=\"&#110;an\"/></TONVEL>",
                -18.0f, -3.0),
        loaded ("number past double range", "<TONVEL harmOffset=\"1e999\"><PARAM id=\"target\" value=\"-1e999\"/></TONVEL>",
                -18.0f, -8.0),
        loaded ("number past float range", "<TONVEL><PARAM id=\"target\" value=\"1e300\"/></TONVEL>", -6.0f, -8.0),
        loaded ("base64 count the text holds", "<TONVEL base64:x=\"3.AAAA\" harmOffset=\"-3\"/>", -18.0f, -3.0),
        loaded ("base64 name on text that is no encoding", "<TONVEL base64:x=\"plain\"/>", -18.0f, -8.0),
    };
}
} // namespace

// Each blob is refused, leaving everything as it was, or loaded with every
// value finite and in range; the sound never turns to NaN. Each case runs in a
// child process, so a blob that crashes the reader fails its case instead of
// ending the suite.
TEST (State, HostileBlobsAreRefusedOrLoadedSafely)
{
    // In this style the child starts the test program afresh and runs this test again up to its
    // own case. The table must therefore come out the same each time, and its blobs are built by
    // functions so that the large ones are not made on the way.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    const double rate = 48000.0;

    for (const auto& c : hostileBlobs())
    {
        SCOPED_TRACE (c.name);
        // Runs in the child, where a failed expectation would not count in the parent. The results
        // are gathered in one bool instead, and the exit code carries it across.
        const auto check = [&] {
            const auto blob = c.make();
            auto p = makeProcessor (rate, 1);
            setParam (*p, "target", targetBefore);
            bool ok = restoreOffset (*p, offsetBefore);
            const Snapshot before (*p);
            ok = ok && restore (*p, blob.getData(), blob.getSize()) == c.accepted
                 && tonvel::Control (*p).parameterState().getRawParameterValue ("target")->load() == c.target
                 && tonvel::Control (*p).harmOffset() == c.offset;
            // Catches changes beyond target and offset, which the comparison above has already
            // covered.
            if (! c.accepted)
                ok = ok && Snapshot (*p) == before;
            // After a load, no child other than a PARAM may still carry an id, so an impostor
            // cannot be taken for a parameter later.
            for (auto child : tonvel::Control (*p).parameterState().state)
                ok = ok && (child.hasType ("PARAM") || ! child.hasProperty ("id"));
            // Audio is run after refusals as well as loads, since a bad number in the settings may
            // show only in the output.
            for (const auto& x : runThrough (*p, { bassForState (rate) }, 512))
                for (float v : x)
                    ok = ok && std::isfinite (v);
            // Code 3 marks a failed check; a crash ends the child without code 0 and fails the
            // case too.
            std::exit (ok ? 0 : 3);
        };
        EXPECT_EXIT (check(), ::testing::ExitedWithCode (0), "");
    }
}

// Saving and restoring gives back the very offset, and a state loaded and saved once
// is the same bytes when saved again, for numbers the framework's 15 digits miss.
TEST (State, AwkwardDoublesRoundTripExactly)
{
    // 0.1 + 0.2 is 0.30000000000000004, which 15 digits would shorten to 0.3. The others include a
    // neighbour of -3, a value just inside the upper limit of 120 and one that needs a large
    // exponent.
    for (const double offset : { 0.00007, -3.0000000000000004, 1.0 / 3.0, 0.1 + 0.2, 119.99999999999999, -1.0e-300, -8.0 })
    {
        SCOPED_TRACE (juce::String (offset, 17));
        TonvelProcessor first;
        ASSERT_TRUE (restoreOffset (first, offset));
        // EXPECT_EQ is deliberate: EXPECT_DOUBLE_EQ allows a few units in the last place and would
        // take -3 for -3.0000000000000004.
        EXPECT_EQ (tonvel::Control (first).harmOffset(), offset);
        const auto saved = blobOf (first);

        TonvelProcessor second;
        ASSERT_TRUE (restore (second, saved.getData(), saved.getSize()));
        EXPECT_EQ (tonvel::Control (second).harmOffset(), offset);
        EXPECT_TRUE (blobOf (second) == saved) << static_cast<const char*> (saved.getData()) + 8;
    }
}

// Unknown attributes and children travel with the project: they are kept and
// written back, and saving stays linear in the blob's size.
TEST (StateSize, HundredThousandUnknownAttributesAreKeptAndSavedBack)
{
    TonvelProcessor source;
    setParam (source, "fund", 42.0f);
    auto base = blobOf (source);
    const juce::String text (juce::CharPointer_UTF8 (static_cast<const char*> (base.getData()) + 8));

    // Names in a scrambled order, as a hand-made file would have them.
    juce::MemoryOutputStream extra;
    std::mt19937 gen (7);
    std::vector<int> order (100000);
    // The numbers 0 to 99999 give distinct names, u0 to u1869f. A repeated name would have the
    // whole blob refused.
    std::iota (order.begin(), order.end(), 0);
    std::shuffle (order.begin(), order.end(), gen);
    for (int k : order)
        extra << " u" << juce::String::toHexString (k) << "=\"" << (k % 10) << "\"";
    // Puts the attributes straight after the root's name, ahead of those already there; the
    // leading space of each keeps them apart.
    const auto blob = wrap (text.replaceFirstOccurrenceOf ("<TONVEL", "<TONVEL" + extra.toString()));
    // Above this limit the blob would be refused for its size, and the test would say nothing
    // about attributes.
    ASSERT_LT (blob.getSize(), static_cast<size_t> (tonvel::maxStateBytes));

    TonvelProcessor p;
    ASSERT_TRUE (restore (p, blob.getData(), blob.getSize()));
    EXPECT_FLOAT_EQ (tonvel::Control (p).parameterState().getRawParameterValue ("fund")->load(), 42.0f);
    // The one extra property is harmOffset, which the base blob already had.
    EXPECT_EQ (tonvel::Control (p).parameterState().state.getNumProperties(), 100000 + 1);

    const auto saved = blobOf (p);
    // Sizes are compared here rather than bytes; the byte comparison follows below, between the
    // first save and the second.
    EXPECT_EQ (saved.getSize(), blob.getSize()) << "every attribute written back once";
    TonvelProcessor q;
    q.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    EXPECT_TRUE (blobOf (q) == saved);
    EXPECT_EQ (tonvel::Control (q).parameterState().state.getProperty ("u" + juce::String::toHexString (order[123])).toString(),
               juce::String (order[123] % 10));
}

// The blob writer is the framework's, made linear: the same bytes for every kind
// of value and text a tree can hold.
TEST (State, BlobWriterMatchesTheFrameworkByteForByte)
{
    // Holds a double, a bool, an int, text that needs escaping, binary data and nested children.
    // -7.125 has few digits, so it stays clear of the numbers for which 15 digits are not enough.
    juce::ValueTree tree ("TONVEL");
    tree.setProperty ("harmOffset", -7.125, nullptr);
    tree.setProperty ("helpTips", true, nullptr);
    tree.setProperty ("count", 12, nullptr);
    tree.setProperty ("text", juce::String (juce::CharPointer_UTF8 ("a&b<c>d\"e'f\ng\th\x01 \xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 ;:[]{}")),
                      nullptr);
    // The size is given because the data starts with a zero byte: 3 bytes and the 7 characters
    // after them make 10.
    tree.setProperty ("blob", juce::var (juce::MemoryBlock ("\x00\x01\xff binary", 10)), nullptr);
    juce::ValueTree child ("PARAM");
    child.setProperty ("id", "target", nullptr);
    child.setProperty ("value", -18.0, nullptr);
    tree.appendChild (child, nullptr);
    juce::ValueTree outer ("EXTRA");
    outer.appendChild (juce::ValueTree ("INNER"), nullptr);
    outer.appendChild (juce::ValueTree ("EMPTY"), nullptr);
    tree.appendChild (outer, nullptr);

    // The bare root covers an element with neither attributes nor children, and the child is
    // written as a root of its own although it still belongs to the tree.
    for (const auto& t : { tree, juce::ValueTree ("TONVEL"), child })
    {
        juce::MemoryBlock ours, framework;
        tonvel::writeStateBlob (t, ours);
        juce::AudioProcessor::copyXmlToBinary (*t.createXml(), framework);
        EXPECT_TRUE (ours == framework) << static_cast<const char*> (ours.getData()) + 8 << "\n"
                                        << static_cast<const char*> (framework.getData()) + 8;
    }
}
