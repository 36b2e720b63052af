/*
 * Saves, reports and updates the game's state checksums. Persist follows the table of words, while
 * Dump names each word itself, so a new word has to be added to both.
 */
#include "game/world/state_hashes.h"

#include "engine/files/file.h"
#include "game/world/world.h"
#include "object/persist_stream.h"

#include <cstdio>
#include <cstring>

void CZRGameHashes::Persist(CZRPersistStream& s) {
    CZRPersistSection section(s, "GameHashes");
    for (const TStateHashWord& w : kStateHashWords) s.PersistDword(this->*w.word, w.name);
}

ErrName CZRGameHashes::Dump(CFile* file) const {
    // Each value prints as exactly eight digits, so the text is 214 characters long and fits.
    char text[320];
    std::snprintf(text, sizeof text,
                  "\n[HASHES]\nslots = %08x\nthreads = %08x\npathfinder = %08x\nexploration = %08x\n"
                  "scriptstate = %08x\nnetcmds = %08x\nextrahash = %08x\naihash = %08x\nhashofthehashes = %08x\n"
                  "\n[HASHHISTORY]\n",
                  slots, threads, pathfinder, exploration, scriptstate, netcmds, extra, ai, Combined());
    const auto n = static_cast<uint32_t>(std::strlen(text));
    uint32_t written = 0;
    if (ErrName err = file->Write(text, n, &written)) return err;
    return written == n ? nullptr : ERR_WRITEFAIL;
}

void FoldStateHash(uint32_t CZRGameHashes::*word, uint32_t value) {
    // The rotation makes order count: from 0, folding 1 then 2 gives 0, but 2 then 1 gives 5.
    if (CZRGameHashes* h = GetWorld().GetHashes()) h->*word = FoldHashWord(h->*word, value);
}
