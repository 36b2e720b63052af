/*
 * Gathers the compiled blocks that script threads run on so a save writes them out, and on load
 * rebuilds those blocks and starts the interpreters on them again. Register and Queue fill one
 * pending list, and Persist walks it after the block table in both directions. The interpreters
 * must therefore be queued before Persist runs, and in the same order on load as on save. While
 * saving, the table borrows the interpreters' blocks; after a load it owns them.
 */
#include "script/code_store.h"

#include "engine/core/errors.h"
#include "object/persist_stream.h"
#include "script/code_block.h"
#include "script/interpreter.h"
#include "script/script_engine.h"

#include <cstdlib>
#include <cstring>

namespace {
CCompiledCodeStore* g_CurrentCodeStore = nullptr;
}  // namespace

CCompiledCodeStore* GetCurrentCodeStore() { return g_CurrentCodeStore; }
void SetCurrentCodeStore(CCompiledCodeStore* store) { g_CurrentCodeStore = store; }

CCompiledCodeStore::~CCompiledCodeStore() {
    FreeBlocks();
    // Clears the global pointer, which would otherwise dangle once this store is gone.
    if (g_CurrentCodeStore == this) g_CurrentCodeStore = nullptr;
}

void CCompiledCodeStore::FreeBlocks() {
    if (m_OwnsBlocks)
        for (auto& [id, block] : m_Blocks) FreeCodeBlock(block);
    m_Blocks.clear();
}

namespace code_store_detail {

// The sizes are compared first, so memcmp stays within both blocks; the header bytes count as part
// of the code.
bool SameCode(const uint8_t* a, const uint8_t* b) {
    if (a == b) return true;
    const uint32_t size = ReadCodeBlockHeader(a).codeSize;
    return size == ReadCodeBlockHeader(b).codeSize && std::memcmp(a, b, size + kCodeHeaderSize) == 0;
}

}  // namespace code_store_detail

std::string CCompiledCodeStore::Register(const char* scriptId, CInterpreter* interpreter) {
    uint8_t* block = interpreter ? interpreter->GetCodeBlock() : nullptr;
    if (!block) throw CZRPersistException(ERR_WHATAMESS);
    // An owned id {1, n, name} of a loaded thread stands for its name.
    std::string name = scriptId ? scriptId : "";
    // For example, {1, 2, "guard"} becomes "guard", so a thread loaded under a numbered id joins
    // its script's other variants.
    if (name.size() >= 2 && name[0] == '\1') name.erase(0, 2);
    auto& variants = m_Variants[name];
    for (const auto& [known, knownId] : variants) {
        if (!code_store_detail::SameCode(known, block)) continue;
        // Shared code is stored once, but the interpreter is still queued because its own state
        // must be written.
        m_Pending.emplace_back(interpreter, knownId);
        return knownId;
    }
    // The count becomes one byte of the id, and 255 is the largest that fits. It is never zero
    // there, so the id has no early terminator when passed as a C string.
    if (variants.size() > 255) throw CZRPersistException(ERR_WHATAMESS);
    std::string id = variants.empty() ? name : std::string(1, '\1') + static_cast<char>(variants.size()) + name;
    variants.emplace_back(block, id);
    m_Blocks[id] = block;
    m_Pending.emplace_back(interpreter, id);
    return id;
}

void CCompiledCodeStore::Queue(const char* scriptId, CInterpreter* interpreter) {
    m_Pending.emplace_back(interpreter, scriptId ? scriptId : "");
}

uint8_t* CCompiledCodeStore::Find(const std::string& scriptId) const {
    auto it = m_Blocks.find(scriptId);
    return it == m_Blocks.end() ? nullptr : it->second;
}

void CCompiledCodeStore::Persist(CZRPersistStream& stream) {
    if (!stream.IsLoading) {
        uint32_t count = static_cast<uint32_t>(m_Blocks.size());
        stream.PersistDword(count, "size");
        for (auto& [id, block] : m_Blocks) {
            if (!block) throw CZRPersistException(ERR_INVALIDFORMAT);
            char* text = const_cast<char*>(id.c_str());
            stream.PersistByteString(text, "id");
            uint32_t codeSize = ReadCodeBlockHeader(block).codeSize;
            stream.PersistDword(codeSize, "codesize");
            stream.PersistMemory(block, codeSize + kCodeHeaderSize, "code");
        }
        for (auto& [interp, id] : m_Pending) interp->Persist(stream);
        return;
    }

    // Must run before the flag changes, so that borrowed blocks are dropped rather than freed.
    FreeBlocks();
    m_OwnsBlocks = true;
    uint32_t count = 0;
    stream.PersistDword(count, "size");
    for (uint32_t i = 0; i < count; ++i) {
        char* text = nullptr;
        stream.PersistByteString(text, "id");
        std::string id = text ? text : "";
        std::free(text);
        uint32_t codeSize = 0;
        stream.PersistDword(codeSize, "size");
        uint64_t remaining = stream.GetPort() ? stream.GetPort()->Remaining() : UINT64_MAX;
        // The sum is done in 64 bits so it cannot wrap, and the check precedes the allocation so
        // that a bad size reserves no memory.
        if (codeSize > kMaxScriptCodeSize || uint64_t{codeSize} + kCodeHeaderSize > remaining)
            throw CZRPersistException(ERR_INVALIDFORMAT);
        uint8_t* block = AllocCodeBlock(codeSize);
        if (!block) throw CZRPersistException(ERR_ALLOCFAIL);
        // Until the block is in the map nothing else owns it, so a failed read or verification has
        // to free it here.
        try {
            stream.PersistMemory(block, codeSize + kCodeHeaderSize, "code");
            if (ErrName e = VerifyCodeBlock(block, uint64_t{codeSize} + kCodeHeaderSize, GetScriptEngine()))
                throw CZRPersistException(e);
        } catch (...) {
            FreeCodeBlock(block);
            throw;
        }
        uint8_t*& slot = m_Blocks[id];
        FreeCodeBlock(slot);  // a repeated id: the later block wins
        slot = block;
    }
    for (auto& [interp, id] : m_Pending) {
        // A thread whose code is not in the saved game cannot be restored.
        uint8_t* block = Find(id);
        if (!block) throw CZRPersistException(ERR_INVALIDFORMAT);
        // Init attaches the interpreter to its block before Persist reads the saved state into it.
        if (ErrName e = interp->Init(block)) throw CZRPersistException(e);
        interp->Persist(stream);
    }
}
