// cmd.h -- script commands: what a script object is told to do.
//
// A command names a method of the object's script class and carries the arguments that method
// takes; starting it runs the class's compiled function for the method in script slot 0 of the
// object. Six kinds (shapes) exist, one per method signature:
//
//   shape  class               class id  adds                         signature
//   0      CZRCmdVoid          32        -                            "void, Obj obj"
//   1      CZRCmdPoint         33        point                        "void, Obj obj, point pt"
//   2      CZRCmdObject        34        target handle                "void, Obj obj, Obj obj"
//   3      CZRCmdItemObject    35        item and target handles      "void, Obj obj, Item item, Obj obj"
//   4      CZRCmdItemPt        31        item handle, point           "void, Obj obj, Item item, point pt"
//   5      CZRCmdObjListPoint  87        owned object list, point     "void, Obj obj, ObjList ol, point pt"
//
// Ids come from the game's command counter, so commands must only be made by synchronised code.
#pragma once

#include "engine/core/errors.h"
#include "engine/core/geometry.h"
#include "object/persistent.h"
#include "script/interpreter.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CCmdDesc;
class CZRScriptObj;
class ObjList;

constexpr int kCmdShapeCount = 6;
// The signature text of a shape, or null outside 0..5.
const char* CmdShapeSignature(int shape);

// The arguments of CZRCmd::Create; each shape reads its own.
struct TCmdArgs {
    TPoint pt{0, 0};
    uint16_t target = 0xFFFF;
    uint16_t item = 0xFFFF;
    const ObjList* list = nullptr;  // copied by the command, never kept
};

// Argument values laid out one after another; turned into ScriptArgs once complete, so that no
// argument points into storage that later grows.
struct TArgBytes {
    std::vector<uint8_t> bytes;
    std::vector<std::pair<size_t, uint32_t>> parts;  // offset, size
    void Add(const void* data, uint32_t size);
    void AddObj(uint16_t handle);  // an Obj value: handle, offset 0
    void AddPoint(TPoint p);
    // A value of a type that scripts receive through its argument hook, as the hook's text.
    void AddText(const char* text);
    static constexpr uint32_t kTextPart = 0xFFFFFFFFu;  // the size of a text part
};

class CZRCmd : public CZRPersistent {
    ZR_DECLARE_CLASS()
public:
    CZRCmd() = default;
    CZRCmd(const char* method, const char* script, CZRScriptObj* object);
    ~CZRCmd() override = default;

    void Persist(CZRPersistStream& stream) override;
    // Starts the command as script slot 0 of its object (the base does nothing).
    virtual ErrName Start();
    // Runs the function to its end at once.
    virtual ErrName Run();
    virtual void DebugPrint(std::string& out);
    virtual int Shape() const { return -1; }

    // The command for the method with the shape's signature, or null (unknown shape, no such
    // method, no object or class).
    static CZRCmd* Create(CZRScriptObj* object, const char* method, int shape, const TCmdArgs& args = TCmdArgs());

    const std::string& GetScript() const { return Script; }
    const std::string& GetMethod() const { return Method; }
    CZRScriptObj* GetObject() const { return Object; }
    uint32_t GetId() const { return Id; }
    CCmdDesc* GetDesc() const { return Desc; }
    void SetDesc(CCmdDesc* desc) { Desc = desc; }

protected:
    // The kind's own arguments after the object; answers false when they cannot be made.
    virtual bool KindArgs(TArgBytes& bytes) { (void)bytes; return true; }
    virtual void PersistKind(CZRPersistStream& stream) { (void)stream; }
    virtual void DebugKind(std::string& out) { out += "\n"; }
    ErrName BuildArgs(TArgBytes& bytes, std::vector<ScriptArg>& args);

    std::string Script;
    CZRScriptObj* Object = nullptr;
    uint32_t Id = 0;
    CCmdDesc* Desc = nullptr;
    std::string Method;
};

class CZRCmdVoid : public CZRCmd {
    ZR_DECLARE_CLASS()
public:
    using CZRCmd::CZRCmd;
    int Shape() const override { return 0; }
    void Persist(CZRPersistStream& stream) override;
};

class CZRCmdPoint : public CZRCmd {
    ZR_DECLARE_CLASS()
public:
    using CZRCmd::CZRCmd;
    int Shape() const override { return 1; }
    void Persist(CZRPersistStream& stream) override;
    TPoint pt{0, 0};

protected:
    bool KindArgs(TArgBytes& bytes) override;
    void PersistKind(CZRPersistStream& stream) override;
    void DebugKind(std::string& out) override;
};

class CZRCmdObject : public CZRCmd {
    ZR_DECLARE_CLASS()
public:
    using CZRCmd::CZRCmd;
    int Shape() const override { return 2; }
    void Persist(CZRPersistStream& stream) override;
    uint16_t target = 0xFFFF;

protected:
    bool KindArgs(TArgBytes& bytes) override;
    void PersistKind(CZRPersistStream& stream) override;
    void DebugKind(std::string& out) override;
};

class CZRCmdItemObject : public CZRCmd {
    ZR_DECLARE_CLASS()
public:
    using CZRCmd::CZRCmd;
    int Shape() const override { return 3; }
    void Persist(CZRPersistStream& stream) override;
    uint16_t item = 0xFFFF;
    uint16_t target = 0xFFFF;

protected:
    bool KindArgs(TArgBytes& bytes) override;
    void PersistKind(CZRPersistStream& stream) override;
    void DebugKind(std::string& out) override;
};

class CZRCmdItemPt : public CZRCmd {
    ZR_DECLARE_CLASS()
public:
    using CZRCmd::CZRCmd;
    int Shape() const override { return 4; }
    void Persist(CZRPersistStream& stream) override;
    uint16_t item = 0xFFFF;
    TPoint pt{0, 0};

protected:
    bool KindArgs(TArgBytes& bytes) override;
    void PersistKind(CZRPersistStream& stream) override;
    void DebugKind(std::string& out) override;
};

class CZRCmdObjListPoint : public CZRCmd {
    ZR_DECLARE_CLASS()
public:
    using CZRCmd::CZRCmd;
    ~CZRCmdObjListPoint() override;
    int Shape() const override { return 5; }
    void Persist(CZRPersistStream& stream) override;
    // The command's own copy of the list (handles, owned flag, reference count), saved with the
    // list's own persistence; owned until the command hands it to its script.
    ObjList* list = nullptr;
    TPoint pt{0, 0};

protected:
    bool KindArgs(TArgBytes& bytes) override;
    void PersistKind(CZRPersistStream& stream) override;
    void DebugKind(std::string& out) override;
};

// How an ObjList argument reaches a script: the object script types install it in the world's
// hook table (GetWorld().Hooks().cmdObjListArg). It takes the list over (null: a new empty list)
// and fills one argument, or answers false and leaves it.

// The texts "cmdparam" and "rollover" that scripts read while a command check or completion
// script runs.
std::string& CmdParamText();
std::string& CmdRolloverText();

