/*
 * Turns the tokens of the command line into one checked Options value, and builds the help and
 * version texts. A reader walks the tokens once and gathers option values, file names and the
 * names of the options used; only then does parseOptions pick the mode (help, example, analyze,
 * batch or single render) and test the combination against that mode's rules. Options for plug-in
 * settings are not spelled out here: they come from the flagged rows of tonvel::paramTable, which
 * also supply the ranges and the help lines. Whatever does not fit ends in a UsageError, so a
 * returned Options has passed the checks of its mode.
 */
#include "app/command/Options.h"

#include "app/Errors.h"
#include "app/command/Numbers.h"
#include "app/command/PitchOffsets.h"
#include "engine/Parameters.h"

#include <juce_core/juce_core.h>

#include <cstdio>
#include <functional>
#include <map>
#include <set>

namespace tonvelapp
{

namespace
{

// A parameter the command line exposes, with the units the plug-in window shows.
struct ParamOption
{
    const char* option;
    // Position of the row in tonvel::paramTable. parseParam and helpText use it to get back to the
    // row for ranges and defaults, and it goes unchanged into ParamSetting.
    int index; // tonvel::ParamIndex
    const char* unit;
    const char* help;
};

// The parameter table's rows that have an option, in host order.
const std::vector<ParamOption> paramOptions = [] {
    // This runs while static objects are initialised, before main, so tonvel::paramTable has to be
    // usable by then.
    std::vector<ParamOption> options;
    // Counted by index rather than by element because the position in the table is what identifies
    // the parameter later.
    for (size_t i = 0; i < tonvel::paramTable.size(); ++i)
    {
        const auto& row = tonvel::paramTable[i];
        // A row without a flag gets no option: it is missing from the help, and paramOption cannot
        // find it.
        if (row.flag != nullptr)
            options.push_back ({ row.flag, static_cast<int> (i), row.unit, row.help });
    }
    return options;
}();

// %g drops trailing zeros, so a limit of -12.0 reads "-12" and 0.5 stays "0.5". It keeps six
// significant digits, which fits well inside the buffer.
std::string number (float v)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%g", static_cast<double> (v));
    return text;
}

// The unit follows after a space, as in "100 %" or "6 dB"; a parameter with an empty unit gives
// the bare number.
std::string withUnit (float v, const char* unit)
{
    const std::string u (unit);
    return number (v) + (u.empty() ? "" : (u == "%" ? " %" : " " + u));
}

// Reads one setting's text against its table row: exactly "on" or "off" for a switch, stored as 1
// or 0, and otherwise a decimal number within the row's limits, both ends included. The errors
// repeat the option and the text as typed.
ParamSetting parseParam (const ParamOption& p, const std::string& text)
{
    const auto& row = tonvel::paramTable[static_cast<size_t> (p.index)];
    const std::string option (p.option);
    if (row.isBool)
    {
        if (text == "on")
            return { p.index, 1.0f };
        if (text == "off")
            return { p.index, 0.0f };
        throw UsageError (option + " " + text + ": takes on or off");
    }

    // parseNumber has already refused text that is no number, infinities and NaN, so the
    // comparison below works on a finite value. A NaN would slip through it, since both tests
    // would be false.
    const double v = parseNumber (option, text);
    // Compared as double, before the narrowing to float: with a limit of 12, 12.00000001 is
    // refused here, although as a float it would become exactly 12.
    if (v < row.minValue || v > row.maxValue)
        throw UsageError (option + " " + text + ": out of range; " + row.name + " takes "
                          + number (row.minValue) + " to " + withUnit (row.maxValue, p.unit));
    return { p.index, static_cast<float> (v) };
}

// The match is exact. "32" alone is refused, because the 32-bit format is floating point and has
// to be asked for as "32f".
SampleFormat parseBits (const std::string& text)
{
    if (text == "16")
        return SampleFormat::int16;
    if (text == "24")
        return SampleFormat::int24;
    if (text == "32f")
        return SampleFormat::float32;
    throw UsageError ("--bits " + text + ": takes 16, 24 or 32f");
}

// What the tokens of a command line said, before the command as a whole is checked.
struct Arguments
{
    Options o;
    std::vector<std::string> positional; // files, in order
    // Holds names without their inline values, so "--bits=24" is kept as "--bits". The mode checks
    // use it where the stored value alone would not show whether the option was typed.
    std::set<std::string> given;         // the options named
    // Lets analyze refuse --bits whatever format was named, even one equal to what would have been
    // used anyway.
    bool bitsGiven = false;
};

// "--name=value" (and "-jN") carry their value in the token: splits it off.
std::optional<std::string> splitInlineValue (std::string& arg)
{
    // Only the first '=' splits, so "--pitch-offset=E1=+2" becomes "--pitch-offset" with the value
    // "E1=+2". A single-dash token is left whole here, and "--report=" yields an empty value,
    // which take() refuses.
    if (const auto eq = arg.find ('='); eq != std::string::npos && arg.rfind ("--", 0) == 0)
    {
        auto value = arg.substr (eq + 1);
        arg = arg.substr (0, eq);
        return value;
    }
    // "-j8" becomes "-j" with the value "8". A bare "-j" is two characters long and falls through,
    // so its value is taken from the next token.
    if (arg.rfind ("-j", 0) == 0 && arg.size() > 2)
    {
        auto value = arg.substr (2);
        arg = "-j";
        return value;
    }
    return std::nullopt;
}

// Reads the tokens one option at a time into Arguments.
class ArgumentReader
{
public:
    // Keeps a reference to the tokens, which must outlive the reader. The setters below write
    // straight into this object's own Options.
    explicit ArgumentReader (const std::vector<std::string>& tokens) : args (tokens)
    {
        auto& o = a.o;
        // One setter for each option with a single value. Those that parse throw from inside the
        // setter, and a repeated option replaces the earlier value, except --pitch-offset, which
        // adds to it.
        valued = {
            { "--preset", [&o] (const std::string& v) { o.preset = v; } },
            { "--save-preset", [&o] (const std::string& v) { o.savePreset = v; } },
            { "--reference", [&o] (const std::string& v) { o.curve.reference = v; } },
            { "--tilt", [&o] (const std::string& v) { o.curve.tilt = parseTilt (v); } },
            { "--pitch-offset",
              [&o] (const std::string& v) {
                  // Parsed in full before anything is appended, so a bad list adds none of its
                  // entries. Appending keeps the typed order across repeats, which the rule that a
                  // later entry wins depends on.
                  const auto entries = parsePitchOffsets (v);
                  o.curve.offsets.insert (o.curve.offsets.end(), entries.begin(), entries.end());
              } },
            { "--bits", [this] (const std::string& v) { a.o.bits = parseBits (v); a.bitsGiven = true; } },
            { "--block", [&o] (const std::string& v) { o.block = parseInteger ("--block", v, minBlock, maxBlock); } },
            { "--report", [&o] (const std::string& v) { o.report = v; } },
            { "--png", [&o] (const std::string& v) { o.png = v; } },
            { "--theme", [&o] (const std::string& v) { o.theme = parseInteger ("--theme", v, 0, 3); } },
            { "--make-example", [&o] (const std::string& v) { o.makeExample = v; } },
            { "--out-dir", [&o] (const std::string& v) { o.outDir = v; } },
            { "-j", [&o] (const std::string& v) { o.jobs = parseInteger ("-j", v, 1, maxJobs); } },
        };
    }

    // The setters hold references into this object, so those of a copy would still write to the
    // original's Options.
    ArgumentReader (const ArgumentReader&) = delete;
    ArgumentReader& operator= (const ArgumentReader&) = delete;

    Arguments read()
    {
        // "analyze" leads the command line as a command; a file of that name is ./analyze.
        size_t first = 0;
        // Only the very first token counts as the command; "analyze" anywhere later is an ordinary
        // file name.
        if (! args.empty() && args[0] == "analyze")
        {
            a.o.analyze = true;
            first = 1;
        }

        bool optionsEnded = false;
        for (size_t i = first; i < args.size(); ++i)
        {
            const auto& arg = args[i];
            // An empty token or a lone "-" counts as a file, as does everything after "--". A
            // value such as the -3 in "--tilt -3" never arrives here, because readOption has
            // already moved i past it.
            if (optionsEnded || arg.size() < 2 || arg[0] != '-')
                a.positional.push_back (arg);
            else if (arg == "--")
                optionsEnded = true;
            else
                readOption (i);
        }
        return a;
    }

private:
    // The option at args[i]; leaves i at the last token it took. Its tokens go to
    // each file's render too, unless they belong to the batch itself.
    void readOption (size_t& i)
    {
        // take() moves i past the values it uses, so the start is remembered to copy the whole
        // option. With "--bits 24" at tokens 3 and 4, i ends at 4 and both are copied; "--bits=24"
        // is copied as the one token it was.
        const size_t start = i;
        std::string arg = args[i];
        const auto inlineValue = splitInlineValue (arg);
        // Recorded after the split, so both spellings of an option leave the same name for the
        // mode checks.
        a.given.insert (arg);
        take (arg, inlineValue, i);
        if (arg != "--out-dir" && arg != "-j")
            a.o.perFile.insert (a.o.perFile.end(), args.begin() + static_cast<long> (start),
                                args.begin() + static_cast<long> (i + 1));
    }

    // Tries the kinds of option in turn: switches, --link with its two files, options with one
    // value, and last the plug-in parameters, where an unknown name ends in an error.
    void take (const std::string& arg, const std::optional<std::string>& inlineValue, size_t& i)
    {
        auto& o = a.o;
        // Called only once the option is known to want a value, since it may use up the next
        // token. That token is taken even if it begins with a dash, which is what lets negative
        // numbers through. An empty value counts as a missing one.
        auto value = [&]() -> std::string {
            if (! inlineValue && i + 1 >= args.size())
                throw UsageError (arg + " needs a value (see --help)");
            const std::string v = inlineValue ? *inlineValue : args[++i];
            if (v.empty())
                throw UsageError (arg + " needs a value (see --help)");
            return v;
        };

        if (auto* flag = flagFor (arg))
        {
            // Refuses "--force=no" rather than turning the switch on against what was typed.
            if (inlineValue)
                throw UsageError (arg + " takes no value");
            *flag = true;
        }
        else if (arg == "--link")
        {
            // Both files must follow as tokens of their own, because an inline value could carry
            // only one. With --link at index 3, tokens 4 and 5 must exist, so at least six tokens
            // are needed.
            if (inlineValue || i + 2 >= args.size() || args[i + 1].empty() || args[i + 2].empty())
                throw UsageError ("--link takes two files: --link IN OUT");
            o.links.push_back ({ args[i + 1], args[i + 2] });
            // Leaves i on OUT, the last token used; the loop in read() steps past it.
            i += 2;
        }
        else if (const auto setter = valued.find (arg); setter != valued.end())
        {
            // The value is fetched first, which moves i, and then handed to the setter for
            // parsing.
            setter->second (value());
        }
        else
        {
            const auto& param = paramOption (arg); // an unknown option is named as such first
            o.params.push_back (parseParam (param, value()));
        }
    }

    // Returns the switch to set inside this reader's Options, or null when the name is no switch,
    // which sends take() on to the other kinds. "-h" and "--help" share one.
    bool* flagFor (const std::string& arg)
    {
        auto& o = a.o;
        const std::pair<const char*, bool*> flags[] = {
            { "--learn", &o.learn }, { "--keep-latency", &o.keepLatency }, { "--whole-file", &o.wholeFile },
            { "--force", &o.force }, { "--quiet", &o.quiet },              { "--help", &o.help },
            { "-h", &o.help },       { "--version", &o.version },          { "--progress-lines", &o.progressLines },
            { "--delta", &o.delta }, { "--reference-level", &o.curve.referenceLevel }, { "--live", &o.live },
        };
        for (const auto& [name, flag] : flags)
            if (arg == name)
                return flag;
        return nullptr;
    }

    // The reference returned points into paramOptions, which is never changed after start-up, so
    // it stays valid while the value is parsed.
    static const ParamOption& paramOption (const std::string& arg)
    {
        for (const auto& p : paramOptions)
            if (arg == p.option)
                return p;
        throw UsageError ("unknown option " + arg + " (see --help)");
    }

    const std::vector<std::string>& args;
    Arguments a;
    std::map<std::string, std::function<void (const std::string&)>> valued; // options that take one value
};

Arguments readArguments (const std::vector<std::string>& args) { return ArgumentReader (args).read(); }

// Accepts one input and refuses the options that place or shape output audio. The report, the
// picture and the saved preset remain allowed, as analyze can still write those.
Options checkAnalyze (const Arguments& a)
{
    const auto& o = a.o;
    // -j is looked up by name because the job count alone does not tell whether it was given.
    if (! o.outDir.empty() || a.given.count ("-j") != 0)
        throw UsageError ("--out-dir and -j are for rendering; analyze takes one file");
    if (! o.links.empty())
        throw UsageError ("--link is for rendering; analyze looks at one file");
    // With no file the message shows the usage; with two or more it names the second, most likely
    // meant as an output.
    if (a.positional.size() != 1)
        throw UsageError (a.positional.empty() ? "needs an input file: tonvel-render analyze IN [options]"
                                               : "analyze writes no audio: " + a.positional[1]
                                                     + " is one file too many (IN only)");
    // The message names the first match in this order, so --live is left for the end, when none of
    // the other three was given.
    if (a.bitsGiven || o.keepLatency || o.delta || o.live)
        throw UsageError (std::string (a.bitsGiven      ? "--bits"
                                       : o.keepLatency ? "--keep-latency"
                                       : o.delta       ? "--delta"
                                                       : "--live")
                          + " only applies to output audio, which analyze does not write");
    auto checked = o;
    checked.input = a.positional[0];
    if (checked.theme != 0 && checked.png.empty())
        throw UsageError ("--theme only applies to --png");
    return checked;
}

// Leaves the inputs as typed, folders included, and passes on the tokens gathered in perFile for
// the single renders.
Options checkBatch (const Arguments& a)
{
    // Options that name one output file of their own cannot be shared by many renders.
    const std::set<std::string> singleFileOnly { "--report", "--png", "--theme", "--save-preset", "--make-example",
                                                 "--link" };
    // A set is walked in sorted order, so with several of these options the error names the
    // alphabetically first, not the first typed.
    for (const auto& name : singleFileOnly)
        if (a.given.count (name) != 0)
            throw UsageError (name + " names a single file; it does not apply with --out-dir");
    if (a.positional.empty())
        throw UsageError ("--out-dir needs input files or folders: tonvel-render --out-dir DIR IN1 IN2 ...");
    auto checked = a.o;
    checked.inputs = a.positional;
    return checked;
}

} // namespace

// The order of the checks matters: help and version come first, then the example, then conflicts
// that hold in every rendering mode, and last the rules of the chosen mode.
Options parseOptions (const std::vector<std::string>& args)
{
    const auto a = readArguments (args);
    auto o = a.o;
    const auto& positional = a.positional;

    // Returns before files are counted, so "--help" works without any. The tokens have already
    // been read, though, so an unknown option next to it is still an error.
    if (o.help || o.version)
        return o;

    if (! o.makeExample.empty())
    {
        if (! positional.empty() || o.analyze)
            throw UsageError ("--make-example takes no input or output file");
        return o;
    }

    // This and the next two conflicts are tested before the modes part, so they hold alike for
    // analyze, a batch and a single render.
    if (o.curve.referenceLevel && o.curve.reference.empty())
        throw UsageError ("--reference-level takes the level of the reference: it needs --reference FILE");
    if (o.curve.referenceLevel && o.learn)
        throw UsageError ("--reference-level and --learn both set the target; give one of them");
    if (o.live && o.wholeFile)
        throw UsageError ("--live hears nothing ahead, --whole-file plans knowing the whole file; give one of them");

    // Asked before the batch, so that analyze with --out-dir gets the message saying why the two
    // do not go together.
    if (o.analyze)
        return checkAnalyze (a);
    if (! o.outDir.empty())
        return checkBatch (a);
    // A batch has returned by now, so a -j still present has nothing to act on.
    if (a.given.count ("-j") != 0)
        throw UsageError ("-j only applies with --out-dir");

    // The third file is read only when there are more than two, so the index is valid. It is the
    // first one beyond IN and OUT.
    if (positional.size() != 2)
        throw UsageError (positional.size() < 2 ? "needs an input and an output file: tonvel-render IN OUT [options]"
                                                : "too many files: " + positional[2] + " (IN and OUT only)");
    o.input = positional[0];
    o.output = positional[1];

    // Theme 0 is the default and passes without --png; any other asks for a picture that would not
    // be drawn.
    if (o.theme != 0 && o.png.empty())
        throw UsageError ("--theme only applies to --png");
    return o;
}

std::string helpText()
{
    // One line per plug-in option, built from the same rows parseParam checks against, so the
    // ranges and defaults shown follow the table.
    std::string knobs;
    for (const auto& p : paramOptions)
    {
        const auto& row = tonvel::paramTable[static_cast<size_t> (p.index)];
        const std::string usage = std::string (p.option) + " "
                                  + (row.isBool ? "on|off" : std::string (p.unit) == "%" ? "PCT" : "DB");
        // snprintf cuts a line at 199 characters, and its newline would go too, so the help texts
        // in the table have to stay short. The width of 18 puts the descriptions in column 21,
        // level with the fixed text below.
        char line[200];
        if (row.isBool)
            std::snprintf (line, sizeof (line), "  %-18s %s (default %s)\n", usage.c_str(), p.help,
                           row.defaultValue > 0.5f ? "on" : "off");
        else
            std::snprintf (line, sizeof (line), "  %-18s %s, %s to %s (default %s)\n", usage.c_str(), p.help,
                           number (row.minValue).c_str(), withUnit (row.maxValue, p.unit).c_str(),
                           number (row.defaultValue).c_str());
        knobs += line;
    }

    // Apart from the block limits, the figures in this text are typed by hand: when a range such
    // as that of --theme changes in the setters, the words here have to change with it.
    return "Usage: tonvel-render IN OUT [--link IN2 OUT2 ...] [options]\n"
           "       tonvel-render analyze IN [options]\n"
           "       tonvel-render --out-dir DIR [-j N] IN1 IN2 ... [options]\n"
           "\n"
           "Balances the notes of a bass recording with the Tonvel plug-in and reports\n"
           "every note it heard. IN is a WAV, AIFF or FLAC file, mono or stereo, 8 to\n"
           "384 kHz. OUT is written in the format of its extension (.wav, .aif, .aiff,\n"
           "or .flac) with IN's sample format, aligned with IN: same length, same timing.\n"
           "\n"
           "Plug-in settings:\n"
           + knobs
           + "  --preset FILE      start from a saved plug-in state; options above override it\n"
             "  --learn            learn the target from the whole file first, then render with\n"
             "                     it and auto target off, as LEARN / STOP in the plug-in does\n"
             "  --save-preset FILE save the plug-in state with the settings used\n"
             "  --whole-file       hear the whole file first, then balance every note knowing\n"
             "                     all of them: each pitch's mean level and each hit's accent\n"
             "                     over the file, corrections from each note's onset\n"
             "  --live             render what a player monitoring through the plug-in hears:\n"
             "                     no look-ahead and no latency, each note corrected once its\n"
             "                     pitch is known (saved with --save-preset)\n"
             "\n"
             "A target per pitch (each pitch's offset is added to the target it is pulled to;\n"
             "built in this order, on the preset's curve or a flat one):\n"
             "  --reference FILE   start from the balance of a reference bass (WAV, AIFF or\n"
             "                     FLAC): each of its pitches as far above or below its\n"
             "                     average as there\n"
             "  --reference-level  also take the reference's overall level as the target\n"
             "                     and its harmonics' distance from it (auto target off)\n"
             "  --tilt DB          add DB per octave, -12 to +12, around the middle of the\n"
             "                     pitches IN plays (IN is analysed first)\n"
             "  --pitch-offset LIST  set single pitches last: PITCH=DB entries separated by\n"
             "                     commas, e.g. E1=+2,D2=-1.5,40=+1; a pitch is a note name\n"
             "                     (middle C is C4) or number 0 to 127, DB from -12 to +12\n"
             "                     in steps of 0.1; repeatable, a later entry wins\n"
             "\n"
             "Linked stems:\n"
             "  --link IN2 OUT2    render IN2 (say the amp track of the same performance)\n"
             "                     with IN's corrections, sample for sample: the same bells\n"
             "                     at the same instants, so the stems stay consistent. IN2\n"
             "                     needs IN's sample rate and length; mono and stereo may be\n"
             "                     mixed. Repeat for more stems. The report describes IN.\n"
             "\n"
             "Output:\n"
             "  --bits 16|24|32f   sample format of OUT and any OUT2 (default: its input's;\n"
             "                     FLAC and AIFF hold 16 or 24)\n"
             "  --keep-latency     write the plug-in's raw output, as late and as much longer\n"
             "                     as its latency (80 ms; none with --live)\n"
             "  --delta            write only what Tonvel changes: its output minus the input\n"
             "                     (OUT and every OUT2; Listen Before in a preset wins)\n"
             "  --block N          block size handed to the plug-in, "
           + std::to_string (minBlock) + " to " + std::to_string (maxBlock)
           + " (default 512)\n"
             "  --report FILE      write the per-note report as FILE.csv or FILE.json\n"
             "  --png FILE         draw the note balance of the file as a picture\n"
             "  --theme 0..3       colour theme of the picture (default 0)\n"
             "  --force            replace existing output files\n"
             "  --quiet            print nothing but warnings and errors\n"
             "  -h, --help         show this help\n"
             "  --version          show the version of tonvel-render and of its framework\n"
             "\n"
             "With --out-dir, each IN (a folder stands for its WAV, AIFF and FLAC files) is\n"
             "rendered to DIR under its own name, N at a time (-j, default one per core),\n"
             "with a line per file (on a terminal, one progress bar for the whole batch)\n"
             "and a table at the end. A file that fails is reported and skipped; the\n"
             "others are written, and the exit status is then 2.\n"
             "\n"
             "analyze runs the same analysis as a render and prints the same notes and\n"
             "figures, without writing any audio (options that shape OUT do not apply).\n"
             "\n"
             "Note times in the report are in IN's timeline: when the analysis first and\n"
             "last reported the note (with --whole-file, from the note's onset). Weights are\n"
             "dB relative to the target in force.\n"
             "\n"
             "Exit status: 0 done, 2 bad usage or input, 1 internal failure.\n"
             "Example: tonvel-render bass.wav bass-balanced.wav --learn --report notes.csv\n"
             "         tonvel-render di.wav di-out.wav --link amp.wav amp-out.wav\n"
             "         tonvel-render analyze bass.wav --report notes.json\n";
}

std::string versionText()
{
    // The framework's version as compiled in, which is what a bug report needs.
    return std::string ("tonvel-render ") + JucePlugin_VersionString + " (JUCE " + std::to_string (JUCE_MAJOR_VERSION)
           + "." + std::to_string (JUCE_MINOR_VERSION) + "." + std::to_string (JUCE_BUILDNUMBER) + ")\n";
}

} // namespace tonvelapp
