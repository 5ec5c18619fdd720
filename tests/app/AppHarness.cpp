/*
 * Helpers for the app tests: a temporary directory that removes itself, a run of the render
 * program as a child process, audio files written and read through JUCE's formats, and a bass line
 * with noise as test signal. writeAudio reports trouble through gtest's fatal assertions, while
 * readAudio and runRender leave it to the caller to look at the result.
 */
#include "AppHarness.h"

#include "Signals.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace apptest
{

TempDir::TempDir()
{
    // Unique across processes: test programs run side by side, and a name taken
    // by another one must not be shared (nor removed under it).
    const auto base = juce::File::getSpecialLocation (juce::File::tempDirectory);
    // mkdir tests and claims the name in one step, so two processes cannot both get it. Only a
    // name that exists already leads to another draw.
    do
        dir = base.getChildFile ("tonvel-app-test-" + juce::String (static_cast<int> (::getpid())) + "-"
                                 + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()));
    while (::mkdir (dir.getFullPathName().toRawUTF8(), 0700) != 0 && errno == EEXIST);
}

TempDir::~TempDir() { dir.deleteRecursively(); }

// Lists files and directories of the top level only, sorted with case because the file system
// promises no order.
juce::StringArray TempDir::names() const
{
    juce::StringArray list;
    for (const auto& f : dir.findChildFiles (juce::File::findFilesAndDirectories, false))
        list.add (f.getFileName());
    list.sort (false);
    return list;
}

// The child inherits the working directory, so it is changed for the whole test process and set
// back afterwards; threads that use relative paths must not run meanwhile. An empty `workingDir`
// leaves it as it is.
RunResult runRender (const juce::StringArray& args, const juce::File& workingDir)
{
    const auto previous = juce::File::getCurrentWorkingDirectory();
    if (workingDir != juce::File())
        workingDir.setAsCurrentWorkingDirectory();

    juce::StringArray command;
    command.add (TONVEL_RENDER_PATH);
    command.addArray (args);

    RunResult result;
    juce::ChildProcess process;
    if (process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
    {
        // Reads until the child closes its output, so a full pipe cannot block the child. The
        // limit of 120000 ms therefore counts only from then on.
        result.output = process.readAllProcessOutput();
        process.waitForProcessToFinish (120000);
        result.exitCode = static_cast<int> (process.getExitCode());
    }
    // Reached after a failed start too, where `result` keeps its initial values.
    previous.setAsCurrentWorkingDirectory();
    return result;
}

void writeAudio (const juce::File& file, const Audio& audio)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto* format = formats.findFormatForFileExtension (file.getFileExtension());
    ASSERT_NE (format, nullptr) << file.getFullPathName();

    // A FileOutputStream on an existing file appends to it, so the old content has to go first.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (
        stream.get(), audio.rate, static_cast<unsigned int> (audio.channels.size()), audio.bits, {}, 0));
    ASSERT_NE (writer, nullptr) << "cannot write " << audio.bits << " bits to " << file.getFullPathName();
    // The writer owns the stream once it exists. Until the check above has passed, `stream` keeps
    // it, so a failed creation does not leak it.
    stream.release();

    std::vector<const float*> ptrs;
    for (const auto& c : audio.channels)
        ptrs.push_back (c.data());
    ASSERT_TRUE (writer->writeFromFloatArrays (ptrs.data(), static_cast<int> (ptrs.size()),
                                               static_cast<int> (audio.length())));
}

Audio readAudio (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::make_unique<juce::FileInputStream> (file)));
    Audio audio;
    // A file that is missing or in no known format gives an Audio without channels.
    if (reader == nullptr)
        return audio;
    audio.rate = reader->sampleRate;
    audio.bits = static_cast<int> (reader->bitsPerSample);
    audio.isFloat = reader->usesFloatingPointData;
    juce::AudioBuffer<float> buffer (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    // Integer formats are converted to float here as well; `bits` and `isFloat` keep what the file
    // held.
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        audio.channels.emplace_back (buffer.getReadPointer (ch), buffer.getReadPointer (ch) + buffer.getNumSamples());
    return audio;
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

Audio monoBass (double rate, double seconds, unsigned seed)
{
    Audio a;
    a.rate = rate;
    a.bits = 16;
    a.channels.push_back (testBass (rate, seconds, seed));
    return a;
}

std::vector<float> testBass (double rate, double seconds, unsigned seed)
{
    std::vector<testsig::BassNote> notes;
    const int pitches[] = { 28, 33, 38, 31, 40, 35 };
    double t = 0.0;
    for (int i = 0; t < seconds; ++i)
    {
        // Six pitches and three levels (-22, -19, -16) repeat. A note and its gap take 0.35 s, so
        // one second needs three notes, which end at 1.05 s.
        const testsig::BassNote n { pitches[i % 6], -22.0 + 3.0 * (i % 3), 0.3, 0.05 };
        notes.push_back (n);
        t += n.seconds + n.gapSeconds;
    }
    auto x = testsig::bassLine (notes, rate);
    // Brings the line to the exact length asked for, cutting the last note or filling up with
    // silence: 48000 samples for one second at 48 kHz.
    x.resize (static_cast<size_t> (seconds * rate), 0.0f);
    const auto hiss = testsig::noise (static_cast<int> (x.size()), seed, 0.002);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] += hiss[i];
    return x;
}

// Found from this file, which stays at the top of the app tests.
juce::File exampleFile()
{
    const auto here = std::filesystem::path (__FILE__).parent_path();
    return juce::File (juce::String ((here / ".." / ".." / "examples" / "bassline.wav").lexically_normal().string()));
}

} // namespace apptest
