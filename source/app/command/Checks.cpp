/*
 * Checks the files a command names before they are used, and refuses a bad combination with a
 * UsageError that names the file. checkOutputs turns the options into paths, holds each against
 * the audio inputs as it goes, and then compares them all with the other files to be read and with
 * one another. readPreset loads a preset within a size limit, and checkLinked compares a linked
 * file's format with the analysed one's.
 */
#include "app/command/Checks.h"

#include "app/Errors.h"
#include "app/files/RegularFile.h"
#include "app/files/SafeOutput.h"
#include "engine/state/StateBlob.h"

#include <cmath>
#include <filesystem>
#include <set>

namespace tonvelapp
{

namespace
{
// inputs[0] is the analysed file, the others the linked stems': no output may be any of them.
void checkOutput (const juce::File& out, const std::vector<juce::File>& inputs, bool force, const char* what)
{
    // Starts at 1 because inputs[0] goes to checkOutputPath below, so the list must not be empty.
    // The force option does not lift the refusal of a linked input.
    for (size_t k = 1; k < inputs.size(); ++k)
        if (sameFile (out, inputs[k]))
            throw UsageError (std::string (what) + " " + out.getFullPathName().toStdString() + " is the linked input "
                              + inputs[k].getFullPathName().toStdString() + "; choose another name");
    checkOutputPath (out, inputs[0], force, what);
}

} // namespace

OutputPaths checkOutputs (const Options& o, const std::vector<juce::File>& inputs, const juce::File& presetIn)
{
    const auto check = [&] (const juce::File& out, const char* what) { checkOutput (out, inputs, o.force, what); };
    OutputPaths paths;
    // When only analysing, paths.audio stays an empty File, which the final loop skips like any
    // other output not asked for.
    if (! o.analyze)
    {
        paths.audio = fileFromArgument (o.output);
        check (paths.audio, "output");
    }
    for (const auto& link : o.links)
    {
        // Added in the order of o.links, so paths.linked[i] belongs to o.links[i].
        paths.linked.push_back (fileFromArgument (link.output));
        check (paths.linked.back(), "--link output");
    }

    if (! o.report.empty())
    {
        paths.report = fileFromArgument (o.report);
        // Matches either ending, ignoring case, so "Report.CSV" is accepted.
        if (! paths.report.hasFileExtension ("csv;json"))
            throw UsageError ("--report " + o.report + ": name it .csv or .json");
        check (paths.report, "--report");
    }
    if (! o.png.empty())
    {
        paths.picture = fileFromArgument (o.png);
        if (! paths.picture.hasFileExtension ("png"))
            throw UsageError ("--png " + o.png + ": name it .png");
        check (paths.picture, "--png");
    }
    if (! o.savePreset.empty())
    {
        paths.preset = fileFromArgument (o.savePreset);
        check (paths.preset, "--save-preset");
    }

    // Files read besides the audio: an output must not replace one before it is read.
    std::vector<std::pair<juce::File, const char*>> read;
    // An empty File means that no preset is read. The texts start with a space because they are
    // appended directly to the output's path.
    if (presetIn != juce::File())
        read.emplace_back (presetIn, " is the preset being read; choose another name");
    if (! o.curve.reference.empty())
        read.emplace_back (fileFromArgument (o.curve.reference), " is the reference being read; choose another name");

    std::set<std::string> seen;
    // The list holds pointers into paths, including the elements of paths.linked, so that vector
    // must not grow from here on.
    std::vector<const juce::File*> all { &paths.audio, &paths.report, &paths.preset, &paths.picture };
    for (const auto& f : paths.linked)
        all.push_back (&f);
    for (const auto* f : all)
    {
        if (*f == juce::File())
            continue;
        // Equal paths are refused whatever sameFile answers, and force makes no difference here.
        for (const auto& [in, says] : read)
            if (sameFile (*f, in) || *f == in)
                throw UsageError (f->getFullPathName().toStdString() + says);
        // Resolves links in the part of the path that exists and normalises the rest, so outputs
        // not yet written can be compared. If /d/link points to /d/out, then /d/link/a.csv and
        // /d/out/a.csv both become /d/out/a.csv and the second is refused.
        const auto key = std::filesystem::weakly_canonical (f->getFullPathName().toStdString()).string();
        if (! seen.insert (key).second)
            throw UsageError (key + " is named for two outputs");
    }
    return paths;
}

juce::MemoryBlock readPreset (const juce::File& file)
{
    // Read with a limit and without waiting: a preset named /dev/zero or a FIFO
    // must not hang the command or use up memory.
    auto blob = readSmallFile (file, static_cast<size_t> (tonvel::maxStateBytes), "--preset ");
    // Only emptiness is judged here; whether the bytes form a valid state is not checked in this
    // function.
    if (blob.isEmpty())
        throw UsageError (file.getFullPathName().toStdString() + " is empty; expected a saved Tonvel state");
    return blob;
}

void checkLinked (const AudioInput& linked, const AudioInput& analysed)
{
    // Whole rates are formatted with 0 decimal places and others with one, so 22050.5 reads
    // "22050.5 Hz".
    const auto rateText = [] (double r) { return juce::String (r, r == std::floor (r) ? 0 : 1).toStdString() + " Hz"; };
    const std::string tail = "; a linked file needs the rate and length of the analysed file";
    // Compared exactly, without tolerance, and before the lengths: equal sample counts mean equal
    // durations only at the same rate.
    if (linked.format().rate != analysed.format().rate)
        throw UsageError (linked.name() + " has a sample rate of " + rateText (linked.format().rate) + ", but "
                          + analysed.name() + " has " + rateText (analysed.format().rate) + tail);
    if (linked.length() != analysed.length())
        throw UsageError (linked.name() + " is " + std::to_string (linked.length()) + " samples long, but "
                          + analysed.name() + " is " + std::to_string (analysed.length()) + tail);
}

} // namespace tonvelapp
