#include "lv2/Description.h"

#include "engine/Parameters.h"

namespace tonvel::lv2
{
namespace
{
juce::String unitOf (const ParamInfo& row)
{
    const juce::String unit (row.unit);
    if (unit == "dB")
        return "units:db";
    if (unit == "%")
        return "units:pc";
    return {};
}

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
    const int end = text.indexOf (start + head.length(), tail);
    if (end < 0)
        return false;
    text = text.substring (0, start) + text.substring (end + tail.length());
    return true;
}

int highestPortIndex (const juce::String& text)
{
    int highest = -1;
    for (int at = text.indexOf ("lv2:index "); at >= 0; at = text.indexOf (at + 1, "lv2:index "))
        highest = juce::jmax (highest, text.substring (at + 10).getIntValue());
    return highest;
}
} // namespace

juce::String withControlPorts (const juce::String& ttl, juce::String& error)
{
    auto text = ttl;
    for (const auto& row : paramTable)
    {
        if (! cut (text, juce::String ("plug:") + row.id + "\n\ta lv2:Parameter ;\n", " .\n\n"))
        {
            error = juce::String ("no parameter \"") + row.id + "\" to turn into a port";
            return {};
        }
    }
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
    if (! text.contains (required))
    {
        error = "no feature lists as expected";
        return {};
    }
    text = text.replace (required, "\tlv2:optionalFeature\n\t\tlv2:hardRTCapable ,\n\t\topts:options ,\n\t\tbufs:boundedBlockLength ;\n"
                                   "\tlv2:extensionData\n\t\tstate:interface ;\n"
                                   "\tlv2:requiredFeature\n\t\turid:map ;\n");

    const juce::String lastPortEnd ("\t] ;\n\topts:supportedOption");
    const int end = text.indexOf (lastPortEnd);
    const int first = highestPortIndex (text) + 1;
    if (end < 0 || first <= 0)
    {
        error = "no port list to extend";
        return {};
    }
    juce::String ports;
    for (std::size_t i = 0; i < paramTable.size(); ++i)
        ports << "\t] , [\n" << portFor (paramTable[i], first + static_cast<int> (i));
    return text.substring (0, end) + ports + text.substring (end);
}

juce::String describeControlPorts (const juce::File& dspTtl)
{
    juce::String error;
    const auto text = withControlPorts (dspTtl.loadFileAsString(), error);
    if (error.isNotEmpty())
        return dspTtl.getFullPathName() + ": " + error;
    if (! dspTtl.replaceWithText (text, false, false, "\n"))
        return dspTtl.getFullPathName() + ": cannot be written";
    return {};
}

} // namespace tonvel::lv2
