// A state saved with BEFORE pressed gives back what went in: the analysed file and
// every linked stem, sample for sample, in every mode that writes audio.

#include "AppHarness.h"
#include "Signals.h"

#include "engine/Control.h"
#include "engine/TonvelProcessor.h"

#include <gtest/gtest.h>

using namespace apptest;

namespace
{

// A state as the plug-in saves it with Listen Before on and everything else at
// its default.
void writeListenBeforeState (const juce::File& file)
{
    TonvelProcessor processor;
    tonvel::Control control (processor);
    control.listenBefore().set (1.0f);
    const auto blob = control.state();
    ASSERT_TRUE (file.replaceWithData (blob.getData(), blob.getSize()));
}

Audio line (double rate, int channels, unsigned seed, float gain)
{
    Audio a { rate, 24, false, {} };
    for (int c = 0; c < channels; ++c)
    {
        auto x = testBass (rate, 3.0, seed + static_cast<unsigned> (c));
        for (auto& v : x)
            v *= gain;
        a.channels.push_back (std::move (x));
    }
    return a;
}

} // namespace

TEST (ListenBefore, StateWithBeforeOnGivesEveryFileBackSampleForSample)
{
    struct Case
    {
        const char* name;
        double rate;
        int channels;       // of the analysed file
        int linkedChannels; // of each linked stem
        std::vector<const char*> extra;
    };
    const Case cases[] = {
        { "render", 48000.0, 2, 1, {} },
        { "whole file", 48000.0, 1, 2, { "--whole-file" } },
        { "whole file with learn", 44100.0, 2, 2, { "--whole-file", "--learn" } },
        { "uneven blocks", 44100.0, 1, 1, { "--block", "100" } },
        { "whole file, uneven blocks", 96000.0, 2, 1, { "--whole-file", "--block", "1000" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempDir tmp;
        const auto preset = tmp.file ("before.tonvel");
        writeListenBeforeState (preset);
        const auto in = line (c.rate, c.channels, 7, 1.0f);
        const auto stemA = line (c.rate, c.linkedChannels, 11, 0.5f);
        const auto stemB = line (c.rate, c.linkedChannels, 13, 0.9f);
        writeAudio (tmp.file ("in.wav"), in);
        writeAudio (tmp.file ("a.wav"), stemA);
        writeAudio (tmp.file ("b.wav"), stemB);

        juce::StringArray args { tmp.file ("in.wav").getFullPathName(), tmp.file ("out.wav").getFullPathName(),
                                 "--preset", preset.getFullPathName(),
                                 "--link", tmp.file ("a.wav").getFullPathName(), tmp.file ("a-out.wav").getFullPathName(),
                                 "--link", tmp.file ("b.wav").getFullPathName(), tmp.file ("b-out.wav").getFullPathName(),
                                 "--quiet" };
        for (const auto* e : c.extra)
            args.add (e);
        const auto run = runRender (args);
        ASSERT_EQ (run.exitCode, 0) << run.output;

        const std::pair<const char*, const char*> outputs[] = { { "in.wav", "out.wav" }, { "a.wav", "a-out.wav" },
                                                                { "b.wav", "b-out.wav" } };
        for (const auto& [from, to] : outputs)
        {
            SCOPED_TRACE (to);
            // Both as the files hold them: the writer quantised the generated line.
            const auto source = readAudio (tmp.file (from));
            const auto out = readAudio (tmp.file (to));
            ASSERT_EQ (out.channels.size(), source.channels.size());
            for (size_t ch = 0; ch < out.channels.size(); ++ch)
                EXPECT_TRUE (out.channels[ch] == source.channels[ch]) << "channel " << ch << " differs";
        }
    }
}
