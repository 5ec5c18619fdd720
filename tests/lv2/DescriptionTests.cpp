// The description the plug-in writes over the framework's, run on a stored sample of
// what the framework writes (framework-dsp.ttl, as its build step wrote it for this
// plug-in): every port where PortLayout puts it, the parameters' ports as the table
// says, and a framework that numbers its ports otherwise refused with a message.
#include "engine/Parameters.h"
#include "lv2/Description.h"
#include "lv2/PortLayout.h"

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using tonvel::paramTable;
using tonvel::lv2::FrameworkPort;
using tonvel::lv2::PortLayout;

// EXPECT rather than ASSERT, because a function that returns a value cannot use ASSERT. A file
// that cannot be read loads as empty text, which fails here, and the caller still goes on with
// that text.
std::string frameworkSample()
{
    const auto text = juce::File (TONVEL_FRAMEWORK_DSP_TTL).loadFileAsString().toStdString();
    EXPECT_FALSE (text.empty()) << TONVEL_FRAMEWORK_DSP_TTL;
    return text;
}

// Each call overwrites error with what the rewrite said, so one string can serve several calls.
// The tests read an empty error as success, and after a refusal they expect empty text as well.
std::string rewritten (const std::string& framework, std::string& error)
{
    juce::String said;
    const auto text = tonvel::lv2::withControlPorts (juce::String (framework), said);
    error = said.toStdString();
    return text.toStdString();
}

// One port's statements, "predicate" -> "object" ("a" for its classes).
using Port = std::map<std::string, std::string>;

// The plug-in's port list as a host reads it: a statement per line, ports apart.
std::vector<Port> portsOf (const std::string& ttl)
{
    std::vector<Port> ports;
    // The closing bracket counts only when opts:supportedOption follows it, so another bracket
    // that closes with the same characters does not cut the list short. If either end is missing
    // the list comes back empty, and the caller's check of the port count reports it.
    const auto start = ttl.find ("\tlv2:port [\n");
    const auto end = ttl.find ("\t] ;\n\topts:supportedOption");
    if (start == std::string::npos || end == std::string::npos)
        return ports;
    std::istringstream lines (ttl.substr (start, end - start));
    std::string line;
    while (std::getline (lines, line))
    {
        // The first port opens with the list itself, each later one with the separator. Both start
        // a new map, so statements always land in the port opened last.
        if (line == "\tlv2:port [" || line == "\t] , [")
        {
            ports.emplace_back();
            continue;
        }
        const auto from = line.find_first_not_of ('\t');
        const auto gap = line.find (' ', from);
        // Skips blank lines, lines without a space, and anything before the first port. The length
        // check keeps the subtraction below from wrapping round, since sizes are unsigned.
        if (ports.empty() || from == std::string::npos || gap == std::string::npos || line.size() < gap + 3)
            continue;
        // For two tabs and "lv2:index 6 ;" the predicate starts at 2, the space is at 11 and the
        // line has 15 characters, so the object is 15 - 11 - 3 = 1 character long: "6". A
        // predicate that a port repeats keeps its last object.
        ports.back()[line.substr (from, gap - from)] = line.substr (gap + 1, line.size() - gap - 3); // without " ;"
    }
    return ports;
}

std::size_t count (const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    // The search resumes one character after each match, so overlapping matches count too.
    for (auto at = text.find (what); at != std::string::npos; at = text.find (what, at + 1))
        ++n;
    return n;
}

TEST (Lv2Description, TheFrameworksSampleGetsEveryParameterAsTheTableSays)
{
    std::string error;
    const auto ttl = rewritten (frameworkSample(), error);
    ASSERT_EQ (error, "");
    const auto ports = portsOf (ttl);
    // Nine is four audio ports plus five of the framework's own. The test stops here on a wrong
    // count, because the loops below index the vector unchecked.
    ASSERT_EQ (ports.size(), 9u + paramTable.size());

    // the framework's own, as the stereo plug-in's framework numbers them
    const char* const framework[] = { "audio_in_1", "audio_in_2", "audio_out_1", "audio_out_2", "in",
                                      "out",        "latency",    "freeWheeling", "enabled" };
    for (std::size_t i = 0; i < std::size (framework); ++i)
    {
        // A missing statement makes at() throw, which fails the test instead of comparing against
        // nothing.
        EXPECT_EQ (ports[i].at ("lv2:index"), std::to_string (i));
        EXPECT_EQ (ports[i].at ("lv2:symbol"), '"' + std::string (framework[i]) + '"');
    }
    // With two inputs and two outputs the audio ports take 0 to 3, the framework's five take 4 to
    // 8, and the parameters start at 9.
    constexpr PortLayout stereo { 2, 2 };
    EXPECT_EQ (stereo.index (FrameworkPort::eventsIn), 4u);
    EXPECT_EQ (stereo.index (FrameworkPort::eventsOut), 5u);
    EXPECT_EQ (stereo.index (FrameworkPort::latency), 6u);
    EXPECT_EQ (stereo.firstControl(), 9u);

    const std::map<std::string, std::string> units { { "dB", "units:db" }, { "%", "units:pc" }, { "", "" } };
    for (std::size_t i = 0; i < paramTable.size(); ++i)
    {
        const auto& row = paramTable[i];
        // A copy that can be changed, because operator[] inserts an entry without text for an
        // absent statement. That lets the property check below cover rows that should have none,
        // while a missing minimum, maximum or default makes stof throw.
        auto port = ports[9 + i];
        SCOPED_TRACE (row.id);
        EXPECT_EQ (port["a"], "lv2:InputPort , lv2:ControlPort");
        EXPECT_EQ (port["lv2:index"], std::to_string (9 + i));
        EXPECT_EQ (port["lv2:symbol"], '"' + std::string (row.id) + '"');
        EXPECT_EQ (port["lv2:name"], '"' + std::string (row.name) + '"');
        // Compared as numbers, so the way the description spells a float does not matter.
        EXPECT_FLOAT_EQ (std::stof (port["lv2:minimum"]), row.minValue);
        EXPECT_FLOAT_EQ (std::stof (port["lv2:maximum"]), row.maxValue);
        EXPECT_FLOAT_EQ (std::stof (port["lv2:default"]), row.defaultValue);
        // Stops with the unit's name before the lookup below would throw for a unit the map lacks.
        ASSERT_EQ (units.count (row.unit), 1u) << "a unit the description has no name for: " << row.unit;
        EXPECT_EQ (port["units:unit"], units.at (row.unit));
        EXPECT_EQ (port["lv2:portProperty"], row.isBool ? "lv2:toggled" : "");
    }

    EXPECT_EQ (count (ttl, "\ta lv2:DynamicsPlugin, lv2:Plugin ;\n"), 1u);
    EXPECT_EQ (count (ttl, "\tdoap:license <http://spdx.org/licenses/GPL-3.0-or-later> ;\n"), 1u);
    // None of the patch-style parameter statements may survive beside the ports. The last string
    // has the tab and "a" directly before lv2:Plugin, so it does not match the new class line,
    // where lv2:DynamicsPlugin stands between them.
    for (const auto* gone : { "lv2:Parameter", "patch:writable", "patch:readable", "lv2:requiredFeature\n\t\turid:map ,",
                              "\ta lv2:Plugin ;" })
        EXPECT_EQ (count (ttl, gone), 0u) << gone;
}

// The sample is what this framework writes: the built bundle's description is its rewrite.
TEST (Lv2Description, TheBuiltBundleIsTheSamplesRewrite)
{
    std::string error;
    const auto expected = rewritten (frameworkSample(), error);
    ASSERT_EQ (error, "");
    const auto built = juce::File (TONVEL_LV2_DIR "/Tonvel.lv2/dsp.ttl").loadFileAsString().toStdString();
    EXPECT_EQ (built, expected) << "the framework's description changed: store its new text in framework-dsp.ttl";
}

TEST (Lv2Description, AFrameworkDescriptionItDoesNotExpectIsRefused)
{
    struct Case
    {
        // Labels the case in a failure; said, below, is only the beginning of the expected
        // message.
        const char* what;
        std::string from, to;
        const char* said;
    };
    // The name is included so that the edit hits the latency port's index and no other line.
    const std::string latencyIndex = "\t\tlv2:name \"Latency\" ;\n\t\tlv2:index 6 ;\n";
    const std::string enabledPort = "\t\tlv2:symbol \"enabled\" ;\n";
    // The first two cases both give latency an index already in use, yet expect different
    // messages: 7 belongs to a port numbered after latency, 4 to one numbered before it. The
    // extra-port case closes "enabled" early, so the rest of that port's statements fall to
    // "bypass".
    const Case cases[] = {
        { "the latency one port later", latencyIndex, "\t\tlv2:name \"Latency\" ;\n\t\tlv2:index 7 ;\n",
          "the framework's port \"latency\" has index 7, where PortLayout puts \"freeWheeling\"" },
        { "the latency where the events in are", latencyIndex, "\t\tlv2:name \"Latency\" ;\n\t\tlv2:index 4 ;\n",
          "the framework describes two ports with index 4" },
        { "a port of its own more", enabledPort, enabledPort + "\t\tlv2:index 8 ;\n\t] , [\n\t\tlv2:symbol \"bypass\" ;\n\t\tlv2:index 9 ;\n",
          "the framework describes 10 ports, where PortLayout expects 9 (its audio ports and 5 of its own)" },
        { "an own port renamed", enabledPort, "\t\tlv2:symbol \"active\" ;\n",
          "the framework's port \"active\" has index 8, where PortLayout puts \"enabled\"" },
        { "no port list", "\tlv2:port [\n", "\tlv2:ports [\n", "the framework describes 0 ports" },
        { "another class", "\ta lv2:Plugin ;\n", "\ta lv2:EQPlugin ;\n", "no plug-in class line to extend" },
        { "a parameter missing", "plug:groove\n\ta lv2:Parameter ;\n", "plug:groove\n\ta lv2:Property ;\n",
          "no parameter \"groove\" to turn into a port" },
        { "other required features", "\t\turid:map ,\n\t\topts:options ,\n", "\t\turid:map ;\n\t\topts:options ,\n",
          "no feature lists as expected" },
    };
    const auto sample = frameworkSample();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A fresh copy for each case, so that edits do not add up.
        auto framework = sample;
        const auto at = framework.find (c.from);
        // Without this stop, replace() would throw on a position that was not found.
        ASSERT_NE (at, std::string::npos) << "the sample no longer holds what the case changes";
        framework.replace (at, c.from.size(), c.to);
        std::string error;
        EXPECT_EQ (rewritten (framework, error), "");
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        EXPECT_EQ (error.rfind (c.said, 0), 0u) << error;
    }
}

} // namespace
