// expat_dynamic.h -- the XML parser's library (expat), loaded when a program first parses XML.
//
// The XML reader calls expat by its own names; expat_dynamic.cpp defines them, so that no
// program links libexpat and a command that reads no XML (the developer tool's script runs) does
// not load it at start. The first call of a function opens the library by the soname Debian's
// package installs and looks the function up once. When the library cannot be loaded,
// XML_ParserCreate answers null and the reader fails with ExpatLoadError() as its note.
#pragma once

#include <string>

namespace expat_dynamic {

// Whether the library is open (opens it on the first question).
bool Loaded();
// Why it could not be opened: the soname and the loader's reason ("" while it could).
std::string LoadError();
// Opens the library by another soname from now on, as if nothing had been called yet (tests:
// a library that is not installed). Not while another thread parses.
void UseLibraryForTest(const char* soname);

}  // namespace expat_dynamic
