// tonvel-render: balances a bass recording offline through the Tonvel plug-in
// and reports every note. See helpText() for the command line.
#include "app/Command.h"

#include "app/AudioIO.h"
#include "app/Batch.h"
#include "app/Errors.h"
#include "app/ExampleLine.h"
#include "app/InputScan.h"
#include "app/Options.h"
#include "app/Picture.h"
#include "app/Progress.h"
#include "app/Render.h"
#include "app/Report.h"
#include "app/SafeOutput.h"
#include "engine/StateBlob.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>

namespace tonvelapp
{

namespace
{

void say (const juce::String& text) { std::fputs (text.toRawUTF8(), stdout); }
void warn (const juce::String& text) { std::fprintf (stderr, "tonvel-render: %s\n", text.toRawUTF8()); }

// The settings the file was rendered with. With auto on, the target moved with
// the playing; `finalTarget` is where it ended (dB).
juce::String settingsLine (const Renderer& r, float finalTarget)
{
    auto value = [&] (tonvel::ParamIndex i) { return juce::String (r.parameter (i), 1); };
    const bool autoOn = r.parameter (tonvel::paramAuto) > 0.5f;
    return "Settings: target " + (autoOn ? "auto, ended at " + juce::String (finalTarget, 1) : value (tonvel::paramTarget))
           + " dB, fundamental " + value (tonvel::paramFund) + " %, harmonics " + value (tonvel::paramHarm)
           + " %, groove " + value (tonvel::paramGroove) + " %, max correction " + value (tonvel::paramMaxCorr) + " dB\n";
}

// Every file the command will write, checked together before any work starts.
struct OutputPaths
{
    juce::File audio, report, preset, picture;
};

OutputPaths checkOutputs (const Options& o, const juce::File& input, const juce::File& presetIn)
{
    OutputPaths paths;
    if (! o.analyze)
    {
        paths.audio = fileFromArgument (o.output);
        checkOutputPath (paths.audio, input, o.force, "output");
    }

    if (! o.report.empty())
    {
        paths.report = fileFromArgument (o.report);
        if (! paths.report.hasFileExtension ("csv;json"))
            throw UsageError ("--report " + o.report + ": name it .csv or .json");
        checkOutputPath (paths.report, input, o.force, "--report");
    }
    if (! o.png.empty())
    {
        paths.picture = fileFromArgument (o.png);
        if (! paths.picture.hasFileExtension ("png"))
            throw UsageError ("--png " + o.png + ": name it .png");
        checkOutputPath (paths.picture, input, o.force, "--png");
    }
    if (! o.savePreset.empty())
    {
        paths.preset = fileFromArgument (o.savePreset);
        checkOutputPath (paths.preset, input, o.force, "--save-preset");
    }

    std::set<std::string> seen;
    for (const auto* f : { &paths.audio, &paths.report, &paths.preset, &paths.picture })
    {
        if (*f == juce::File())
            continue;
        if (presetIn != juce::File() && (sameFile (*f, presetIn) || *f == presetIn))
            throw UsageError (f->getFullPathName().toStdString() + " is the preset being read; choose another name");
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
    if (blob.isEmpty())
        throw UsageError (file.getFullPathName().toStdString() + " is empty; expected a saved Tonvel state");
    return blob;
}

int makeExample (const Options& o)
{
    const auto file = fileFromArgument (o.makeExample);
    checkOutputPath (file, juce::File(), o.force, "--make-example");

    juce::AudioFormatManager formats;
    registerFormats (formats);
    juce::String notice;
    const StreamFormat format { example::rate, 1, 16, false };
    chooseOutputFormat (file, formats, SampleFormat::int16, format, notice);

    const auto samples = example::render();
    juce::AudioBuffer<float> buffer (1, static_cast<int> (samples.size()));
    std::copy (samples.begin(), samples.end(), buffer.getWritePointer (0));

    PendingFile pending (file, o.force);
    {
        AudioOutput out (pending.temp(), formats, file, format);
        out.write (buffer, 0, buffer.getNumSamples());
        out.finish (buffer.getNumSamples());
    }
    pending.commit();
    if (! o.quiet)
        say ("Wrote the example bass line (" + juce::String (example::seconds(), 1) + " s) to "
             + file.getFullPathName() + "\n");
    return exitOk;
}

// The preset first, then the options that override it.
void applySettings (Renderer& renderer, const Options& o, const juce::File& presetFile)
{
    if (presetFile != juce::File())
        renderer.loadPreset (readPreset (presetFile), presetFile.getFullPathName().toStdString());
    for (const auto& p : o.params)
        renderer.setParameter (p.index, p.value);
}

// A learn pass over the whole file; what it gave, as a line for the summary.
juce::String learnFirst (Renderer& renderer)
{
    const auto outcome = renderer.learn();
    return outcome.learned ? "Learned target " + juce::String (outcome.target, 1) + " dB, harmonic offset "
                                 + juce::String (outcome.harmOffset, 1) + " dB; auto target off\n"
                           : juce::String ("No bass heard - target unchanged\n");
}

// The report, preset and picture written to their temporary files, to be
// committed with the audio once everything is complete.
std::vector<std::unique_ptr<PendingFile>> stageExtras (const Options& o, const OutputPaths& paths, const Report& report,
                                                       Renderer& renderer, PictureFeed* pictureFeed,
                                                       const PictureText& words)
{
    std::vector<std::unique_ptr<PendingFile>> extras;
    auto stage = [&] (const juce::File& target, const void* data, size_t size) {
        extras.push_back (std::make_unique<PendingFile> (target, o.force));
        extras.back()->write (data, size);
    };
    if (paths.report != juce::File())
    {
        const auto text = paths.report.hasFileExtension ("json") ? toJson (report) : toCsv (report);
        stage (paths.report, text.toRawUTF8(), text.getNumBytesAsUTF8());
    }
    if (paths.preset != juce::File())
    {
        const auto blob = renderer.savePreset();
        stage (paths.preset, blob.getData(), blob.getSize());
    }
    if (paths.picture != juce::File())
    {
        const auto png = encodePng (drawPicture (*pictureFeed, report, words, o.theme));
        if (png.isEmpty())
            throw InternalError ("cannot encode the picture");
        stage (paths.picture, png.getData(), png.getSize());
    }
    return extras;
}

// The notes, the summary and how long it took.
void sayDone (const Options& o, const OutputPaths& paths, const Report& report, const juce::String& heading,
              double elapsed)
{
    say (heading + "\n" + formatTable (report) + "\n" + formatSummary (report) + "\n");
    const double seconds = report.seconds;
    const auto speed = juce::String (elapsed, 2) + " s ("
                       + juce::String (juce::roundToInt (seconds / juce::jmax (elapsed, 1.0e-6))) + "x real time)";
    if (o.analyze)
        say ("Analysed " + juce::String (seconds, 1) + " s of audio in " + speed + "; no audio was written\n");
    else
        say ("Rendered " + juce::String (seconds, 1) + " s of audio in " + speed + " to " + paths.audio.getFullPathName()
             + "\n");
}

int render (const Options& o)
{
    juce::AudioFormatManager formats;
    registerFormats (formats);

    const auto inputFile = fileFromArgument (o.input);
    AudioInput input (inputFile, formats);
    if (! input.lengthWarning().empty())
        warn (input.lengthWarning());
    const auto presetFile = o.preset.empty() ? juce::File() : fileFromArgument (o.preset);
    const auto paths = checkOutputs (o, inputFile, presetFile);

    StreamFormat outFormat;
    if (! o.analyze)
    {
        juce::String notice;
        outFormat = chooseOutputFormat (paths.audio, formats, o.bits, input.format(), notice);
        if (notice.isNotEmpty())
            warn (notice);
    }

    Renderer renderer (input, o.block);
    applySettings (renderer, o, presetFile);

    ProgressBar bar (! o.quiet && stderrIsTerminal());
    renderer.progress = [&] (double fraction, const char* phase) { bar.update (fraction, phase); };
    renderer.passes = o.learn ? 2 : 1;

    std::unique_ptr<PendingFile> audioFile;
    std::unique_ptr<AudioOutput> audioOut;
    if (! o.analyze)
    {
        audioFile = std::make_unique<PendingFile> (paths.audio, o.force);
        audioOut = std::make_unique<AudioOutput> (audioFile->temp(), formats, paths.audio, outFormat);
    }

    const double startMs = juce::Time::getMillisecondCounterHiRes();
    const auto learnLine = o.learn ? learnFirst (renderer) : juce::String();

    ReportBuilder notes (input.format().rate, input.length());
    std::unique_ptr<PictureFeed> pictureFeed;
    if (paths.picture != juce::File())
        pictureFeed = std::make_unique<PictureFeed>();
    renderer.render (audioOut.get(), o.keepLatency, [&] (const TimedFrame& tf) {
        notes.add (tf);
        if (pictureFeed != nullptr)
            pictureFeed->add (tf.frame);
    });
    if (audioOut != nullptr)
        audioOut->finish (renderer.outputLength (o.keepLatency));
    const double elapsed = (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0;
    bar.clear();

    const auto report = notes.report();
    const auto settings = settingsLine (renderer, notes.frames() == 0 ? renderer.parameter (tonvel::paramTarget)
                                                                      : notes.lastFrame().target);

    const PictureText words { inputFile.getFileName(),
                              juce::String (report.seconds, 1) + " s   -   " + juce::String (report.rows.size())
                                  + " notes   -   " + settings.fromFirstOccurrenceOf ("Settings: ", false, false).trim() };
    const auto extras = stageExtras (o, paths, report, renderer, pictureFeed.get(), words);

    // Everything is complete on disk; only now does any destination change.
    if (audioFile != nullptr)
        audioFile->commit();
    for (auto& f : extras)
        f->commit();

    if (renderer.nonFiniteSamples() > 0)
        warn (juce::String (renderer.nonFiniteSamples()) + " input samples were not numbers (NaN or infinite) and were "
              "rendered as silence");

    if (! o.quiet)
        sayDone (o, paths, report, learnLine + settings, elapsed);
    return exitOk;
}

} // namespace

int runCommand (int argc, char** argv)
{
    try
    {
        const auto options = parseOptions (std::vector<std::string> (argv + 1, argv + argc));
        if (options.help)
        {
            std::fputs (helpText().c_str(), stdout);
            return exitOk;
        }

        installInterruptCleanup();
        juce::ScopedJuceInitialiser_GUI framework;
        if (! options.outDir.empty())
            return renderBatch (options);
        return options.makeExample.empty() ? render (options) : makeExample (options);
    }
    catch (const UsageError& e)
    {
        std::fprintf (stderr, "tonvel-render: %s\n", e.what());
        return exitUsage;
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "tonvel-render: error: %s\n", e.what());
        return exitInternal;
    }
}

} // namespace tonvelapp
