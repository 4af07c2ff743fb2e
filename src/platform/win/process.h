#pragma once
// Starting other programs, ending this one, and the one-instance rule.
#include <string>
#include <vector>

namespace plat {

// Starts `name` from `folder` (engine paths) with the arguments, detached; the child's
// working folder is `folder`. False when it could not be started.
bool StartProgram(const std::string& folder, const std::string& name, const std::vector<std::string>& args = {});

// Ends the process at once with the status, after flushing the C streams.
[[noreturn]] void EndProcess(int status);

// True when no other process holds the instance named by `key` (a window class and
// caption); the claim lasts until this process ends.
bool ClaimSingleInstance(const std::string& key);

}  // namespace plat
