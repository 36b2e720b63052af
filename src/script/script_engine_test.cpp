/*
 * Tests the engine's registration tables, the signature parser, the shared string blocks, the name
 * and token indexes, the XML dump and the check value of the native table. Tests that only look
 * use the engine the fixture leaves ready; those that register something go through SetupWith,
 * which replaces the engine and runs one lambda as its only module. Refusals are therefore checked
 * inside the lambda, while registration is open, and the records left behind are checked after
 * Setup has returned. A few tests fill a bare compiler context by hand to reach states that Setup
 * would not produce.
 */
#include "script/script_engine.h"

#include "engine/core/log.h"
#include "script/opcodes.h"
#include "script/script_errors.h"
#include "script/script_test_util.h"
#include "script/token_generator.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace script_engine_test {

using namespace script_test;

class ScriptEngine : public ScriptFixture {};

// Two natives that do the same, so that a test can register different functions under equal names
// and signatures.
int Nop(CScriptStack&, const ScriptOperand&) { return kNativeDone; }
int Nop2(CScriptStack&, const ScriptOperand&) { return kNativeDone; }

// Runs `body` as the one module of a fresh set-up.
void SetupWith(uint32_t (*module)(CScriptEngine&)) {
    // The engine is replaced, so references taken from the old one must not be used after this
    // call.
    ResetScriptEngine();
    ScriptModuleCallback cb = module;
    // A failed ASSERT leaves only this helper; the calling test goes on. The lambda passed in must
    // capture nothing, or it would not convert to a function pointer.
    ASSERT_EQ(GetScriptEngine().Setup(&cb, 1, nullptr), nullptr);
}

// The built-ins' natives from slot 320, by readable name, in their frozen order. Saved code
// blocks name natives by these indices: a change here breaks every saved game.
TEST_F(ScriptEngine, BuiltinNativeIndicesAreFrozen) {
    // Entry i belongs to slot 320 + i: "ptr()" is 320, "int()" 322, "void Sleep(int)" 326. The
    // text covers return and parameter types too, so a changed signature fails just as a moved
    // slot does.
    static const char* const kGolden[] = {
        "ptr()", "~ptr()", "int()", "float()", "str()", "bool()",
        "void Sleep(int)", "void KillScript()", "int -> float", "int +=(int*, int)", "int -=(int*, int)",
        "int +(int, int)", "int -(int, int)", "int -(int)", "void =(int*, int)", "int *(int, int)",
        "int /(int, int)", "int %(int, int)", "bool ==(int, int)", "bool !=(int, int)", "bool <(int, int)",
        "bool >(int, int)", "bool <=(int, int)", "bool >=(int, int)", "int abs(int)", "void Write(int)",
        "float +(float, float)", "float -(float, float)", "float -(float)", "void =(float*, float)",
        "float *(float, float)", "float /(float, float)", "bool ==(float, float)", "bool !=(float, float)",
        "bool <(float, float)", "bool >(float, float)", "float sqrt(float)", "int Int(float)",
        "void Write(float)", "bool -> pstr", "bool -> int", "int -> str", "void =(bool*, bool)",
        "bool !(bool)", "bool &&(bool, bool)", "bool ||(bool, bool)", "bool ^(bool, bool)", "pstr -> str",
        "void Write(pstr)", "void Write(str)", "void =(pstr*, pstr)", "void =(str*, str)",
        "int StrCmp(str, str)", "void StrCat(str*, str)", "str ParseStr(str, str*)", "str +(str, str)",
        "int FindChrPos(str, int)", "int GetChr(str, int)", "bool IsNull(str)", "int StrLen(str)",
        "str StrMid(str, int, int)", "int Str2Int(str)", "bool ==(str, str)", "bool !=(str, str)",
        "point Point(int, int)", "int* point::x(point*)", "int* point::y(point*)", "int point::x(point)",
        "int point::y(point)", "point point::Set(point*, int, int)", "void point::SetLen(point*, int)",
        "int point::Len(point)", "void point::Rot(point*, int)", "bool point::InRect(point, rect)",
        "void point::IntoRect(point*, rect)", "int point::Dist(point, point)", "point +(point, point)",
        "point -(point, point)", "point *(point, int)", "point /(point, int)", "int Dist(point, point)",
        "void =(point*, point)", "bool ==(point, point)", "bool !=(point, point)", "int rect::left(rect)",
        "int rect::top(rect)", "int rect::right(rect)", "int rect::bottom(rect)", "int rect::width(rect)",
        "int rect::height(rect)", "int* rect::left(rect*)", "int* rect::top(rect*)", "int* rect::right(rect*)",
        "int* rect::bottom(rect*)", "void rect::Set(rect*, int, int, int, int)", "point rect::Center(rect)",
        "rect IntersectRects(rect, rect)", "rect AddRects(rect, rect)", "void =(rect*, rect)",
        "bool ==(rect, rect)", "bool !=(rect, rect)", "void DumpStack()", "void DumpCode(int)",
    };
    const CScriptEngine& e = GetScriptEngine();
    // Taken from the list itself, so the test covers as many slots as there are names.
    const uint32_t n = sizeof kGolden / sizeof kGolden[0];
    // The modules' natives follow the built-ins.
    ASSERT_GE(e.NativeCount(), kFirstRegularNative + n);
    // The non-null check matters on its own: the names are made from the records and would read
    // the same over an empty slot.
    for (uint32_t i = 0; i < n; ++i) {
        EXPECT_EQ(e.Names()->NativeName(kFirstRegularNative + i), kGolden[i]) << "slot " << kFirstRegularNative + i;
        EXPECT_NE(e.Native(kFirstRegularNative + i), nullptr);
    }
    EXPECT_EQ(e.ptrCopyNative, 320);
    EXPECT_EQ(e.intConstNative, 322);
    EXPECT_EQ(e.boolConstNative, 325);
    // Natives registered twice keep one function under two indices.
    EXPECT_EQ(e.Native(Fn("Dist", {kTypePoint, kTypePoint})), e.Native(Fn("point::Dist", {kTypePoint, kTypePoint})));
    // The two reference accessors of a rect's first corner are the same functions as those of a
    // point, registered under other names.
    EXPECT_EQ(e.Native(Fn("rect::left", {kTypeRect | kTypeRef})), e.Native(Fn("point::x", {kTypePoint | kTypeRef})));
    EXPECT_EQ(e.Native(Fn("rect::top", {kTypeRect | kTypeRef})), e.Native(Fn("point::y", {kTypePoint | kTypeRef})));
    // Type handlers sit at 5 x id.
    EXPECT_EQ(e.Names()->NativeName(5 * kTypeStr + 1), "str(str&)");
    // Slot 5 * 1 + 3 = 8 is the truth test of int, which is named as a conversion to bool.
    EXPECT_EQ(e.Names()->NativeName(5 * kTypeInt + 3), "int -> bool");
    EXPECT_EQ(e.Names()->NativeName(5 * kTypeStr + 4), "str::Persist");
    // The first slot not yet taken, then one outside the table: both answer the empty name instead
    // of failing.
    EXPECT_EQ(e.Names()->NativeName(e.NativeCount()), "");
    EXPECT_EQ(e.Names()->NativeName(kMaxNatives + 7), "");
    // Names are made from the tables when asked: a type's name, an unregistered id's none.
    EXPECT_EQ(e.Names()->TypeName(kTypePoint), "point");
    EXPECT_EQ(e.Names()->TypeName(kMaxScriptTypeId), "");
    // Slot 5 * 63 = 315 is a handler slot, but no type has id 63, so there is no name to build
    // from.
    EXPECT_EQ(e.Names()->NativeName(5 * kMaxScriptTypeId), "");
    // The persist slot has a name and yet stays empty; the handler itself is found by type id in
    // its own table.
    EXPECT_EQ(e.Native(5 * kTypeStr + 4), nullptr);
    EXPECT_NE(e.PersistHandler(kTypeStr), nullptr);
}

// Checks what the built-ins leave in the compiler context: types, operators, the registration
// total, the opcode shortcuts and the first function record.
TEST_F(ScriptEngine, BuiltinTypesOperatorsAndStamp) {
    const CScriptEngine& e = GetScriptEngine();
    struct {
        uint16_t id, size;
        const char* name;
        bool truth;
    } types[] = {{1, 4, "int", true},   {3, 8, "float", false}, {6, 8, "point", false}, {7, 1, "bool", true},
                 {8, 16, "rect", false}, {10, 256, "pstr", false}, {11, 8, "str", false}};
    for (const auto& t : types) {
        const ScriptTypeRecord* r = e.Type(t.id);
        ASSERT_NE(r, nullptr) << t.name;
        EXPECT_STREQ(r->name, t.name);
        EXPECT_EQ(r->size, t.size);
        // A truth index of 0 means that the type cannot be tested; of these types only int and
        // bool can.
        EXPECT_EQ(r->truthTest != 0, t.truth);
    }
    const CScriptCompiler& c = *e.Compiler();
    ASSERT_EQ(c.operators.size(), 21u);
    EXPECT_EQ(c.highestLevel, 10);
    // Sorted by text, equal texts in registration order: prefix "-" (level 2) before binary "-".
    std::vector<std::string> texts;
    // Each string stops at the first NUL, so an index operator appears by its opening text alone.
    for (const auto& op : c.operators) texts.push_back(op.text);
    EXPECT_TRUE(std::is_sorted(texts.begin(), texts.end()));
    auto minus = std::find(texts.begin(), texts.end(), "-") - texts.begin();
    EXPECT_EQ(c.operators[minus].kind, kOpKindPrefix);
    // The next entry can be relied on because sorting puts equal texts side by side.
    EXPECT_EQ(c.operators[minus + 1].kind, kOpKindBinary);
    auto index = std::find(texts.begin(), texts.end(), "[") - texts.begin();
    // The record holds "[", a NUL, then "]", so the closing text starts at offset 2.
    EXPECT_STREQ(c.operators[index].text + 2, "]");
    EXPECT_NE(c.symAssign, 0u);
    EXPECT_NE(c.symIndexClose, 0u);
    // The expected total is the sum of the character codes in this text. Setup adds up what the
    // callbacks answer, so a changed answer from one of them shows up here.
    int sum = 0;
    for (const char* p = "Wed May 29 23:03:15 2002"; *p; ++p) sum += *p;
    EXPECT_EQ(e.RegistrationTotal(), static_cast<uint32_t>(sum));
    EXPECT_EQ(c.tokenBuffer.size(), 1024u);
    // The optimised opcodes stand for the int and bool handlers and ptr().
    EXPECT_EQ(e.OpcodeForNative(e.Native(5 * kTypeBool + 3)), OP_JFALSE_BOOL);
    EXPECT_EQ(e.OpcodeForNative(e.Native(5 * kTypeInt + 3)), OP_JFALSE_INT);
    EXPECT_EQ(e.OpcodeForNative(e.Native(5 * kTypeInt)), OP_PUSH_INT0);
    EXPECT_EQ(e.OpcodeForNative(e.Native(5 * kTypeInt + 1)), OP_PUSH_INT_VAR);
    EXPECT_EQ(e.OpcodeForNative(e.Native(e.ptrCopyNative)), OP_PUSH_REF_VAR);
    // Latent function records.
    const ScriptFunctionRecord& sleep = e.Functions()[0];
    EXPECT_STREQ(sleep.name, "Sleep");
    EXPECT_EQ(sleep.latent, 1u);
    EXPECT_EQ(sleep.latentStateSize, 1);
    // Nothing is returned, the int parameter takes 4 bytes, and the state size of 0 is stored as
    // 1: 0 - 4 - 1 = -5.
    EXPECT_EQ(sleep.stackEffect, -5);
}

// The order of the cases matters: id 40 must still be free when the 31-character name takes it,
// which also proves that the refused attempts before it left nothing behind.
TEST_F(ScriptEngine, TypeRegistrationLimits) {
    SetupWith([](CScriptEngine& e) -> uint32_t {
        struct {
            const char* name;
            uint32_t id;
            ErrName want;
        } cases[] = {
            {"Zero", 0, ERR_BADPARAMS},
            {"Overlaps", 64, ERR_BADPARAMS},  // its handlers would sit on natives 320..324
            {"TooHigh", 65, ERR_BADPARAMS},
            {"int", 40, ERR_BADPARAMS},       // name taken
            {"Taken", kTypeStr, ERR_BADPARAMS},
            {"2bad", 40, ERR_BADPARAMS},
            {"A234567890123456789012345678901", 40, nullptr},  // 31 characters
            {"B2345678901234567890123456789012", 41, ERR_BADPARAMS},
            {"Last", 63, nullptr},
        };
        // Setup still succeeds although most of these calls are refused, because a refused type is
        // reported only to its caller.
        for (const auto& c : cases) EXPECT_EQ(e.RegisterType(c.name, c.id, 4, Nop, nullptr, nullptr, nullptr, nullptr), c.want) << c.name;
        return 0;
    });
    const CScriptEngine& e = GetScriptEngine();
    EXPECT_EQ(e.Type(64), nullptr);
    // Slot 320 would be the first handler of type 64; it must still hold the first built-in
    // native.
    EXPECT_NE(e.Native(320), nullptr);
    EXPECT_STREQ(e.Type(63)->name, "Last");
    EXPECT_EQ(e.Native(5 * 63), &Nop);
    // A null handler is recorded as index 0, not as the slot it would have had.
    EXPECT_EQ(e.Type(63)->copyCons, 0);
    EXPECT_STREQ(e.Type(kTypeStr)->name, "str");
}

// Each limit is tried at its last accepted value and one beyond. A malformed request answers
// ERR_BADPARAMS, a full table ERR_UNKNOWN.
TEST_F(ScriptEngine, FunctionConversionAndOperatorLimits) {
    SetupWith([](CScriptEngine& e) -> uint32_t {
        // One type word more than the 16 parameters a function may have.
        const uint16_t ints[17] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
        EXPECT_EQ(e.RegisterFunction(Nop, "Sixteen", 0, 16, ints), nullptr);
        EXPECT_EQ(e.RegisterFunction(Nop, "Seventeen", 0, 17, ints), ERR_BADPARAMS);
        EXPECT_EQ(e.RegisterFunction(Nop, "N234567890123456789012345678901", 0, 0, ints), nullptr);
        EXPECT_EQ(e.RegisterFunction(Nop, "N2345678901234567890123456789012", 0, 0, ints), ERR_BADPARAMS);
        EXPECT_EQ(e.RegisterFunctionSig(Nop, "N2345678901234567890123456789012", "void"), ERR_BADPARAMS);
        // Id 50 is not registered, so it cannot be a return type.
        EXPECT_EQ(e.RegisterFunction(Nop, "BadReturn", 50, 0, ints), ERR_BADPARAMS);
        EXPECT_EQ(e.RegisterType("Conv", 40, 4, Nop, Nop, Nop, nullptr, nullptr), nullptr);
        // Sixteen conversions fill the type's list. Equal targets are accepted, so one target type
        // is enough to reach the limit.
        for (int i = 0; i < 16; ++i) EXPECT_EQ(e.RegisterConversion(40, kTypeInt, Nop, 10), nullptr);
        EXPECT_EQ(e.RegisterConversion(40, kTypeInt, Nop, 10), ERR_UNKNOWN);
        EXPECT_EQ(e.RegisterConversion(41, kTypeInt, Nop, 10), ERR_BADPARAMS);
        // Eight characters leave no room for the NUL in the 8-byte text field.
        EXPECT_EQ(e.RegisterOperator("12345678", 1, kOpKindBinary, kAssocLeft), ERR_BADPARAMS);
        // Starts at 21, the number of built-in operators, so that 19 more make 40. Repeated texts
        // are allowed here as well.
        for (int i = 21; i < 40; ++i) EXPECT_EQ(e.RegisterOperator("@", 1, kOpKindBinary, kAssocLeft), nullptr);
        EXPECT_EQ(e.RegisterOperator("@", 1, kOpKindBinary, kAssocLeft), ERR_UNKNOWN);
        return 0;
    });
    const CScriptEngine& e = GetScriptEngine();
    EXPECT_EQ(e.Compiler()->operators.size(), 40u);
    EXPECT_EQ(e.Type(40)->conversionCount, 16);
    // The refused registrations add no record, and conversions take a slot without one, so the
    // last accepted name is still at the end.
    EXPECT_STREQ(e.Functions().back().name, "N234567890123456789012345678901");
}

// A signature is the return type followed by parameters, each led by a comma. The expected words
// are type ids with bit 8 for a reference: 0x101 is int by reference, 6 is point and 11 is str.
// OUT is reported beside the type and does not change the word, so "str OUT" stays 11.
TEST_F(ScriptEngine, SignatureStrings) {
    const CScriptCompiler& c = *GetScriptEngine().Compiler();
    struct Case {
        const char* sig;
        bool ok;
        uint16_t ret;
        uint32_t retOut;
        std::vector<uint16_t> params;
        std::vector<uint32_t> outs;
    } cases[] = {
        {"void, int idPlayer, point pt, int range, int *own, int *ally, int *enemy", true, 0, 0,
         {1, 6, 1, 0x101, 0x101, 0x101}, {0, 0, 0, 0, 0, 0}},
        {"  void ,int  idPlayer ,  point   pt  ,  int  *  own  ", true, 0, 0, {1, 6, 0x101}, {0, 0, 0}},
        {"void,int idPlayer,point pt,int* own", true, 0, 0, {1, 6, 0x101}, {0, 0, 0}},
        {"bool, int player, str OUT reasonText", true, 7, 0, {1, 11}, {0, 1}},
        {"str OUT, str this", true, 11, 1, {11}, {0}},
        {"int", true, 1, 0, {}, {}},
        {"void, int", false, 0, 0, {}, {}},             // a parameter needs a name
        {"void, widget w", false, 0, 0, {}, {}},        // unknown type
        {"void, int a;", false, 0, 0, {}, {}},          // text after the last parameter
        {"gadget", false, 0, 0, {}, {}},                // unknown return type
        {"void, int 9a", false, 0, 0, {}, {}},          // not an identifier
        {"", false, 0, 0, {}, {}},
        {"void, int a, int b, int c, int d, int e, int f, int g, int h, int i, int j, int k, int l, int m, int n, "
         "int o, int p",
         true, 0, 0, std::vector<uint16_t>(16, 1), std::vector<uint32_t>(16, 0)},
        {"void, int a, int b, int c, int d, int e, int f, int g, int h, int i, int j, int k, int l, int m, int n, "
         "int o, int p, int q",
         false, 0, 0, {}, {}},  // a 17th parameter
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.sig);
        ScriptSignature sig;
        ASSERT_EQ(c.ParseSignature(k.sig, sig), k.ok);
        // After a refusal the contents of `sig` are not looked at.
        if (!k.ok) continue;
        EXPECT_EQ(sig.returnType, k.ret);
        EXPECT_EQ(sig.returnOut, k.retOut);
        ASSERT_EQ(sig.paramCount, static_cast<int16_t>(k.params.size()));
        for (size_t i = 0; i < k.params.size(); ++i) {
            EXPECT_EQ(sig.params[i].type, k.params[i]);
            EXPECT_EQ(sig.params[i].out, k.outs[i]);
        }
    }
    // Long parameter names keep 31 characters and a NUL.
    ScriptSignature sig;
    ASSERT_TRUE(c.ParseSignature("void, int abcdefghijabcdefghijabcdefghijabcdefghij", sig));
    // Three times ten letters and one more make the 31 that are kept.
    EXPECT_STREQ(sig.params[0].name, "abcdefghijabcdefghijabcdefghija");

    bool isRef = false;
    EXPECT_EQ(c.FindType("point*", &isRef)->id, kTypePoint);
    // The star is reported through the flag, and the type found is the plain one. A second star or
    // an incomplete name finds nothing.
    EXPECT_TRUE(isRef);
    EXPECT_EQ(c.FindType("point **", &isRef), nullptr);
    EXPECT_EQ(c.FindType("poin", &isRef), nullptr);
    // Spaces after an identifier are accepted, spaces inside it are not.
    EXPECT_TRUE(IsScriptIdentifier("_a1  "));
    EXPECT_FALSE(IsScriptIdentifier("a b"));
}

// Follows parsed signatures into the function records, for plain, latent and local natives.
TEST_F(ScriptEngine, SignatureRegistrationKeepsTypesAndLatency) {
    SetupWith([](CScriptEngine& e) -> uint32_t {
        EXPECT_EQ(e.RegisterFunctionSig(Nop, "Give", "bool, int player, str OUT reason, point *where"), nullptr);
        EXPECT_EQ(e.RegisterLatentFunctionSig(Nop2, "WaitFor", 6, "int, int ms"), nullptr);
        EXPECT_EQ(e.RegisterFunctionSig(Nop, "Broken", "void, int"), ERR_BADPARAMS);
        EXPECT_EQ(e.RegisterFunctionSig(Nop, "Select", "void", kNativeLocal), nullptr);
        return 0;
    });
    const CScriptEngine& e = GetScriptEngine();
    const auto& f = e.Functions();
    // "Broken" is refused and leaves no record, so the last three are Give, WaitFor and Select.
    const ScriptFunctionRecord& give = f[f.size() - 3];
    EXPECT_STREQ(give.name, "Give");
    EXPECT_EQ(give.returnType, kTypeBool);
    ASSERT_EQ(give.paramCount, 3);
    EXPECT_EQ(give.paramTypes[1], kTypeStr);
    EXPECT_EQ(give.paramTypes[2], kTypePoint | kTypeRef);
    // The bool result is 1 byte; the int takes 4, the str 8 although marked OUT, and the reference
    // 6, which makes -17 in all.
    EXPECT_EQ(give.stackEffect, 1 - 4 - 8 - 6);
    const ScriptFunctionRecord& wait = f[f.size() - 2];
    EXPECT_EQ(wait.latent, 1u);
    // The requested 6 bytes of state are stored as 7, and the stack effect counts the stored
    // number.
    EXPECT_EQ(wait.latentStateSize, 7);
    EXPECT_EQ(wait.stackEffect, 4 - 4 - 7);
    EXPECT_EQ(e.Names()->NativeName(give.nativeIndex), "bool Give(int, str, point*)");
    EXPECT_TRUE(e.IsLocalNative(f.back().nativeIndex));
    EXPECT_FALSE(e.IsLocalNative(give.nativeIndex));
}

// Runs a native flagged local from a synchronised script while the network query answers true, and
// checks that it is still carried out.
TEST_F(ScriptEngine, LocalNativesInSynchronisedScriptsAreLogged) {
    // Static because the native below is a plain function pointer and cannot capture a local
    // variable.
    static int calls = 0;
    SetupWith([](CScriptEngine& e) -> uint32_t {
        e.RegisterFunctionSig([](CScriptStack&, const ScriptOperand&) -> int { return ++calls, kNativeDone; },
                              "ClearSelection", "void", kNativeLocal);
        return 0;
    });
    Asm a(8);
    // The index is looked up after the set-up, so it is the native's slot in the engine now in
    // place.
    a.Call(Fn("ClearSelection", {}));
    a.End();
    BlockPtr block = a.Build();
    // The query is a global outside the engine and survives ResetScriptEngine, so it is taken away
    // again below; otherwise later tests would run as a network game.
    SetScriptNetworkGameQuery([] { return true; });
    CInterpreter in(block.get(), nullptr, 0);
    in.SetSynchronised(true);
    in.Run(10, nullptr);
    SetScriptNetworkGameQuery(nullptr);
    EXPECT_EQ(calls, 1);  // reported, still run
    EXPECT_EQ(in.GetStatus(), CInterpreter::kEnded);
}

// Follows the reference counts by hand: every block made or copied here must be released exactly
// once, or the live count at the end is not zero.
TEST_F(ScriptEngine, StringBlocksAreSharedAndCopiedOnWrite) {
    ScriptStringBlock* a = NewScriptString("abc");
    ASSERT_NE(a, nullptr);
    // The text's length plus 6: "abc" gives 9, and an empty string gives 6.
    EXPECT_EQ(a->totalSize, 9);
    EXPECT_EQ(a->refCount, 1);
    EXPECT_EQ(ScriptStringFromIndex(a->index), a);
    ScriptStringBlock* held = AddScriptStringRef(a);
    EXPECT_EQ(held, a);
    // A shared block is copied for its writer; the other holder keeps its text.
    ScriptStringBlock* mine = ReallocScriptString(a, 20);
    ASSERT_NE(mine, a);
    EXPECT_EQ(mine->totalSize, 20);
    EXPECT_STREQ(mine->Text(), "abc");
    // The writer's hold has moved to the copy, so the old block is back to one holder.
    EXPECT_EQ(a->refCount, 1);
    EXPECT_STREQ(a->Text(), "abc");
    // A block owned alone is kept when it is large enough.
    EXPECT_EQ(ReallocScriptString(mine, 10), mine);
    // Asking for less, even for 0, does not shrink a block with a single holder.
    EXPECT_EQ(ReallocScriptString(mine, 0), mine);
    ScriptStringBlock* shorter = ReallocScriptString(mine, 7);
    EXPECT_EQ(shorter, mine);
    ScriptStringBlock* six = NewScriptString("abcdef");
    EXPECT_EQ(ReallocScriptString(six, 8), six);  // owned alone and large enough: kept whole
    AddScriptStringRef(six);
    // Here the requested size does count: 8 less the 6 fixed bytes leaves room for "ab".
    ScriptStringBlock* cut = ReallocScriptString(six, 8);  // shared: a copy of at most 2 characters
    EXPECT_STREQ(cut->Text(), "ab");
    EXPECT_STREQ(six->Text(), "abcdef");
    // The copy took over one of the two holds on `six`, so this single release frees it.
    ReleaseScriptString(six);
    ScriptStringBlock* empty = ReallocScriptString(nullptr, 2);
    // A size of 2 is below the smallest block, so an empty string of 6 bytes is made.
    EXPECT_EQ(empty->totalSize, 6);
    EXPECT_STREQ(empty->Text(), "");

    // Saved first, because the block may not be read after its last release.
    uint32_t stale = a->index;
    EXPECT_EQ(ReleaseScriptString(a), 0);
    EXPECT_EQ(ScriptStringFromIndex(stale), nullptr);  // a freed block is never found again
    ScriptStringBlock* reused = NewScriptString("x");
    // The new block must get another index, or a stale reference would quietly find the wrong
    // text.
    EXPECT_NE(reused->index, stale);
    EXPECT_EQ(ScriptStringFromIndex(stale), nullptr);
    EXPECT_EQ(ScriptStringFromIndex(0x12345678), nullptr);
    EXPECT_EQ(ReleaseScriptString(nullptr), 0);
    // `held` and `shorter` are the same blocks as `a` and `mine`, so they are not released again.
    for (ScriptStringBlock* b : {mine, cut, empty, reused}) ReleaseScriptString(b);
    EXPECT_EQ(ScriptStringLiveCount(), 0u);
}

TEST_F(ScriptEngine, ReferenceCountNeverWraps) {
    ScriptStringBlock* a = NewScriptString("many");
    // The count is 16 bits wide. One more holder would turn it to 0 and let the block be freed
    // while in use, so a copy is handed out instead.
    a->refCount = 0xFFFF;
    ScriptStringBlock* b = AddScriptStringRef(a);
    EXPECT_NE(b, a);
    EXPECT_STREQ(b->Text(), "many");
    EXPECT_EQ(a->refCount, 0xFFFF);
    // Set back by hand: there was only ever one real holder, and one release must free the block.
    a->refCount = 1;
    ReleaseScriptString(a);
    ReleaseScriptString(b);
}

// Builds the symbol table directly, because an engine that went through Setup already has the
// operator. The second half checks where the real table puts its first symbols.
TEST_F(ScriptEngine, SetupWithoutAssignmentOperatorFails) {
    // The symbol table needs "=": a compiler context whose operators lack it is refused.
    CScriptCompiler c;
    c.types.assign(kScriptTypeTableSize, ScriptTypeRecord{});
    ScriptOperatorRecord plus{};
    plus.text[0] = '+';
    c.operators.push_back(plus);
    EXPECT_EQ(c.BuildSymbolTable(), ERR_BADKEYVAL);
    // The error is stored in the context as well as returned, and that is where Setup looks for
    // it.
    EXPECT_EQ(c.error, ERR_BADKEYVAL);
    const CScriptCompiler& real = *GetScriptEngine().Compiler();
    EXPECT_EQ(real.symbols[0].first, ".");
    EXPECT_EQ(real.symbols[19].first, "for");
    // The first type name comes directly after "for". Its value ends in 1, the type id of int.
    EXPECT_EQ(real.symbols[20].first, "int");
    EXPECT_EQ(real.symbols[20].second, 0x80001u);
}

// Writes straight into the function list, so the lookup has to notice by itself that the list has
// grown or shrunk.
TEST_F(ScriptEngine, FunctionsByNameKeepRegistrationOrderAsTheTableGrows) {
    // Overloads spread over the table, found again after functions are added between lookups
    // (the index grows and is rebuilt), and a shorter table read afresh.
    CScriptCompiler c;
    auto add = [&c](const std::string& name) {
        ScriptFunctionRecord r{};
        std::snprintf(r.name, sizeof r.name, "%s", name.c_str());
        c.functions.push_back(r);
    };
    // Walks the result, then compares its size and its emptiness with what the walk found, so the
    // three ways of asking must agree.
    auto named = [&c](const char* name) {
        std::vector<uint32_t> out;
        for (uint32_t i : c.FunctionsNamed(name)) out.push_back(i);
        EXPECT_EQ(c.FunctionsNamed(name).size(), out.size()) << name;
        EXPECT_EQ(c.FunctionsNamed(name).empty(), out.empty()) << name;
        return out;
    };
    EXPECT_TRUE(named("f").empty());
    add("f");
    add("g");
    add("f");
    // Positions in the function list, not native indices, in rising order.
    EXPECT_EQ(named("f"), (std::vector<uint32_t>{0, 2}));
    std::vector<uint32_t> want = {0, 2};
    // Record i has position i because three are there already. Every seventh is another "f", which
    // makes 430 in the end: the first two and the 428 multiples of 7 up to 2996.
    for (uint32_t i = 3; i < 3000; ++i) {
        add(i % 7 == 0 ? "f" : "n" + std::to_string(i));
        if (i % 7 == 0) want.push_back(i);
        // A lookup only now and then lets many functions pile up between two of them, so the index
        // has to catch up in large steps.
        if (i % 500 == 0) {
            EXPECT_EQ(named("f"), want) << i;
        }
    }
    EXPECT_EQ(named("f"), want);
    EXPECT_EQ(named("g"), std::vector<uint32_t>{1});
    EXPECT_EQ(named("n2999"), std::vector<uint32_t>{2999});
    // 7 is a multiple of 7, so that record was named "f" and "n7" never existed.
    EXPECT_TRUE(named("n7").empty());
    EXPECT_TRUE(named("").empty());
    // Positions from 2 on no longer exist, and a lookup that still offered them would lead outside
    // the list.
    c.functions.resize(2);
    EXPECT_EQ(named("f"), std::vector<uint32_t>{0});
    EXPECT_TRUE(named("n4").empty());
}

// An index once handed out stays usable with its old contents; new text needs the index fetched
// after the rebuild.
TEST_F(ScriptEngine, TokenIndexFollowsTheRebuiltSymbolTable) {
    // Generators share one index of the table; a rebuilt table gets a new index.
    CScriptCompiler c;
    c.types.assign(kScriptTypeTableSize, ScriptTypeRecord{});
    ScriptOperatorRecord op{};
    op.text[0] = '=';
    c.operators.push_back(op);
    ASSERT_EQ(c.BuildSymbolTable(), nullptr);
    std::shared_ptr<const CTokenSymbols> first = c.TokenSymbols();
    ASSERT_NE(first, nullptr);
    // Asking again without a rebuild gives the same object.
    EXPECT_EQ(c.TokenSymbols(), first);
    op.text[0] = '-';
    c.operators.push_back(op);
    ASSERT_EQ(c.BuildSymbolTable(), nullptr);
    std::shared_ptr<const CTokenSymbols> second = c.TokenSymbols();
    // Holding `first` makes this comparison sound: its memory cannot be used again for the second
    // index.
    ASSERT_NE(second, first);
    EXPECT_EQ(second->Count(), c.symbols.size());
    uint8_t buf[64];
    CTokenGenerator gen("-", false, 2);
    gen.ShareSymbols(second);
    ASSERT_EQ(gen.NextToken(buf, sizeof buf), nullptr);
    // "-" was added second, so its operator number is 1. The list is not sorted here, as that is
    // done by Setup.
    EXPECT_EQ(TokenKind(buf), kSymOperatorFlag | 1u);
    CTokenGenerator old("-", false, 2);
    old.ShareSymbols(first);
    // The old index was made before "-" existed, so the same text is refused through it.
    EXPECT_EQ(old.NextToken(buf, sizeof buf), ERR_UNKNOWNCHAR);
}

}  // namespace script_engine_test

#include "engine/files/scratch_folder.h"

namespace script_engine_test {

// Compares the exact bytes of the dump: its start, one whole entry, an escaped name and a
// reference result.
TEST_F(ScriptEngine, FunctionReferenceListsEveryFunction) {
    SetupWith([](CScriptEngine& e) -> uint32_t {
        // The point is taken by reference and the str by value, so only the first parameter may
        // carry the ptr attribute.
        e.RegisterLatentFunctionSig(Nop, "Wait", 0, "int, point *at, str note");
        return 0;
    });
    // Made before the dump, which is given a bare file name that is then read back through this
    // folder.
    CScratchFolder dir;
    ASSERT_EQ(GetScriptEngine().DumpFunctionsXML("dump_try.xml"), nullptr);
    std::string xml = dir.ReadFile("dump_try.xml");
    // Searching backwards from position 0 can match only at the very start, so this tests a
    // prefix. The header lines end in a bare line feed, the entries in carriage return and line
    // feed.
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\"?>\n<?xml-stylesheet type=\"text/xsl\" href=\"scdoc.xsl\"?>\n<func\r\n"
                        "\tname=\"Sleep\"\r\n\treturns=\"void\"\r\n\tlatent=\"1\"\r\n>\r\n\t<param\r\n",
                        0),
              0u);
    EXPECT_NE(xml.find("<func\r\n\tname=\"Wait\"\r\n\treturns=\"int\"\r\n\tlatent=\"1\"\r\n>\r\n"
                       "\t<param\r\n\t\tname=\"number\"\r\n\t\ttype=\"point\"\r\n\t\tptr=\"1\"\r\n\t/>\r\n"
                       "\t<param\r\n\t\tname=\"number\"\r\n\t\ttype=\"str\"\r\n\t/>\r\n"
                       "\t<description>\r\n\t</description>\r\n</func>\r\n"),
              std::string::npos);
    EXPECT_NE(xml.find("name=\"\\l=\""), std::string::npos);  // "<=" with the engine's escapes
    // A result of type int* appears as "int" with ptr set.
    EXPECT_NE(xml.find("name=\"point::x\"\r\n\treturns=\"int\"\r\n\tptr=\"1\"\r\n"), std::string::npos);
}

// The native fingerprint follows the table: the same set-up gives the same value; a native added,
// two swapped or a signature changed gives another, so that code saved under the old table is
// refused instead of calling the wrong functions.
TEST_F(ScriptEngine, TheNativeFingerprintChangesWithTheTable) {
    // Builds a fresh engine for each module, so the values differ only through what the lambda
    // registers.
    auto fingerprint = [](uint32_t (*module)(CScriptEngine&)) {
        SetupWith(module);
        return GetScriptEngine().NativeFingerprint();
    };
    const uint32_t base = fingerprint([](CScriptEngine& e) -> uint32_t {
        e.RegisterFunctionSig(Nop, "Alpha", "void, int a");
        e.RegisterFunctionSig(Nop, "Beta", "int");
        return 2;
    });
    // Other functions under the same names and signatures give the same value: addresses are not
    // folded in, as they may differ from one build to the next.
    EXPECT_EQ(base, fingerprint([](CScriptEngine& e) -> uint32_t {
                  e.RegisterFunctionSig(Nop2, "Alpha", "void, int a");
                  e.RegisterFunctionSig(Nop2, "Beta", "int");
                  return 2;
              }));
    // In turn: the two natives swapped, one inserted in front so that both move up a slot, and one
    // parameter more with the slots unchanged.
    const uint32_t changed[] = {
        fingerprint([](CScriptEngine& e) -> uint32_t {
            e.RegisterFunctionSig(Nop, "Beta", "int");
            e.RegisterFunctionSig(Nop, "Alpha", "void, int a");
            return 2;
        }),
        fingerprint([](CScriptEngine& e) -> uint32_t {
            e.RegisterFunctionSig(Nop, "Gamma", "void");
            e.RegisterFunctionSig(Nop, "Alpha", "void, int a");
            e.RegisterFunctionSig(Nop, "Beta", "int");
            return 3;
        }),
        fingerprint([](CScriptEngine& e) -> uint32_t {
            e.RegisterFunctionSig(Nop, "Alpha", "void, int a, int b");
            e.RegisterFunctionSig(Nop, "Beta", "int");
            return 2;
        }),
    };
    for (uint32_t c : changed) EXPECT_NE(c, base);
}

}  // namespace script_engine_test
