// tonvel-render: balances a bass recording offline through the Tonvel plug-in
// and reports every note. See helpText() for the command line.
#include "app/Command.h"

#include "app/AudioIO.h"
#include "app/Batch.h"
#include "app/BatchChild.h"
#include "app/Errors.h"
#include "app/ExampleLine.h"
#include "app/InputScan.h"
#include "app/Options.h"
#include "app/Picture.h"
#include "app/Progress.h"
#include "app/Render.h"
#include "app/Report.h"
#include "app/SafeOutput.h"
#include "app/WholeFile.h"
#include "editor/DisplayText.h"
#include "engine/StateBlob.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>

namespace tonvelapp
{

namespace
{

// Names that are not UTF-8 are shown escaped.
void say (const juce::String& text) { std::fputs (escapedText (text.toStdString()).c_str(), stdout); }
// Warnings go to stderr under the program's name, so they stay visible when the report on stdout
// is redirected to a file.
void warn (const juce::String& text) { std::fprintf (stderr, "tonvel-render: %s\n", escapedText (text.toStdString()).c_str()); }

// The settings the file was rendered with. With auto on, the target moved with
// the playing; `finalTarget` is where it ended (dB), or with the whole file heard
// first, the file's mean.
juce::String settingsLine (const Renderer& r, float finalTarget, bool wholeFile)
{
    // One decimal for every setting, so the line reads the same whichever parameters are shown.
    auto value = [&] (tonvel::ParamIndex i) { return juce::String (r.parameter (i), 1); };
    // Parameters are plain floats, the switch included: above 0.5 counts as on.
    const bool autoOn = r.parameter (tonvel::paramAuto) > 0.5f;
    const juce::String autoTarget = wholeFile ? "auto, the file's mean " : "auto, ended at ";
    // With auto on this reads, for example, "target auto, ended at -21.3 dB"; with auto off the
    // parameter itself is shown. render() cuts the leading "Settings: " off again for the
    // picture's caption, so the two places must keep the same wording.
    return "Settings: target " + (autoOn ? autoTarget + juce::String (finalTarget, 1) : value (tonvel::paramTarget))
           + " dB, fundamental " + value (tonvel::paramFund) + " %, harmonics " + value (tonvel::paramHarm)
           + " %, groove " + value (tonvel::paramGroove) + " %, max correction " + value (tonvel::paramMaxCorr) + " dB\n";
}

// Silent when nothing was limited, so callers can pass every input without testing first.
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
    // Past this point at least one sample went over, so the logarithm below has a peak to work on.
    // A peak of 1.259 is 20 * log10 (1.259), about 2 dB above full scale: the amount to turn down
    // by.
    if (out.clippedSamples() == 0)
        return;
    warn (file.getFullPathName() + ": " + juce::String (out.clippedSamples()) + " samples clipped at "
          + juce::String (format.bits) + " bits (peak " + juce::String (out.peak(), 3) + ", "
          + tonvelui::signedText (20.0 * std::log10 (out.peak())) + " dB above full scale); lower the level "
          + "or write --bits 32f");
}

// Every file the command will write, checked together before any work starts.
struct OutputPaths
{
    // A default juce::File means the output was not asked for. checkOutputs() skips such entries,
    // and the later steps make the same test before they write.
    juce::File audio, report, preset, picture;
    // Kept in the order of Options::links, because render() pairs these with the opened inputs,
    // formats and writers by index.
    std::vector<juce::File> linked; // one per --link
};

// inputs[0] is the analysed file, the others the linked ones: no output may be any of them.
void checkOutput (const juce::File& out, const std::vector<juce::File>& inputs, bool force, const char* what)
{
    // Starts at 1 because inputs[0] is handed to checkOutputPath() below. The test does not look
    // at `force`: --force never permits writing over a linked input.
    for (size_t k = 1; k < inputs.size(); ++k)
        if (sameFile (out, inputs[k]))
            throw UsageError (std::string (what) + " " + out.getFullPathName().toStdString() + " is the linked input "
                              + inputs[k].getFullPathName().toStdString() + "; choose another name");
    checkOutputPath (out, inputs[0], force, what);
}

// Resolves each output named in the options and throws a UsageError at the first one that cannot
// be used. It runs before any temporary file is created, so a refusal leaves nothing half done.
// `presetIn` is a default juce::File when no preset is read.
OutputPaths checkOutputs (const Options& o, const std::vector<juce::File>& inputs, const juce::File& presetIn)
{
    const auto check = [&] (const juce::File& out, const char* what) { checkOutput (out, inputs, o.force, what); };
    OutputPaths paths;
    if (! o.analyze)
    {
        paths.audio = fileFromArgument (o.output);
        check (paths.audio, "output");
    }
    for (const auto& link : o.links)
    {
        paths.linked.push_back (fileFromArgument (link.output));
        check (paths.linked.back(), "--link output");
    }

    if (! o.report.empty())
    {
        paths.report = fileFromArgument (o.report);
        // The extension alone selects the format. stageExtras() writes JSON for .json and CSV for
        // anything else, so other names have to be stopped here.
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

    std::set<std::string> seen;
    // Pointers into `paths`, including the elements of paths.linked. They hold because that vector
    // is complete by now; adding to it after this line could move its elements.
    std::vector<const juce::File*> all { &paths.audio, &paths.report, &paths.preset, &paths.picture };
    for (const auto& f : paths.linked)
        all.push_back (&f);
    for (const auto* f : all)
    {
        if (*f == juce::File())
            continue;
        // Either test is enough to refuse, and --force makes no difference: the preset is an input
        // as much as the recording is.
        if (presetIn != juce::File() && (sameFile (*f, presetIn) || *f == presetIn))
            throw UsageError (f->getFullPathName().toStdString() + " is the preset being read; choose another name");
        // The canonical form makes different spellings of one place equal, such as
        // takes/../out.wav and out.wav, and follows links. The weak variant is needed because an
        // output usually does not exist yet.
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
    // Reported as a usage error, so the command ends with exitUsage and not with the internal
    // error code.
    if (blob.isEmpty())
        throw UsageError (file.getFullPathName().toStdString() + " is empty; expected a saved Tonvel state");
    return blob;
}

// A linked file takes the analysed file's corrections sample for sample, so it
// must run at the same rate for the same length.
void checkLinked (const AudioInput& linked, const AudioInput& analysed)
{
    // Whole rates are written without decimals and others with one, so a rate of 44100.5 does not
    // look equal to 44100 in the message.
    const auto rateText = [] (double r) { return juce::String (r, r == std::floor (r) ? 0 : 1).toStdString() + " Hz"; };
    const std::string tail = "; a linked file needs the rate and length of the analysed file";
    // Compared exactly and before the lengths: only at equal rates does an equal number of samples
    // mean an equal duration.
    if (linked.format().rate != analysed.format().rate)
        throw UsageError (linked.name() + " has a sample rate of " + rateText (linked.format().rate) + ", but "
                          + analysed.name() + " has " + rateText (analysed.format().rate) + tail);
    if (linked.length() != analysed.length())
        throw UsageError (linked.name() + " is " + std::to_string (linked.length()) + " samples long, but "
                          + analysed.name() + " is " + std::to_string (analysed.length()) + tail);
}

// Writes the built-in line through the same pending file and writer as a render, but needs no
// input and no Renderer.
int makeExample (const Options& o)
{
    const auto file = fileFromArgument (o.makeExample);
    // The empty file stands for the input: there is no recording here that the output could
    // overwrite.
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
        // The inner block ends the writer's life before commit(), so the temporary file is
        // finished and closed when it takes its final name.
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
    // Applied in list order, so of two entries for the same parameter the later one holds.
    for (const auto& p : o.params)
        renderer.setParameter (p.index, p.value);
}

// A learn pass over the whole file; what it gave, as a line for the summary.
juce::String learnFirst (Renderer& renderer)
{
    // This changes the renderer's own settings, which is why settingsLine() and the saved preset
    // show the learned values later. Without any bass the target stays as it was, and the summary
    // says so.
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
    // The data is written out within the call, so the text, state and image bytes below can be
    // locals of their own blocks.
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
        // Taken after all passes, so the saved state carries the loaded preset, the options over
        // it and whatever the learn pass set.
        const auto blob = renderer.savePreset();
        stage (paths.preset, blob.getData(), blob.getSize());
    }
    if (paths.picture != juce::File())
    {
        // The feed may be null in general, but render() creates it under the same condition as
        // this branch, a picture path being set. Change both tests together.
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
    // Printed before the clock is read, so that writing a long table counts in the time reported.
    say (heading + "\n" + formatTable (report) + "\n" + formatSummary (report) + "\n");
    const double elapsed = (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0;
    const double seconds = report.seconds;
    // 600 s of audio in 4 s reads "4.00 s (150x real time)". The lower bound of a microsecond
    // keeps the division defined if the clock shows no time passing.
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
    // Read before the input is opened, so that opening and checking the files count as well.
    const double startMs = juce::Time::getMillisecondCounterHiRes();
    juce::AudioFormatManager formats;
    registerFormats (formats);

    const auto inputFile = fileFromArgument (o.input);
    AudioInput input (inputFile, formats);
    if (! input.lengthWarning().empty())
        warn (input.lengthWarning());

    // The analysed file must stay first, as checkOutput() relies on it. Linked input k is
    // therefore inputFiles[k + 1].
    std::vector<juce::File> inputFiles { inputFile };
    std::vector<std::unique_ptr<AudioInput>> linkedInputs;
    for (const auto& link : o.links)
    {
        inputFiles.push_back (fileFromArgument (link.input));
        linkedInputs.push_back (std::make_unique<AudioInput> (inputFiles.back(), formats));
        checkLinked (*linkedInputs.back(), input);
        if (! linkedInputs.back()->lengthWarning().empty())
            warn (linkedInputs.back()->lengthWarning());
    }

    const auto presetFile = o.preset.empty() ? juce::File() : fileFromArgument (o.preset);
    // Placed after the inputs are open and before the first PendingFile, so a wrong path costs no
    // rendering time and touches no file.
    const auto paths = checkOutputs (o, inputFiles, presetFile);

    StreamFormat outFormat;
    std::vector<StreamFormat> linkedFormats;
    if (! o.analyze)
    {
        juce::String notice;
        outFormat = chooseOutputFormat (paths.audio, formats, o.bits, input.format(), notice);
        if (notice.isNotEmpty())
            warn (notice);
        // Each linked file gets a format chosen from its own input, so a stem's format may differ
        // from that of the main output. The index k ties input, path and format together.
        for (size_t k = 0; k < linkedInputs.size(); ++k)
        {
            juce::String linkedNotice;
            linkedFormats.push_back (chooseOutputFormat (paths.linked[k], formats, o.bits, linkedInputs[k]->format(),
                                                         linkedNotice));
            if (linkedNotice.isNotEmpty())
                warn (linkedNotice);
        }
    }

    Renderer renderer (input, o.block);
    applySettings (renderer, o, presetFile);

    // The bar is for a person at a terminal. It stays off when stderr goes to a file or pipe, and
    // with progress lines, which use the same stream.
    ProgressBar bar (! o.quiet && ! o.progressLines && stderrIsTerminal());
    // Starting at -1 lets the first report, 0 permille, through. After that a line is written only
    // when the value changes: 0.1234 and 0.1238 both give 123 and make one line.
    int reported = -1; // permille
    renderer.progress = [&] (double fraction, const char* phase) {
        bar.update (fraction, phase);
        if (o.progressLines && static_cast<int> (fraction * 1000.0) != reported)
        {
            reported = static_cast<int> (fraction * 1000.0);
            std::fputs (progressReport (fraction).c_str(), stderr);
        }
    };
    // Learning adds one pass; the whole file takes two, analysis and rendering, or one when only
    // analysing. Learning plus a whole-file render makes 3, a plain render 1. A wrong count would
    // make the progress stop short or run past the end.
    renderer.passes = (o.learn ? 1 : 0) + (o.wholeFile && ! o.analyze ? 2 : 1);
    // The whole-file passes report through the same progress as the renderer's own.
    auto passProgress = [&] (int pass, const char* phase) {
        // With 3 passes, pass 1 at its half reports (1 + 0.5) / 3 = 0.5. `pass` and `phase` are
        // captured by value because the returned function outlives this call.
        return [&renderer, pass, phase] (double fraction) { renderer.progress ((pass + fraction) / renderer.passes, phase); };
    };

    // Declared before its writer, so that when an exception unwinds, the writer is destroyed first
    // and the temporary file after it. The linked pairs below follow the same order. Both pointers
    // stay null when only analysing, and later steps test for that.
    std::unique_ptr<PendingFile> audioFile;
    std::unique_ptr<AudioOutput> audioOut;
    if (! o.analyze)
    {
        audioFile = std::make_unique<PendingFile> (paths.audio, o.force);
        audioOut = std::make_unique<AudioOutput> (audioFile->temp(), formats, paths.audio, outFormat);
    }
    std::vector<std::unique_ptr<PendingFile>> linkedFiles;
    std::vector<std::unique_ptr<AudioOutput>> linkedOuts;
    std::vector<LinkedStem> stems;
    for (size_t k = 0; k < linkedInputs.size(); ++k)
    {
        linkedFiles.push_back (std::make_unique<PendingFile> (paths.linked[k], o.force));
        linkedOuts.push_back (std::make_unique<AudioOutput> (linkedFiles.back()->temp(), formats, paths.linked[k],
                                                             linkedFormats[k]));
        // Plain pointers without ownership. The objects belong to the unique_ptr vectors, so they
        // stay in place even when those vectors grow.
        stems.push_back ({ linkedInputs[k].get(), linkedOuts.back().get() });
    }

    // Has to come before either kind of render, so that the audio is balanced towards the learned
    // target, and after the progress function and pass count are set.
    const auto learnLine = o.learn ? learnFirst (renderer) : juce::String();

    ReportBuilder notes (input.format().rate, input.length());
    std::unique_ptr<PictureFeed> pictureFeed;
    if (paths.picture != juce::File())
        pictureFeed = std::make_unique<PictureFeed>();
    // Both routes below deliver their frames here, so the report and the picture are built the
    // same way with or without the whole file heard first.
    const FrameFn takeFrame = [&] (const TimedFrame& tf) {
        notes.add (tf);
        if (pictureFeed != nullptr)
            pictureFeed->add (tf.frame);
    };
    juce::int64 nonFinite = 0;
    std::vector<juce::int64> linkedNonFinite;
    juce::int64 outputLength = 0;
    juce::String wholeLine;
    if (o.wholeFile)
    {
        // Passes count from 0. When learning has used that number, the analysis becomes pass 1 and
        // the rendering pass 2.
        const int firstPass = o.learn ? 1 : 0;
        const auto whole = analyseWholeFile (renderer, input, o.block, passProgress (firstPass, "analysing"));
        // The notes come from the plan and not from the rendering pass, so the report is filled
        // even when no audio is written.
        replayPlannedFrames (whole, takeFrame);
        if (! o.analyze)
            linkedNonFinite = renderPlanned (whole, input, audioOut.get(), stems, o.keepLatency, o.block,
                                             passProgress (firstPass + 1, "rendering"));
        nonFinite = whole.nonFinite;
        // Keeping the latency makes the file longer by that many samples: an input of 48000 with a
        // latency of 100 gives 48100.
        outputLength = input.length() + (o.keepLatency ? whole.latency : 0);
        wholeLine = describePlan (whole);
    }
    else
    {
        // A null output means analysis only: the frames still arrive, but no audio is written.
        renderer.render (audioOut.get(), o.keepLatency, takeFrame, stems);
        nonFinite = renderer.nonFiniteSamples();
        linkedNonFinite = renderer.linkedNonFiniteSamples();
        outputLength = renderer.outputLength (o.keepLatency);
    }
    if (audioOut != nullptr)
        audioOut->finish (outputLength);
    // The same length as the main output, so the stems stay aligned with it sample for sample.
    for (auto& out : linkedOuts)
        out->finish (outputLength);
    // Cleared before any warning or table is printed, otherwise that text would run into the bar's
    // line.
    bar.clear();

    const auto report = notes.report();
    // Without a single frame there is no last target to show, so the parameter's value stands in
    // for it.
    const auto settings = settingsLine (renderer,
                                        notes.frames() == 0 ? renderer.parameter (tonvel::paramTarget) : notes.lastFrame().target,
                                        o.wholeFile);

    const PictureText words { inputFile.getFileName() + (o.wholeFile ? "   (whole file)" : ""),
                              juce::String (report.seconds, 1) + " s   -   " + juce::String (report.rows.size())
                                  + " notes   -   " + settings.fromFirstOccurrenceOf ("Settings: ", false, false).trim() };
    // Staged before the first commit: if the picture cannot be encoded or a report cannot be
    // written, the exception leaves through here while earlier files at the destinations are still
    // unchanged.
    const auto extras = stageExtras (o, paths, report, renderer, pictureFeed.get(), words);

    // Everything is complete on disk; only now does any destination change.
    if (audioFile != nullptr)
        audioFile->commit();
    for (auto& f : linkedFiles)
        f->commit();
    for (auto& f : extras)
        f->commit();

    // From here on the files are in place, so these are warnings only and the command still
    // returns exitOk.
    if (nonFinite > 0)
        warn (juce::String (nonFinite) + " input samples were not numbers (NaN or infinite) and were "
              "rendered as silence");
    warnLimited (input);
    for (const auto& linked : linkedInputs)
        warnLimited (*linked);
    if (audioOut != nullptr)
        warnClipped (*audioOut, paths.audio, outFormat);
    for (size_t k = 0; k < linkedOuts.size(); ++k)
        warnClipped (*linkedOuts[k], paths.linked[k], linkedFormats[k]);
    for (size_t k = 0; k < linkedInputs.size(); ++k)
        if (const auto broken = linkedNonFinite[k]; broken > 0)
            warn (juce::String (broken) + " samples of " + linkedInputs[k]->name() + " were not numbers (NaN or "
                  "infinite) and were rendered as silence");

    // Quiet silences stdout only; the warnings above appear regardless.
    if (! o.quiet)
    {
        // The learn and whole-file lines are empty strings when those passes did not run, so they
        // can be joined without a test.
        sayDone (o, paths, report, learnLine + wholeLine + settings, startMs);
        if (! o.analyze)
            for (size_t k = 0; k < linkedInputs.size(); ++k)
                say ("Linked " + juce::String (linkedInputs[k]->name()) + " rendered with the same corrections to "
                     + paths.linked[k].getFullPathName() + "\n");
    }
    return exitOk;
}

} // namespace

// The boundary for errors: the code below throws, and here an exception becomes one line on stderr
// and an exit code.
int runCommand (int argc, char** argv)
{
    try
    {
        const auto options = parseOptions (std::vector<std::string> (argv + 1, argv + argc));
        if (options.help)
        {
            // Answered before the handlers and the framework are set up, as printing the text
            // needs neither.
            std::fputs (helpText().c_str(), stdout);
            return exitOk;
        }

        // Installed before any work starts, so it is in force by the time the first temporary file
        // exists.
        installInterruptCleanup();
        stopWithBatchParent();
        // Lives until the try block is left, so it covers all three commands and, after an
        // exception, is shut down before the handler prints.
        juce::ScopedJuceInitialiser_GUI framework;
        // The output folder decides first: with --out-dir the command is a batch, whatever else
        // was given.
        if (! options.outDir.empty())
            return renderBatch (options);
        return options.makeExample.empty() ? render (options) : makeExample (options);
    }
    catch (const UsageError& e)
    {
        // This handler stands before the general one so that a mistake in the command line gets
        // its own exit code and a message without the word "error".
        std::fprintf (stderr, "tonvel-render: %s\n", escapedText (e.what()).c_str());
        return exitUsage;
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "tonvel-render: error: %s\n", escapedText (e.what()).c_str());
        return exitInternal;
    }
}

} // namespace tonvelapp
