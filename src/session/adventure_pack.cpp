/*
 * Carries one file into or out of a persist stream: saving runs the flush hook and then reads the
 * path itself, while loading fills a sibling temporary file and commits it over the path.
 */
#include "session/adventure_pack.h"

#include "engine/files/file.h"
#include "engine/files/mounts.h"
#include "object/persist_file_blob.h"
#include "object/persist_stream.h"

#include <string>

const char kAdventurePackFile[] = "currentadv.bfhp";

namespace adventure_pack_detail {
void (*g_Flush)() = nullptr;
}

void SetAdventurePackFlushHook(void (*flush)()) { adventure_pack_detail::g_Flush = flush; }

void PersistAdventurePack(CZRPersistStream& stream, const char* path) {
    if (!stream.IsLoading) {
        if (adventure_pack_detail::g_Flush) adventure_pack_detail::g_Flush();
        PersistFileBlob(stream, path);
        return;
    }
    const std::string temp = std::string(path) + ".tmp";
    try {
        PersistFileBlob(stream, temp.c_str());
    } catch (...) {
        // The partial temporary goes first, then the same exception travels on, so the caller
        // still sees the transfer's own error.
        FileDelete(temp.c_str());
        throw;
    }
    if (ErrName err = FileCommitReplacing(temp.c_str(), path)) throw CZRPersistException(err);
}
