// Messages that name exactly what is wrong, and --force that replaces files only.

#include "AppHarness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sys/stat.h>

using namespace apptest;

namespace
{

Audio shortBass() { return monoBass (48000.0, 2.0, 3u); }

// The WAV as a recorder leaves it when it stops before writing the sizes.
void zeroTheDataSize (const juce::File& wav)
{
    auto bytes = bytesOf (wav);
    auto* p = static_cast<char*> (bytes.getData());
    for (size_t i = 12; i + 8 <= bytes.getSize(); ++i)
        if (std::memcmp (p + i, "data", 4) == 0)
        {
            std::memset (p + i + 4, 0, 4);
            break;
        }
    wav.replaceWithData (bytes.getData(), bytes.getSize());
}

// A saved state whose text hides 30 000 overlong '<' (C0 BC): read by the
// framework's XML reader it nested until the stack ran out.
void writeHostileState (const juce::File& file)
{
    juce::MemoryOutputStream text;
    text << "<TONVEL>";
    for (int i = 0; i < 30000; ++i)
        text.write ("\xc0\xbc\x41\x3e", 4);
    text << "</TONVEL>";
    juce::MemoryOutputStream blob;
    blob.writeInt (0x21324356);
    blob.writeInt (static_cast<int> (text.getDataSize()));
    blob.write (text.getData(), text.getDataSize());
    blob.writeByte (0);
    file.replaceWithData (blob.getData(), blob.getDataSize());
}

} // namespace

TEST (Messages, NameWhatIsWrongAndForceReplacesFilesOnly)
{
    struct Case
    {
        const char* name;
        std::function<void (const TempDir&)> setUp; // in.wav exists before this runs
        juce::StringArray args;                     // "@" stands for the test folder
        int exitCode;
        const char* said;
        std::function<bool (const TempDir&)> after;
    };
    const auto isFifo = [] (const TempDir& t) { return std::filesystem::is_fifo (t.file ("out.wav").getFullPathName().toStdString()); };
    const Case cases[] = {
        { "--out-dir names a file", [] (const TempDir& t) { t.file ("plain").replaceWithText ("x"); },
          { "--out-dir", "@/plain", "@/in.wav" }, 2, "--out-dir @/plain is a file, not a folder", nullptr },
        { "--force onto a FIFO", [] (const TempDir& t) { ::mkfifo (t.file ("out.wav").getFullPathName().toRawUTF8(), 0644); },
          { "@/in.wav", "@/out.wav", "--force" }, 2, "output @/out.wav is a FIFO; --force replaces only regular files", isFifo },
        { "--force onto a link to a device",
          [] (const TempDir& t) { juce::File ("/dev/null").createSymbolicLink (t.file ("out.wav"), true); },
          { "@/in.wav", "@/out.wav", "--force" }, 2, "output @/out.wav is a character device; --force replaces only regular files",
          [] (const TempDir& t) { return t.file ("out.wav").isSymbolicLink(); } },
        { "a preset that hides nesting in overlong characters", [] (const TempDir& t) { writeHostileState (t.file ("hostile.state")); },
          { "@/in.wav", "@/out.wav", "--preset", "@/hostile.state" }, 2, "@/hostile.state is not a saved Tonvel state",
          [] (const TempDir& t) { return ! t.file ("out.wav").exists(); } },
        { "--force onto a file replaces it", [] (const TempDir& t) { t.file ("out.wav").replaceWithText ("old"); },
          { "@/in.wav", "@/out.wav", "--force", "--quiet" }, 0, "",
          [] (const TempDir& t) { return readAudio (t.file ("out.wav")).length() == 96000; } },
        { "audio size 0 in the header, samples in the file", [] (const TempDir& t) { zeroTheDataSize (t.file ("in.wav")); },
          { "@/in.wav", "@/out.wav", "--quiet" }, 0,
          "@/in.wav: the header gives its audio a size of 0 (a recording that was not finished?); reading the 2.0 s (96000 samples) the file holds",
          [] (const TempDir& t) { return readAudio (t.file ("out.wav")).length() == 96000; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempDir tmp;
        writeAudio (tmp.file ("in.wav"), shortBass());
        if (c.setUp)
            c.setUp (tmp);
        juce::StringArray args;
        for (const auto& a : c.args)
            args.add (a.replace ("@", tmp.dir.getFullPathName()));
        const auto run = runRender (args);
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
        EXPECT_TRUE (run.output.contains (juce::String (c.said).replace ("@", tmp.dir.getFullPathName()))) << run.output;
        if (c.after)
        {
            EXPECT_TRUE (c.after (tmp));
        }
    }
}

// A full disk is reported against the file the user named, not the temporary
// one (which is gone by then). The file size limit stands in for the full disk.
TEST (Messages, AFullDiskNamesTheOutput)
{
    TempDir tmp;
    writeAudio (tmp.file ("in.wav"), shortBass());
    const auto out = tmp.file ("out.wav");
    juce::ChildProcess shell;
    ASSERT_TRUE (shell.start (juce::StringArray { "/bin/sh", "-c", "ulimit -f 64; trap '' XFSZ; exec \"$0\" \"$1\" \"$2\"",
                                                  TONVEL_RENDER_PATH, tmp.file ("in.wav").getFullPathName(), out.getFullPathName() }));
    const auto said = shell.readAllProcessOutput();
    shell.waitForProcessToFinish (60000);
    EXPECT_EQ (shell.getExitCode(), 1u) << said;
    EXPECT_TRUE (said.contains ("cannot write " + out.getFullPathName() + " completely (is the disk full?)")) << said;
    EXPECT_FALSE (said.contains (".tonvel-")) << said;
    EXPECT_EQ (tmp.names(), juce::StringArray ({ "in.wav" }));
}

// An empty name, as `tonvel-render "$UNSET" out.wav` gives it (through a shell:
// the test's process runner drops empty arguments).
TEST (Messages, AnEmptyInputNameSaysSo)
{
    TempDir tmp;
    juce::ChildProcess shell;
    ASSERT_TRUE (shell.start (juce::StringArray { "/bin/sh", "-c", "exec \"$0\" \"\" \"$1\"", TONVEL_RENDER_PATH,
                                                  tmp.file ("out.wav").getFullPathName() }));
    const auto said = shell.readAllProcessOutput();
    shell.waitForProcessToFinish (60000);
    EXPECT_EQ (shell.getExitCode(), 2u) << said;
    EXPECT_EQ (said.trim(), "tonvel-render: an empty path was given; name a file");
}

// The settings line says every setting as the run took it, each with its own figure
// and unit, and with auto on where the target went instead of the knob's value.
TEST (Messages, TheSettingsLineSaysWhatTheRunTook)
{
    TempDir tmp;
    writeAudio (tmp.file ("in.wav"), shortBass());
    const auto in = tmp.file ("in.wav").getFullPathName();
    struct Case
    {
        juce::StringArray options;
        const char* said;
    };
    const Case cases[] = {
        { { "--auto", "off" }, "Settings: target -18.0 dB, fundamental 80.0 %, harmonics 50.0 %, groove 65.0 %, "
                               "max correction 6.0 dB\n" },
        { { "--target", "-24", "--auto", "off", "--fund", "90", "--harm", "30", "--groove", "40", "--maxcorr", "9" },
          "Settings: target -24.0 dB, fundamental 90.0 %, harmonics 30.0 %, groove 40.0 %, max correction 9.0 dB\n" },
        { { "--fund", "12.3", "--maxcorr", "0" }, "dB, fundamental 12.3 %, harmonics 50.0 %, groove 65.0 %, "
                                                  "max correction 0.0 dB\n" },
        { {}, "Settings: target auto, ended at -" },
        { { "--whole-file" }, "Settings: target auto, the file's mean -" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.options.joinIntoString (" "));
        auto args = juce::StringArray { "analyze", in };
        args.addArray (c.options);
        const auto run = runRender (args);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (run.output.contains (c.said)) << run.output;
    }
}
