// conv_registry.h -- the conversation registry as the map uses it.
//
// The map creates a global and a local registry (held by the world) and loads a folder into
// each. This version only lists the conversation files (".conv.xml", sorted as the file layer
// lists them); reading the conversations themselves is still to come.
#pragma once

#include "engine/core/errors.h"

#include <string>
#include <vector>

class CZRConvRegistry {
public:
    // Lists the folder's ".conv.xml" files (names without the folder). "NOTFOUND" when the
    // folder cannot be listed; the list is then empty.
    ErrName Load(const char* folder);
    const std::vector<std::string>& GetFiles() const { return m_Files; }

private:
    std::vector<std::string> m_Files;
};
