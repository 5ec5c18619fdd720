// Reference recordings for the window's match, made of test signals: a line of
// samples read as a file is read, the opener that hands it over, and a gate that
// holds the reads so a test can look while the analysis is under way.
#pragma once

#include "Signals.h"
#include "engine/offline/ReferenceMatch.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace referencelines
{

// Holds the reads of a stream until it is opened, so a test knows the analysis is
// under way while it looks.
struct Gate
{
    void pass()
    {
        std::unique_lock<std::mutex> lock (mutex);
        ++waiting;
        changed.notify_all();
        changed.wait_for (lock, std::chrono::seconds (20), [this] { return isOpen; });
        --waiting;
    }
    bool reached()
    {
        std::unique_lock<std::mutex> lock (mutex);
        return changed.wait_for (lock, std::chrono::seconds (20), [this] { return waiting > 0; });
    }
    void open()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        isOpen = true;
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool isOpen = false;
    int waiting = 0;
};

// A mono line read as a file is read, counting its reads.
class LineStream final : public tonvel::StreamIn
{
public:
    LineStream (std::shared_ptr<const std::vector<float>> s, Gate* g) : samples (std::move (s)), gate (g) {}
    ~LineStream() override
    {
        ++ended;
        if (! juce::MessageManager::existsAndIsCurrentThread())
            ++endedElsewhere;
    }
    int channelCount() const override { return 1; }
    juce::int64 read (juce::AudioBuffer<float>& dest, int start, juce::int64 pos, int n) override
    {
        if (gate != nullptr)
            gate->pass();
        ++reads;
        for (int i = 0; i < n; ++i)
        {
            const auto at = static_cast<size_t> (pos + i);
            dest.setSample (0, start + i, at < samples->size() ? (*samples)[at] : 0.0f);
        }
        return 0;
    }
    static inline std::atomic<int> reads { 0 };
    static inline std::atomic<int> ended { 0 };
    static inline std::atomic<int> endedElsewhere { 0 }; // off the message thread

private:
    std::shared_ptr<const std::vector<float>> samples;
    Gate* gate;
};

constexpr double rate = 48000.0; // of every reference line

// Four pitches, three times each, at known distances from their mean.
inline std::vector<float> referenceLine (int rounds = 3)
{
    std::vector<testsig::BassNote> notes;
    for (int round = 0; round < rounds; ++round)
        for (const auto& [midi, offset] : { std::pair { 31, 3.0 }, { 33, -2.0 }, { 36, 0.5 }, { 40, -1.5 } })
            notes.push_back ({ midi, -16.0 + offset, 0.4, 0.1 });
    return testsig::bassLine (notes, rate);
}

inline tonvel::ReferenceOpener openerOf (std::vector<float> line, Gate* gate = nullptr)
{
    auto samples = std::make_shared<const std::vector<float>> (std::move (line));
    return [samples, gate] (const juce::File&) {
        tonvel::ReferenceFile file;
        file.stream = std::make_unique<LineStream> (samples, gate);
        file.rate = rate;
        file.length = static_cast<juce::int64> (samples->size());
        return file;
    };
}

} // namespace referencelines
