#include "scenario/sequence_manager.h"

#include "engine/core/text.h"
#include "object/persist_stream.h"
#include "object/thread_manager.h"

#include <cstring>

ZR_IMPLEMENT_CLASS(CZRSequence, CZRPersistent, "CZRSequence")
ZR_IMPLEMENT_CLASS(CZRSequenceManager, CZRScriptable, "CZRSequenceManager")

namespace {

bool NameIs(const char* a, const char* b) { return StrCompareNoCase(a, b) == 0; }

const char* Attr(const TXMLElement* e, const char* name) {
    for (uint32_t i = 0; i < e->attributeCount; ++i)
        if (NameIs(e->attributes[i].name, name)) return e->attributes[i].value;
    return nullptr;
}

// A saved count, bounded by the bytes left (every entry takes at least `least` bytes).
void CheckCount(CZRPersistStream& stream, int32_t count, uint32_t least, uint32_t limit) {
    if (count < 0 || static_cast<uint32_t>(count) > limit) throw CZRPersistException(ERR_INVALIDFORMAT);
    if (CZRPersistPort* port = stream.GetPort(); port && static_cast<uint64_t>(count) * least > port->Remaining())
        throw CZRPersistException(ERR_INVALIDFORMAT);
}

}  // namespace

void CZRSequence::Persist(CZRPersistStream& stream) {
    CZRPersistSection section(stream, "sequence");
    stream.PersistString(name, "name");
    stream.PersistInt(compiled, "compiled-successfully");
    {
        CZRPersistSection pre(stream, "prerequisite");
        int32_t count = static_cast<int32_t>(prerequisites.size());
        {
            CZRPersistXMLSection props(stream, "properties");
            stream.PersistInt(count, "count");
        }
        if (stream.IsLoading) {
            CheckCount(stream, count, 4, 1u << 20);
            prerequisites.assign(static_cast<size_t>(count), std::string());
        }
        for (std::string& p : prerequisites) {
            CZRPersistXMLSection object(stream, "object");
            stream.PersistString(p, "sequence");
        }
    }
    stream.PersistInt(autorun, "autorun");
    stream.PersistInt(local, "local");
    stream.PersistInt(id, "id");
    stream.PersistInt(lastInstrExceedTime, "lastinstrexceedtime");
    // Sequences are not compiled in this version; a saved compiled one is kept uncompiled.
    if (compiled) stream.PersistString(source, "source");
    if (stream.IsLoading) compiled = 0;
}

CZRSequenceManager::CZRSequenceManager() = default;

CZRSequenceManager::CZRSequenceManager(CZRThreadManager* scheduler) : CZRScriptable(scheduler, false, false, false) {
    SetMaxScripts(1);
}

CZRSequenceManager::~CZRSequenceManager() = default;

const CZRSequence* CZRSequenceManager::FindSequence(const std::string& name) const {
    auto it = m_Sequences.find(name);
    return it == m_Sequences.end() ? nullptr : it->second.get();
}

std::vector<const CZRSequence*> CZRSequenceManager::GetOwnedSequences() const {
    std::vector<const CZRSequence*> out;
    for (const auto& kv : m_Sequences) out.push_back(kv.second.get());
    for (const auto& d : m_Dropped) out.push_back(d.get());
    return out;
}

ErrName CZRSequenceManager::LoadFile(const char* path, bool local) {
    m_Current = nullptr;
    m_LoadingLocal = local ? 1 : 0;
    CXMLReader reader(this);
    ErrName err = reader.ParseFile(path, 4096);
    // A file that is not there, whichever layer says so, is "NOTFOUND".
    if (err == ERR_FILENOTFOUND || err == ERR_PATHNOTFOUND || err == ERR_VOLUMENOTFOUND) err = ERR_NOTFOUND;
    m_Current = nullptr;
    m_ScriptPath.clear();
    return err;
}

void CZRSequenceManager::BeginElement(CXMLReader*, TXMLElement* e) {
    if (NameIs(e->name, "sequence")) {
        const char* name = Attr(e, "name");
        const char* script = Attr(e, "script");
        const char* autorun = Attr(e, "autorunallowed");
        std::string n = name ? UnescapeXMLText(name) : std::string();
        m_ScriptPath = script ? UnescapeXMLText(script) : std::string();
        if (m_Sequences.count(n) || m_Sequences.size() >= kMaxSequences) {
            m_Scratch = CZRSequence();
            m_Current = &m_Scratch;
            return;
        }
        auto seq = std::make_unique<CZRSequence>();
        seq->name = n;
        seq->script = m_ScriptPath;
        seq->autorun = (autorun && UnescapeXMLText(autorun) == "no") ? 0 : 1;
        seq->local = m_LoadingLocal;
        seq->id = m_CurId++;
        m_Current = seq.get();
        m_Sequences.emplace(n, std::move(seq));
    } else if (NameIs(e->name, "prerequisite") && m_Current) {
        const char* name = Attr(e, "sequencename");
        if (name && m_Current->prerequisites.size() < 4096) m_Current->prerequisites.push_back(UnescapeXMLText(name));
    }
}

void CZRSequenceManager::EndElement(CXMLReader*, TXMLElement* e) {
    if (NameIs(e->name, "sequence")) m_Current = nullptr;
}

void CZRSequenceManager::Persist(CZRPersistStream& stream) {
    CZRPersistSection section(stream, "sequencemanager");
    {
        CZRPersistSection seqs(stream, "sequences");
        int32_t count = static_cast<int32_t>(m_Sequences.size());
        {
            CZRPersistXMLSection props(stream, "properties");
            stream.PersistInt(count, "count");
        }
        if (!stream.IsLoading) {
            for (auto& [name, seq] : m_Sequences) {
                std::string key = name;
                {
                    CZRPersistXMLSection k(stream, "key");
                    stream.PersistString(key, "sequence");
                }
                CZRPersistXMLSection v(stream, "value");
                stream.PersistObject(seq.get(), "sequence", 0);
            }
        } else {
            CheckCount(stream, count, 6, kMaxSequences);
            m_Sequences.clear();
            for (int32_t i = 0; i < count; ++i) {
                std::string key;
                {
                    CZRPersistXMLSection k(stream, "key");
                    stream.PersistString(key, "sequence");
                }
                CZRSequence* seq = nullptr;
                {
                    CZRPersistXMLSection v(stream, "value");
                    PersistObjPtr(seq, stream, "sequence");
                }
                if (!seq) continue;
                // A shared reference to a sequence already kept, or a second key: keep one owner.
                bool owned = false;
                for (auto& kv : m_Sequences) owned = owned || kv.second.get() == seq;
                if (owned) continue;
                for (auto& d : m_Dropped) owned = owned || d.get() == seq;
                if (owned) continue;
                if (m_Sequences.count(key)) {
                    m_Dropped.emplace_back(seq);
                    continue;
                }
                m_Sequences.emplace(key, std::unique_ptr<CZRSequence>(seq));
            }
        }
    }
    CZRScriptable::Persist(stream);
    stream.PersistString(m_ScriptPath, "script");
    stream.PersistInt(m_CurId, "curid");
    stream.PersistInt(m_LoadingLocal, "loading-local");
}
