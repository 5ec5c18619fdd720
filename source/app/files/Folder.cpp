/*
 * Lists a folder through a descriptor the caller keeps, and tells whether a process id still has a
 * process behind it.
 */
#include "app/files/Folder.h"

#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <unistd.h>

namespace tonvelapp
{

bool namesIn (int dir, std::vector<std::string>& names)
{
    // A listing of its own: closedir closes the descriptor it reads from.
    const int listing = ::dup (dir);
    DIR* d = listing >= 0 ? ::fdopendir (listing) : nullptr;
    if (d == nullptr)
    {
        // fdopendir takes the descriptor over only when it succeeds; after a failure it is still
        // ours to close.
        if (listing >= 0)
            ::close (listing);
        return false;
    }
    while (const auto* e = ::readdir (d))
    {
        const std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back (name);
    }
    ::closedir (d);
    return true;
}

bool processIsGone (pid_t pid)
{
    // Signal 0 delivers nothing and only tests the target. EPERM means the process exists, and an
    // id of 0 or less would address a group.
    return pid > 0 && ::kill (pid, 0) != 0 && errno == ESRCH;
}

} // namespace tonvelapp
