/*
 * Builds the command table from an XML file and answers questions about it while the game runs.
 * The XML reader calls BeginElement for each tag: a cmd tag appends a description and makes it
 * current, and the cmdtext, src and nsrc tags inside it add to that current one. Class names met
 * while reading stay plain text until Resolve turns them into script classes, so ResolveDefault
 * finds nothing before Resolve has run. The verifier scripts of a description all run through
 * RunVerdict, where a script that cannot finish counts as consent.
 */
#include "game/objects/cmd_registry.h"

#include "engine/core/log.h"
#include "engine/core/text.h"
#include "engine/files/file_utils.h"
#include "engine/files/language_list.h"
#include "engine/files/text_table.h"
#include "engine/graphics/text_encoding.h"
#include "game/objects/cmd.h"
#include "game/objects/cmd_base.h"
#include "game/objects/map_obj.h"
#include "game/objects/obj_list.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/objects/script_class_services.h"
#include "game/objects/script_obj.h"
#include "game/world/ports/commands.h"
#include "game/world/world.h"
#include "object/persist_stream.h"
#include "script/code_block.h"
#include "script/interpreter.h"
#include "script/script_compile.h"
#include "script/script_value.h"

#include <algorithm>
#include <cstring>

const char kCmdResolveErrorsLine[] =
    "Errors while resolving CmdMaps : The game can be resumed, but some commands may not work as expected";

namespace {

// Signatures of the four scripts a description may name.
constexpr const char kAddRemoveSig[] = "bool, Obj This, bool bAdd";
constexpr const char kGroupVerifierSig[] = "bool, ObjList objs, str OUT reasonText";
constexpr const char kGroupDispatchSig[] =
    "void, ObjList objs, point pt, Obj obj, bool bReplace, bool bModifier, int player";
constexpr const char kResearchVerifierSig[] = "bool, int player, str OUT reasonText";

// The shared signatures that script classes use to find command and check functions.
constexpr const char* kSharedSignatures[] = {
    "bool, Obj this, Obj other", "void, Obj this, Obj other", "bool, Obj this, point pt", "void, Obj this, point pt",
    "void, Obj this",            "bool, Obj this",            "void, Obj This, bool bCanceled",
    "void, Obj This, bool bCanceled",
};

bool NameIs(const char* a, const char* b) { return a && StrCompareNoCase(a, b) == 0; }

// Falls back on an empty table while there is no main one, so callers can translate without a null
// check.
CTextTable& Texts() {
    static CTextTable empty;
    CTextTable* t = GetLanguageList()->GetMainTable();
    return t ? *t : empty;
}

std::string Translate(const std::string& key, const char* context = "") { return Texts().Translate(key.c_str(), context); }

// Takes the pointer by reference and nulls it, so a second release of the same field does nothing.
void ReleaseBitmap(TSharedBitmap*& bitmap) {
    if (bitmap && GetWorld().Hooks().classView.releaseBitmap) GetWorld().Hooks().classView.releaseBitmap(bitmap);
    bitmap = nullptr;
}

// The loader's error text is dropped: null is the only sign of failure, and a caller that wants a
// log line writes its own, as LoadButtons does.
TSharedBitmap* LoadBitmap(const std::string& name) {
    if (name.empty() || !GetWorld().Hooks().classView.loadBitmap) return nullptr;
    ErrName err = nullptr;
    return GetWorld().Hooks().classView.loadBitmap(name.c_str(), &err);
}

// One compiled description script: null when the path is empty, unreadable or does not compile.
uint8_t* CompileDescScript(const std::string& path, const char* signature, const char* notFound,
                           const char* failed) {
    if (path.empty()) return nullptr;
    ErrName err = nullptr;
    uint32_t size = 0;
    // An unreadable file is logged and gives null, the same answer as an empty path, so a
    // description goes on without that script.
    std::unique_ptr<char[]> text = ReadWholeFile(path.c_str(), &err, &size);
    if (!text) {
        LogMessage(notFound, path.c_str());
        return nullptr;
    }
    if (IScriptClassCompiler* c = GetWorld().Hooks().classCompiler) {
        std::string line = "\r\nNow compiling '" + path + "'...\r\n";
        c->WriteCompileLog(line.c_str());
    }
    uint32_t blockSize = 0;
    // The copy is bounded by the size that was read, and c_str() gives the compiler a terminated
    // text whether or not the file buffer has a terminator.
    uint8_t* block = CompileScript(std::string(text.get(), size).c_str(), signature, &blockSize);
    if (!block) LogMessage(failed, path.c_str());
    return block;
}

// Runs a verdict script (its first parameter slot is the bool result): 1 yes, 0 no, -1 when it
// could not run to its end. With `text`, the script's OUT text in that slot is read back.
int RunVerdict(uint8_t* block, ScriptArg* args, uint32_t count, uint32_t textSlot = 0, std::string* text = nullptr) {
    // The result byte starts at 1, so a script that ends normally without writing its result says
    // yes. It is a local variable lent to the script under a handle, which is why the handle is
    // unregistered below before the function returns.
    uint8_t flag = 1;
    const uint16_t handle = RegisterScriptBlock(&flag, 1);
    if (handle == kNullScriptHandle) return -1;
    // Slot 0 is overwritten here, so callers leave their first argument empty and count it in
    // `count`.
    args[0] = ScriptArg::Ref(ScriptRef{handle, 0});
    int verdict = -1;
    {
        // The inner block destroys the interpreter before the handle it refers to is unregistered.
        CInterpreter interp(block, args, count);
        if (!interp.GetError()) {
            interp.Run(0x0FFFFFFF, nullptr);
            if (interp.GetStatus() != CInterpreter::kError && interp.GetStatus() != CInterpreter::kAborted) {
                verdict = flag ? 1 : 0;
                if (text) {
                    std::vector<char> buffer(256);
                    // Grows the buffer while the text does not fit: 256, 1024, 4096, 16384, then
                    // 65536 bytes, the last size tried. Any other answer ends the loop at once.
                    while (interp.GetOutParam(textSlot, buffer.data(), static_cast<uint32_t>(buffer.size())) == ERR_BADPARAMS &&
                           buffer.size() < 65536)
                        buffer.resize(buffer.size() * 4);
                    // Terminates the buffer even if the script's text fills it, since the
                    // assignment below reads up to the first zero.
                    buffer.back() = 0;
                    *text = buffer.data();
                }
            }
        }
    }
    UnregisterScriptBlock(handle);
    return verdict;
}

// The form of RunAddRemoveScript that fits the description's `check` pointer. An object that is
// not a map object has no handle to give the script and passes.
bool AddRemoveCheck(const CCmdDesc& desc, CObject* object, int mode) {
    auto* o = ZrCast<CZRMapObj>(object);
    return !o || desc.RunAddRemoveScript(static_cast<uint16_t>(o->GetHandle()), mode != 0);
}

}  // namespace

// ---- descriptions ----

CCmdDesc::~CCmdDesc() {
    for (uint8_t* b : {addRemoveScript, groupVerifierScript, groupDispatchScript, researchVerifierScript})
        if (b) FreeCodeBlock(b);
    ReleaseBitmap(buttonImage);
    ReleaseBitmap(queueIcon);
}

// The script receives the player counted from 1: index 0 becomes 1, index 15 becomes 16, and -1
// (no player) becomes 0. Slot 2 is the script's OUT text, which RunVerdict reads back.
bool CCmdDesc::CheckResearchVerifier(int32_t playerIndex, std::string* reason) const {
    if (!researchVerifierScript) return true;
    const int32_t player = playerIndex + 1;
    ScriptArg args[3] = {ScriptArg(), ScriptArg::Value(&player, sizeof player), ScriptArg::Text("")};
    std::string text;
    const int verdict = RunVerdict(researchVerifierScript, args, 3, 2, &text);
    // The reason is written only on a plain no. A script that could not run gives -1, which leaves
    // `reason` untouched and returns true.
    if (verdict == 0 && reason) *reason = Translate(text);
    return verdict != 0;
}

// The list is consumed on every path: deleted here when there is no script or it cannot be handed
// over, otherwise left to the script value. Callers must not use it afterwards.
bool CCmdDesc::CheckGroupVerifier(ObjList* list, std::string* reason) const {
    if (!groupVerifierScript) {
        delete list;
        return true;
    }
    // The list reaches the script as its ObjList value, which then decides the list's life.
    TArgBytes bytes;
    bool (*hand)(ObjList*, TArgBytes&) = GetWorld().Hooks().cmdObjListArg;
    // A list that cannot be turned into a script value refuses the order with no reason given,
    // unlike a script that fails to run, whose -1 passes below.
    if (!hand || !hand(list, bytes)) {
        delete list;
        return false;
    }
    // The converted list is one byte run, and its first part tells where the ObjList text begins
    // in it.
    const char* listText = reinterpret_cast<const char*>(bytes.bytes.data() + bytes.parts[0].first);
    ScriptArg args[3] = {ScriptArg(), ScriptArg::Text(listText), ScriptArg::Text("")};
    std::string text;
    const int verdict = RunVerdict(groupVerifierScript, args, 3, 2, &text);
    if (verdict == 0 && reason) *reason = Translate(text);
    return verdict != 0;
}

bool CCmdDesc::RunAddRemoveScript(uint16_t objHandle, bool add) const {
    if (!addRemoveScript) return true;
    // An Obj value is six bytes: the handle with its low byte first, then four zero bytes. Handle
    // 0x1234 becomes 34 12 00 00 00 00.
    uint8_t obj[6] = {static_cast<uint8_t>(objHandle), static_cast<uint8_t>(objHandle >> 8), 0, 0, 0, 0};
    const uint8_t flag = add ? 1 : 0;
    ScriptArg args[3] = {ScriptArg(), ScriptArg::Value(obj, sizeof obj), ScriptArg::Value(&flag, 1)};
    return RunVerdict(addRemoveScript, args, 3) != 0;
}

void SetCurrentCmdTexts(const CCmdDesc& desc) {
    CmdParamText() = desc.GetParam();
    CmdRolloverText() = desc.GetText();
}

// ---- the registry ----

CCmdRegistry::CCmdRegistry() = default;

CCmdRegistry::~CCmdRegistry() {
    // Clears the world's pointer only if it still names this registry, so destroying an old one
    // does not unhook its successor.
    if (GetWorld().GetCmdRegistry() == this) GetWorld().SetCmdRegistry(nullptr);
}

// Starts from empty tables, so registering again leaves no class from an earlier list.
void CCmdRegistry::RegisterClasses() {
    m_Classes.clear();
    m_ClassIndexByName.clear();
    for (const TZRCmdClass& c : GetWorld().Ports().commands->GetClasses()) {
        // Entries without a factory are left out, which lets CreateCmd call the factory it finds
        // without testing it.
        if (!c.make) continue;
        m_Classes[c.index] = {c.make, c.gameState};
        m_ClassIndexByName[c.name] = c.index;
    }
}

// The caller owns the new command. It has its class index but no player until BindToPlayer is
// called.
CZRCmdBase* CCmdRegistry::CreateCmd(int32_t classIndex) const {
    auto it = m_Classes.find(classIndex);
    if (it == m_Classes.end()) return nullptr;
    CZRCmdBase* cmd = it->second.first();
    cmd->SetClassIndex(classIndex);
    return cmd;
}

void CCmdRegistry::StampClassIndex(CZRCmdBase* cmd) const {
    if (!cmd) return;
    // The map compares pointers, not characters, so this finds a class only when GetClassName
    // returns the very text pointer that the commands port listed. An equal string stored
    // elsewhere is not found, and the command then keeps the index it had.
    auto it = m_ClassIndexByName.find(cmd->GetClassName());
    if (it != m_ClassIndexByName.end()) cmd->SetClassIndex(it->second);
}

// An index without a class answers false, and so does the -1 of a command that was never stamped.
bool CCmdRegistry::IsGameStateClass(int32_t classIndex) const {
    auto it = m_Classes.find(classIndex);
    return it != m_Classes.end() && it->second.second;
}

bool CCmdRegistry::IsGameStateCmd(const CZRCmdBase* cmd) const {
    return cmd && IsGameStateClass(cmd->GetClassIndex());
}

ErrName CCmdRegistry::PersistCmd(CZRPersistStream& stream, CZRCmdBase*& cmd) const {
    if (!stream.IsLoading) {
        if (!cmd) return ERR_BADPARAMS;
        // PersistInt takes a reference because the same call also loads, so the index goes through
        // a local copy.
        int32_t idx = cmd->GetClassIndex();
        stream.PersistInt(idx, "idx");
        cmd->Persist(stream);
        return nullptr;
    }
    int32_t idx = -1;
    stream.PersistInt(idx, "idx");
    // Held by a unique_ptr while its fields load: if Persist throws, the half-read command is
    // freed and `cmd` keeps its former value. Ownership passes to the caller only after all fields
    // are read.
    std::unique_ptr<CZRCmdBase> made(CreateCmd(idx));
    if (!made) {
        cmd = nullptr;
        return ERR_UNKNOWN;
    }
    made->Persist(stream);
    cmd = made.release();
    return nullptr;
}

int32_t CCmdRegistry::FindDescIndex(const char* name) const {
    if (!name) return -1;
    for (size_t i = 0; i < m_Descs.size(); ++i)
        if (m_Descs[i]->GetName() == name) return static_cast<int32_t>(i);
    return -1;
}

CCmdDesc* CCmdRegistry::GetDesc(int32_t index) const {
    if (index < 0 || index >= GetDescCount()) return nullptr;
    return m_Descs[static_cast<size_t>(index)].get();
}

CCmdDesc* CCmdRegistry::GetDescByName(const char* name) const { return GetDesc(FindDescIndex(name)); }

CCmdDesc* CCmdRegistry::AddCmd(const char* name) {
    if (CCmdDesc* d = FindCmd(name)) return d;
    // The count is taken before the append, so the new index equals the position the description
    // gets.
    m_Descs.push_back(std::make_unique<CCmdDesc>(GetDescCount(), name ? name : ""));
    CCmdDesc* d = m_Descs.back().get();
    d->SetMethod(d->GetName());
    return d;
}

// The target is filed by name because its class may not be loaded yet; Resolve looks it up. A null
// target and an empty one share a key, and filing order is kept, since ResolveDefault tries the
// commands in that order.
void CCmdRegistry::AddDefaultCmd(CZRScriptClass* cls, const char* target, CCmdDesc* desc, bool ctrl) {
    if (!desc) return;
    m_RawDefaults[TDefaultKey(cls, target ? target : "", ctrl)].push_back(desc);
}

std::vector<CCmdDesc*> CCmdRegistry::GetDefaultCmds(const CZRScriptClass* cls, const char* target, bool ctrl) const {
    auto it = m_RawDefaults.find(TDefaultKey(cls, target ? target : "", ctrl));
    return it == m_RawDefaults.end() ? std::vector<CCmdDesc*>() : it->second;
}

// Looks up exactly this pair of classes, without the walk up the parents that ResolveDefault
// makes. The pointer leads into the registry's own table, so it must not be kept across another
// Resolve.
const std::vector<CCmdDesc*>* CCmdRegistry::GetResolvedDefaults(const CZRScriptClass* cls, bool ctrl,
                                                                 const CZRScriptClass* target) const {
    auto it = m_Defaults.find(TResolvedKey(cls, ctrl));
    if (it == m_Defaults.end()) return nullptr;
    auto jt = it->second.find(target);
    return jt == it->second.end() ? nullptr : &jt->second;
}

ErrName CCmdRegistry::RegisterCmds(const char* fileName) {
    RegisterClasses();
    CXMLReader reader(this);
    const ErrName err = FinishRegister(reader.ParseFile(fileName, 2048));
    // Set only on this path, so descriptions read from a buffer or added by name do not count as a
    // commands file. A failed read sets it to false.
    m_FromFile = err == nullptr;
    return err;
}

ErrName CCmdRegistry::RegisterCmdsFromBuffer(const char* data, size_t size) {
    RegisterClasses();
    CXMLReader reader(this);
    return FinishRegister(reader.ParseBuffer(data, size, 2048));
}

ErrName CCmdRegistry::FinishRegister(ErrName parseError) {
    // Ends the reading state, so no tag can attach to the last description of a finished document.
    m_CurrentDesc = nullptr;
    if (parseError) {
        LogMessage("FAIL to register CMDs");
        return parseError;
    }
    uint32_t sum = 0;
    for (const auto& d : m_Descs) sum += 2u * StrHash16(d->GetMethod().c_str(), 0);
    // Covers the method names and the number of descriptions. One description whose method hashes
    // to 5 gives the sum 10, whose complement 0xFFFFFFF5 xor 1 is 0xFFFFFFF4; an empty table gives
    // 0xFFFFFFFF.
    m_Checksum = ~sum ^ static_cast<uint32_t>(m_Descs.size());
    // Without a compiler (tools, tests) there is nothing to parse the signatures into.
    if (IScriptClassCompiler* c = GetWorld().Hooks().classCompiler) {
        for (const char* sig : kSharedSignatures) {
            TScriptSigKey key;
            // Only success matters here and the key is dropped. One bad signature fails the whole
            // registration, although the descriptions have been read by then.
            if (!c->ParseSignature(sig, &key)) {
                LogMessage("Can't parse script description in RegisterCmds.");
                return ERR_UNKNOWN;
            }
        }
    }
    return nullptr;
}

// Nothing to close: the current description stays current until the next cmd tag replaces it or
// FinishRegister clears it.
void CCmdRegistry::EndElement(CXMLReader*, TXMLElement*) {}

void CCmdRegistry::BeginElement(CXMLReader*, TXMLElement* e) {
    const char* n = e->name;
    if (NameIs(n, "commands")) return;
    if (NameIs(n, "cmd")) return ReadCmd(e);
    // The child tags need both a cmd parent and a current description to write to. Without them
    // they are skipped silently, while an unknown tag is logged.
    const bool inCmd = e->parent && NameIs(e->parent->name, "cmd") && m_CurrentDesc;
    if (NameIs(n, "cmdtext")) {
        if (inCmd) ReadCmdText(e);
        return;
    }
    if (NameIs(n, "src") || NameIs(n, "nsrc")) {
        if (inCmd) ReadSrc(e, NameIs(n, "nsrc"));
        return;
    }
    LogMessage("Unrecognized tag in commands file: <%s>", n);
}

void CCmdRegistry::ReadCmd(TXMLElement* e) {
    if (!e->parent || !NameIs(e->parent->name, "commands")) {
        LogMessage("'cmd' tag should appear ONLY inside 'commands' tag");
        return;
    }
    static const char* const kAttributes[] = {
        "name",       "method",     "param",           "priority",   "button",      "cursor",
        "onaddremovescript", "groupverifier", "groupdispatch", "voidgroupdispatch", "researchverifier",
        "queueicon",  "rollover",   "description",     "traincommand", "researchcommand", "immediate",
        "key",        "failtext",   "mod",             "sclass",     "costgold",    "costfood",
        "costpop",    "execdelay",  "offset",          "transpicon", "help",
    };
    // Attribute values by their lower-case name; one given twice is concatenated, unknown ones
    // are ignored.
    std::map<std::string, std::string> a;
    // Names match in any letter case, and the value is filed under the spelling in the table, so
    // the lookups below can use that one form.
    for (uint32_t i = 0; i < e->attributeCount; ++i)
        for (const char* known : kAttributes)
            if (NameIs(e->attributes[i].name, known)) {
                a[known] += UnescapeXMLText(e->attributes[i].value);
                break;
            }
    auto value = [&](const char* k) -> const std::string& {
        static const std::string empty;
        auto it = a.find(k);
        return it == a.end() ? empty : it->second;
    };
    auto number = [&](const char* k) { return TextToLong(value(k).c_str()); };
    // Flags are set unless the value is "no" (the default).
    auto flag = [&](const char* k) { return a.count(k) && StrCompareNoCase(value(k).c_str(), "no") != 0; };

    // Built with index -1 and given its real index only when it is appended at the end.
    auto d = std::make_unique<CCmdDesc>(-1, value("name"));
    d->paramText = value("param");
    d->button = value("button");
    d->onaddremovescript = value("onaddremovescript");
    d->groupverifier = value("groupverifier");
    d->groupdispatch = value("groupdispatch");
    d->researchverifier = value("researchverifier");
    d->failtext = value("failtext");
    d->sclass = value("sclass");
    d->help = value("help");
    d->costGold = number("costgold");
    d->costFood = number("costfood");
    d->costPopulation = number("costpop");
    d->delay = number("execdelay");
    // Tested for presence first, so a command without the attribute keeps the default priority of
    // 17.
    d->voidgroupdispatch = number("voidgroupdispatch");
    // The number keeps its low 16 bits, taken as signed (65535 reads as -1).
    if (a.count("priority")) d->priority = static_cast<int16_t>(static_cast<uint16_t>(number("priority")));
    const char* mod = value("mod").c_str();
    // Compares in any letter case: "no" gives 0, "YES" gives 1, and a missing or other value gives
    // 2.
    d->mod = StrCompareNoCase(mod, "no") == 0 ? 0 : StrCompareNoCase(mod, "yes") == 0 ? 1 : 2;

    // The rollover text.
    const std::string& rollover = value("rollover");
    const std::string& description = value("description");
    const std::string& key = value("key");
    char buf[2048];
    if (key.empty()) {
        d->rolloverText = Translate(rollover);
    } else {
        // Shows only the key's first character, with a to z raised to upper case: "q" appears as
        // Q, while "7" stays 7. The second element terminates the text.
        char upper[2] = {key[0] >= 'a' && key[0] <= 'z' ? static_cast<char>(key[0] - 'a' + 'A') : key[0], 0};
        d->rolloverText = Texts().Translatef(buf, sizeof buf, "%s1 (Hotkey : %s2)", {rollover.c_str(), upper});
    }
    // At most one cost is shown, gold before food: 50 gold and 30 food read as "(50 gold)" before
    // translation, with the description on the next line. The population cost does not appear in
    // the text.
    if (d->costGold > 0) {
        d->rolloverText += " ";
        d->rolloverText += Texts().Translatef(buf, sizeof buf, "(%d1 gold)\n%s2", {d->costGold, description.c_str()});
    } else if (d->costFood > 0) {
        d->rolloverText += " ";
        d->rolloverText += Texts().Translatef(buf, sizeof buf, "(%d1 food)\n%s2", {d->costFood, description.c_str()});
    } else {
        d->rolloverText += "\n" + Translate(description);
    }
    // The context names the command's rollover, so a translation can give the same letter a
    // different shortcut for different commands.
    if (!key.empty()) d->hotkey = Translate(key, ("Shortcut for " + rollover).c_str());

    d->SetMethod(value("method").empty() ? d->GetName() : value("method"));
    // Each script is compiled once here and kept for the description's life. An empty path, a
    // missing file or a failed compile leaves null, which the check methods treat as having no
    // script.
    d->addRemoveScript = CompileDescScript(d->onaddremovescript, kAddRemoveSig, "Add/Remove Verifier not found: %s",
                                           "Error compiling On Add/Remove Verifier Script");
    d->groupVerifierScript = CompileDescScript(d->groupverifier, kGroupVerifierSig, "Group verifier not found: %s",
                                               "Error compiling Group Verifier Script: %s");
    d->groupDispatchScript = CompileDescScript(d->groupdispatch, kGroupDispatchSig, "Group dispatch not found: %s",
                                               "Error compiling Group Dispatch Script %s");
    d->researchVerifierScript = CompileDescScript(d->researchverifier, kResearchVerifierSig, "Verifier not found: %s",
                                                  "Can't compile verifier %s");
    // Tests the compiled script, not the path, so a script that failed to compile leaves the check
    // unset and objects accept the command.
    if (d->addRemoveScript) d->check = AddRemoveCheck;
    d->cursor = value("cursor");
    d->queueIcon = LoadBitmap(value("queueicon"));
    d->traincommand = flag("traincommand");
    d->researchcommand = flag("researchcommand");
    d->immediate = flag("immediate");
    d->offset = number("offset") != 0;
    d->transpicon = number("transpicon") != 0;

    // The index must be the position in the table, because GetDesc uses it as a subscript and the
    // src lists store it.
    d->SetIndex(GetDescCount());
    m_Descs.push_back(std::move(d));
    // The vector holds pointers, so this one stays valid when later commands make the vector grow.
    m_CurrentDesc = m_Descs.back().get();
}

void CCmdRegistry::ReadCmdText(TXMLElement* e) {
    std::string text, defaultText, target;
    for (uint32_t i = 0; i < e->attributeCount; ++i) {
        const char* a = e->attributes[i].name;
        if (NameIs(a, "text")) text += UnescapeXMLText(e->attributes[i].value);
        else if (NameIs(a, "default-text")) defaultText += UnescapeXMLText(e->attributes[i].value);
        else if (NameIs(a, "target")) target += UnescapeXMLText(e->attributes[i].value);
    }
    // The texts are translated now, but the target stays a name until Resolve. An empty target
    // becomes the null class there.
    m_CurrentDesc->rawTargetTexts.push_back({target, {Translate(text), Translate(defaultText)}});
}

void CCmdRegistry::ReadSrc(TXMLElement* e, bool excluded) {
    std::string obj, sticky;
    bool hasSticky = false;
    for (uint32_t i = 0; i < e->attributeCount; ++i) {
        const char* a = e->attributes[i].name;
        if (NameIs(a, "obj")) obj += UnescapeXMLText(e->attributes[i].value);
        else if (!excluded && NameIs(a, "sticky")) {
            sticky += UnescapeXMLText(e->attributes[i].value);
            hasSticky = true;
        }
    }
    // An nsrc tag always gives 2. For src, a missing sticky or "no" gives 0 and any other value
    // gives 1, so even an empty sticky="" counts as sticky.
    uint8_t mode = excluded ? 2 : (hasSticky && StrCompareNoCase(sticky.c_str(), "no") != 0) ? 1 : 0;
    // One mode is kept per class and command, so the last tag wins: a src followed by an nsrc for
    // the same pair leaves 2.
    m_ListInfo[obj][m_CurrentDesc->GetIndex()] = mode;
}

int32_t CCmdRegistry::Resolve(CZRSCRegistry& classes) {
    int32_t errors = 0;
    for (auto& d : m_Descs) {
        for (auto& [target, texts] : d->rawTargetTexts) {
            CZRScriptClass* cls = nullptr;
            if (!target.empty()) {
                cls = classes.FindClass(target.c_str());
                // Counted as an error and skipped, so the command keeps its texts for the other
                // targets. This is the only kind of failure that the returned number counts.
                if (!cls) {
                    LogMessage("Can't find class named %s when resolving cmd texts", target.c_str());
                    ++errors;
                    continue;
                }
            }
            d->targetTexts[cls] = texts;
        }
        d->rawTargetTexts.clear();
    }
    for (const auto& [name, modes] : m_ListInfo) {
        CZRScriptClass* cls = classes.FindClass(name.c_str());
        if (!cls) continue;  // unknown names are skipped without a message
        // The inner map is ordered by description index, so each class receives its commands in
        // file order.
        for (const auto& [index, mode] : modes) {
            CCmdDesc* d = GetDesc(index);
            if (mode == 0) cls->AddSourceCmd(d);
            else if (mode == 1) cls->AddStickySourceCmd(d);
            else if (mode == 2) cls->AddExcludedCmd(d);
            else LogMessage("CCmdRegistry::Resolve::Invalid BYTE in TUCmdListInfo");
        }
    }
    // Runs after the loop above, because the lists to inherit are filled there. The class map may
    // hold a class under other names too, and comparing the name makes the call once for each
    // class, under its own name.
    for (const auto& [name, cls] : classes.GetClassMap())
        if (cls && cls->GetName() == name) cls->InheritCommandLists();
    for (auto& [key, list] : m_RawDefaults) {
        const auto& [cls, target, ctrl] = key;
        const CZRScriptClass* targetClass = target.empty() ? nullptr : classes.FindClass(target.c_str());
        // Appends instead of assigning, because several raw keys can lead to the same target
        // class.
        auto& dest = m_Defaults[TResolvedKey(cls, ctrl)][targetClass];
        dest.insert(dest.end(), list.begin(), list.end());
    }
    // Emptied so that another Resolve does not append the same default commands twice.
    m_RawDefaults.clear();
    return errors;
}

// Tells whether the object would accept the command as an order of this kind. `target` is read
// only for kind 2, so the other kinds may pass null.
bool CCmdRegistry::Passes(CCmdDesc* d, CZRMapObj* object, CZRScriptClass* cls, int kind, CZRMapObj* target,
                          TPoint pt) {
    // Comes before the checks because the scripts they run read the current command's parameter
    // and rollover text.
    SetCurrentCmdTexts(*d);
    if (d->researchVerifierScript) {
        auto* so = ZrCast<CZRScriptObj>(static_cast<CObject*>(object));
        // An object that is not a script object asks for player -1, which the verifier script sees
        // as 0. The reason is not wanted, since a refusal only moves the search on.
        if (!d->CheckResearchVerifier(so ? so->GetPlayer() : -1, nullptr)) return false;
    }
    const auto h = static_cast<uint16_t>(object->GetHandle());
    const char* m = d->GetMethod().c_str();
    // The class checks answer zero when the command is allowed, so zero means a pass in all three
    // forms.
    if (kind == 2) return cls->CheckCmdOnObject(h, m, static_cast<uint16_t>(target->GetHandle())) == 0;
    if (kind == 1) return cls->CheckCmdOnPoint(h, m, pt) == 0;
    return cls->CheckCmd(h, m) == 0;
}

// Searches from the most specific entry to the most general: the object's own class before its
// parents, and within each class the target's class, then the target's parents, then the entries
// without target. The first command that passes wins. If none does, or the object is not a script
// object, the result has a null `desc`.
TResolvedCmd CCmdRegistry::ResolveDefault(CZRMapObj* object, CZRMapObj* target, TPoint pt, bool modifier) {
    TResolvedCmd result;
    if (!ZrCast<CZRScriptObj>(static_cast<CObject*>(object))) return result;
    // Shared by the whole walk, so a description that failed for a class is not tried again when a
    // parent class lists it too.
    std::vector<CCmdDesc*> rejected;
    auto isRejected = [&](CCmdDesc* d) { return std::find(rejected.begin(), rejected.end(), d) != rejected.end(); };
    for (CZRScriptClass* cls = object->GetScriptClass(); cls;) {
        auto entry = m_Defaults.find(TResolvedKey(cls, modifier));
        if (entry != m_Defaults.end()) {
            const auto& byTarget = entry->second;
            if (target) {
                for (CZRScriptClass* level = target->GetScriptClass(); level; level = level->GetParent()) {
                    auto it = byTarget.find(level);
                    if (it == byTarget.end()) continue;
                    for (CCmdDesc* d : it->second) {
                        if (isRejected(d)) continue;
                        if (Passes(d, object, cls, 2, target, pt)) return TResolvedCmd{2, cls, level, d};
                        // One failure against the object target is enough here, so the same
                        // description is not tried as a point order below.
                        rejected.push_back(d);
                    }
                }
            }
            // The entries without target: all as point orders, then all as orders without target.
            // A description is rejected only when it failed both, or a no-target order could
            // never be found behind a point entry that failed first.
            auto none = byTarget.find(nullptr);
            if (none != byTarget.end()) {
                // If D fails as a point order it is not yet rejected; the second pass tries it
                // with kind 0, and only a failure there rejects it for the parent classes.
                for (int kind : {1, 0}) {
                    for (CCmdDesc* d : none->second) {
                        if (isRejected(d)) continue;
                        if (Passes(d, object, cls, kind, nullptr, pt)) return TResolvedCmd{kind, cls, nullptr, d};
                        if (kind == 0) rejected.push_back(d);
                    }
                }
            }
        }
        // A class can stop the search at itself, and its parents' default commands are then not
        // considered.
        if (cls->GetNoDefCmdInherit()) break;
        cls = cls->GetParent();
    }
    return result;
}

void CCmdRegistry::LoadButtons(const char* folder) {
    for (auto& d : m_Descs) {
        // Released before loading, so the buttons can be loaded again from another folder. A
        // command without a button name ends up with a null image.
        ReleaseBitmap(d->buttonImage);
        if (d->button.empty()) continue;
        // Folder and name are joined as they stand, so the folder must end with its separator:
        // "ui/" and "stop.bmp" give "ui/stop.bmp".
        d->buttonImage = LoadBitmap(std::string(folder ? folder : "") + d->button);
        if (!d->buttonImage) LogMessage("Cannot load button '%s'", d->button.c_str());
    }
}

