// tonvel-render: balances a bass recording offline through the Tonvel plug-in
// and reports every note. See helpText() for the command line.
#include "app/command/Command.h"

#include "app/batch/Batch.h"
#include "app/batch/BatchChild.h"
#include "app/batch/Progress.h"
#include "app/command/Checks.h"
#include "app/Errors.h"
#include "app/command/ExampleBassLineGenerator.h"
#include "app/command/Options.h"
#include "app/files/AudioIO.h"
#include "app/files/InputScan.h"
#include "app/files/SafeOutput.h"
#include "app/passes/Render.h"
#include "app/passes/TargetCurve.h"
#include "app/passes/WholeFile.h"
#include "app/reports/Picture.h"
#include "app/reports/Report.h"
#include "editor/DisplayText.h"
#include "engine/state/StateBlob.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <memory>

namespace tonvelapp
{

namespace
{

// Lines for the terminal, with what would act on it shown escaped: the paths in
// what is said go in through shownPath, a warning is one line whatever it names.
void say (const juce::String& text) { std::fputs (escapedText (text.toStdString()).c_str(), stdout); }
void warn (const juce::String& text) { std::fprintf (stderr, "tonvel-render: %s\n", escapedLine (text.toStdString()).c_str()); }

// The settings the file was rendered with, as the run took them (in the parameters'
// own units). With auto on, the target moved with the playing; `finalTarget` is where
// it ended (dB), or with the whole file heard first, the file's mean. A pitch curve is
// told by its span over the pitches of the report's notes.
juce::String settingsLine (const tonvel::Core& settings, float finalTarget, bool wholeFile, const Report& report)
{
    juce::String line = "Settings:";
    const char* separator = " ";
    for (const auto& row : tonvel::paramTable)
    {
        if (row.setting == nullptr)
            continue;
        auto value = juce::String (tonvel::fieldValue (settings, row.field) * row.perEngineUnit, 1);
        if (row.field.number == &tonvel::Core::target && settings.autoTarget)
            value = (wholeFile ? "auto, the file's mean " : "auto, ended at ") + juce::String (finalTarget, 1);
        line << separator << row.setting << " " << value << " " << row.unit;
        separator = ", ";
    }
    if (settings.delta)
        line << separator << "delta (only what Tonvel changes)";
    if (settings.live)
        line << separator << "live (no look-ahead)";
    if (! tonvel::isFlat (report.curve))
    {
        std::vector<int> heard;
        for (const auto& row : report.rows)
            heard.push_back (row.note);
        line << separator << curveSpanText (report.curve, heard);
    }
    return line + "\n";
}

// Where the target in force ended (dB): the last frame's, less its note's own offset;
// `unheard` without any frame.
float finalTarget (const ReportBuilder& notes, const tonvel::PitchCurve& curve, float unheard)
{
    const auto& last = notes.lastFrame();
    if (notes.frames() == 0)
        return unheard;
    return last.valid && last.note >= 0 && last.note < 128 ? last.target - curve[static_cast<size_t> (last.note)]
                                                           : last.target;
}

void warnLimited (const AudioInput& input)
{
    if (input.limitedSamples() > 0)
        warn (juce::String (input.limitedSamples()) + " samples of " + input.name() + " were beyond +-"
              + juce::String (maxInputLevel, 0) + " (60 dB above full scale) and were limited to it");
}

// An integer file cannot hold what went past full scale; the user hears it as
// distortion, so it is said with the figures to act on.
void warnClipped (const AudioOutput& out, const juce::File& file, const StreamFormat& format)
{
    if (out.clippedSamples() == 0)
        return;
    warn (file.getFullPathName() + ": " + juce::String (out.clippedSamples()) + " samples clipped at "
          + juce::String (format.bits) + " bits (peak " + juce::String (out.peak(), 3) + ", "
          + tonvelui::signedText (20.0 * std::log10 (out.peak())) + " dB above full scale); lower the level "
          + "or write --bits 32f");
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
             + shownPath (file) + "\n");
    return exitOk;
}

// The preset first, then the options that override it.
void applySettings (Renderer& renderer, const Options& o, const juce::File& presetFile)
{
    if (presetFile != juce::File())
        renderer.loadPreset (readPreset (presetFile), presetFile.getFullPathName().toStdString());
    for (const auto& p : o.params)
        renderer.setParameter (p.index, p.value);
    // As the options above, they override the preset only to turn Delta or Live on;
    // the passes prepare the processor after, so it reports Live's latency (none).
    if (o.delta)
        renderer.control().setDelta (true);
    if (o.live)
        renderer.control().setLive (true);
}

// A learn pass over the whole file; what it gave, as a line for the summary.
juce::String learnFirst (Renderer& renderer)
{
    const auto outcome = renderer.learn();
    return outcome.kind == tonvel::LearnAnswer::Kind::learned ? "Learned target " + juce::String (outcome.target, 1) + " dB, harmonic offset "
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

// The notes, the summary and how long the whole command took, these lines included.
void sayDone (const Options& o, const OutputPaths& paths, const Report& report, const juce::String& heading,
              double startMs)
{
    say (heading + "\n" + formatTable (report) + "\n" + formatSummary (report) + "\n");
    const double elapsed = (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0;
    const double seconds = report.seconds;
    const auto speed = juce::String (elapsed, 2) + " s ("
                       + juce::String (juce::roundToInt (seconds / juce::jmax (elapsed, 1.0e-6))) + "x real time)";
    if (o.analyze)
        say ("Analysed " + juce::String (seconds, 1) + " s of audio in " + speed + "; no audio was written\n");
    else
        say ("Rendered " + juce::String (seconds, 1) + " s of audio in " + speed + " to " + shownPath (paths.audio) + "\n");
}

// The files the command reads: the analysed one first, then each linked stem.
struct Inputs
{
    const double startMs = juce::Time::getMillisecondCounterHiRes();
    juce::AudioFormatManager formats;
    std::vector<juce::File> files;
    std::vector<std::unique_ptr<AudioInput>> audio;

    AudioInput& analysed() { return *audio[0]; }
};

void openInputs (const Options& o, Inputs& in)
{
    registerFormats (in.formats);
    auto open = [&] (const std::string& argument) -> AudioInput& {
        in.files.push_back (fileFromArgument (argument));
        in.audio.push_back (std::make_unique<AudioInput> (in.files.back()));
        return *in.audio.back();
    };
    if (const auto& input = open (o.input); ! input.lengthWarning().empty())
        warn (input.lengthWarning());
    for (const auto& link : o.links)
    {
        const auto& linked = open (link.input);
        checkLinked (linked, in.analysed());
        if (! linked.lengthWarning().empty())
            warn (linked.lengthWarning());
    }
}

// The sample format of every audio output, in the order of the inputs.
std::vector<StreamFormat> chooseFormats (const Options& o, const OutputPaths& paths, Inputs& in)
{
    std::vector<StreamFormat> formats;
    for (size_t k = 0; k < in.audio.size(); ++k)
    {
        juce::String notice;
        formats.push_back (chooseOutputFormat (k == 0 ? paths.audio : paths.linked[k - 1], in.formats, o.bits,
                                               in.audio[k]->format(), notice));
        if (notice.isNotEmpty())
            warn (notice);
    }
    return formats;
}

// The files the command writes, each in its temporary until everything is complete.
struct Outputs
{
    std::unique_ptr<PendingFile> audioFile;
    std::unique_ptr<AudioOutput> audio;
    std::vector<std::unique_ptr<PendingFile>> linkedFiles;
    std::vector<std::unique_ptr<AudioOutput>> linked;
    std::vector<LinkedStem> stems;
};

void openOutputs (const Options& o, const OutputPaths& paths, Inputs& in, const std::vector<StreamFormat>& formats,
                  Outputs& out)
{
    if (! o.analyze)
    {
        out.audioFile = std::make_unique<PendingFile> (paths.audio, o.force);
        out.audio = std::make_unique<AudioOutput> (out.audioFile->temp(), in.formats, paths.audio, formats[0]);
    }
    for (size_t k = 0; k < paths.linked.size(); ++k)
    {
        out.linkedFiles.push_back (std::make_unique<PendingFile> (paths.linked[k], o.force));
        out.linked.push_back (std::make_unique<AudioOutput> (out.linkedFiles.back()->temp(), in.formats, paths.linked[k],
                                                             formats[k + 1]));
        out.stems.push_back ({ in.audio[k + 1].get(), out.linked.back().get() });
    }
}

// The bar on a terminal, or one line per permille for a batch's parent.
ProgressFn progressReporter (const Options& o, ProgressBar& bar)
{
    return [&o, &bar, reported = -1] (double fraction, const char* phase) mutable {
        bar.update (fraction, phase);
        if (o.progressLines && static_cast<int> (fraction * 1000.0) != reported)
        {
            reported = static_cast<int> (fraction * 1000.0);
            std::fputs (progressReport (fraction).c_str(), stderr);
        }
    };
}

// What the passes over the file gave besides the frames.
struct Heard
{
    juce::int64 nonFinite = 0; // input samples that were not numbers
    std::vector<juce::int64> linkedNonFinite;
    juce::int64 outputLength = 0;
    juce::String wholeLine; // with the whole file heard first, what was balanced against what
};

Heard runPasses (const Options& o, Renderer& renderer, Outputs& out, CurveSteps& curve, const FrameFn& takeFrame)
{
    Heard heard;
    if (o.wholeFile)
    {
        auto whole = analyseWholeFile (renderer);
        if (curve.waiting())
        {
            curve.finish (whole.notes);
            whole.settings.pitchOffsets = renderer.control().pitchCurve();
            planWhole (whole);
        }
        replayPlannedFrames (whole, takeFrame);
        if (! o.analyze)
            heard.linkedNonFinite = renderPlanned (whole, renderer, out.audio.get(), out.stems, o.keepLatency);
        heard.nonFinite = whole.nonFinite;
        heard.outputLength = renderer.file().length() + (o.keepLatency ? whole.latency : 0);
        heard.wholeLine = describePlan (whole);
    }
    else
    {
        heard.outputLength = renderer.render (out.audio.get(), o.keepLatency, takeFrame, out.stems);
        heard.nonFinite = renderer.nonFiniteSamples();
        heard.linkedNonFinite = renderer.linkedNonFiniteSamples();
    }
    if (out.audio != nullptr)
        out.audio->finish (heard.outputLength);
    for (auto& linked : out.linked)
        linked->finish (heard.outputLength);
    return heard;
}

void warnNonFinite (const Heard& heard, const Inputs& in)
{
    if (heard.nonFinite > 0)
        warn (juce::String (heard.nonFinite) + " input samples were not numbers (NaN or infinite) and were "
              "rendered as silence");
    for (size_t k = 0; k < heard.linkedNonFinite.size(); ++k)
        if (const auto broken = heard.linkedNonFinite[k]; broken > 0)
            warn (juce::String (broken) + " samples of " + in.audio[k + 1]->name() + " were not numbers (NaN or "
                  "infinite) and were rendered as silence");
}

int render (const Options& o)
{
    Inputs in;
    openInputs (o, in);
    const auto presetFile = o.preset.empty() ? juce::File() : fileFromArgument (o.preset);
    const auto paths = checkOutputs (o, in.files, presetFile);
    const auto formats = o.analyze ? std::vector<StreamFormat>() : chooseFormats (o, paths, in);

    Renderer renderer (in.analysed(), o.block);
    applySettings (renderer, o, presetFile);
    ProgressBar bar (! o.quiet && ! o.progressLines && stderrIsTerminal());
    renderer.progress = progressReporter (o, bar);
    renderer.passes = (o.learn ? 1 : 0) + (o.wholeFile && ! o.analyze ? 2 : 1)
                      + CurveSteps::passesFor (o.curve, o.wholeFile);
    Outputs out;
    openOutputs (o, paths, in, formats, out);

    CurveSteps curve (renderer, o.curve);
    curve.begin();
    const auto learnLine = o.learn ? learnFirst (renderer) : juce::String();
    // A tilt leans around the pitches the file plays: a render hears them first.
    if (! o.wholeFile)
        curve.finishByListening();
    ReportBuilder notes (in.analysed().format().rate, in.analysed().length());
    std::unique_ptr<PictureFeed> pictureFeed;
    if (paths.picture != juce::File())
        pictureFeed = std::make_unique<PictureFeed>();
    const auto heard = runPasses (o, renderer, out, curve, [&] (const TimedFrame& tf) {
        notes.add (tf);
        if (pictureFeed != nullptr)
            pictureFeed->add (tf.frame);
    });
    bar.clear();

    const auto report = notes.report (renderer.control().pitchCurve());
    const auto& taken = renderer.engine().settings();
    const auto settings = settingsLine (taken, finalTarget (notes, report.curve, taken.target), o.wholeFile, report);
    const PictureText words { in.files[0].getFileName() + (o.wholeFile ? "   (whole file)" : ""),
                              juce::String (report.seconds, 1) + " s   -   " + juce::String (report.rows.size())
                                  + " notes   -   " + settings.fromFirstOccurrenceOf ("Settings: ", false, false).trim() };
    const auto extras = stageExtras (o, paths, report, renderer, pictureFeed.get(), words);

    // Everything is complete on disk; only now does any destination change.
    if (out.audioFile != nullptr)
        out.audioFile->commit();
    for (auto& f : out.linkedFiles)
        f->commit();
    for (auto& f : extras)
        f->commit();

    warnNonFinite (heard, in);
    for (const auto& input : in.audio)
        warnLimited (*input);
    if (out.audio != nullptr)
        warnClipped (*out.audio, paths.audio, formats[0]);
    for (size_t k = 0; k < out.linked.size(); ++k)
        warnClipped (*out.linked[k], paths.linked[k], formats[k + 1]);
    if (! o.quiet)
    {
        sayDone (o, paths, report, curve.said() + learnLine + heard.wholeLine + settings, in.startMs);
        if (! o.analyze)
            for (size_t k = 0; k < paths.linked.size(); ++k)
                say ("Linked " + shownPath (in.files[k + 1]) + " rendered with the same corrections to "
                     + shownPath (paths.linked[k]) + "\n");
    }
    return exitOk;
}

} // namespace

int runCommand (int argc, char** argv)
{
    try
    {
        const auto options = parseOptions (std::vector<std::string> (argv + 1, argv + argc));
        if (options.help || options.version)
        {
            std::fputs ((options.help ? helpText() : versionText()).c_str(), stdout);
            return exitOk;
        }

        installInterruptCleanup();
        stopWithBatchParent();
        juce::ScopedJuceInitialiser_GUI framework;
        // A reference of no use fails the batch before any file, not every file alike.
        if (! options.outDir.empty() && ! options.curve.reference.empty())
            matchReferenceFile (options.curve.reference, {});
        if (! options.outDir.empty())
            return renderBatch ({ options.outDir, options.jobs, options.inputs, options.perFile, options.force,
                                  options.quiet });
        return options.makeExample.empty() ? render (options) : makeExample (options);
    }
    catch (const UsageError& e)
    {
        std::fprintf (stderr, "tonvel-render: %s\n", escapedLine (e.what()).c_str());
        return exitUsage;
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "tonvel-render: error: %s\n", escapedLine (e.what()).c_str());
        return exitInternal;
    }
}

} // namespace tonvelapp
