// sequence_manager.h -- the map's sequences, as far as the map uses them.
//
// The map creates one manager on the game-state scheduler, loads the map's and the game's
// "sequences.xml" into it and gives it one script slot per sequence (at least one). Each
// sequence's script file is compiled as it is read (behind a prelude that makes every named
// object and group a variable) under the sequence's name; its status ("Waiting", "Running",
// "Finished") lives in the environment store under "/SequenceStatus/<map>/<name>". Tick starts
// every automatic sequence whose prerequisites have finished, in the sequence's own slot; the
// game calls it once when a new map starts, and again whenever a sequence's script ends or a
// script starts one by name (RunSequence).
//
// Sequences are kept in a hash table of their own (h = 5h + byte, 193 buckets, growing to the
// next prime of its list) and visited bucket by bucket, the latest entry of a bucket first: a
// fixed order that every peer shares. A second definition of a name is dropped. Class ids 79
// (manager) and 80 (sequence).
#pragma once

#include "engine/core/errors.h"
#include "engine/files/xml_reader.h"
#include "script/scriptable.h"

#include <memory>
#include <string>
#include <vector>

class CZRClassRegistry;
class CScriptPrelude;

class CZRSequence : public CZRPersistent {
    ZR_DECLARE_CLASS()
public:
    void Persist(CZRPersistStream& stream) override;

    std::string name;
    std::string script;
    std::vector<std::string> prerequisites;
    int32_t compiled = 0;
    int32_t autorun = 1;
    int32_t local = 0;
    int32_t id = 0;
    int32_t lastInstrExceedTime = 0;
    std::string source;
};

// A letter or "_" first, then letters, digits or "_", at most 31 characters in all, and not a
// word the script language keeps for itself (keywords, type names, word operators).
bool IsValidIdentifier(const std::string& name);

// The declarations that open every sequence's text: "NamedObj n;" and "Query g;" for each
// named object and group whose name is an identifier, their assignments, then "{".
std::string BuildSequencePrelude();

// Compiles the scripts of one sequences file. The prelude is built and compiled once, at the first
// script, and every script goes on from its compiled state: the code is that of compiling each
// whole text. The named objects and groups must not change while it is in use.
class CZRSequenceCompiler {
public:
    CZRSequenceCompiler();
    ~CZRSequenceCompiler();
    CZRSequenceCompiler(const CZRSequenceCompiler&) = delete;
    CZRSequenceCompiler& operator=(const CZRSequenceCompiler&) = delete;
    // Compiles the prelude, the body and "\n}" under the name into the script library and puts
    // that text in *outText; false when it does not compile.
    bool Compile(const std::string& name, const std::string& body, std::string* outText);

private:
    bool m_Built = false;
    std::string m_Prelude;
    std::unique_ptr<CScriptPrelude> m_Compiled;
};

// The environment key of a sequence's status: "/SequenceStatus/<map folder>/<name>".
std::string SequenceStatusKey(const std::string& name);

// Sequences by name, owned, in the table's own visiting order (see above).
class CZRSequenceTable {
public:
    CZRSequenceTable();
    size_t Size() const { return m_Count; }
    size_t BucketCount() const { return m_Buckets.size(); }
    CZRSequence* Find(const std::string& name) const;
    // Takes the sequence under its name (the caller has made sure the name is new).
    void Insert(std::unique_ptr<CZRSequence> seq);
    void Clear();
    // Puts the sequences back in the order of their ids, as if inserted in that order.
    void Reorder();
    // Every sequence in visiting order.
    std::vector<CZRSequence*> InOrder() const;
    static uint32_t Hash(const std::string& name);

private:
    std::vector<std::vector<std::unique_ptr<CZRSequence>>> m_Buckets;  // each: oldest first
    size_t m_Count = 0;
};

class CZRSequenceManager : public CZRScriptable, public CXMLElementHandler {
    ZR_DECLARE_CLASS()
public:
    // What the class registry makes before Persist fills it.
    CZRSequenceManager();
    // Empty, one script slot, no handle, on the scheduler.
    explicit CZRSequenceManager(CZRThreadManager* scheduler);
    ~CZRSequenceManager() override;

    void Persist(CZRPersistStream& stream) override;

    // Reads a sequences file: the reader's answer (null, "NOTFOUND" for a missing file, or a
    // parse error name).
    ErrName LoadFile(const char* path, bool local);
    size_t GetSequenceCount() const { return m_Sequences.Size(); }
    // Every sequence in the table's visiting order.
    std::vector<const CZRSequence*> GetSequences() const;
    const CZRSequence* FindSequence(const std::string& name) const;
    // Every sequence record the manager owns (kept ones, then those a load dropped).
    std::vector<const CZRSequence*> GetOwnedSequences() const;

    // Starts the sequences whose turn has come, pass after pass until a pass changes nothing.
    void Tick();
    // Starts the sequence by name whatever its prerequisites and automatic flag: 1 when it
    // started; 0 for an unknown name (logged), an uncompiled one (which becomes Finished) or one
    // that is running.
    int32_t RunSequence(const std::string& name);
    // The status lines ("'%s' waiting." ...) of every sequence in visiting order; reads only.
    std::vector<std::string> StatusLines() const;
    // 0 Waiting (also a missing status, which is then written), 1 Running, 2 Finished.
    int32_t GetSequenceStatus(const CZRSequence& seq);
    void SetSequenceStatus(const CZRSequence& seq, const char* status);
    int OnScriptEnd(uint32_t slot, bool failed) override;
    // Appends the status lines, each closed by CR LF, to the crash report's text behind a title
    // line; a sequence without a status shows as waiting. Reads only.
    void DumpSequenceStatus() const;

    void BeginElement(CXMLReader* reader, TXMLElement* element) override;
    void EndElement(CXMLReader* reader, TXMLElement* element) override;

private:
    std::string StatusKey(const CZRSequence& seq) const;
    void Start(CZRSequence& seq);

    // Keeps at most this many sequences from files and saved games.
    static constexpr uint32_t kMaxSequences = 65536;

    CZRSequenceTable m_Sequences;
    // Records a saved game gave twice under one name: owned, never used.
    std::vector<std::unique_ptr<CZRSequence>> m_Dropped;
    CZRSequence* m_Current = nullptr;
    CZRSequence m_Scratch;
    std::string m_ScriptPath;
    int32_t m_CurId = 0;
    int32_t m_LoadingLocal = 0;
    // The compiler of the file being read.
    std::unique_ptr<CZRSequenceCompiler> m_Compiler;
};
