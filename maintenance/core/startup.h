// The Qt-free pieces of the start-up check: the update folder beside the host program, the
// search for update packages still to install and the launch of the update wizard.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace lex {

// Host program folder + "UPDATE/", created (one level) when missing.
std::filesystem::path GetUpdateFolder(const std::filesystem::path& hostProgramFolder);
// True when the folder holds a package - a file matching "dlup????.exe" (case-insensitive,
// exactly four characters in place of ????) - that `installedUpdate` (the 12-character
// installed-version code, INSTALLED_UPDATE) does not cover (PackageInstalled, the wizard's own
// test). The wizard leaves the last package it installed in the folder, so the start-up check
// hands over to it only for a package still to install. A code of another length covers
// nothing: the wizard then reports it.
bool HasPendingUpdatePackages(const std::filesystem::path& updateFolder, std::string_view installedUpdate);
// The update wizard program: hostProgramFolder / "dlexupw". Starts it with exactly ONE
// argument, the update folder with a trailing '/', from an argument list (never a shell),
// the host program folder as current directory, without waiting: a middle process hands it
// to the system, so no zombie stays and nothing of the module waits for it. False when it
// could not be started.
bool LaunchUpdateWizard(const std::filesystem::path& hostProgramFolder, const std::filesystem::path& updateFolder);

}  // namespace lex
