#pragma once

#include <stdexcept>
#include <string>

namespace tonvelapp
{

// Exit statuses of the command: 0 done, 2 the user's command or input is at fault,
// 1 something failed that the user could not have prevented.
constexpr int exitOk = 0;
constexpr int exitInternal = 1;
constexpr int exitUsage = 2;

// Bad usage or bad input: the message is one line for the user, naming what is
// wrong and what would be accepted.
struct UsageError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// A failure while reading, rendering or writing that is not the input's fault.
struct InternalError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

} // namespace tonvelapp
