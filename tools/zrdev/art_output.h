// art_output.h -- the last step of the generated-art makers of zrdev art make: each file is
// written below the content folder when its bytes differ from the file there, or (check) only
// named and counted.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct TArtFile {
    std::string path; // relative to the content folder
    std::string bytes;
};

// Prints "wrote:", "unchanged:" or (check) "differs:" per file, the last with " (from SOURCE)"
// when a source is given; *differ counts the files that differ under check. Answers 0, or the
// exit code after reporting a file that cannot be written.
int WriteArtFiles(const std::filesystem::path& root, const std::vector<TArtFile>& files, bool check,
                  const char* source, int* differ);
