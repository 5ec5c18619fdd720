#include "editor/ReferenceMatcher.h"

#include <exception>

namespace tonvelui
{

ReferenceMatcher::ReferenceMatcher (tonvel::ReferenceOpener opener, juce::File file)
    : reference (std::move (file)), worker ([this, opener = std::move (opener)] { run (opener); })
{
}

ReferenceMatcher::~ReferenceMatcher()
{
    cancel();
    worker.join();
}

void ReferenceMatcher::run (const tonvel::ReferenceOpener& opener)
{
    try
    {
        auto opened = opener (reference);
        if (opened.stream == nullptr)
            outcome.error = opened.error;
        else if (! cancelled.load())
            outcome.match = tonvel::matchReference (*opened.stream, opened.rate, opened.length,
                                                    [this] (double share) { done.store (share); }, &cancelled);
    }
    catch (const std::exception& e)
    {
        outcome.error = reference.getFileName() + " could not be read: " + e.what();
    }
    catch (...)
    {
        outcome.error = reference.getFileName() + " could not be read.";
    }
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
