/*
 * Opens the reference on the constructing thread, analyses it on one worker and hands over a
 * single outcome. The atomics carry cancellation one way and progress the other, while outcome has
 * no lock and depends on the order in which finished is stored and read.
 */
#include "editor/ReferenceMatcher.h"

#include "engine/offline/OfflineRunner.h"

#include <exception>

namespace tonvelui
{

namespace
{
constexpr int analysisBlock = 512; // samples per block of the runner, as the renderer's
} // namespace

ReferenceMatcher::ReferenceMatcher (const tonvel::ReferenceOpener& opener, juce::File file)
    : reference (std::move (file))
{
    // Must precede the thread, which uses opened and runner unchecked. A null runner afterwards
    // means outcome.error is already set.
    open (opener);
    if (runner != nullptr)
        worker = std::thread ([this] { run(); });
    else
        finished.store (true);
}

ReferenceMatcher::~ReferenceMatcher()
{
    // The worker uses this object's members, and destroying a joinable std::thread ends the
    // process. After a failed open there is no thread to join.
    cancel();
    if (worker.joinable())
        worker.join();
}

juce::String ReferenceMatcher::unreadable (const char* why) const
{
    return reference.getFileName() + " could not be read" + (why != nullptr ? juce::String (": ") + why : ".");
}

void ReferenceMatcher::open (const tonvel::ReferenceOpener& opener)
{
    // The opener only checks the file's header, and the runner only builds a
    // processor: quick enough for the message thread.
    try
    {
        opened = opener (reference);
        if (opened.stream == nullptr)
        {
            outcome.error = opened.error;
            return;
        }
        runner = std::make_unique<tonvel::OfflineRunner> (opened.stream->channelCount(), opened.rate, analysisBlock);
    }
    catch (const std::exception& e)
    {
        outcome.error = unreadable (e.what());
    }
    catch (...)
    {
        outcome.error = unreadable (nullptr);
    }
}

void ReferenceMatcher::run()
{
    // An exception leaving a thread's function would end the process, so each becomes an error
    // text.
    try
    {
        outcome.match = tonvel::matchReference (*runner, *opened.stream, opened.length,
                                                [this] (double share) { done.store (share); }, &cancelled);
    }
    catch (const std::exception& e)
    {
        outcome.error = unreadable (e.what());
    }
    catch (...)
    {
        outcome.error = unreadable (nullptr);
    }
    // Stored last: take() touches outcome as soon as it sees this.
    finished.store (true);
}

std::optional<ReferenceMatcher::Outcome> ReferenceMatcher::take()
{
    if (taken || ! finished.load())
        return std::nullopt;
    taken = true;
    return std::move (outcome);
}

} // namespace tonvelui
