// cmd_registry.h -- the command registry: the game's one table of commands.
//
// Two halves. The first knows the closed set of command classes that the world's commands port
// lists (the network's byte forms, ports/commands.h): it makes a command from its class index, stamps the index on commands that code makes directly, tells
// whether a class belongs to the shared game state, and frames a command in a stream as its u32
// class index followed by its fields (PersistCmd). The second half is data: the command
// descriptions read from "data/commands.xml", in file order (a description's index is its
// position, and command-bar commands travel by that index, so the file order is part of the
// network and replay format), with the per-class command lists of "src"/"nsrc" and the default
// commands that the script class files declare. Resolve completes both once the script classes
// are loaded; ResolveDefault then answers the order a right click means.
//
// Order of operations: construct, RegisterCmds (classes and descriptions), the script class
// files call AddDefaultCmd, Resolve, then the game uses the registry until it ends.
#pragma once

#include "engine/core/errors.h"
#include "engine/core/geometry.h"
#include "engine/files/xml_reader.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

class CZRScriptClass;
class CZRSCRegistry;
class CObject;
class CZRCmdBase;
class CZRPersistStream;
class CZRMapObj;
class ObjList;
struct TSharedBitmap;

// Log lines of the reader and of Resolve, for tests.
extern const char kCmdResolveErrorsLine[];

class CCmdDesc {
public:
    CCmdDesc(int32_t index, std::string name) : m_Index(index), m_Name(std::move(name)) {}
    ~CCmdDesc();
    CCmdDesc(const CCmdDesc&) = delete;
    CCmdDesc& operator=(const CCmdDesc&) = delete;

    int32_t GetIndex() const { return m_Index; }
    void SetIndex(int32_t index) { m_Index = index; }
    const std::string& GetName() const { return m_Name; }
    // The behaviour-script function each object runs ("name" when the file gives none).
    const std::string& GetMethod() const { return m_Method; }
    void SetMethod(std::string method) { m_Method = std::move(method); }
    // The value of "cmdparam" while the command is checked or dispatched.
    const std::string& GetParam() const { return paramText; }
    void SetParam(std::string param) { paramText = std::move(param); }
    // The command bar's rollover text, built at load (the value of "rollover").
    const std::string& GetText() const { return rolloverText; }
    bool IsRepair() const { return m_Method == "repair"; }

    std::string paramText, rolloverText;
    std::string sclass, failtext, help, button, cursor, hotkey;
    std::string onaddremovescript, groupverifier, groupdispatch, researchverifier;
    // 0 "no" (Ctrl not held), 1 "yes" (Ctrl held), 2 any other value or none: always shown.
    uint16_t mod = 2;
    int32_t priority = 17;
    int32_t voidgroupdispatch = 0;
    int32_t costPopulation = 0, costFood = 0, costGold = 0;
    int32_t delay = 0;  // "execdelay": the time a command of this description takes
    bool traincommand = false, researchcommand = false, immediate = false, transpicon = false, offset = false;
    bool HasCosts() const { return costPopulation != 0 || costFood != 0 || costGold != 0; }

    // Texts shown while this is the default command for a target: (translated text, translated
    // default text) by target class name as read, then by script class after Resolve.
    std::vector<std::pair<std::string, std::pair<std::string, std::string>>> rawTargetTexts;
    std::map<const CZRScriptClass*, std::pair<std::string, std::string>> targetTexts;

    // Compiled scripts, each null when its path is empty, missing or does not compile. Owned.
    uint8_t* addRemoveScript = nullptr;
    uint8_t* groupVerifierScript = nullptr;
    uint8_t* groupDispatchScript = nullptr;
    uint8_t* researchVerifierScript = nullptr;
    // Shared bitmaps, released by the description.
    TSharedBitmap* buttonImage = nullptr;
    TSharedBitmap* queueIcon = nullptr;

    // The object's check when a command of this description is added to (mode 1) or removed
    // from (mode 0) its queue: the add/remove verifier when there is one. Unset: always yes.
    bool (*check)(const CCmdDesc& desc, CObject* object, int mode) = nullptr;

    // True without a research verifier; otherwise its verdict for the player index, the reason
    // (translated) in `reason` when it says no.
    bool CheckResearchVerifier(int32_t playerIndex, std::string* reason) const;
    // True without a group verifier; otherwise its verdict for the list, which it takes over (a
    // null list: an empty one). The reason (translated) goes to `reason` when it says no.
    bool CheckGroupVerifier(ObjList* list, std::string* reason) const;
    // True when there is no add/remove verifier; otherwise its verdict for the object.
    bool RunAddRemoveScript(uint16_t objHandle, bool add) const;

private:
    int32_t m_Index;
    std::string m_Name;
    std::string m_Method;
};

// What a right click means for an object: kind 0 no target, 1 a point, 2 an object target.
struct TResolvedCmd {
    int32_t kind = 0;
    CZRScriptClass* cls = nullptr;
    CZRScriptClass* targetClass = nullptr;
    CCmdDesc* desc = nullptr;
};

class CCmdRegistry : public CXMLElementHandler {
public:
    CCmdRegistry();
    ~CCmdRegistry() override;
    CCmdRegistry(const CCmdRegistry&) = delete;
    CCmdRegistry& operator=(const CCmdRegistry&) = delete;

    virtual uint32_t GetChecksum() const { return m_Checksum; }
    // A new command of the class with its index set, or null when the index has no class.
    virtual CZRCmdBase* CreateCmd(int32_t classIndex) const;
    // The index of the first description named exactly so (case and length), or -1.
    virtual int32_t FindDescIndex(const char* name) const;
    // Null below 0 or at/above the count.
    virtual CCmdDesc* GetDesc(int32_t index) const;
    virtual CCmdDesc* GetDescByName(const char* name) const;
    int32_t GetDescCount() const { return static_cast<int32_t>(m_Descs.size()); }
    virtual TResolvedCmd ResolveDefault(CZRMapObj* object, CZRMapObj* target, TPoint pt, bool modifier);
    // Appends the description to the raw default-command entry (class, target name, Ctrl).
    virtual void AddDefaultCmd(CZRScriptClass* cls, const char* target, CCmdDesc* desc, bool ctrl);
    // Fills the class tables and reads the descriptions; the reader's error name on failure.
    virtual ErrName RegisterCmds(const char* fileName);
    // The same over a document in memory (tools, tests and fuzzing).
    ErrName RegisterCmdsFromBuffer(const char* data, size_t size);
    // Whether the descriptions came from a commands file (the game's own list, where a name that
    // is missing is a mistake of the content), not from names a tool added.
    bool HasCommandsFile() const { return m_FromFile; }
    // Completes the per-class command lists, texts and default commands; the number of errors.
    virtual int32_t Resolve(CZRSCRegistry& classes);
    virtual void StampClassIndex(CZRCmdBase* cmd) const;
    // Writes (u32 class index, then the fields) or reads one command into `cmd` (owned by the
    // caller). Loading an index without a class answers "Unknown error" and reads no further.
    // Errors of the fields are thrown by the stream (CZRPersistException).
    virtual ErrName PersistCmd(CZRPersistStream& stream, CZRCmdBase*& cmd) const;
    // Loads every description's button image from `folder` + its "button".
    virtual void LoadButtons(const char* folder);
    virtual bool IsGameStateCmd(const CZRCmdBase* cmd) const;
    bool IsGameStateClass(int32_t classIndex) const;

    // Per-class command lists as "src"/"nsrc" give them: class name -> description index -> mode
    // (0 offered, 1 sticky, 2 removed).
    const std::map<std::string, std::map<int32_t, uint8_t>>& GetCmdListInfo() const { return m_ListInfo; }
    // The resolved default commands of (class, Ctrl) for a target class (null: none).
    const std::vector<CCmdDesc*>* GetResolvedDefaults(const CZRScriptClass* cls, bool ctrl,
                                                      const CZRScriptClass* target) const;

    // Older names the game objects and scripts use.
    // Appends a description (tests and tools); a name already present is answered as it stands.
    CCmdDesc* AddCmd(const char* name);
    CCmdDesc* FindCmd(const char* name) const { return GetDescByName(name); }
    int32_t FindCommandIndex(const char* name) const { return FindDescIndex(name); }
    int32_t GetCmdCount() const { return GetDescCount(); }
    CCmdDesc* GetCmd(int32_t index) const { return GetDesc(index); }
    // The raw default commands filed under the key, in filing order (empty when none).
    std::vector<CCmdDesc*> GetDefaultCmds(const CZRScriptClass* cls, const char* target, bool ctrl) const;

    void BeginElement(CXMLReader* reader, TXMLElement* element) override;
    void EndElement(CXMLReader* reader, TXMLElement* element) override;

private:
    void RegisterClasses();
    ErrName FinishRegister(ErrName parseError);
    void ReadCmd(TXMLElement* e);
    void ReadCmdText(TXMLElement* e);
    void ReadSrc(TXMLElement* e, bool excluded);
    bool Passes(CCmdDesc* d, CZRMapObj* object, CZRScriptClass* cls, int kind, CZRMapObj* target, TPoint pt);

    using TFactory = CZRCmdBase* (*)();
    std::map<int32_t, std::pair<TFactory, bool>> m_Classes;  // index -> factory, game state
    std::map<const char*, int32_t> m_ClassIndexByName;        // by the identity of the name text
    std::vector<std::unique_ptr<CCmdDesc>> m_Descs;
    CCmdDesc* m_CurrentDesc = nullptr;
    std::map<std::string, std::map<int32_t, uint8_t>> m_ListInfo;
    using TDefaultKey = std::tuple<const CZRScriptClass*, std::string, bool>;
    std::map<TDefaultKey, std::vector<CCmdDesc*>> m_RawDefaults;
    using TResolvedKey = std::pair<const CZRScriptClass*, bool>;
    std::map<TResolvedKey, std::map<const CZRScriptClass*, std::vector<CCmdDesc*>>> m_Defaults;
    uint32_t m_Checksum = 0;
    bool m_FromFile = false;
};

// Sets the two texts the object scripts read as "cmdparam" and "rollover" from the description
// before it is checked or dispatched.
void SetCurrentCmdTexts(const CCmdDesc& desc);
