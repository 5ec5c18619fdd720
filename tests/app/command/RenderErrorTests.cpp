// Bad usage and bad input: one clear line, exit status 2, and nothing written,
// nothing damaged. An interrupted render leaves nothing behind either.

#include "AppHarness.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Runs the render binary on a table of faulty command lines and files, each in a fresh folder, and
// compares the folder's names and contents before and after. Two further tests check the help text
// and an interrupt sent while a render is writing. Rows of the table carry their own set-up step,
// built by small helpers that return a function to be called later with the folder. POSIX leaves
// the declaration of environ to the program; the interrupt test passes it on so that the child
// gets the same environment.
extern char** environ;

using namespace apptest;

namespace
{

// Gives as many channels as asked for, in spite of the name. They all hold the same samples, since
// each is made with the same seed.
Audio monoAudio (double rate, double seconds, int channels = 1)
{
    Audio a;
    a.rate = rate;
    a.bits = 16;
    for (int ch = 0; ch < channels; ++ch)
        a.channels.push_back (testBass (rate, seconds, 5u));
    return a;
}

// One row of the table. The test writes in.wav, calls setUp unless it is null, runs the binary
// with args, and then compares the exit code and looks for message.
struct BadCase
{
    const char* name;
    std::function<void (const TempDir&)> setUp; // in.wav is written before this runs
    juce::StringArray args;                     // relative to the test folder
    int exitCode;
    // Needs to be only a part of the printed line, so paths and wording around it may vary.
    const char* message;
};

// Plain text rather than audio, so an output written over it, even in part, cannot be mistaken for
// it.
const juce::String existingContent ("an existing file that must survive");

} // namespace

// A refused run has to leave the folder exactly as it was. Names and bytes are therefore recorded
// after the set-up and compared after the run, whatever the row is about.
TEST (RenderErrors, BadInputIsRefusedAndNothingIsWrittenOrDamaged)
{
    // A state's XML in the framework's wrapper, as a preset file.
    const auto writeState = [] (const char* name, const juce::String& xml) {
        // Captures by copy, because the returned function runs long after writeState has returned
        // and its parameters are gone. The name is kept as a pointer, so it must be a string
        // literal or live as long as the table.
        return [=] (const TempDir& t) {
            juce::MemoryOutputStream out;
            out.writeInt (0x21324356);
            // The length counts the UTF-8 bytes of the XML without the zero byte that follows it.
            // For <TONVEL base64:x="-7.0"/> that is 25.
            out.writeInt ((int) xml.getNumBytesAsUTF8());
            out << xml;
            out.writeByte (0);
            t.file (name).replaceWithData (out.getData(), out.getDataSize());
        };
    };
    // Serves for inputs that are not audio, for the empty file and for existing outputs that must
    // survive.
    const auto writeText = [] (const char* name, const juce::String& text) {
        return [=] (const TempDir& t) { t.file (name).replaceWithText (text); };
    };
    // Writes at a fixed 48000 Hz, so the number of samples sets the duration: 144000 of them last
    // 3 seconds. Samples meant for this helper have to be made for the same rate.
    const auto writeMono = [] (const char* name, std::vector<float> samples) {
        return [=] (const TempDir& t) { writeAudio (t.file (name), { 48000.0, 16, false, { samples } }); };
    };
    // Six different pitches, each played once. The line is full of notes, yet no pitch reaches the
    // two plays that a reference needs, so it must fail for that reason and not for silence or
    // missing notes.
    std::vector<testsig::BassNote> eachPitchOnce;
    for (const int midi : { 28, 31, 33, 36, 38, 40 })
        eachPitchOnce.push_back ({ midi, -20.0, 0.4, 0.1 });
    // A row has room for one set-up function, so this one does two things: it makes the output
    // folder, then builds the silent file's writer and calls it at once with the same folder.
    const auto silentFolderAndReference = [=] (const TempDir& t) {
        t.file ("outdir").createDirectory();
        writeMono ("silent.wav", testsig::silence (144000)) (t);
    };

    // Many rows sit just outside a limit or combine two conditions. Rates of 4000 and 400000 Hz
    // fall on either side of 8000 to 384000, and 300 letters plus ".wav" make 304 bytes against a
    // limit of 255. The output is also named as the input by another path and through a link,
    // where comparing the text of the names would not be enough. With --force and a missing input,
    // the old output must survive, so it may not be removed before the input has been opened.
    // "--pitch-offset=128=1" must split at its first equals sign.
    const std::vector<BadCase> cases {
        { "missing input", nullptr, { "nothere.wav", "out.wav" }, 2, "nothere.wav: no such file" },
        { "empty input", writeText ("empty.wav", ""), { "empty.wav", "out.wav" }, 2, "is empty" },
        { "text input", writeText ("notes.wav", "not audio at all, just words"), { "notes.wav", "out.wav" }, 2,
          "is not audio" },
        { "folder as input", [] (const TempDir& t) { t.file ("folder").createDirectory(); }, { "folder", "out.wav" }, 2,
          "is a folder" },
        { "three channels", [] (const TempDir& t) { writeAudio (t.file ("three.wav"), monoAudio (48000.0, 0.5, 3)); },
          { "three.wav", "out.wav" }, 2, "has 3 channels; Tonvel takes mono or stereo" },
        { "rate too low", [] (const TempDir& t) { writeAudio (t.file ("low.wav"), monoAudio (4000.0, 0.5)); },
          { "low.wav", "out.wav" }, 2, "sample rate of 4000 Hz; accepted are 8000 to 384000 Hz" },
        { "rate too high", [] (const TempDir& t) { writeAudio (t.file ("high.wav"), monoAudio (400000.0, 0.2)); },
          { "high.wav", "out.wav" }, 2, "sample rate of 400000 Hz" },
        { "output is the input", nullptr, { "in.wav", "in.wav", "--force" }, 2, "is the input file" },
        { "output is the input by another path",
          [] (const TempDir& t) { t.file ("sub").createDirectory(); }, { "in.wav", "sub/../in.wav", "--force" }, 2,
          "is the input file" },
        { "output is the input through a link",
          [] (const TempDir& t) { t.file ("in.wav").createSymbolicLink (t.file ("link.wav"), true); },
          { "in.wav", "link.wav", "--force" }, 2, "is the input file" },
        { "existing output", writeText ("out.wav", existingContent), { "in.wav", "out.wav" }, 2,
          "already exists; use --force" },
        { "existing output, forced, bad input", writeText ("out.wav", existingContent),
          { "nothere.wav", "out.wav", "--force" }, 2, "no such file" },
        { "existing report", writeText ("r.csv", existingContent), { "in.wav", "out.wav", "--report", "r.csv" }, 2,
          "r.csv already exists" },
        { "output folder missing", nullptr, { "in.wav", "nofolder/out.wav" }, 2, "does not exist" },
        { "report folder missing", nullptr, { "in.wav", "out.wav", "--report", "nofolder/r.csv" }, 2, "does not exist" },
        { "dangling link at the output",
          [] (const TempDir& t) { t.file ("gone.wav").createSymbolicLink (t.file ("out.wav"), true); },
          { "in.wav", "out.wav" }, 2, "out.wav already exists; use --force" },
        { "output name too long", nullptr, { "in.wav", juce::String::repeatedString ("a", 300) + ".wav" }, 2,
          "the name is longer than 255 bytes" },
        { "unknown output format", nullptr, { "in.wav", "out.mp3" }, 2, "unknown audio extension" },
        { "float into FLAC", nullptr, { "in.wav", "out.flac", "--bits", "32f" }, 2, "holds 16 or 24 bits" },
        { "report format", nullptr, { "in.wav", "out.wav", "--report", "r.txt" }, 2, "name it .csv or .json" },
        { "picture format", nullptr, { "in.wav", "out.wav", "--png", "p.jpg" }, 2, "name it .png" },
        { "theme without picture", nullptr, { "in.wav", "out.wav", "--theme", "2" }, 2, "only applies to --png" },
        { "theme out of range", nullptr, { "in.wav", "out.wav", "--png", "p.png", "--theme", "4" }, 2, "from 0 to 3" },
        { "same file twice", nullptr, { "in.wav", "out.wav", "--save-preset", "out.wav" }, 2, "named for two outputs" },
        { "preset not a state", writeText ("p.preset", "<xml/>"), { "in.wav", "out.wav", "--preset", "p.preset" }, 2,
          "is not a saved Tonvel state" },
        { "preset crafted to exhaust the parser",
          writeState ("deep.preset", "<TONVEL>" + juce::String::repeatedString ("<a>", 200000) + "</TONVEL>"),
          { "in.wav", "out.wav", "--preset", "deep.preset" }, 2, "is not a saved Tonvel state" },
        // the framework's tree decodes "base64:" attributes by the byte count at their head
        { "preset with a base64 count below zero", writeState ("p.preset", "<TONVEL base64:x=\"-7.0\"/>"),
          { "in.wav", "out.wav", "--preset", "p.preset" }, 2, "is not a saved Tonvel state" },
        { "preset with a base64 count of 100 MB", writeState ("p.preset", "<TONVEL base64:x=\"100000000.A\"/>"),
          { "in.wav", "out.wav", "--preset", "p.preset" }, 2, "is not a saved Tonvel state" },
        { "preset missing", nullptr, { "in.wav", "out.wav", "--preset", "p.preset" }, 2, "no such file" },
        { "target out of range", nullptr, { "in.wav", "out.wav", "--target", "-60" }, 2,
          "Target Weight takes -48 to -6 dB" },
        { "fund out of range", nullptr, { "in.wav", "out.wav", "--fund=120" }, 2,
          "Fundamental Balance takes 0 to 100 %" },
        { "maxcorr not a number", nullptr, { "in.wav", "out.wav", "--maxcorr", "lots" }, 2, "not a number" },
        { "auto not a switch", nullptr, { "in.wav", "out.wav", "--auto", "maybe" }, 2, "takes on or off" },
        { "block too large", nullptr, { "in.wav", "out.wav", "--block", "100000" }, 2, "from 1 to 16384" },
        { "unknown option", nullptr, { "in.wav", "out.wav", "--loud" }, 2, "unknown option --loud" },
        { "missing value", nullptr, { "in.wav", "out.wav", "--target" }, 2, "--target needs a value" },
        { "no output", nullptr, { "in.wav" }, 2, "needs an input and an output file" },
        { "pitch offset, not a pitch", nullptr, { "in.wav", "out.wav", "--pitch-offset", "E1=+1,H2=+2" }, 2,
          "--pitch-offset H2=+2: H2 is not a pitch; give a note name such as E1, F#1 or Gb1" },
        { "pitch offset, note number past 127", nullptr, { "in.wav", "out.wav", "--pitch-offset=128=1" }, 2,
          "--pitch-offset 128=1: 128 is not a pitch" },
        { "pitch offset, octave past the last", nullptr, { "in.wav", "out.wav", "--pitch-offset", "A9=1" }, 2,
          "--pitch-offset A9=1: A9 is not a pitch" },
        { "pitch offset without a value", nullptr, { "in.wav", "out.wav", "--pitch-offset", "E1=" }, 2,
          "--pitch-offset E1=: no offset; give one in dB from -12 to +12" },
        { "pitch offset not a number", nullptr, { "in.wav", "out.wav", "--pitch-offset", "E1=loud" }, 2,
          "--pitch-offset E1=loud: loud is not a number of dB" },
        { "pitch offset out of range", nullptr, { "in.wav", "out.wav", "--pitch-offset", "D2=-12.5" }, 2,
          "--pitch-offset D2=-12.5: -12.5 dB is out of range; an offset takes -12 to +12 dB" },
        { "pitch offset without =", nullptr, { "in.wav", "out.wav", "--pitch-offset", "E1+2" }, 2,
          "--pitch-offset E1+2: give each pitch with its offset, as PITCH=DB" },
        { "pitch offset, empty entry", nullptr, { "in.wav", "out.wav", "--pitch-offset", "E1=1,,D2=1" }, 2,
          "--pitch-offset E1=1,,D2=1: an empty entry" },
        { "tilt not a number", nullptr, { "in.wav", "out.wav", "--tilt", "steep" }, 2, "--tilt steep: not a number" },
        { "tilt out of range", nullptr, { "analyze", "in.wav", "--tilt", "-13" }, 2,
          "--tilt -13: out of range; the tilt takes -12 to +12 dB per octave" },
        { "reference missing", nullptr, { "in.wav", "out.wav", "--reference", "nothere.wav" }, 2,
          "--reference: " },
        { "reference not audio", writeText ("ref.wav", "words, not a bass"), { "in.wav", "out.wav", "--reference", "ref.wav" },
          2, "ref.wav is not audio" },
        { "reference too short", writeMono ("ref.wav", testBass (48000.0, 1.5, 3u)),
          { "in.wav", "out.wav", "--reference", "ref.wav" }, 2, "ref.wav: the reference is too short" },
        { "reference silent", writeMono ("ref.wav", testsig::silence (144000)),
          { "analyze", "in.wav", "--reference", "ref.wav" }, 2, "ref.wav: the reference is silent" },
        { "reference without bass notes", writeMono ("ref.wav", testsig::noise (144000, 3u, 0.3)),
          { "in.wav", "out.wav", "--reference", "ref.wav" }, 2, "ref.wav: no bass notes were heard in the reference" },
        { "reference playing each pitch once", writeMono ("ref.wav", testsig::bassLine (eachPitchOnce, 48000.0)),
          { "in.wav", "out.wav", "--reference", "ref.wav" }, 2, "ref.wav: the reference plays no pitch 2 times or more" },
        { "reference is the output", writeMono ("ref.wav", testBass (48000.0, 3.0, 3u)),
          { "in.wav", "ref.wav", "--reference", "ref.wav", "--force" }, 2, "ref.wav is the reference being read" },
        { "reference level without a reference", nullptr, { "in.wav", "out.wav", "--reference-level" }, 2,
          "--reference-level takes the level of the reference: it needs --reference FILE" },
        { "reference level with learn", writeMono ("ref.wav", testBass (48000.0, 3.0, 3u)),
          { "in.wav", "out.wav", "--reference", "ref.wav", "--reference-level", "--learn" }, 2,
          "--reference-level and --learn both set the target" },
        { "live with the whole file", nullptr, { "in.wav", "out.wav", "--live", "--whole-file" }, 2,
          "--live hears nothing ahead, --whole-file plans knowing the whole file; give one of them" },
        { "batch, live with the whole file", nullptr, { "--out-dir", "outdir", "in.wav", "--whole-file", "--live" }, 2,
          "--live hears nothing ahead, --whole-file plans knowing the whole file; give one of them" },
        { "analyze in live", nullptr, { "analyze", "in.wav", "--live" }, 2,
          "--live only applies to output audio, which analyze does not write" },
        { "batch with a silent reference", silentFolderAndReference,
          { "--out-dir", "outdir", "in.wav", "--reference", "silent.wav" }, 2, "silent.wav: the reference is silent" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new folder for each row, so links, presets and existing outputs of one row cannot
        // affect the next.
        TempDir tmp;
        // Written before setUp because one row makes a link that points to it. Half a second is
        // enough, as no row is meant to reach the end of a render.
        writeAudio (tmp.file ("in.wav"), monoAudio (48000.0, 0.5));
        if (c.setUp)
            c.setUp (tmp);

        // Taken after setUp, so the files a row prepares belong to the expected state.
        const auto before = tmp.names();
        // Holds the bytes of regular files only. Folders, and a link whose target does not exist,
        // are covered by the comparison of names alone.
        std::map<juce::String, juce::MemoryBlock> contents;
        for (const auto& n : before)
            if (tmp.file (n).existsAsFile())
                contents[n] = bytesOf (tmp.file (n));

        // The arguments are passed on unchanged and resolve against the working directory, which
        // is why the rows can use bare names such as out.wav.
        const auto run = runRender (c.args, tmp.dir);
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        // trimEnd takes off the closing newline, so any newline still found means a second line
        // was printed; -1 means there is none.
        EXPECT_EQ (run.output.trimEnd().indexOfChar ('\n'), -1) << "not one line: " << run.output;

        // names() includes hidden files, so a temporary file left behind fails here as well as a
        // missing one.
        EXPECT_EQ (tmp.names(), before) << "files appeared or vanished";
        for (const auto& [n, data] : contents)
            EXPECT_TRUE (bytesOf (tmp.file (n)) == data) << n << " was changed";
    }
}

// Needs no test folder, since --help takes no input and no output.
TEST (RenderErrors, HelpNamesEveryOptionAndExitsCleanly)
{
    const auto run = runRender ({ "--help" });
    EXPECT_EQ (run.exitCode, 0);
    // The help text is searched for the options in this list only, so a new option is covered once
    // its name is added here.
    for (const char* option : { "--target", "--auto", "--fund", "--harm", "--groove", "--maxcorr", "--learn", "--preset",
                                "--save-preset", "--bits", "--block", "--keep-latency", "--report", "--force", "--quiet" })
        EXPECT_TRUE (run.output.contains (option)) << option;
}

// An interrupt mid-render removes the half-written file and leaves an existing
// output as it was.
TEST (RenderErrors, InterruptLeavesNoTemporaryAndNoDamage)
{
    TempDir tmp;
    const auto in = tmp.file ("long.wav");
    // Four minutes of audio keep the render busy long enough for the temporary file to be seen and
    // the signal to arrive before it is done.
    writeAudio (in, monoAudio (48000.0, 240.0));
    const auto out = tmp.file ("out.wav");
    // The output already exists, so any additional name in the folder must be the temporary file
    // and not the output itself. --force is needed for the render to start at all.
    out.replaceWithText (existingContent);
    const auto before = tmp.names();

    const std::string binary = TONVEL_RENDER_PATH;
    // These strings own the characters that argv points to, so they have to stay alive until the
    // process has been started.
    const std::string inPath = in.getFullPathName().toStdString(), outPath = out.getFullPathName().toStdString();
    // posix_spawn takes pointers to non-const characters, hence the casts. The first entry is the
    // program's own name, and the null pointer marks the end of the list.
    std::vector<char*> argv { const_cast<char*> (binary.c_str()), const_cast<char*> (inPath.c_str()),
                              const_cast<char*> (outPath.c_str()), const_cast<char*> ("--force"),
                              const_cast<char*> ("--quiet"), nullptr };
    pid_t pid = 0;
    // Started directly rather than through a shell or the framework's process class: the test
    // needs the process id for the signal and the raw status for the check of how it ended.
    ASSERT_EQ (posix_spawn (&pid, binary.c_str(), nullptr, nullptr, argv.data(), environ), 0);

    // Wait until the temporary output exists, then interrupt.
    bool sawTemporary = false;
    // Polls up to 2000 times with 2 ms between tries, so it gives up after a little over 4 seconds
    // if no temporary file appears.
    for (int i = 0; i < 2000 && ! sawTemporary; ++i)
    {
        // One name more than before is the sign; it works for a hidden temporary file because
        // names() lists those too.
        sawTemporary = tmp.names().size() > before.size();
        if (! sawTemporary)
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    // Without this check an interrupt sent before any writing had begun would let the test pass
    // without testing the clean-up.
    ASSERT_TRUE (sawTemporary);
    ::kill (pid, SIGINT);

    int status = 0;
    // Waiting for the process to end comes before the folder is looked at, so its clean-up is over
    // by then.
    ASSERT_EQ (::waitpid (pid, &status, 0), pid);
    // The process has to die of SIGINT itself. A normal exit with some error code would not do,
    // because a calling shell could not tell from it that the run was interrupted.
    EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGINT) << "status " << status;
    // Equal lists show both that the temporary file is gone and that out.wav is still there; its
    // content is compared separately.
    EXPECT_EQ (tmp.names(), before);
    EXPECT_EQ (out.loadFileAsString(), existingContent);
}
