// statements.h -- the line form of the art tool's descriptions: one statement a line, its first
// word the kind, "#" starting a comment to the end of the line, empty lines skipped.
#pragma once

#include <sstream>
#include <string>

// Calls fn(number, kind, words) for each statement (number counts lines from 1, words holds the
// rest of the line); stops at the first call that answers false, and answers false then.
template <class F> bool ForEachStatement(const std::string& text, F&& fn) {
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        if (size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        std::istringstream words(line);
        std::string kind;
        if (!(words >> kind)) continue;
        if (!fn(number, kind, words)) return false;
    }
    return true;
}
