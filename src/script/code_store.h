// code_store.h -- the compiled-code store of one save or load.
//
// A saved game keeps each distinct code block once. While the game state is saved, every
// script thread registers its interpreter under its script id and is written under the id the
// store gives back; the store is persisted after the
// state: the blocks (in script-id order), then the pending interpreters' own state in the order
// they registered. Loading reads the blocks first, checks each one (VerifyCodeBlock) and then
// restores the queued interpreters on them; the store owns the loaded blocks and must outlive
// those interpreters (it stays current until the game ends).
#pragma once

#include "object/persistent.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

class CInterpreter;

class CCompiledCodeStore : public CZRPersistent {
public:
    CCompiledCodeStore() = default;
    ~CCompiledCodeStore() override;
    CCompiledCodeStore(const CCompiledCodeStore&) = delete;
    CCompiledCodeStore& operator=(const CCompiledCodeStore&) = delete;

    // Saving: queues the interpreter and answers the id its thread is written under. The id
    // depends only on the script's name and the code, never on how often the game was loaded:
    // the first distinct block of a name (in registration order) is saved under the plain name,
    // the n-th further one under {1, n, name}; threads of one name running equal code (the
    // library's block or a loaded copy of it) share one block. Throws ERR_WHATAMESS for an
    // interpreter without a block and for more than 255 distinct blocks of one name.
    std::string Register(const char* scriptId, CInterpreter* interpreter);
    // Loading: queues the interpreter to be restored on the block saved under the id.
    void Queue(const char* scriptId, CInterpreter* interpreter);
    // Throws ERR_INVALIDFORMAT for a block that fails verification or a queued id without a block.
    void Persist(CZRPersistStream& stream) override;

    // The block saved under the id, or null.
    uint8_t* Find(const std::string& scriptId) const;
    size_t BlockCount() const { return m_Blocks.size(); }

private:
    void FreeBlocks();

    std::map<std::string, uint8_t*> m_Blocks;  // ordered by the ids' bytes
    // Saving: per script name, its distinct blocks and the ids they are saved under.
    std::map<std::string, std::vector<std::pair<uint8_t*, std::string>>> m_Variants;
    std::vector<std::pair<CInterpreter*, std::string>> m_Pending;
    bool m_OwnsBlocks = false;
};

// The store of the save or load in progress (or of the loaded game), or null. The caller owns it.
CCompiledCodeStore* GetCurrentCodeStore();
void SetCurrentCodeStore(CCompiledCodeStore* store);
