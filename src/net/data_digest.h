// data_digest.h -- the digest of the game data that decides whether two computers can play
// together: SHA-256 over every file below the given folders (through the mounted file system),
// in sorted path order, each as its path, a NUL, its size (u32 little-endian) and its bytes.
#pragma once

#include "engine/core/errors.h"

#include <cstdint>
#include <string>
#include <vector>

// The folders are walked recursively; a folder that does not exist adds nothing. Answers the
// first read error.
ErrName DigestGameData(const std::vector<std::string>& folders, uint8_t out[32]);
// The per-game key as the text the lockstep transport takes for its tags' key: 32 hex digits.
std::string GameKeyText(const uint8_t key[16]);
