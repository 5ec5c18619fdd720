// Every option that takes a number reads decimal numbers only, and says so of
// anything else rather than reading it as some other number.

#include "app/Errors.h"
#include "app/command/Options.h"

#include <gtest/gtest.h>

using tonvelapp::parseOptions;
using tonvelapp::UsageError;

namespace
{

const char* const numericOptions[] = { "--target", "--fund", "--harm", "--groove", "--maxcorr", "--block", "--theme", "-j" };

// What parseOptions said of the command line, "" when it took it.
std::string refusal (const std::vector<std::string>& args)
{
    try
    {
        parseOptions (args);
        return {};
    }
    catch (const UsageError& e)
    {
        return e.what();
    }
}

} // namespace

TEST (NumberOptions, AnythingButADecimalNumberIsNotANumber)
{
    // Each of these is a number to strtod (hexadecimal, infinity, leading blanks)
    // or to nothing at all.
    const char* const texts[] = { "0x10", "0X1p3", "-0x2", " 6", "\t6", "inf", "nan", "lots", "6 " };
    for (const auto* option : numericOptions)
        for (const auto* text : texts)
            EXPECT_EQ (refusal ({ "in.wav", "out.wav", option, text }), std::string (option) + " " + text + ": not a number")
                << option << " '" << text << "'";
}

TEST (NumberOptions, DecimalNumbersInEveryNotationAreRead)
{
    struct Case
    {
        std::vector<std::string> args;
        float maxcorr;
        int block;
    };
    const Case cases[] = {
        { { "--maxcorr", "6" }, 6.0f, 512 },
        { { "--maxcorr", "+6.5" }, 6.5f, 512 },
        { { "--maxcorr=.5e1" }, 5.0f, 512 },
        { { "--maxcorr", "0" }, 0.0f, 512 },
        { { "--block", "5e2" }, -1.0f, 500 },
        { { "--block", "1024.0" }, -1.0f, 1024 },
    };
    for (const auto& c : cases)
    {
        std::vector<std::string> args { "in.wav", "out.wav" };
        args.insert (args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE (c.args[0] + " " + c.args.back());
        const auto o = parseOptions (args);
        EXPECT_EQ (o.block, c.block);
        if (c.maxcorr >= 0.0f)
        {
            ASSERT_EQ (o.params.size(), 1u);
            EXPECT_FLOAT_EQ (o.params[0].value, c.maxcorr);
        }
    }
}
