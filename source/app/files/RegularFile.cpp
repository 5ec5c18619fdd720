/*
 * Asks what a path names before opening it, and turns each refusal into a UsageError that gives
 * the path. readSmallFile makes that check, opens the file, checks again on the open descriptor,
 * then reads in blocks until the end or the limit.
 */
#include "app/files/RegularFile.h"

#include "app/Errors.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tonvelapp
{

namespace
{

std::string describeNonRegular (const struct stat& st)
{
    if (S_ISDIR (st.st_mode))
        return "is a folder";
    if (S_ISFIFO (st.st_mode))
        return "is a FIFO (named pipe), not a file";
    if (S_ISCHR (st.st_mode) || S_ISBLK (st.st_mode))
        return "is a device, not a file";
    if (S_ISSOCK (st.st_mode))
        return "is a socket, not a file";
    return "is not a regular file";
}

} // namespace

// `what` is put straight before the path, so it must bring its own trailing space; it may be
// empty. stat follows links, so a link to a regular file passes.
void checkRegularFile (const juce::File& file, const std::string& what)
{
    const auto name = pathOf (file);
    struct stat st {};
    if (::stat (name.c_str(), &st) != 0)
    {
        // ENOTDIR means that something along the path is not a folder, so the file cannot exist
        // either.
        if (errno == ENOENT || errno == ENOTDIR)
            throw UsageError (what + name + ": no such file");
        throw UsageError ("cannot read " + what + name + ": " + std::strerror (errno));
    }
    if (! S_ISREG (st.st_mode))
        throw UsageError (what + name + " " + describeNonRegular (st));
}

juce::MemoryBlock readSmallFile (const juce::File& file, size_t limit, const std::string& what)
{
    const auto name = pathOf (file);
    checkRegularFile (file, what);
    // Non-blocking, so that a file swapped for a FIFO after the check is refused
    // rather than waited on.
    const int fd = ::open (name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw UsageError ("cannot read " + what + name + ": " + std::strerror (errno));
    struct stat st {};
    // Looks at what was really opened, whatever the name has come to point to since the first
    // check.
    if (::fstat (fd, &st) != 0 || ! S_ISREG (st.st_mode))
    {
        ::close (fd);
        throw UsageError (what + name + " is not a regular file");
    }
    juce::MemoryBlock blob;
    std::vector<char> buffer (65536);
    for (;;)
    {
        const auto got = ::read (fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
        {
            // The text is taken before close, which may change errno.
            const std::string reason = std::strerror (errno);
            ::close (fd);
            throw UsageError ("cannot read " + what + name + ": " + reason);
        }
        if (got == 0)
            break;
        blob.append (buffer.data(), static_cast<size_t> (got));
        // Tested after each block: exactly `limit` bytes pass, and a longer file is refused within
        // one 64 KB block of crossing it, however much more it holds.
        if (blob.getSize() > limit)
        {
            ::close (fd);
            throw UsageError (what + name + " is larger than " + std::to_string (limit / 1024)
                              + " KB; expected a saved Tonvel state");
        }
    }
    ::close (fd);
    return blob;
}

} // namespace tonvelapp
