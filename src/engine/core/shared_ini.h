// shared_ini.h -- INI files parsed once and shared by readers that only look values up.
//
// The game's constants file is read by many parts of the game, each at every game start and some
// for every object they make. LoadSharedIni opens and reads the file every time it is asked, so a
// changed file, or another file mounted under the same name, is always what the caller gets; it
// parses the bytes only when they differ from those the shared object was parsed from (a few
// files are kept, by name). The object answers exactly what CHashIni::Load of those bytes would.
#pragma once

#include "engine/core/errors.h"

#include <memory>

class CHashIni;

// The parsed file. Null with the open error in *err (when err is not null) for a file that
// cannot be opened; a read error stops the parse early, as CHashIni::Read does, and is answered
// in *err beside what was read (that object is not kept).
std::shared_ptr<const CHashIni> LoadSharedIni(const char* fileName, ErrName* err = nullptr);
// Drops every kept file; the next request of each parses it again.
void ForgetSharedInis();
