#include "app/batch/Batch.h"

#include "app/batch/BatchChild.h"
#include "app/Errors.h"
#include "app/batch/Progress.h"
#include "app/batch/Scratch.h"
#include "app/files/SafeOutput.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

namespace tonvelapp
{

namespace
{

const char* const audioExtensions = "wav;wave;aif;aiff;flac";

juce::String spreadText (double db) { return db < 0.0 ? juce::String ("-") : juce::String (db, 1) + " dB"; }

juce::String padLeft (const juce::String& s, int width) { return juce::String::repeatedString (" ", width - s.length()) + s; }
juce::String padRight (const juce::String& s, int width) { return s + juce::String::repeatedString (" ", width - s.length()); }

// The last thing a failed render printed (its error), without the command's
// name; a render killed by a signal had no last word.
juce::String failureText (const juce::String& output, const std::string& ending)
{
    juce::StringArray lines;
    lines.addLines (output.trim());
    lines.removeEmptyStrings();
    if (lines.isEmpty() || juce::String (ending).startsWith ("was killed"))
        return "the render " + juce::String (ending);
    const auto prefix = juce::String ("tonvel-render: ");
    const auto last = lines[lines.size() - 1];
    return last.startsWith (prefix) ? last.substring (prefix.length()) : last;
}

// A render's last word as one line of ours, whatever its names hold.
juce::String shownMessage (const juce::String& message)
{
    const auto line = escapedLine (message.toStdString());
    return juce::String::fromUTF8 (line.data(), static_cast<int> (line.size()));
}

juce::String progressLine (const BatchResult& r, int done, int total)
{
    auto line = "[" + juce::String (done) + "/" + juce::String (total) + "] " + shownName (r.input) + ": ";
    if (! r.ok)
        return line + "FAILED, skipped: " + shownMessage (r.message) + "\n";
    return line + juce::String (r.notes) + " notes, spread " + spreadText (r.spreadBefore) + " -> "
           + spreadText (r.spreadAfter) + ", " + juce::String (r.seconds, 1) + " s in " + juce::String (r.elapsed, 2)
           + " s\n";
}

} // namespace

std::vector<juce::File> batchInputs (const std::vector<std::string>& arguments)
{
    std::vector<juce::File> files;
    for (const auto& argument : arguments)
    {
        const auto f = fileFromArgument (argument);
        if (! f.isDirectory())
        {
            files.push_back (f); // a missing or unreadable file fails on its own, in its turn
            continue;
        }
        // Listed by bytes: the framework's listing reads every name as UTF-8 and
        // drops one that is not (an older tool's "caf\xe9.wav") without a word.
        std::vector<std::string> found;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator (f.getFullPathName().toStdString(), ec))
        {
            const auto name = entry.path().filename().string();
            const auto dot = name.rfind ('.');
            if (name[0] == '.' || dot == std::string::npos || ! entry.is_regular_file (ec)
                || ! juce::StringArray::fromTokens (audioExtensions, ";", "").contains (juce::String (name.substr (dot + 1)), true))
                continue;
            found.push_back (entry.path().string());
        }
        std::sort (found.begin(), found.end());
        const auto before = files.size();
        for (const auto& path : found)
            files.push_back (juce::File (juce::String::fromUTF8 (path.data(), static_cast<int> (path.size()))));
        if (files.size() == before)
            throw UsageError (argument + " holds no WAV, AIFF or FLAC files");
    }
    return files;
}

void readReportFigures (const juce::String& json, BatchResult& result)
{
    const auto report = juce::JSON::parse (json);
    result.seconds = report["seconds"];
    if (const auto* rows = report["notes"].getArray())
        result.notes = rows->size();

    double lowBefore = 0.0, highBefore = 0.0, lowAfter = 0.0, highAfter = 0.0;
    int pitches = 0;
    for (const auto* group : { "often_loud", "often_weak", "balanced" })
    {
        if (const auto* list = report["summary"][group].getArray())
        {
            for (const auto& p : *list)
            {
                const double before = p["before_db"], after = p["after_db"];
                lowBefore = pitches == 0 ? before : std::min (lowBefore, before);
                highBefore = pitches == 0 ? before : std::max (highBefore, before);
                lowAfter = pitches == 0 ? after : std::min (lowAfter, after);
                highAfter = pitches == 0 ? after : std::max (highAfter, after);
                ++pitches;
            }
        }
    }
    result.spreadBefore = pitches >= 2 ? highBefore - lowBefore : -1.0;
    result.spreadAfter = pitches >= 2 ? highAfter - lowAfter : -1.0;
}

juce::String formatBatchTable (const std::vector<BatchResult>& results)
{
    // Names as they are printed, bytes that are not UTF-8 and control characters
    // escaped, so that each row is one line and the columns line up by what the
    // reader sees.
    std::vector<juce::String> names;
    int width = 4;
    for (const auto& r : results)
    {
        names.push_back (shownName (r.input));
        width = std::max (width, names.back().length());
    }
    juce::String out = padRight ("file", width) + "  notes  spread before   after    speed\n";
    for (size_t i = 0; i < results.size(); ++i)
    {
        const auto& r = results[i];
        out << padRight (names[i], width) << "  ";
        if (! r.ok)
        {
            out << "failed: " << shownMessage (r.message) << "\n";
            continue;
        }
        const auto speed = juce::String (juce::roundToInt (r.seconds / std::max (r.elapsed, 1.0e-6))) + "x";
        out << padLeft (juce::String (r.notes), 5) << padLeft (spreadText (r.spreadBefore), 15)
            << padLeft (spreadText (r.spreadAfter), 9) << padLeft (speed, 9) << "\n";
    }
    return out;
}

namespace
{
// Every input with its destination in `dir`, checked before any work starts.
std::vector<BatchResult> plannedResults (const BatchSetup& o, const juce::File& dir)
{
    const auto inputs = batchInputs (o.inputs);
    std::vector<BatchResult> results (inputs.size());
    std::set<std::string> names;
    for (size_t i = 0; i < inputs.size(); ++i)
    {
        results[i].input = inputs[i];
        results[i].output = dir.getChildFile (inputs[i].getFileName());
        if (! names.insert (std::filesystem::weakly_canonical (results[i].output.getFullPathName().toStdString()).string())
                  .second)
            throw UsageError (results[i].output.getFullPathName().toStdString()
                              + " would be written twice: two inputs have the same name");
        checkOutputPath (results[i].output, inputs[i], o.force, "output");
    }
    return results;
}

// What one file's render said and how it ended: "" for a clean exit, else how
// ("ended with status 2", "was killed by signal 9 (Killed)").
struct ChildEnd
{
    juce::String output;
    std::string ending = "was not started";
};

// Runs one render to its end. Its progress reports go to onProgress, line by
// line as they come; anything else is what it had to say.
ChildEnd runChild (const juce::StringArray& args, std::mutex& starting, const juce::File& output,
                   const std::function<void (double)>& onProgress)
{
    ChildEnd end;
    BatchChild child;
    bool started = false;
    {
        // A child started while another's pipe is still open in this process
        // would inherit it and hold that render's output open until it ends.
        const std::lock_guard<std::mutex> one (starting);
        started = child.start (args);
    }
    if (! started)
    {
        if (batchInterruption() == 0)
            end.output = "cannot start " + args[0];
        return end;
    }

    std::string line;
    auto take = [&] {
        double fraction = 0.0;
        if (parseProgressReport (line, fraction))
            onProgress (fraction);
        else
            end.output << juce::String::fromUTF8 (line.data(), static_cast<int> (line.size())) << "\n";
        line.clear();
    };
    char chunk[4096];
    for (int n = child.read (chunk, sizeof (chunk)); n > 0; n = child.read (chunk, sizeof (chunk)))
    {
        for (int k = 0; k < n; ++k)
        {
            if (chunk[k] == '\n')
                take();
            else
                line += chunk[k];
        }
    }
    if (! line.empty())
        take();
    end.ending = child.wait();
    // Killed outright, it could not remove its own temporary file; now that it is
    // gone, its lock is free.
    if (end.ending.rfind ("was killed", 0) == 0)
        removeGoneTemporaries (output.getParentDirectory());
    return end;
}

// The file's line (or, on a terminal with the bar, only its failure) as it finishes.
void sayFileDone (const BatchSetup& o, const BatchResult& r, int done, int total, bool fileLines)
{
    if (fileLines)
        std::fputs (escapedText (progressLine (r, done, total).toStdString()).c_str(), stdout);
    std::fflush (stdout);
    if (! o.quiet && r.ok && r.message.isNotEmpty())
        std::fprintf (stderr, "%s\n", escapedText (r.message.toStdString()).c_str());
    else if (! r.ok && ! fileLines)
    {
        // Most of the render's own errors already begin with the file's path, as it shows it.
        const auto path = shownPath (r.input);
        const auto text = r.message.startsWith (path) ? r.message : path + ": " + r.message;
        std::fprintf (stderr, "tonvel-render: %s\n", escapedLine (text.toStdString()).c_str());
    }
}

void sayBatchDone (const std::vector<BatchResult>& results, long failed, double elapsed, int jobs, const juce::File& dir)
{
    const auto total = static_cast<long> (results.size());
    double audio = 0.0;
    for (const auto& r : results)
        audio += r.seconds;
    const auto text = "\n" + formatBatchTable (results) + "\nRendered " + juce::String (total - failed) + " of "
                      + juce::String (total) + " files (" + juce::String (audio, 1) + " s of audio) in "
                      + juce::String (elapsed, 2) + " s with " + juce::String (jobs) + " jobs to " + shownPath (dir)
                      + (failed > 0 ? "; " + juce::String (failed) + " failed" : juce::String()) + "\n";
    std::fputs (escapedText (text.toStdString()).c_str(), stdout);
}
} // namespace

int renderBatch (const BatchSetup& o)
{
    const auto dir = fileFromArgument (o.outDir);
    if (dir.exists() && ! dir.isDirectory())
        throw UsageError ("--out-dir " + o.outDir + " is a file, not a folder");
    if (! dir.isDirectory())
        throw UsageError ("--out-dir " + o.outDir + ": no such folder");
    auto results = plannedResults (o, dir);
    // A batch killed outright (its whole process group) left its renders' temporaries here.
    removeGoneTemporaries (dir);

    const ScratchFolder scratch (juce::File::getSpecialLocation (juce::File::tempDirectory));
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    const int total = static_cast<int> (results.size());
    const int jobs = std::clamp (o.jobs > 0 ? o.jobs : static_cast<int> (std::thread::hardware_concurrency()), 1,
                                 std::max (total, 1));

    // Interrupted, the batch stops its renders, waits for them and cleans up
    // before it ends as the signal would have ended it.
    prepareBatchSignals (jobs);
    std::atomic<int> next { 0 };
    std::mutex printing, starting;
    int done = 0;
    const double startMs = juce::Time::getMillisecondCounterHiRes();

    // On a terminal one bar covers the whole batch; the per-file lines go to
    // standard output unless that is the same terminal.
    ProgressBar bar (! o.quiet && stderrIsTerminal());
    const bool fileLines = ! o.quiet && ! (bar.isEnabled() && stdoutIsTerminal());
    std::vector<double> weights;
    for (const auto& r : results)
        weights.push_back (static_cast<double> (r.input.getSize()));
    BatchProgress progress (weights);
    auto redraw = [&] { bar.update (progress.fraction(), "rendering", progress.detail()); };

    auto work = [&] {
        for (int i = next++; i < total && batchInterruption() == 0; i = next++)
        {
            auto& r = results[static_cast<size_t> (i)];
            const auto report = scratch.dir().getChildFile (juce::String (i) + ".json");
            juce::StringArray args { self.getFullPathName(), r.input.getFullPathName(), r.output.getFullPathName() };
            for (const auto& a : o.perFile)
                args.add (a);
            args.addArray ({ "--report", report.getFullPathName(), "--quiet" });
            if (bar.isEnabled())
                args.add ("--progress-lines");
            {
                const std::lock_guard<std::mutex> lock (printing);
                progress.start (i);
                redraw();
            }

            const double began = juce::Time::getMillisecondCounterHiRes();
            const auto end = runChild (args, starting, r.output, [&] (double fraction) {
                const std::lock_guard<std::mutex> lock (printing);
                progress.set (i, fraction);
                redraw();
            });
            r.elapsed = (juce::Time::getMillisecondCounterHiRes() - began) / 1000.0;
            r.ok = end.ending.empty() && report.existsAsFile();
            if (r.ok)
            {
                readReportFigures (report.loadFileAsString(), r);
                r.message = end.output.trim();
            }
            else
                r.message = failureText (end.output, end.ending);

            const std::lock_guard<std::mutex> lock (printing);
            ++done;
            progress.finish (i);
            bar.clear();
            sayFileDone (o, r, done, total, fileLines);
            redraw();
        }
    };
    std::vector<std::thread> workers;
    for (int j = 1; j < jobs; ++j)
        workers.emplace_back (work);
    work();
    for (auto& w : workers)
        w.join();
    bar.clear();
    if (batchInterruption() != 0)
    {
        const auto written = std::count_if (results.begin(), results.end(), [] (const BatchResult& r) { return r.ok; });
        std::fprintf (stderr, "tonvel-render: interrupted; %d of %d files were written%s\n", static_cast<int> (written),
                      total, written < total ? ", the others stopped and left nothing behind" : "");
        scratch.remove();
        endByInterruption();
    }

    const double elapsed = (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0;
    const auto failed = static_cast<long> (
        std::count_if (results.begin(), results.end(), [] (const BatchResult& r) { return ! r.ok; }));
    if (! o.quiet)
        sayBatchDone (results, failed, elapsed, jobs, dir);
    return failed > 0 ? exitUsage : exitOk;
}

} // namespace tonvelapp
