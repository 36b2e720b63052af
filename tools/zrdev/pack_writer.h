// pack_writer.h -- writes pack files for fixtures and modders; the program itself only reads them.
#pragma once

#include <string>

// Packs every file below `folder` (names relative to it, upper case, "\" separators, sorted by
// byte value, each prefix-compressed against the previous one) into `out`. Answers an empty text
// on success, otherwise what went wrong.
std::string WritePackFromFolder(const std::string& folder, const std::string& out);
