/*
 * Turns a method name and its arguments into a call of the compiled script function behind that
 * method. Create finds the function by name and signature and builds the class that fits the
 * shape. Start and Run both go through BuildArgs, which puts the object's handle first and lets
 * KindArgs append the rest; Start then hands the call to the object with a delay, while Run
 * executes it at once. Saving keeps the method name, not the function, so loading looks it up
 * again.
 */
#include "game/objects/cmd.h"

#include "engine/core/le.h"
#include "game/objects/cmd_registry.h"
#include "game/objects/obj_list.h"
#include "game/objects/script_class.h"
#include "game/objects/script_obj.h"
#include "game/world/world.h"
#include "object/persist_stream.h"
#include "script/script_library.h"

#include <cstring>
#include <cstdio>

ZR_IMPLEMENT_CLASS(CZRCmd, CZRPersistent, "CZRCmd")
ZR_IMPLEMENT_CLASS(CZRCmdVoid, CZRCmd, "CZRCmdVoid")
ZR_IMPLEMENT_CLASS(CZRCmdPoint, CZRCmd, "CZRCmdPoint")
ZR_IMPLEMENT_CLASS(CZRCmdObject, CZRCmd, "CZRCmdObject")
ZR_IMPLEMENT_CLASS(CZRCmdItemObject, CZRCmd, "CZRCmdItemObject")
ZR_IMPLEMENT_CLASS(CZRCmdItemPt, CZRCmd, "CZRCmdItemPt")
ZR_IMPLEMENT_CLASS(CZRCmdObjListPoint, CZRCmd, "CZRCmdObjListPoint")

namespace {

// The index is the shape number that Shape() returns, so the order here must match the classes and
// the cases in Create.
CParsedSignature g_CmdShapeSignatures[kCmdShapeCount] = {
    CParsedSignature("void, Obj obj"),
    CParsedSignature("void, Obj obj, point pt"),
    CParsedSignature("void, Obj obj, Obj obj"),
    CParsedSignature("void, Obj obj, Item item, Obj obj"),
    CParsedSignature("void, Obj obj, Item item, point pt"),
    CParsedSignature("void, Obj obj, ObjList ol, point pt"),
};

// The parsed signature of a command shape, or null.
const TScriptSigKey* CmdShapeSigKey(int shape) {
    return shape >= 0 && shape < kCmdShapeCount ? g_CmdShapeSignatures[shape].Get() : nullptr;
}

}  // namespace

const char* CmdShapeSignature(int shape) {
    return shape >= 0 && shape < kCmdShapeCount ? g_CmdShapeSignatures[shape].Text() : nullptr;
}

std::string& CmdParamText() {
    static std::string s_Text;
    return s_Text;
}

std::string& CmdRolloverText() {
    static std::string s_Text;
    return s_Text;
}

// The offset is taken before the bytes go in, so it marks where this value starts: an object
// followed by a point gives the parts (0, 6) and (6, 8).
void TArgBytes::Add(const void* data, uint32_t size) {
    parts.emplace_back(bytes.size(), size);
    const auto* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + size);
}

void TArgBytes::AddObj(uint16_t handle) {
    uint8_t v[6] = {};
    StoreLE16(v, handle);
    Add(v, sizeof v);
}

// The terminating zero is copied too, because the reader gets only a pointer and no length. The
// text must not be null.
void TArgBytes::AddText(const char* text) {
    const size_t offset = bytes.size();
    bytes.insert(bytes.end(), text, text + std::strlen(text) + 1);
    parts.emplace_back(offset, kTextPart);
}

void TArgBytes::AddPoint(TPoint p) {
    uint8_t v[8];
    StoreLE32(v, static_cast<uint32_t>(p.x));
    StoreLE32(v + 4, static_cast<uint32_t>(p.y));
    Add(v, sizeof v);
}

// Every command built this way uses up one id, started or not. The default constructor takes none;
// such a command has id 0 until Persist loads one.
CZRCmd::CZRCmd(const char* method, const char* script, CZRScriptObj* object)
    : Script(script ? script : ""), Object(object), Id(GetWorld().State().commandCounter++), Method(method ? method : "") {}

CZRCmd* CZRCmd::Create(CZRScriptObj* object, const char* method, int shape, const TCmdArgs& args) {
    const TScriptSigKey* sig = CmdShapeSigKey(shape);
    CZRScriptClass* cls = object ? object->GetScriptClass() : nullptr;
    // All checks come before the first new, so a refused request makes no command and leaves the
    // command counter as it was.
    if (!sig || !cls || !method) return nullptr;
    const char* script = cls->FindMethod(method, *sig);
    if (!script) return nullptr;
    switch (shape) {
    case 0:
        return new CZRCmdVoid(method, script, object);
    case 1: {
        auto* c = new CZRCmdPoint(method, script, object);
        c->pt = args.pt;
        return c;
    }
    case 2: {
        auto* c = new CZRCmdObject(method, script, object);
        c->target = args.target;
        return c;
    }
    case 3: {
        auto* c = new CZRCmdItemObject(method, script, object);
        c->item = args.item;
        c->target = args.target;
        return c;
    }
    case 4: {
        auto* c = new CZRCmdItemPt(method, script, object);
        c->item = args.item;
        c->pt = args.pt;
        return c;
    }
    // Only shape 5 gets here, since CmdShapeSigKey gave null for numbers outside the table.
    // Without a list in args the command keeps null.
    default: {
        auto* c = new CZRCmdObjListPoint(method, script, object);
        if (args.list) {
            c->list = NewObjList();
            c->list->CopyFrom(*args.list);
        }
        c->pt = args.pt;
        return c;
    }
    }
}

ErrName CZRCmd::BuildArgs(TArgBytes& bytes, std::vector<ScriptArg>& args) {
    if (!Object) return ERR_BADPARAMS;
    bytes.AddObj(static_cast<uint16_t>(Object->GetHandle()));
    if (!KindArgs(bytes)) return ERR_BADPARAMS;
    // The ScriptArgs are made only now, when bytes has stopped growing: an earlier pointer would
    // dangle once the vector moved its storage. The caller must likewise keep bytes alive and
    // unchanged while it uses args.
    for (const auto& part : bytes.parts) {
        const uint8_t* p = bytes.bytes.data() + part.first;
        if (part.second == TArgBytes::kTextPart) args.push_back(ScriptArg::Text(reinterpret_cast<const char*>(p)));
        else args.push_back(ScriptArg::Value(p, part.second));
    }
    return nullptr;
}

ErrName CZRCmd::Start() {
    if (Shape() < 0) return nullptr;
    TArgBytes bytes;
    std::vector<ScriptArg> args;
    // Success also means that Object is not null, which the lines below rely on.
    if (ErrName err = BuildArgs(bytes, args)) return err;
    uint32_t delay = 0;
    if (Desc) {
        // Described commands started at the same moment go 8 ms apart, in starting order.
        TGameState& g = GetWorld().State();
        const uint32_t now = Object->GetScheduler() ? Object->GetScheduler()->GetTime() : 0;
        // With nextCommandStart at 1000 and now at 2000, the first command gets 2000 and delay 0,
        // the next one at that moment 2008 and delay 8. The result is never below now, so the
        // unsigned subtraction cannot wrap.
        const uint32_t next = g.nextCommandStart + 8;
        g.nextCommandStart = next > now ? next : now;
        delay = g.nextCommandStart - now;
    }
    if (delay < Object->GetMinStartDelay()) delay = Object->GetMinStartDelay();
    return Object->RunScript(0, Script.c_str(), delay, 400, args.data(), static_cast<uint32_t>(args.size()));
}

ErrName CZRCmd::Run() {
    if (Shape() < 0) return ERR_NOTIMPL;
    TArgBytes bytes;
    std::vector<ScriptArg> args;
    if (ErrName err = BuildArgs(bytes, args)) return err;
    return GetScriptLibrary().Run(Script.c_str(), args.data(), static_cast<uint32_t>(args.size()));
}

void CZRCmd::DebugPrint(std::string& out) {
    char line[64];
    // Script goes straight into the string because its length is open and line holds only 64
    // bytes. The line break comes from DebugKind.
    out += "script=" + Script + " ";
    std::snprintf(line, sizeof line, "id=%d ", static_cast<int>(Id));
    out += line;
    out += "cmd=" + (Desc ? Desc->GetName() : std::string("None"));
    DebugKind(out);
}

void CZRCmd::Persist(CZRPersistStream& stream) {
    // The description is saved as its registry index, -1 for none, because a pointer means nothing
    // in a later session.
    int32_t cmdidx = Desc ? Desc->GetIndex() : -1;
    {
        CZRPersistXMLSection section(stream, "cmd");
        stream.PersistString(Method, "method");
        PersistObjPtr(Object, stream, "obj");
        stream.PersistDword(Id, "id");
        stream.PersistInt(cmdidx, "cmdidx");
    }
    if (!stream.IsLoading) return;
    CCmdRegistry* reg = GetWorld().GetCmdRegistry();
    Desc = (cmdidx >= 0 && reg) ? reg->GetCmd(cmdidx) : nullptr;
    // A method that no longer exists with this signature leaves the command without a script;
    // starting it then fails.
    const TScriptSigKey* sig = CmdShapeSigKey(Shape());
    // This must follow the section above, since on loading it needs the Object and Method read
    // there.
    CZRScriptClass* cls = Object ? Object->GetScriptClass() : nullptr;
    const char* script = (cls && sig) ? cls->FindMethod(Method.c_str(), *sig) : nullptr;
    Script = script ? script : "";
}

void CZRCmdVoid::Persist(CZRPersistStream& stream) { CZRCmd::Persist(stream); }

// The kind's own fields go into a section ahead of the base's. Saving and loading run the same
// code, so both keep to one order.
#define ZR_CMD_PERSIST(Class)                                     \
    void Class::Persist(CZRPersistStream& stream) {               \
        {                                                         \
            CZRPersistXMLSection section(stream, "cmd");          \
            PersistKind(stream);                                  \
        }                                                         \
        CZRCmd::Persist(stream);                                  \
    }

ZR_CMD_PERSIST(CZRCmdPoint)
ZR_CMD_PERSIST(CZRCmdObject)
ZR_CMD_PERSIST(CZRCmdItemObject)
ZR_CMD_PERSIST(CZRCmdItemPt)
ZR_CMD_PERSIST(CZRCmdObjListPoint)
#undef ZR_CMD_PERSIST

bool CZRCmdPoint::KindArgs(TArgBytes& b) {
    b.AddPoint(pt);
    return true;
}
void CZRCmdPoint::PersistKind(CZRPersistStream& s) { s.PersistPoint(pt, "pt"); }
void CZRCmdPoint::DebugKind(std::string& out) {
    char line[64];
    std::snprintf(line, sizeof line, "point = (%d,%d)\n", pt.x, pt.y);
    out += line;
}

bool CZRCmdObject::KindArgs(TArgBytes& b) {
    b.AddObj(target);
    return true;
}
void CZRCmdObject::PersistKind(CZRPersistStream& s) { s.PersistHandle(target, "handle"); }
void CZRCmdObject::DebugKind(std::string& out) {
    char line[64];
    std::snprintf(line, sizeof line, "handle = %d\n", target);
    out += line;
}

bool CZRCmdItemObject::KindArgs(TArgBytes& b) {
    // The order follows the signature, item before target. Both are 6-byte values, so a swap would
    // not show in the sizes.
    b.AddObj(item);
    b.AddObj(target);
    return true;
}
void CZRCmdItemObject::PersistKind(CZRPersistStream& s) {
    s.PersistHandle(item, "item_handle");
    s.PersistHandle(target, "obj_handle");
}
void CZRCmdItemObject::DebugKind(std::string& out) {
    char line[64];
    std::snprintf(line, sizeof line, "handle = %d itemhandle\n", item);
    out += line;
}

bool CZRCmdItemPt::KindArgs(TArgBytes& b) {
    // Behind the object's own handle this gives the parts (0, 6), (6, 6) and (12, 8).
    b.AddObj(item);
    b.AddPoint(pt);
    return true;
}
void CZRCmdItemPt::PersistKind(CZRPersistStream& s) {
    s.PersistHandle(item, "item_handle");
    s.PersistPoint(pt, "dest_point");
}
void CZRCmdItemPt::DebugKind(std::string& out) {
    char line[64];
    std::snprintf(line, sizeof line, "itemhandle = %d pt = %d, %d\n", item, pt.x, pt.y);
    out += line;
}

CZRCmdObjListPoint::~CZRCmdObjListPoint() { delete list; }

bool CZRCmdObjListPoint::KindArgs(TArgBytes& b) {
    // The list value goes to the script, which owns it from then on.
    bool (*fn)(ObjList*, TArgBytes&) = GetWorld().Hooks().cmdObjListArg;
    if (!fn || !fn(list, b)) return false;
    // Forgetting the pointer keeps the destructor from deleting a list that the script now owns.
    list = nullptr;
    b.AddPoint(pt);
    return true;
}

void CZRCmdObjListPoint::PersistKind(CZRPersistStream& s) {
    // The flag goes first so that loading knows whether to create a list before reading into it.
    int32_t has = list ? 1 : 0;
    s.PersistInt(has, "pobjlist");
    if (s.IsLoading) {
        delete list;
        list = has ? NewObjList() : nullptr;
    }
    if (list) list->Persist(s);
    s.PersistPoint(pt, "point");
}

void CZRCmdObjListPoint::DebugKind(std::string& out) {
    char line[64];
    std::snprintf(line, sizeof line, "point=(%d,%d)\n", pt.x, pt.y);
    out += line;
}
