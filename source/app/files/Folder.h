#pragma once

// Looking into folders that other Tonvel processes write in, to clean up after the
// ones that are gone.

#include <string>
#include <sys/types.h>
#include <vector>

namespace tonvelapp
{

// The names in the folder open at `dir` (which stays open), "." and ".." left out;
// false, with nothing added, when it cannot be listed.
bool namesIn (int dir, std::vector<std::string>& names);

// True only when process `pid` certainly no longer exists: one that still does, or
// that we may not signal, might be using what it left.
bool processIsGone (pid_t pid);

} // namespace tonvelapp
