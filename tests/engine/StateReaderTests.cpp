// The state's own reader: it reads every state this and earlier builds wrote as
// the framework's reader does, refuses hostile text without recursing, and what
// the plug-in saves it always reads back.
#include "ProcessorFixture.h"
#include "StateBlobs.h"
#include "engine/Control.h"
#include "engine/state/StateReader.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace
{

std::string repeated (std::string_view piece, size_t times)
{
    std::string s;
    s.reserve (piece.size() * times);
    for (size_t i = 0; i < times; ++i)
        s.append (piece);
    return s;
}

juce::ValueTree readBlob (const juce::MemoryBlock& blob)
{
    return tonvel::readStateBlob (blob.getData(), static_cast<int> (blob.getSize()));
}

// How the framework read states before this reader existed.
juce::ValueTree frameworkReading (const juce::MemoryBlock& blob)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), static_cast<int> (blob.getSize()));
    return xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
}

// A state with everything a tree can carry: parameters, the offset and help tips,
// unknown attributes holding text that needs escaping, characters past ASCII,
// binary data, and unknown children nested below the root.
juce::ValueTree richState()
{
    TonvelProcessor p;
    setParam (p, "target", -22.5f);
    setParam (p, "auto", 0.0f);
    auto state = tonvel::Control (p).parameterState().copyState();
    state.setProperty ("harmOffset", -6.25, nullptr);
    state.setProperty ("helpTips", false, nullptr);
    state.setProperty ("note", juce::String (juce::CharPointer_UTF8 ("a&b<c>d\"e'f\ng\th\x01 caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80")),
                       nullptr);
    state.setProperty ("count", 12, nullptr);
    state.setProperty ("blob", juce::var (juce::MemoryBlock ("\x00\x01\xff binary", 10)), nullptr);
    juce::ValueTree outer ("EXTRA");
    outer.setProperty ("id", "not a parameter", nullptr);
    juce::ValueTree inner ("INNER");
    inner.setProperty ("x", "1", nullptr);
    inner.appendChild (juce::ValueTree ("LEAF"), nullptr);
    outer.appendChild (inner, nullptr);
    state.appendChild (outer, nullptr);
    return state;
}

juce::MemoryBlock frameworkBlob (const juce::ValueTree& tree)
{
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (*tree.createXml(), blob);
    return blob;
}

juce::MemoryBlock currentBlob (const juce::ValueTree& tree)
{
    juce::MemoryBlock blob;
    tonvel::writeStateBlob (tree, blob);
    return blob;
}

TEST (StateReader, ReadsStatesOfThisAndEarlierBuildsAsTheFrameworkDid)
{
    TonvelProcessor fresh;
    const auto rich = richState();
    const auto multiLine = rich.toXmlString(); // indented, one element a line
    const struct
    {
        const char* name;
        juce::MemoryBlock blob;
    } cases[] = {
        { "fresh plug-in, current writer", blobOf (fresh) },
        { "fresh plug-in, framework writer", frameworkBlob (tonvel::Control (fresh).parameterState().copyState()) },
        { "rich state, current writer", currentBlob (rich) },
        { "rich state, framework writer", frameworkBlob (rich) },
        { "rich state, multi-line text", wrapBytes (multiLine.toStdString()) },
        { "comments, instructions, character data and text between elements",
          wrapBytes ("<?xml version=\"1.0\"?>\n<!-- saved by hand --><?pi x?>\n<TONVEL harmOffset='-3' q='say \"hi\"'>"
                     "text &amp; more<![CDATA[ <not> & an element ]]><!-- <PARAM id=\"fund\" value=\"1\"/> -->"
                     "<PARAM id = \"target\"\tvalue=\"-30\" /></TONVEL >trailing words") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto ours = readBlob (c.blob);
        const auto theirs = frameworkReading (c.blob);
        ASSERT_TRUE (ours.isValid());
        EXPECT_TRUE (ours.isEquivalentTo (theirs)) << ours.toXmlString() << "\n" << theirs.toXmlString();
    }

    // and the rich state comes back whole: the binary as binary, the text exactly
    const auto back = readBlob (currentBlob (rich));
    EXPECT_TRUE (back["blob"].isBinaryData());
    EXPECT_EQ (back["note"].toString(), rich["note"].toString());
    EXPECT_EQ (back.getChildWithName ("EXTRA").getChild (0).getChild (0).getType().toString(), "LEAF");
}

// Each of these once reached the framework's recursive reader disguised, or is
// outside what a state holds. All are refused by the reader itself.
TEST (StateReader, RefusesHostileAndForeignText)
{
    const std::string deep = repeated ("<a>", 100000);
    const std::string atLimit = "<TONVEL>" + repeated ("<a>", tonvel::maxStateNesting - 1)
                                + repeated ("</a>", tonvel::maxStateNesting - 1) + "</TONVEL>";
    const std::string pastLimit = "<TONVEL>" + repeated ("<a>", tonvel::maxStateNesting)
                                  + repeated ("</a>", tonvel::maxStateNesting) + "</TONVEL>";
    ASSERT_TRUE (tonvel::readStateText (atLimit.data(), atLimit.size()).isValid());

    const struct
    {
        const char* name;
        std::string text;
    } cases[] = {
        { "overlong '<' repeated (30 000 times C0 BC 41 3E)", "<TONVEL>" + repeated ("\xc0\xbc\x41\x3e", 30000) + "</TONVEL>" },
        { "overlong '-->' ending a comment early", "<TONVEL><!-- \xc0\xad\xc0\xad\xc0\xbe " + deep + " --></TONVEL>" },
        { "three-byte overlong '<'", "<TONVEL a=\"\xe0\x80\xbc\"/>" },
        { "four-byte overlong", "<TONVEL a=\"\xf0\x80\x80\xbc\"/>" },
        { "surrogate half", "<TONVEL a=\"\xed\xa0\x80\"/>" },
        { "past U+10FFFF", "<TONVEL a=\"\xf4\x90\x80\x80\"/>" },
        { "five-byte lead", "<TONVEL a=\"\xf8\x88\x80\x80\x80\"/>" },
        { "lone continuation byte", "<TONVEL a=\"\x80\"/>" },
        { "sequence cut by the end", "<TONVEL/>\xe2\x82" },
        { "nested one level past the limit", pastLimit },
        { "nested 100 000 deep", "<TONVEL>" + deep },
        { "document type", "<!DOCTYPE TONVEL [<!ENTITY a \"x\">]><TONVEL a=\"&a;\"/>" },
        { "unknown entity", "<TONVEL a=\"&nbsp;\"/>" },
        { "entity in capitals", "<TONVEL a=\"&AMP;\"/>" },
        { "reference to no character", "<TONVEL a=\"&#0;\"/>" },
        { "reference to a surrogate", "<TONVEL a=\"&#xDFFF;\"/>" },
        { "reference past U+10FFFF", "<TONVEL a=\"&#x110000;\"/>" },
        { "reference without its end", "<TONVEL a=\"&#65\"/>" },
        { "unknown entity between elements", "<TONVEL>&bad;</TONVEL>" },
        { "attribute given twice", "<TONVEL a=\"1\" a=\"2\"/>" },
        { "attributes not apart", "<TONVEL a=\"1\"b=\"2\"/>" },
        { "unquoted value", "<TONVEL a=1/>" },
        { "end tag of another element", "<TONVEL><PARAM></TONVEL></PARAM>" },
        { "unclosed root", "<TONVEL><PARAM/>" },
        { "unclosed comment", "<TONVEL><!-- </TONVEL>" },
        { "comment closed where it opens", "<TONVEL><!--> <X/> --></TONVEL>" },
        { "instruction closed where it opens", "<TONVEL><?> <X/> ?></TONVEL>" },
        { "name past ASCII", "<TONVEL caf\xc3\xa9=\"1\"/>" },
        { "name starting with a digit", "<TONVEL 1a=\"1\"/>" },
        { "no element at all", "  <!-- nothing --> " },
        { "text only", "not xml" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_FALSE (tonvel::readStateText (c.text.data(), c.text.size()).isValid());
        EXPECT_FALSE (readBlob (wrapBytes (c.text)).isValid());
    }

    // too large, however harmless
    const std::string big = "<TONVEL pad=\"" + std::string (static_cast<size_t> (tonvel::maxStateBytes), 'x') + "\"/>";
    EXPECT_FALSE (readBlob (wrapBytes (big)).isValid());
}

// References are decoded as they come, each once: a value made only of the
// largest one reads in one pass into the characters it stands for.
TEST (StateReader, DecodesReferencesToTheCharactersTheyStandFor)
{
    const struct
    {
        const char* name;
        std::string value;
        juce::String expected;
    } cases[] = {
        { "largest character, 90 000 times", repeated ("&#x10FFFF;", 90000),
          juce::String::repeatedString (juce::String::charToString (0x10ffff), 90000) },
        { "decimal and hexadecimal", "&#233;&#xE9;&#Xe9;", juce::String (juce::CharPointer_UTF8 ("\xc3\xa9\xc3\xa9\xc3\xa9")) },
        { "predefined entities", "&lt;&gt;&amp;&quot;&apos;", "<>&\"'" },
        { "raw UTF-8 of every length", "\x41\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
          juce::String (juce::CharPointer_UTF8 ("A\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80")) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const std::string text = "<TONVEL v=\"" + c.value + "\"/>";
        const auto tree = readBlob (wrapBytes (text));
        ASSERT_TRUE (tree.isValid());
        EXPECT_EQ (tree["v"].toString(), c.expected);
    }
}

// Whatever the plug-in holds, what it saves loads back: at the size limit
// exactly, and past it once characters are written as references.
TEST (StateReader, WhatIsSavedAlwaysLoadsBack)
{
    auto saveWith = [] (const juce::String& pad) {
        TonvelProcessor source;
        setParam (source, "fund", 37.0f);
        EXPECT_TRUE (restoreOffset (source, -4.5));
        tonvel::Control (source).parameterState().state.setProperty ("pad", pad, nullptr);
        return blobOf (source);
    };
    const auto baseSize = static_cast<int> (saveWith ({}).getSize());
    const juce::String e (juce::CharPointer_UTF8 ("\xc3\xa9"));

    const struct
    {
        const char* name;
        juce::String pad;
        bool padKept;
    } cases[] = {
        { "exactly at the limit", juce::String::repeatedString ("x", tonvel::maxStateBytes - baseSize), true },
        { "300 000 characters past ASCII (600 KB read, 1.8 MB as references)", juce::String::repeatedString (e, 300000), true },
        { "one character past ASCII over the limit", juce::String::repeatedString ("x", tonvel::maxStateBytes - baseSize - 5) + e, true },
        { "700 000 quotes, too large in any form", juce::String::repeatedString ("\"", 700000), false },
    };
    ASSERT_EQ (saveWith (cases[0].pad).getSize(), static_cast<size_t> (tonvel::maxStateBytes));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto saved = saveWith (c.pad);
        EXPECT_LE (saved.getSize(), static_cast<size_t> (tonvel::maxStateBytes));

        TonvelProcessor loaded;
        tonvel::Control control (loaded);
        ASSERT_EQ (control.applyState (saved.getData(), saved.getSize()), tonvel::StateAnswer::accepted);
        EXPECT_EQ (control.harmOffset(), -4.5);
        EXPECT_FLOAT_EQ (control.parameterState().getRawParameterValue ("fund")->load(), 37.0f);
        EXPECT_EQ (control.parameterState().state["pad"].toString() == c.pad, c.padKept);
        EXPECT_TRUE (blobOf (loaded) == saved) << "saved again unchanged";
    }
}

// The offset is read like a parameter: not a number as missing, too far out as
// the nearest end; and what was read is what is saved back.
TEST (StateReader, HarmonicOffsetIsRangeChecked)
{
    const struct
    {
        const char* text;
        double offset;
    } cases[] = {
        { "1e300", 120.0 }, { "-1e300", -120.0 }, { "119.5", 119.5 }, { "-7.25", -7.25 }, { "nan", -8.0 }, { "1e999", -8.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto blob = wrapBytes (std::string ("<TONVEL harmOffset=\"") + c.text + "\"/>");
        TonvelProcessor p;
        p.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
        EXPECT_EQ (tonvel::Control (p).harmOffset(), c.offset);
        EXPECT_EQ (static_cast<double> (readBlob (blobOf (p))["harmOffset"]), c.offset);
    }
}

// Mutations of a rich state, with the pieces hostile files are made of. Every
// blob is refused or read exactly as the framework's reader reads it (which is
// safe to ask once ours has accepted it); both outcomes must occur often.
TEST (StateReader, MutatedStatesAreRefusedOrReadAsTheFrameworkReadsThem)
{
    const auto valid = currentBlob (richState());
    const std::string base (static_cast<const char*> (valid.getData()), valid.getSize());
    const std::string_view pieces[] = { "<", ">", "/", "\"", "'", "=", " ", "&", "&#", ";", "&amp;", "&#x10FFFF;",
                                        "<a>", "</a>", "<!--", "-->", "<?", "?>", "<![CDATA[", "]]>",
                                        "\xc0\xbc", "\xc0\xae", "\xed\xa0\x80", "\xc3\xa9", "\xf0\x9f\x98\x80",
                                        // the framework's base64 attributes and the byte counts at their head
                                        " base64:", "base64:", " base64:q=\"", "-7.", "100000000.", "2000000000.", "0.", "." };

    std::mt19937 gen (4321);
    auto pick = [&gen] (size_t n) { return static_cast<size_t> (gen() % n); };
    int accepted = 0, refused = 0;
    for (int round = 0; round < 3000; ++round)
    {
        std::string blob = base;
        const int edits = round % 3 == 0 ? 1 + static_cast<int> (pick (30)) : 1;
        for (int e = 0; e < edits && blob.size() > 9; ++e)
        {
            const size_t at = 8 + pick (blob.size() - 8);
            const size_t span = 1 + pick (std::min<size_t> (40, blob.size() - at));
            switch (pick (5))
            {
                case 0: blob[at] = static_cast<char> (gen()); break;
                case 1: blob.erase (at, span); break;
                case 2: blob.insert (at, pieces[pick (std::size (pieces))]); break;
                case 3: blob.insert (at, blob.substr (8 + pick (blob.size() - 8), span)); break;
                default: blob.insert (at, repeated (pieces[pick (std::size (pieces))], 1 + pick (200))); break;
            }
        }

        // mostly with the length field made right again, else the text is cut short
        if (round % 5 != 0 && blob.size() > 9)
        {
            const auto length = static_cast<juce::uint32> (blob.size() - 9);
            for (size_t i = 0; i < 4; ++i)
                blob[4 + i] = static_cast<char> ((length >> (8 * i)) & 0xff);
        }

        // heap copy of exactly this size: an over-read has nothing to hide behind
        std::unique_ptr<char[]> exact (new char[blob.size()]);
        std::memcpy (exact.get(), blob.data(), blob.size());
        const auto ours = tonvel::readStateBlob (exact.get(), static_cast<int> (blob.size()));
        if (! ours.isValid())
        {
            ++refused;
            continue;
        }
        ++accepted;
        // what a load holds and a save writes stay within a few times the state's size
        juce::MemoryOutputStream held;
        ours.writeToStream (held);
        juce::MemoryBlock saved;
        tonvel::writeStateBlob (ours, saved);
        const size_t bound = 4 * blob.size() + 4096;
        EXPECT_LE (held.getDataSize(), bound) << "round " << round;
        EXPECT_LE (saved.getSize(), bound) << "round " << round;
        const auto theirs = frameworkReading (juce::MemoryBlock (exact.get(), blob.size()));
        EXPECT_TRUE (ours.isEquivalentTo (theirs)) << "round " << round << ": " << blob.substr (8);
    }
    EXPECT_GT (accepted, 300);
    EXPECT_GT (refused, 300);
}

} // namespace
