// The Qt-free pieces of the start-up check: the update folder beside the host program, the
// search for waiting update packages and the launch of the update wizard.
#pragma once

#include <filesystem>

namespace lex {

// Host program folder + "UPDATE/", created (one level) when missing.
std::filesystem::path GetUpdateFolder(const std::filesystem::path& hostProgramFolder);
// True when the folder holds a file matching "dlup????.exe" (case-insensitive, exactly four
// characters in place of ????).
bool HasUpdatePackages(const std::filesystem::path& updateFolder);
// The update wizard program: hostProgramFolder / "dlexupw". Starts it with exactly ONE
// argument, the update folder with a trailing '/', from an argument list (never a shell),
// the host program folder as current directory, without waiting: a middle process hands it
// to the system, so no zombie stays and nothing of the module waits for it. False when it
// could not be started.
bool LaunchUpdateWizard(const std::filesystem::path& hostProgramFolder, const std::filesystem::path& updateFolder);

}  // namespace lex
