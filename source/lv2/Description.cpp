/*
 * Turns a plug-in's parameters into control ports by editing the Turtle text of its description.
 * describeControlPorts loads the file, passes the text through withControlPorts and writes it back
 * only when no error came out. withControlPorts first holds the described ports against
 * PortLayout, then edits a copy by exact text match, and adds the new ports last. A missing match
 * ends the work with an error, so a half-edited description never reaches the file.
 */
#include "lv2/Description.h"

#include "engine/Parameters.h"
#include "lv2/PortLayout.h"

#include <vector>

namespace tonvel::lv2
{
namespace
{
// Empty for a unit other than these two; portFor then writes no units:unit line.
juce::String unitOf (const ParamInfo& row)
{
    const juce::String unit (row.unit);
    if (unit == "dB")
        return "units:db";
    if (unit == "%")
        return "units:pc";
    return {};
}

// Writes only the inside of a port block. The brackets come from portSeparator in front and, after
// the last block, from lastPortEnd.
juce::String portFor (const ParamInfo& row, int index)
{
    juce::String port;
    port << "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
         << "\t\tlv2:index " << index << " ;\n"
         << "\t\tlv2:symbol \"" << row.id << "\" ;\n"
         << "\t\tlv2:name \"" << row.name << "\" ;\n"
         << "\t\tlv2:default " << juce::String (row.defaultValue) << " ;\n"
         << "\t\tlv2:minimum " << juce::String (row.minValue) << " ;\n"
         << "\t\tlv2:maximum " << juce::String (row.maxValue) << " ;\n";
    if (row.isBool)
        port << "\t\tlv2:portProperty lv2:toggled ;\n";
    if (const auto unit = unitOf (row); unit.isNotEmpty())
        port << "\t\tunits:unit " << unit << " ;\n";
    return port;
}

// Cuts [start of `head`, end of the first `tail` after it); false when either is missing.
bool cut (juce::String& text, const juce::String& head, const juce::String& tail)
{
    const int start = text.indexOf (head);
    if (start < 0)
        return false;
    // The search starts behind `head`, so a `tail` earlier in the text or within `head` itself
    // cannot end the cut.
    const int end = text.indexOf (start + head.length(), tail);
    if (end < 0)
        return false;
    text = text.substring (0, start) + text.substring (end + tail.length());
    return true;
}

// Replaces the one `from` with `to`; false when it is missing.
bool replaceOnce (juce::String& text, const juce::String& from, const juce::String& to)
{
    const int at = text.indexOf (from);
    if (at < 0)
        return false;
    text = text.substring (0, at) + to + text.substring (at + from.length());
    return true;
}

struct DescribedPort
{
    int index;
    juce::String symbol;
};

const juce::String portListStart ("\tlv2:port [\n");
const juce::String portSeparator ("\t] , [\n");
// Takes in the property that follows the port list, since a closing bracket alone could match
// elsewhere.
const juce::String lastPortEnd ("\t] ;\n\topts:supportedOption");

// Splits the port list at its separators. A block without an index reads as 0 and one without a
// symbol as empty, and portsDisagree refuses an empty symbol.
std::vector<DescribedPort> describedPorts (const juce::String& text)
{
    std::vector<DescribedPort> ports;
    const int start = text.indexOf (portListStart);
    const int end = text.indexOf (lastPortEnd);
    if (start < 0 || end < start)
        return ports;
    for (int at = start + portListStart.length(); at < end;)
    {
        const int next = text.indexOf (at, portSeparator);
        // The last port has no separator after it, and one found beyond `end` is not part of this
        // list; in both cases the block stops at `end`.
        const int blockEnd = next < 0 || next > end ? end : next;
        const auto block = text.substring (at, blockEnd);
        ports.push_back ({ block.fromFirstOccurrenceOf ("lv2:index ", false, false).getIntValue(),
                           block.fromFirstOccurrenceOf ("lv2:symbol \"", false, false).upToFirstOccurrenceOf ("\"", false, false) });
        // After the last block this lands past `end`, which ends the loop.
        at = blockEnd + portSeparator.length();
    }
    return ports;
}

// The layout of the processor the framework described, from its audio ports.
PortLayout layoutOf (const juce::String& text)
{
    PortLayout layout;
    // The words just before the match tell the direction: a port that is not an lv2:InputPort
    // counts as an output.
    for (int at = text.indexOf (", lv2:AudioPort ;"); at >= 0; at = text.indexOf (at + 1, ", lv2:AudioPort ;"))
        ++(text.substring (0, at).endsWith ("lv2:InputPort ") ? layout.audioInputs : layout.audioOutputs);
    return layout;
}

// The symbol the framework gives the port at each index, as PortLayout numbers them.
std::vector<juce::String> expectedSymbols (const PortLayout& layout)
{
    // With one input and one output this gives audio_in_1, audio_out_1, in, out, latency,
    // freeWheeling, enabled: "in" has index 2, and the first control port gets 7, as
    // firstControl() says.
    std::vector<juce::String> symbols;
    for (std::uint32_t i = 0; i < layout.audioInputs; ++i)
        symbols.push_back ("audio_in_" + juce::String (i + 1));
    for (std::uint32_t i = 0; i < layout.audioOutputs; ++i)
        symbols.push_back ("audio_out_" + juce::String (i + 1));
    for (const auto* symbol : frameworkPortSymbols)
        symbols.push_back (symbol);
    return symbols;
}

// Empty when the framework numbers its ports as PortLayout says, otherwise what differs.
juce::String portsDisagree (const juce::String& text)
{
    const auto ports = describedPorts (text);
    const auto expected = expectedSymbols (layoutOf (text));
    // Equal counts, together with the range and duplicate checks below, mean that every expected
    // index is taken exactly once.
    if (ports.size() != expected.size())
        return "the framework describes " + juce::String (ports.size()) + " ports, where PortLayout expects "
               + juce::String (expected.size()) + " (its audio ports and " + juce::String (frameworkPortSymbols.size())
               + " of its own)";
    std::vector<bool> seen (expected.size());
    for (const auto& port : ports)
    {
        const auto at = static_cast<std::size_t> (port.index);
        // A negative index becomes a huge number in the cast, so the sign is tested on the
        // original; `known` also guards the accesses to `seen` and `expected`.
        const bool known = port.index >= 0 && at < expected.size();
        if (known && seen[at])
            return "the framework describes two ports with index " + juce::String (port.index);
        if (! known || expected[at] != port.symbol)
            return "the framework's port \"" + port.symbol + "\" has index " + juce::String (port.index)
                   + ", where PortLayout puts " + (known ? "\"" + expected[at] + "\"" : juce::String ("no port"));
        seen[at] = true;
    }
    return {};
}
} // namespace

// Sets `error` only on failure and never clears it, so callers pass it in empty. The text returned
// on failure is empty and must not be written.
juce::String withControlPorts (const juce::String& ttl, juce::String& error)
{
    auto text = ttl;
    if (const auto disagreement = portsDisagree (text); disagreement.isNotEmpty())
    {
        error = disagreement;
        return {};
    }
    // Hosts file plug-ins by their class and show their licence; the framework writes
    // every plug-in as a plain lv2:Plugin without one.
    if (! replaceOnce (text, "\ta lv2:Plugin ;\n",
                       "\ta lv2:DynamicsPlugin, lv2:Plugin ;\n\tdoap:license <http://spdx.org/licenses/GPL-3.0-or-later> ;\n"))
    {
        error = "no plug-in class line to extend";
        return {};
    }
    for (const auto& row : paramTable)
    {
        // The line break after the id keeps an id that begins another one from matching it. The
        // cut runs to the full stop and blank line that end the parameter's statement.
        if (! cut (text, juce::String ("plug:") + row.id + "\n\ta lv2:Parameter ;\n", " .\n\n"))
        {
            error = juce::String ("no parameter \"") + row.id + "\" to turn into a port";
            return {};
        }
    }
    // These lists name the parameters whose definitions were just cut, so they have to go as well.
    for (const auto* list : { "\tpatch:writable\n", "\tpatch:readable\n" })
    {
        if (! cut (text, list, ";\n"))
        {
            error = juce::String ("no ") + juce::String (list).trim() + " list";
            return {};
        }
    }

    // A host that bounds no block length still runs it: the plug-in then sets its own.
    const juce::String required ("\tlv2:optionalFeature\n\t\tlv2:hardRTCapable ;\n\tlv2:extensionData\n\t\tstate:interface ;\n"
                                 "\tlv2:requiredFeature\n\t\turid:map ,\n\t\topts:options ,\n\t\tbufs:boundedBlockLength ;\n");
    // Matched as one piece, so a change in the order or layout of the lists is an error. Only
    // urid:map stays required.
    if (! replaceOnce (text, required,
                       "\tlv2:optionalFeature\n\t\tlv2:hardRTCapable ,\n\t\topts:options ,\n\t\tbufs:boundedBlockLength ;\n"
                       "\tlv2:extensionData\n\t\tstate:interface ;\n"
                       "\tlv2:requiredFeature\n\t\turid:map ;\n"))
    {
        error = "no feature lists as expected";
        return {};
    }

    // Looked up after the edits, because they shift the offsets. Each new port starts with a
    // separator that closes the port before it, and the text from `end` on closes the last one.
    const int end = text.indexOf (lastPortEnd);
    const auto first = static_cast<int> (layoutOf (ttl).firstControl());
    juce::String ports;
    for (std::size_t i = 0; i < paramTable.size(); ++i)
        ports << portSeparator << portFor (paramTable[i], first + static_cast<int> (i));
    return text.substring (0, end) + ports + text.substring (end);
}

juce::String describeControlPorts (const juce::File& dspTtl)
{
    juce::String error;
    // A file that cannot be read gives empty text, which is refused too: 0 ports are described
    // where PortLayout expects its own 5.
    const auto text = withControlPorts (dspTtl.loadFileAsString(), error);
    if (error.isNotEmpty())
        return dspTtl.getFullPathName() + ": " + error;
    // Written without a byte order mark and with plain line feeds; JUCE would otherwise end the
    // lines with CRLF.
    if (! dspTtl.replaceWithText (text, false, false, "\n"))
        return dspTtl.getFullPathName() + ": cannot be written";
    return {};
}

} // namespace tonvel::lv2
