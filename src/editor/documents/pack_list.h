// pack_list.h -- the names the editor's save, open and import dialogs offer: the files of one
// folder that carry one extension, each shown without it.
#pragma once

#include <string>
#include <vector>

// The files of `folder` whose text after the last "." equals `extension` (case ignored), in the
// order of the file search, each without its extension. Folders and names without "." are
// skipped; a folder that cannot be searched lists nothing.
std::vector<std::string> ListFilesWithExtension(const char* folder, const char* extension);
