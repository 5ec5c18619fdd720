// The processor's threads as a host runs them: audio on one, state saves and restores
// and parameter changes on another, the window's side (frames, learn commands) on a
// third. Built with the thread sanitizer, this is where a data race shows.
#include "DrainFrames.h"
#include "ProcessorFixture.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>

namespace
{

TEST (Threads, StateCallsParameterChangesAndFrameReadsWhileAudioRuns)
{
    auto p = makeProcessor (48000.0, 2, 256);
    tonvel::Control control (*p);
    const auto* before = control.parameterState().getParameter ("before");
    std::vector<testsig::BassNote> notes;
    for (int i = 0; i < 12; ++i)
        notes.push_back ({ 28 + 3 * (i % 5), -14.0 - 2.0 * (i % 3), 0.25, 0.05 });
    const auto line = testsig::bassLine (notes, 48000.0);

    std::atomic<bool> audioDone { false };
    std::atomic<int> nonFiniteOut { 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        for (int round = 0; round < 3; ++round)
            for (size_t pos = 0; pos + 256 <= line.size(); pos += 256)
            {
                for (int c = 0; c < 2; ++c)
                    buffer.copyFrom (c, 0, line.data() + pos, 256);
                p->processBlock (buffer, midi);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 256; ++i)
                        nonFiniteOut += ! std::isfinite (buffer.getSample (c, i));
            }
        audioDone = true;
    });

    std::atomic<int> restores { 0 };
    std::thread host ([&] {
        std::mt19937 random (7u);
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);
        while (! audioDone)
        {
            juce::MemoryBlock blob;
            p->getStateInformation (blob);
            for (auto* param : p->getParameters())
                if (param != before)
                    param->setValueNotifyingHost (unit (random));
            p->setStateInformation (blob.getData(), (int) blob.getSize());
            ++restores;
        }
    });

    // This thread plays the window: it drains the frames and sends learn commands.
    int framesRead = 0, nonFiniteFrames = 0, polls = 0;
    while (! audioDone)
    {
        drainFrames (*p, [&] (const tonvel::Frame& f) {
            ++framesRead;
            nonFiniteFrames += ! (std::isfinite (f.peak) && std::isfinite (f.before) && std::isfinite (f.gain));
        });
        if (++polls % 50 == 0)
        {
            if (polls % 100 == 0)
                control.stopLearning();
            else
                control.startLearning();
        }
        control.takeLearnAnswer();
        std::this_thread::yield();
    }
    audio.join();
    host.join();

    EXPECT_EQ (nonFiniteOut.load(), 0);
    EXPECT_EQ (nonFiniteFrames, 0);
    EXPECT_GT (framesRead, 0);
    EXPECT_GT (restores.load(), 0);
}

} // namespace
