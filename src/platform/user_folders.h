// user_folders.h -- where the program keeps what belongs to the user and not to the game data:
// the configuration folder ($XDG_CONFIG_HOME, else ~/.config) and the data folder
// ($XDG_DATA_HOME, else ~/.local/share), each with the program's own sub-folder, and the record
// of the installed program kept in the configuration folder.
#pragma once

#include <cstdint>
#include <string>

enum class TUserFolder { CONFIG, DATA };

// The folder "<base>/<program>" of that kind; "" when neither the environment variable nor HOME
// gives a base. The folder is not made.
std::string PlatformUserFolder(TUserFolder kind, const char* program);
// Makes the folder and every missing parent (mode 0700); false when that fails.
bool PlatformMakeFolders(const std::string& path);
// Writes "<config folder>/<program>/install.ini": section [Install] with "InstallPath" and
// "Version" (a decimal number), through a temporary file renamed over the old one. False when
// the folder or the file cannot be written.
bool PlatformWriteInstallRecord(const char* program, const char* installPath, uint32_t version);
