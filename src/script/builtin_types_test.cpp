/*
 * Runs the registered natives of the built-in types directly on a small stack and compares what
 * they leave there with tables of expected values. A V describes one script value; Harness turns
 * it into stack bytes with Push, places variables for reference arguments with Var, and turns
 * bytes back with Pop and Read. The table tests look a native up by name and exact parameter
 * types, push the arguments left to right, call it and check the result, the stack pointer and the
 * changed variable. Later tests look at the raw bytes of str and handle values, the host hooks,
 * the trace output and the length limit. Str blocks are reference counted, so several tests end by
 * checking that none is left alive.
 */
#include "script/builtin_types.h"

#include "engine/core/debug_trace.h"
#include "script/script_errors.h"
#include "script/script_test_util.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

namespace builtin_types_test {

using namespace script_test;

// A value handed to or answered by a native.
struct V {
    // NullStr is kept apart from Str so that a null str and an empty text compare as different
    // results, although both have the type kTypeStr.
    enum Kind { None, Int, Float, Bool, Point, Rect, Str, NullStr, Pstr } kind = None;
    // Int and Bool use i[0], Point uses i[0] and i[1], Rect uses left, top, right, bottom in that
    // order. Unused entries stay zero, which lets ExpectSame compare four entries whatever the
    // kind.
    int32_t i[4] = {};
    double f = 0;
    std::string s;

    static V I(int32_t v) {
        V x;
        x.kind = Int;
        x.i[0] = v;
        return x;
    }
    static V F(double v) {
        V x;
        x.kind = Float;
        x.f = v;
        return x;
    }
    static V B(bool v) {
        V x;
        x.kind = Bool;
        x.i[0] = v;
        return x;
    }
    static V P(int32_t a, int32_t b) {
        V x;
        x.kind = Point;
        x.i[0] = a;
        x.i[1] = b;
        return x;
    }
    static V R(int32_t l, int32_t t, int32_t r, int32_t b) {
        V x;
        x.kind = Rect;
        x.i[0] = l;
        x.i[1] = t;
        x.i[2] = r;
        x.i[3] = b;
        return x;
    }
    static V S(const char* t) {
        V x;
        x.kind = Str;
        x.s = t;
        return x;
    }
    static V Null() {
        V x;
        x.kind = NullStr;
        return x;
    }
    // The text may have at most 255 bytes: Push stores its size in one byte and copies it behind
    // that byte into a 256-byte buffer.
    static V PS(const char* t) {
        V x;
        x.kind = Pstr;
        x.s = t;
        return x;
    }
};

// Gives the type id used for overload lookup and for Pop. None gives 0, which stands for "no
// value" in a type word.
uint16_t TypeOf(const V& v) {
    switch (v.kind) {
        case V::Int: return kTypeInt;
        case V::Float: return kTypeFloat;
        case V::Bool: return kTypeBool;
        case V::Point: return kTypePoint;
        case V::Rect: return kTypeRect;
        case V::Str:
        case V::NullStr: return kTypeStr;
        case V::Pstr: return kTypePstr;
        case V::None: break;
    }
    return 0;
}

// Natives called directly on a stack over a registered frame. The upper half of the frame holds
// the variables that by-reference arguments point at.
class Harness {
public:
    // Splits the frame: offsets 0 to 1023 are the evaluation stack, offsets from 1024 up hold
    // variables. The stack's size is set to this bound, so the two areas stay apart.
    static constexpr uint32_t kVarArea = 1024;

    // Registers the whole frame, not just the stack half, because references made by Var carry
    // this handle with offsets of 1024 and above.
    Harness() {
        m_Stack.base = m_Frame;
        m_Stack.size = kVarArea;
        m_Handle = RegisterScriptBlock(m_Frame, sizeof m_Frame);
    }
    // Gives back what a test left behind: first the str values still linked on the evaluation
    // stack, then the variables' references, and the handle last, before the frame's memory goes
    // away.
    ~Harness() {
        while (m_Stack.chain) ReleaseScriptString(PopScriptStr(m_Stack));
        // Str variables are not in the stack's chain, so they are released from their own list.
        // The index is read from the frame now because the native under test may have put another
        // block there.
        for (uint32_t off : m_StrVars) ReleaseScriptString(ScriptStringFromIndex(LoadLE32(m_Frame + off)));
        UnregisterScriptBlock(m_Handle);
    }
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    CScriptStack& Stack() { return m_Stack; }

    // Writes a value in the layout the natives expect. Pop must take the parts off in the opposite
    // order, so the two change together.
    void Push(const V& v) {
        CScriptStack& st = m_Stack;
        switch (v.kind) {
            case V::Int: st.PushI32(v.i[0]); break;
            case V::Float: st.PushF64(v.f); break;
            case V::Bool: st.PushU8(static_cast<uint8_t>(v.i[0])); break;
            case V::Point:
                st.PushI32(v.i[0]);
                st.PushI32(v.i[1]);
                break;
            case V::Rect:
                for (int k = 0; k < 4; ++k) st.PushI32(v.i[k]);
                break;
            // PushScriptStr takes over the reference of the new block, so nothing is released
            // here; popping or destroying the value does that.
            case V::Str: PushScriptStr(st, NewScriptString(v.s.c_str())); break;
            case V::NullStr: PushScriptStr(st, nullptr); break;
            case V::Pstr: {
                // A pstr is a length byte followed by the text, with zeros filling the rest of its
                // 256 bytes: "new" becomes 3, 'n', 'e', 'w' and 252 zeros.
                uint8_t b[kPstrValueSize] = {};
                b[0] = static_cast<uint8_t>(v.s.size());
                std::memcpy(b + 1, v.s.data(), v.s.size());
                st.PushBytes(b, kPstrValueSize);
                break;
            }
            case V::None: break;
        }
    }

    // A variable in the upper half holding `v`; answers a reference to it.
    ScriptRef Var(const V& v) {
        // Var reuses Push by pointing the stack at the variable area for a moment. The first
        // variable starts at offset 1024; after a 4-byte int the next one starts at 1028.
        uint32_t off = m_NextVar;
        CScriptStack tmp = m_Stack;
        m_Stack.sp = off;
        m_Stack.size = sizeof m_Frame;
        // With an empty chain the str value written here is not linked to values on the evaluation
        // stack, so its place in the upper half does not disturb their order.
        m_Stack.chain = 0;
        Push(v);
        m_NextVar = m_Stack.sp;
        if (TypeOf(v) == kTypeStr) m_StrVars.push_back(off);
        // Brings back sp, size and chain together; the natives must see the evaluation stack as if
        // nothing had been pushed.
        m_Stack = tmp;
        return {m_Handle, static_cast<int32_t>(off)};
    }

    // Takes a value of the given type off the stack. Str values must be the newest linked value,
    // since PopScriptStr refuses others.
    V Pop(uint16_t type) {
        CScriptStack& st = m_Stack;
        switch (type) {
            case kTypeInt: return V::I(st.PopI32());
            case kTypeFloat: return V::F(st.PopF64());
            case kTypeBool: return V::B(st.PopU8() != 0);
            case kTypePoint: {
                // The initialisers run left to right, so y, which was pushed last, is popped
                // first.
                int32_t y = st.PopI32(), x = st.PopI32();
                return V::P(x, y);
            }
            case kTypeRect: {
                int32_t b = st.PopI32(), r = st.PopI32(), t = st.PopI32(), l = st.PopI32();
                return V::R(l, t, r, b);
            }
            case kTypeStr: {
                ScriptStringBlock* b = PopScriptStr(st);
                // The text is copied into the V before the release, because the popped reference
                // may be the last one and the block would go with it.
                V v = b ? V::S(ScriptStringText(b)) : V::Null();
                ReleaseScriptString(b);
                return v;
            }
            case kTypePstr: {
                uint8_t b[kPstrValueSize];
                st.PopBytes(b, kPstrValueSize);
                return V::PS(std::string(reinterpret_cast<char*>(b + 1), b[0]).c_str());
            }
        }
        // Type 0 and unlisted types pop nothing and give a None value.
        return V{};
    }

    // Reads a variable by setting sp just behind it and popping: an int at 1024 is read with sp at
    // 1028. The saved stack is put back afterwards, so the evaluation stack does not change.
    V Read(ScriptRef ref, uint16_t type) {
        CScriptStack tmp = m_Stack;
        m_Stack.size = sizeof m_Frame;
        uint32_t size = GetScriptEngine().TypeWordSize(type);
        m_Stack.sp = static_cast<uint32_t>(ref.offset) + size;
        V v;
        if (type == kTypeStr) {
            // A str is looked at without popping. Popping would take the variable's reference
            // away, and would be refused because the variable is not in the evaluation stack's
            // chain.
            ScriptStringBlock* b = ScriptStringFromIndex(LoadLE32(m_Frame + ref.offset));
            v = b ? V::S(ScriptStringText(b)) : V::Null();
        } else {
            v = Pop(type);
        }
        m_Stack = tmp;
        return v;
    }

private:
    uint8_t m_Frame[2048] = {};
    CScriptStack m_Stack;
    uint16_t m_Handle;
    // Offset of the next free byte in the variable area; it only grows, so references handed out
    // earlier stay valid for the harness's life.
    uint32_t m_NextVar = kVarArea;
    // Offsets of the str variables, which the destructor must release one by one.
    std::vector<uint32_t> m_StrVars;
};

// A failed ASSERT leaves only this helper, not the test that called it, so the caller goes on with
// its next check.
void ExpectSame(const V& want, const V& got) {
    ASSERT_EQ(want.kind, got.kind);
    switch (want.kind) {
        case V::Float:
            // NaN compares unequal to itself, so an expected NaN needs its own test.
            if (std::isnan(want.f)) {
                EXPECT_TRUE(std::isnan(got.f));
            } else {
                EXPECT_EQ(want.f, got.f);
            }
            break;
        case V::Str:
        case V::Pstr: EXPECT_EQ(want.s, got.s); break;
        default:
            for (int k = 0; k < 4; ++k) EXPECT_EQ(want.i[k], got.i[k]) << k;
    }
}

class BuiltinTypes : public ScriptFixture {};

// Functions of value arguments: the result of each call.
TEST_F(BuiltinTypes, FunctionResults) {
    // With IEEE doubles this is positive infinity, the expected result of 1.0 / 0.0. Integer
    // division by zero has no such value: the table expects 5 / 0 to give 5 and 5 % 0 to give 0.
    const double inf = HUGE_VAL;
    // Integer arithmetic is expected to wrap at 32 bits: 0x10000 * 0x10001 is 0x100010000, of
    // which 0x10000 remains. Characters differ by function: GetChr gives byte 0xE9 as signed, 233
    // - 256 = -23, while StrCmp places byte 0xE4 above 'a', as unsigned bytes compare.
    struct Case {
        const char* name;
        // The argument types choose the overload, as one name can stand for several natives: "+"
        // exists here for int, float, str and point.
        std::vector<V> args;
        // Rect edges belong to the rect: left 1 and right 3 give width 3 - 1 + 1 = 3, and x = 10
        // lies inside 0 to 10. Halves are cut toward zero: the centre of -4 and -1 is -5 / 2 = -2.
        V result;
    } cases[] = {
        {"+", {V::I(INT_MAX), V::I(1)}, V::I(INT_MIN)},
        {"-", {V::I(INT_MIN), V::I(1)}, V::I(INT_MAX)},
        {"-", {V::I(INT_MIN)}, V::I(INT_MIN)},
        {"*", {V::I(0x10000), V::I(0x10001)}, V::I(0x10000)},
        {"/", {V::I(-7), V::I(2)}, V::I(-3)},
        {"%", {V::I(-7), V::I(2)}, V::I(-1)},
        {"/", {V::I(7), V::I(-2)}, V::I(-3)},
        {"%", {V::I(7), V::I(-2)}, V::I(1)},
        {"/", {V::I(5), V::I(0)}, V::I(5)},
        {"%", {V::I(5), V::I(0)}, V::I(0)},
        {"/", {V::I(INT_MIN), V::I(-1)}, V::I(INT_MIN)},
        {"%", {V::I(INT_MIN), V::I(-1)}, V::I(0)},
        {"==", {V::I(3), V::I(3)}, V::B(true)},
        {"!=", {V::I(3), V::I(3)}, V::B(false)},
        {"<", {V::I(-1), V::I(0)}, V::B(true)},
        {">", {V::I(-1), V::I(0)}, V::B(false)},
        {"<=", {V::I(2), V::I(2)}, V::B(true)},
        {">=", {V::I(1), V::I(2)}, V::B(false)},
        {"abs", {V::I(-5)}, V::I(5)},
        {"abs", {V::I(INT_MIN)}, V::I(INT_MIN)},
        {"+", {V::F(1.5), V::F(2.25)}, V::F(3.75)},
        {"-", {V::F(1.5)}, V::F(-1.5)},
        {"*", {V::F(1.5), V::F(-2)}, V::F(-3)},
        {"/", {V::F(1), V::F(0)}, V::F(inf)},
        {"==", {V::F(0.5), V::F(0.5)}, V::B(true)},
        {"<", {V::F(0.5), V::F(0.25)}, V::B(false)},
        {"sqrt", {V::F(2.25)}, V::F(1.5)},
        {"Int", {V::F(-2.7)}, V::I(-2)},
        {"Int", {V::F(2.7)}, V::I(2)},
        {"Int", {V::F(NAN)}, V::I(INT_MIN)},
        {"Int", {V::F(1e12)}, V::I(INT_MIN)},
        {"!", {V::B(false)}, V::B(true)},
        {"&&", {V::B(true), V::B(false)}, V::B(false)},
        {"||", {V::B(true), V::B(false)}, V::B(true)},
        {"^", {V::B(true), V::B(true)}, V::B(false)},
        {"StrCmp", {V::S("abc"), V::S("abd")}, V::I(-1)},
        {"StrCmp", {V::Null(), V::S("")}, V::I(0)},
        {"StrCmp", {V::S("\xE4"), V::S("a")}, V::I(1)},
        {"+", {V::S("ab"), V::S("cd")}, V::S("abcd")},
        {"+", {V::Null(), V::Null()}, V::S("")},
        {"FindChrPos", {V::S("hello"), V::I('l')}, V::I(2)},
        {"FindChrPos", {V::S("hello"), V::I('z')}, V::I(-1)},
        {"FindChrPos", {V::Null(), V::I('a')}, V::I(-1)},
        {"GetChr", {V::S("a\xE9"), V::I(1)}, V::I(-23)},
        {"GetChr", {V::S("ab"), V::I(2)}, V::I(0)},
        {"GetChr", {V::S("ab"), V::I(-1)}, V::I(0)},
        {"IsNull", {V::Null()}, V::B(true)},
        {"IsNull", {V::S("")}, V::B(false)},
        {"StrLen", {V::Null()}, V::I(0)},
        {"StrLen", {V::S("four")}, V::I(4)},
        {"StrMid", {V::S("abcdef"), V::I(2), V::I(3)}, V::S("cde")},
        {"StrMid", {V::S("abcdef"), V::I(4), V::I(10)}, V::S("ef")},
        {"StrMid", {V::S("abcdef"), V::I(2), V::I(-1)}, V::S("")},
        {"StrMid", {V::S("abc"), V::I(7), V::I(2)}, V::S("")},
        {"StrMid", {V::S("abc"), V::I(-2), V::I(2)}, V::S("ab")},
        {"Str2Int", {V::S("  -12x")}, V::I(-12)},
        {"Str2Int", {V::S("+7")}, V::I(7)},
        {"Str2Int", {V::S("abc")}, V::I(0)},
        {"Str2Int", {V::S("99999999999")}, V::I(INT_MAX)},
        {"Str2Int", {V::S("-99999999999")}, V::I(INT_MIN)},
        {"==", {V::S("x"), V::Null()}, V::B(false)},
        {"==", {V::S(""), V::Null()}, V::B(true)},
        {"!=", {V::S("x"), V::S("y")}, V::B(true)},
        {"Point", {V::I(3), V::I(-4)}, V::P(3, -4)},
        {"point::x", {V::P(3, -4)}, V::I(3)},
        {"point::y", {V::P(3, -4)}, V::I(-4)},
        {"point::Len", {V::P(3, 4)}, V::I(5)},
        {"point::Len", {V::P(1, 1)}, V::I(1)},
        {"point::InRect", {V::P(10, 0), V::R(0, 0, 10, 10)}, V::B(true)},
        {"point::InRect", {V::P(11, 0), V::R(0, 0, 10, 10)}, V::B(false)},
        {"point::Dist", {V::P(1, 1), V::P(7, 9)}, V::I(10)},
        {"Dist", {V::P(0, 0), V::P(-3, -4)}, V::I(5)},
        {"+", {V::P(1, 2), V::P(10, 20)}, V::P(11, 22)},
        {"-", {V::P(1, 2), V::P(10, 20)}, V::P(-9, -18)},
        {"*", {V::P(1, -2), V::I(3)}, V::P(3, -6)},
        {"/", {V::P(7, -7), V::I(2)}, V::P(3, -3)},
        {"/", {V::P(7, -7), V::I(0)}, V::P(7, -7)},
        {"/", {V::P(INT_MIN, 4), V::I(-1)}, V::P(INT_MIN, -4)},
        {"==", {V::P(1, 2), V::P(1, 2)}, V::B(true)},
        {"!=", {V::P(1, 2), V::P(1, 3)}, V::B(true)},
        {"rect::left", {V::R(1, 2, 3, 4)}, V::I(1)},
        {"rect::top", {V::R(1, 2, 3, 4)}, V::I(2)},
        {"rect::right", {V::R(1, 2, 3, 4)}, V::I(3)},
        {"rect::bottom", {V::R(1, 2, 3, 4)}, V::I(4)},
        {"rect::width", {V::R(1, 2, 3, 4)}, V::I(3)},
        {"rect::height", {V::R(1, 2, 3, 8)}, V::I(7)},
        {"rect::Center", {V::R(1, 1, 4, 4)}, V::P(2, 2)},
        {"rect::Center", {V::R(-4, -4, -1, -1)}, V::P(-2, -2)},
        {"IntersectRects", {V::R(0, 0, 10, 10), V::R(5, -5, 20, 5)}, V::R(5, 0, 10, 5)},
        {"IntersectRects", {V::R(0, 0, 1, 1), V::R(5, 5, 6, 6)}, V::R(5, 5, 1, 1)},
        {"AddRects", {V::R(5, 5, 0, 0), V::R(1, 1, 5, 5)}, V::R(1, 1, 5, 5)},
        {"AddRects", {V::R(1, 1, 5, 5), V::R(0, 9, 0, 0)}, V::R(1, 1, 5, 5)},
        {"AddRects", {V::R(0, 0, 2, 2), V::R(1, -1, 5, 1)}, V::R(0, -1, 5, 2)},
        {"==", {V::R(1, 2, 3, 4), V::R(1, 2, 3, 4)}, V::B(true)},
        {"!=", {V::R(1, 2, 3, 4), V::R(1, 2, 3, 5)}, V::B(true)},
    };
    for (const Case& c : cases) {
        std::vector<uint16_t> types;
        for (const V& a : c.args) types.push_back(TypeOf(a));
        SCOPED_TRACE(std::string(c.name) + "/" + std::to_string(types.size()) + " at " + std::to_string(&c - cases));
        // Zero can mean "not found", since the built-in functions get native indices from 320 up.
        uint16_t native = 0;
        for (const ScriptFunctionRecord& r : GetScriptEngine().Functions())
            if (std::strcmp(r.name, c.name) == 0 && r.paramCount == types.size() &&
                std::equal(types.begin(), types.end(), r.paramTypes))
                native = r.nativeIndex;
        ASSERT_NE(native, 0);
        // A fresh harness for each case keeps bytes or a fault left by one native from affecting
        // the next.
        Harness h;
        for (const V& a : c.args) h.Push(a);
        EXPECT_EQ(GetScriptEngine().Native(native)(h.Stack(), ScriptOperand{}), kNativeDone);
        ExpectSame(c.result, h.Pop(TypeOf(c.result)));
        // An sp of 0 after the result is popped shows that the native took exactly its arguments
        // and pushed a result of the expected size.
        EXPECT_EQ(h.Stack().sp, 0u);
        EXPECT_FALSE(h.Stack().fault);
    }
}

// Conversions, in the order the types register them.
TEST_F(BuiltinTypes, ConversionResults) {
    struct Case {
        uint16_t from, to;
        V arg, result;
    } cases[] = {
        {kTypeInt, kTypeFloat, V::I(-3), V::F(-3.0)},
        {kTypeBool, kTypePstr, V::B(true), V::PS("true")},
        {kTypeBool, kTypePstr, V::B(false), V::PS("false")},
        {kTypeBool, kTypeInt, V::B(true), V::I(1)},
        {kTypeInt, kTypeStr, V::I(-42), V::S("-42")},
        {kTypeInt, kTypeStr, V::I(0), V::S("0")},
        {kTypeInt, kTypeStr, V::I(2147483647), V::S("2147483647")},
        {kTypeInt, kTypeStr, V::I(-2147483647 - 1), V::S("-2147483648")},
        {kTypePstr, kTypeStr, V::PS("plain"), V::S("plain")},
    };
    for (const Case& c : cases) {
        const ScriptTypeRecord* t = GetScriptEngine().Type(c.from);
        uint16_t native = 0;
        // A conversion is picked by its target type, since one source type can have several: bool
        // converts to both pstr and int.
        for (uint32_t i = 0; i < t->conversionCount; ++i)
            if (t->conversions[i].target == c.to) native = t->conversions[i].native;
        ASSERT_NE(native, 0);
        Harness h;
        h.Push(c.arg);
        GetScriptEngine().Native(native)(h.Stack(), ScriptOperand{});
        ExpectSame(c.result, h.Pop(c.to));
        EXPECT_EQ(h.Stack().sp, 0u);
    }
    const ScriptTypeRecord* i = GetScriptEngine().Type(kTypeInt);
    // The costs are read by position, int to float first and int to str second, so changing the
    // registration order of the two breaks these checks.
    EXPECT_EQ(i->conversions[0].cost, 30);
    EXPECT_EQ(i->conversions[1].cost, 50);
}

// Functions that change a variable through a reference: the variable afterwards (and the
// result, where there is one).
TEST_F(BuiltinTypes, ReferenceResults) {
    // SetLen scales by new length over old: (3, 4) has length 5, so length 10 gives (6, 8); (0, 0)
    // has no direction and becomes (0, 10). Rot cuts its results toward zero: (10, 0) by 45
    // degrees is about (7.07, -7.07) and gives (7, -7). IntoRect clamps each coordinate, so (-5,
    // 50) becomes (0, 10).
    struct Case {
        const char* name;
        V var;
        std::vector<V> args;
        V varAfter;
        // V{} means that the native pushes no result; nothing is popped then, and the sp check
        // shows an unexpected one.
        V result;
    } cases[] = {
        {"+=", V::I(5), {V::I(3)}, V::I(8), V::I(8)},
        {"-=", V::I(5), {V::I(3)}, V::I(2), V::I(2)},
        {"=", V::I(5), {V::I(-9)}, V::I(-9), V{}},
        {"=", V::F(5), {V::F(0.25)}, V::F(0.25), V{}},
        {"=", V::B(false), {V::B(true)}, V::B(true), V{}},
        {"=", V::PS("old text"), {V::PS("new")}, V::PS("new"), V{}},
        {"=", V::S("old"), {V::S("new")}, V::S("new"), V{}},
        {"=", V::P(1, 1), {V::P(2, 3)}, V::P(2, 3), V{}},
        {"=", V::R(1, 1, 1, 1), {V::R(2, 3, 4, 5)}, V::R(2, 3, 4, 5), V{}},
        {"StrCat", V::S("ab"), {V::S("cd")}, V::S("abcd"), V{}},
        {"StrCat", V::Null(), {V::S("cd")}, V::S("cd"), V{}},
        {"StrCat", V::S("ab"), {V::Null()}, V::S("ab"), V{}},
        {"point::Set", V::P(0, 0), {V::I(4), V::I(5)}, V::P(4, 5), V::P(4, 5)},
        {"point::SetLen", V::P(0, 0), {V::I(10)}, V::P(0, 10), V{}},
        {"point::SetLen", V::P(3, 4), {V::I(10)}, V::P(6, 8), V{}},
        {"point::SetLen", V::P(-3, 4), {V::I(5)}, V::P(-3, 4), V{}},
        {"point::Rot", V::P(10, 0), {V::I(90)}, V::P(0, -10), V{}},
        {"point::Rot", V::P(10, 0), {V::I(45)}, V::P(7, -7), V{}},
        {"point::Rot", V::P(10, 0), {V::I(180)}, V::P(-10, 0), V{}},
        {"point::Rot", V::P(0, 10), {V::I(-90)}, V::P(-10, 0), V{}},
        {"point::Rot", V::P(100, 0), {V::I(30)}, V::P(86, -49), V{}},
        {"point::IntoRect", V::P(-5, 50), {V::R(0, 0, 10, 10)}, V::P(0, 10), V{}},
        {"point::IntoRect", V::P(5, 5), {V::R(0, 0, 10, 10)}, V::P(5, 5), V{}},
        {"rect::Set", V::R(0, 0, 0, 0), {V::I(1), V::I(2), V::I(3), V::I(4)}, V::R(1, 2, 3, 4), V{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(&c - cases));
        Harness h;
        uint16_t varType = TypeOf(c.var);
        ScriptRef ref = h.Var(c.var);
        // The variable is the first parameter, and its type word carries the reference flag, so
        // "=" on an int variable is looked up as reference to int, then int.
        std::vector<uint16_t> types{static_cast<uint16_t>(varType | kTypeRef)};
        for (const V& a : c.args) types.push_back(TypeOf(a));
        uint16_t native = 0;
        for (const ScriptFunctionRecord& r : GetScriptEngine().Functions())
            if (std::strcmp(r.name, c.name) == 0 && r.paramCount == types.size() &&
                std::equal(types.begin(), types.end(), r.paramTypes))
                native = r.nativeIndex;
        ASSERT_NE(native, 0);
        // The reference goes below the value arguments because it is the first parameter.
        h.Stack().PushRef(ref);
        for (const V& a : c.args) h.Push(a);
        EXPECT_EQ(GetScriptEngine().Native(native)(h.Stack(), ScriptOperand{}), kNativeDone);
        if (c.result.kind != V::None) ExpectSame(c.result, h.Pop(TypeOf(c.result)));
        EXPECT_EQ(h.Stack().sp, 0u);
        ExpectSame(c.varAfter, h.Read(ref, varType));
    }
    // The harnesses are gone here, so a count above zero means that a native lost a reference, for
    // instance to the old text that "=" replaces.
    EXPECT_EQ(ScriptStringLiveCount(), 0u);
}

TEST_F(BuiltinTypes, ParseStrSplitsAtTheFirstComma) {
    // The item is trimmed at both ends but the rest is kept as it is: " a , b,c" gives "a" and "
    // b,c", with the space before b. Without a comma the whole text is the item and the rest is
    // empty.
    struct Case {
        const char* text;
        const char* item;
        const char* rest;
    } cases[] = {
        {" a , b,c", "a", " b,c"},
        {"single", "single", ""},
        {"  ", "", ""},
        {",x", "", "x"},
    };
    for (const Case& c : cases) {
        Harness h;
        ScriptRef var = h.Var(V::S("previous"));
        h.Push(V::S(c.text));
        // The reference is the second parameter of ParseStr, so unlike in the other tests it is
        // pushed after the text.
        h.Stack().PushRef(var);
        GetScriptEngine().Native(Fn("ParseStr", {kTypeStr, kTypeStr | kTypeRef}))(h.Stack(), ScriptOperand{});
        ExpectSame(V::S(c.item), h.Pop(kTypeStr));
        ExpectSame(V::S(c.rest), h.Read(var, kTypeStr));
    }
    EXPECT_EQ(ScriptStringLiveCount(), 0u);
}

TEST_F(BuiltinTypes, AssignmentThroughADeadReferenceStoresNothing) {
    Harness h;
    // The null handle names no block, so the reference leads nowhere. The native must still pop
    // both arguments.
    h.Stack().PushRef({kNullScriptHandle, 0});
    h.Push(V::S("lost"));
    GetScriptEngine().Native(Fn("=", {kTypeStr | kTypeRef, kTypeStr}))(h.Stack(), ScriptOperand{});
    EXPECT_EQ(h.Stack().sp, 0u);
    h.Stack().PushRef({kNullScriptHandle, 0});
    h.Push(V::I(1));
    GetScriptEngine().Native(Fn("+=", {kTypeInt | kTypeRef, kTypeInt}))(h.Stack(), ScriptOperand{});
    // "+=" has a result even when there is no variable to change; it is then 0.
    ExpectSame(V::I(0), h.Pop(kTypeInt));
    // The text that could not be stored must be released by the assignment itself, as no value
    // holds it any more.
    EXPECT_EQ(ScriptStringLiveCount(), 0u);
}

TEST_F(BuiltinTypes, StrValuesShareBlocksAndKeepTheChain) {
    Harness h;
    CScriptStack& st = h.Stack();
    ScriptRef var = h.Var(V::S("shared"));
    // This pointer holds no reference of its own; the variable keeps the block alive through the
    // test.
    ScriptStringBlock* block = ScriptStringFromIndex(LoadLE32(st.base + var.offset));
    // Copy constructor: one more holder of the same block, linked into the chain.
    ScriptOperand src;
    // The copy constructor reads its source through the operand, here straight from the variable's
    // bytes.
    src.addr = st.base + var.offset;
    src.avail = kStrValueSize;
    // Handler 1 is the copy constructor, 0 the default constructor and 2 the destructor. The stack
    // then holds the copy at offset 0 and a null str at offset 8.
    GetScriptEngine().Native(TypeHandler(kTypeStr, 1))(st, src);
    GetScriptEngine().Native(TypeHandler(kTypeStr, 0))(st, ScriptOperand{});
    // Two holders: the variable and the copy. The null value holds no block.
    EXPECT_EQ(block->refCount, 2);
    // A str value is a 4-byte block index, a 2-byte link and a 2-byte type id. The chain names the
    // link field of the newest value: 8 + 4 = 12.
    EXPECT_EQ(st.chain, 12u);
    EXPECT_EQ(LoadLE16(st.base + 12), 8);  // link back to the first value's link field
    EXPECT_EQ(LoadLE16(st.base + 14), kTypeStr);
    // The first value links to 0, which ends the chain.
    EXPECT_EQ(LoadLE16(st.base + 4), 0);
    GetScriptEngine().Native(TypeHandler(kTypeStr, 2))(st, ScriptOperand{});
    EXPECT_EQ(st.chain, 4u);
    GetScriptEngine().Native(TypeHandler(kTypeStr, 2))(st, ScriptOperand{});
    EXPECT_EQ(st.chain, 0u);
    EXPECT_EQ(block->refCount, 1);
    // Popping a str that is not the chain's head is refused.
    st.PushI32(0);
    // Two zero ints fill the same eight bytes as a null str, but nothing links them into the
    // chain, and the chain decides.
    st.PushI32(0);
    EXPECT_EQ(PopScriptStr(st), nullptr);
    EXPECT_TRUE(st.fault);
}

TEST_F(BuiltinTypes, HooksConvertTextsInAndOut) {
    const ScriptTypeRecord* p = GetScriptEngine().Type(kTypePstr);
    const ScriptTypeRecord* s = GetScriptEngine().Type(kTypeStr);
    Harness h;
    std::string long256(256, 'x');
    // The length byte cannot hold 256, so the hook refuses the text. It must also push nothing:
    // the 255-character text is expected at offset 0 next.
    EXPECT_FALSE(p->argHook(h.Stack(), long256.c_str()));
    EXPECT_TRUE(p->argHook(h.Stack(), long256.substr(1).c_str()));
    std::string out;
    EXPECT_TRUE(p->resultHook(h.Stack().base, 256, out));
    EXPECT_EQ(out.size(), 255u);
    EXPECT_TRUE(s->argHook(h.Stack(), "text"));
    // The str value starts at offset 256, directly behind the pstr.
    EXPECT_TRUE(s->resultHook(h.Stack().base + 256, 8, out));
    EXPECT_EQ(out, "text");
    h.Pop(kTypeStr);
    // Eight zero bytes are a null str; the hook succeeds and gives an empty text.
    uint8_t null[8] = {};
    EXPECT_TRUE(s->resultHook(null, 8, out));
    EXPECT_EQ(out, "");
}

TEST_F(BuiltinTypes, WriteAndDivisionGoToTheTraceAndTheErrorReport) {
    Harness h;
    h.Push(V::I(-12));
    GetScriptEngine().Native(Fn("Write", {kTypeInt}))(h.Stack(), ScriptOperand{});
    EXPECT_STREQ(DebugTraceLast(), "-12");
    h.Push(V::F(0.5));
    GetScriptEngine().Native(Fn("Write", {kTypeFloat}))(h.Stack(), ScriptOperand{});
    // Floats are written with six decimals, as "%f" does.
    EXPECT_STREQ(DebugTraceLast(), "0.500000");
    h.Push(V::Null());
    GetScriptEngine().Native(Fn("Write", {kTypeStr}))(h.Stack(), ScriptOperand{});
    EXPECT_STREQ(DebugTraceLast(), "");
}

TEST_F(BuiltinTypes, DumpCodeDisassemblesFromTheInstructionPointer) {
    Asm a(16);
    a.IntConst(3);
    a.Call(Fn("DumpCode", {kTypeInt}));
    a.NullInstr();
    // No opcode has this code. The dump starts behind the call, passes the null instruction and
    // ends with the message about this byte, which is why it is the last trace text.
    a.U8(25);
    BlockPtr block = a.Build();
    CInterpreter in(block.get(), nullptr, 0);
    in.Run(2, nullptr);
    EXPECT_STREQ(DebugTraceLast(), "Invalid instruction code found:25.\n");
}

TEST_F(BuiltinTypes, MemoryShortageAndOverlongTextsAbort) {
    Harness h;
    // Exactly the longest text a block may hold, so one more character is too many.
    std::string big(kMaxScriptStringLength, 'a');
    h.Push(V::S(big.c_str()));
    h.Push(V::S("b"));
    // "+" has to make a new block for its result, so a result that is too long aborts the script.
    EXPECT_EQ(GetScriptEngine().Native(Fn("+", {kTypeStr, kTypeStr}))(h.Stack(), ScriptOperand{}), kNativeAbort);
    // StrCat keeps the old text when the result would not fit a block.
    ScriptRef var = h.Var(V::S(big.c_str()));
    h.Stack().PushRef(var);
    h.Push(V::S("b"));
    GetScriptEngine().Native(Fn("StrCat", {kTypeStr | kTypeRef, kTypeStr}))(h.Stack(), ScriptOperand{});
    EXPECT_EQ(h.Read(var, kTypeStr).s.size(), big.size());
}

}  // namespace builtin_types_test

namespace builtin_types_test {

TEST_F(BuiltinTypes, HandleValueNativesForObjectTypes) {
    Harness h;
    CScriptStack& st = h.Stack();
    // The handle store writes 6 bytes although this int takes 4. The last two land in unused frame
    // space, so no other variable may be created behind it.
    ScriptRef var = h.Var(V::I(0));
    ScriptHandleNullCons(st, ScriptOperand{});
    // Six bytes: a 2-byte handle and a 4-byte offset, the same layout as a reference. That is why
    // PushRef can also push the handle values below.
    ASSERT_EQ(st.sp, 6u);
    EXPECT_EQ(LoadLE16(st.base), 0xFFFF);
    EXPECT_EQ(LoadLE32(st.base + 2), 0u);
    // Assignment: the reference below, the 6-byte value on top.
    st.sp = 0;
    st.PushRef(var);
    st.PushRef({1234, 0});
    ScriptHandleAssign(st, ScriptOperand{});
    EXPECT_EQ(st.sp, 0u);
    EXPECT_EQ(LoadLE16(st.base + var.offset), 1234);
    // Through a null reference the value is dropped, both operands are still popped and no fault
    // is set.
    st.PushRef({kNullScriptHandle, 0});
    st.PushRef({99, 0});
    ScriptHandleAssign(st, ScriptOperand{});
    EXPECT_EQ(st.sp, 0u);
    EXPECT_FALSE(st.fault);
}

}  // namespace builtin_types_test
