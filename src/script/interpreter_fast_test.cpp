// The predecoded interpreter against the plain one-instruction loop: every slice must end at the
// same instruction with the same outcome, frame bytes below the stack pointer, executed marks,
// source lines and line-hook calls. Bytes above the stack pointer are scratch: nothing
// observable may depend on them (values declared without a value start as zeros), which the
// junk test checks by overwriting them at every slice boundary.
#include "script/interpreter.h"
#include "script/script_line_trace.h"

#include "script/interpreter_fast.h"
#include "script/script_compile.h"
#include "script/script_errors.h"
#include "script/script_test_util.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace interpreter_fast_test {

using namespace script_test;

std::vector<uint32_t>* g_HookCalls = nullptr;
void RecordLine(CInterpreter& in, uint32_t off) {
    if (g_HookCalls) {
        g_HookCalls->push_back(off);
        g_HookCalls->push_back(static_cast<uint32_t>(in.GetSourceLine()));
        g_HookCalls->push_back(in.Stack().sp);
    }
}

struct Slice {
    uint32_t count;
    uint8_t status;
    ErrName error;
    uint32_t ip, sp, chain;
    int32_t line, delay;
    uint16_t atomic;
    bool pending;
    std::string frame;
    std::string code;

    bool operator==(const Slice& o) const {
        return count == o.count && status == o.status && error == o.error && ip == o.ip && sp == o.sp &&
               chain == o.chain && line == o.line && delay == o.delay && atomic == o.atomic && pending == o.pending &&
               frame == o.frame && code == o.code;
    }
};

std::ostream& operator<<(std::ostream& os, const Slice& s) {
    os << "{frame";
    for (unsigned char c : s.frame) os << " " << int(c);
    os << " | code";
    for (unsigned char c : s.code.substr(kCodeHeaderSize)) os << " " << int(c);
    return os << ", count " << s.count << ", status " << int(s.status) << ", error " << (s.error ? s.error : "-")
              << ", ip " << s.ip << ", sp " << s.sp << ", line " << s.line << ", atomic " << s.atomic << "}";
}

struct Trace {
    std::vector<Slice> slices;
    std::vector<uint32_t> hooks;
    std::vector<int32_t> lines;  // what the crash report's line ring recorded, oldest first
};

// Runs the block in slices of `budget` until it stops (at most 400 slices), twice over: the
// second run meets the executed marks the first one left.
// With `junk`, every byte above the stack pointer is overwritten after each slice.
Trace RunSlices(uint8_t* block, uint32_t blockSize, uint32_t budget, bool hook, const std::vector<ScriptArg>& args,
                bool junk = false) {
    Trace t;
    g_HookCalls = &t.hooks;
    ResetScriptLineTrace();
    for (int run = 0; run < 2; ++run) {
        CInterpreter in(block, args.data(), static_cast<uint32_t>(args.size()));
        if (hook) in.SetLineHook(RecordLine);
        for (int i = 0; i < 400; ++i) {
            int32_t delay = 0;
            Slice s;
            s.count = in.Run(budget, &delay);
            s.status = in.GetStatus();
            s.error = in.GetError();
            s.ip = in.GetIP();
            s.sp = in.Stack().sp;
            s.chain = in.Stack().chain;
            s.line = in.GetSourceLine();
            s.delay = delay;
            s.atomic = in.GetAtomicDepth();
            s.pending = in.HasPendingLatentCall();
            s.frame.assign(reinterpret_cast<const char*>(in.Stack().base), in.Stack().sp);
            s.code.assign(reinterpret_cast<const char*>(block), blockSize);
            t.slices.push_back(s);
            if (junk)
                for (uint32_t k = in.Stack().sp; k < in.Stack().size; ++k)
                    in.Stack().base[k] = static_cast<uint8_t>(0xA5 ^ (k * 31 + i));
            if (s.status != CInterpreter::kRunning) break;
        }
    }
    g_HookCalls = nullptr;
    for (uint32_t i = 0; i < ScriptLineTraceCount(); ++i) t.lines.push_back(ScriptLineTraceRecord(i).line);
    return t;
}

class FastInterpreter : public ScriptFixture {
public:
    static Trace RunCopy(const uint8_t* block, uint32_t blockSize, uint32_t budget, bool hook,
                         const std::vector<ScriptArg>& args, bool junk) {
        ResetHandleTable();
        ResetScriptBlocks();
        ResetScriptStrings();
        uint8_t* copy = AllocCodeBlock(blockSize - kCodeHeaderSize);
        if (!copy) return {};
        std::memcpy(copy, block, blockSize);
        Trace t = RunSlices(copy, blockSize, budget, hook, args, junk);
        FreeCodeBlock(copy);
        return t;
    }

protected:
    void TearDown() override {
        CInterpreter::SetReferenceMode(false);
        ScriptFixture::TearDown();
    }

    // Both modes on fresh copies of the block, for several budgets.
    void ExpectSameAsReference(const uint8_t* block, uint32_t blockSize, const std::vector<ScriptArg>& args,
                               const std::string& what) {
        for (uint32_t budget : {1u, 2u, 3u, 4u, 5u, 7u, 11u, 13u, 29u, 47u, 50u, 100u, 15000u}) {
            for (bool hook : {false, true}) {
                Trace t[2];
                for (int mode = 0; mode < 2; ++mode) {
                    // Frame handles and string indices are in the frame bytes: both runs start
                    // from the same tables.
                    ResetHandleTable();
                    ResetScriptBlocks();
                    ResetScriptStrings();
                    uint8_t* copy = AllocCodeBlock(blockSize - kCodeHeaderSize);
                    ASSERT_NE(copy, nullptr);
                    std::memcpy(copy, block, blockSize);
                    CInterpreter::SetReferenceMode(mode == 0);
                    t[mode] = RunSlices(copy, blockSize, budget, hook, args);
                    FreeCodeBlock(copy);
                }
                CInterpreter::SetReferenceMode(false);
                ASSERT_EQ(t[0].slices.size(), t[1].slices.size()) << what << " budget " << budget;
                for (size_t i = 0; i < t[0].slices.size(); ++i)
                    ASSERT_EQ(t[0].slices[i], t[1].slices[i]) << what << " budget " << budget << " slice " << i;
                ASSERT_EQ(t[0].hooks, t[1].hooks) << what << " budget " << budget;
                ASSERT_EQ(t[0].lines, t[1].lines) << what << " budget " << budget;
            }
        }
    }

    void ExpectScriptSameAsReference(const char* text, const char* signature) {
        uint32_t size = 0;
        uint8_t* block = CompileScript(text, signature, &size);
        ASSERT_NE(block, nullptr) << text << "\n" << GetLastCompileMessages();
        int32_t zero = 0;
        std::vector<ScriptArg> args;
        if (std::string(signature).rfind("int OUT", 0) == 0) args.push_back(ScriptArg::Value(&zero, 4));
        ExpectSameAsReference(block, size, args, text);
        FreeCodeBlock(block);
    }
};

const char* const kScripts[] = {
    // The benchmark shapes, smaller.
    "int i; int s; for (i = 0; i < 300; i += 1) s += i; return s;",
    "int n; int d; int count; bool prime;\n"
    "for (n = 2; n < 120; n += 1) {\n"
    "  prime = true;\n"
    "  for (d = 2; d * d <= n; d += 1) { if (n % d == 0) { prime = false; break; } }\n"
    "  if (prime) count += 1;\n"
    "}\n"
    "return count;",
    "str s; int i; int total;\n"
    "for (i = 0; i < 60; i += 1) { s = s + \"x\" + i % 10; if (StrLen(s) > 20) { total += StrLen(s); s = \"\"; } }\n"
    "return total;",
    "point p; point q; int i; int total; q = Point(3, 4);\n"
    "for (i = 0; i < 50; i += 1) { p = p + q; if (p.x > 100) p = p / 2; total += p.Len(); }\n"
    "return total;",
    // Every int operator and comparison, wrap-around and the defined INT_MIN / -1.
    "int a; int b; int m; int r; a = 2147483647; m = 1; b = a + m; r = a + 1; r = r * 3 - b; r = -r;\n"
    "r = abs(r); m = -1; r += b / m; r += b % m; r -= 7 / 2; r -= (0 - 7) % 3;\n"
    "if (a == b) r += 1; if (a != b) r += 2; if (a < b) r += 4; if (a > b) r += 8;\n"
    "if (a <= a) r += 16; if (b >= a) r += 32; return r;",
    // Division by zero goes through the native, which reports it and goes on.
    "int z; int r; int t; r = 5; r = r / z; t = 9; r += t % z; r += t / z; return r;",
    // Bool operators, and values declared without a value, which start as zeros.
    "int i; int r; for (i = 0; i < 20; i += 1) { bool b; float f; bool c; int j; if (b) r += 1;\n"
    "  c = (i < 5 || i > 15) ^ b; if (c && i != 3) r += 10; r += j; j = i * i; b = c; }\n"
    "return r;",
    // Atomic sections, a latent call and nested loops.
    "int i; int s; while (i < 40) { [ i += 1; s += i * 2; ] if (i == 20) Sleep(3); } return s;",
    "int i; [ while (1) { i += 1; } ] return i;",
    "int i; int s; while (i < 30) { i += 1; if (i == 25) KillScript(); s -= i; } return s;",
    // Statement-level steps: every assignment with every operator and operand kind, deeper
    // expressions (micro-steps), constants on the left, negation, and tests of every shape.
    "int a; int b; int c; int d; int r; int i;\n"
    "for (i = -6; i < 9; i += 1) {\n"
    "  a = i; b = 3; c = i * 7 - 2; d = 5;\n"
    "  r = a + b; r += a - b; r -= a * b; r = a / b; r += a % b; r -= a + 4; r = a - 9; r += a * -3;\n"
    "  r = r / 2; r -= r % 5; r = a * b + c * d - c / d; r += (a + 1) * (b - 2) % 7; r -= 7 - a;\n"
    "  r = -a + abs(c) - -d; r += 100; r -= b; r = 12;\n"
    "  if (a * b + c > d - r) r += 1; if (a + b == c) r += 2; if (7 < a) r -= 3; if (a % 4 != 1) r += 4;\n"
    "  if (a >= b) r += 5; if (a <= 2) r -= 6; if (a / 2 > c) r += 7; if (c - a < b * 2) r += 8;\n"
    "  d = 0; while (d < a) d += 2; if (r) r += d;\n"
    "}\n"
    "return r + a + b + c + d;",
    // Division and remainder by zero inside every kind of fused statement and test: the native
    // reports it and the script goes on with its value.
    "int z; int a; int r; a = 17;\n"
    "r = a / z; r += a % z; r = (a + 1) / z * 2; r -= a % (z * 3); if (a / z > 3) r += 1;\n"
    "if (a % z == 0) r += 2; if ((a + z) % z < 1) r += 4; while (a / z < 20) a += 1; return r + a;",
    // Wrap-around and the smallest int divided by -1, in statements and tests.
    "int a; int m; int n; int r; a = 2147483647; m = -1; n = -2147483647 - 1;\n"
    "r = a + 1; r += a * a; r -= n; r = n / m; r += n % m; r = r * 65537 + a;\n"
    "if (a + 1 < 0) r += 1; if (n / m == n) r += 2; if (a * 2 == -2) r += 4; r -= n - 1; return r;",
    // Loops in both forms, nested, with break and continue, and a while on an int's truth.
    "int i; int j; int s; int k; k = 5;\n"
    "for (i = 0; i < 12; i += 1) { for (j = i; j > 0; j -= 3) { if (j % 5 == 0) break; s += j * i; }\n"
    "  if (i % 3 == 1) continue; s -= i; }\n"
    "while (k) { k -= 1; s += k; } return s;",
    // Division and remainder by constants inside longer expressions (by a reciprocal there),
    // over dividends of both signs up to the smallest int, against the native's division.
    "int a; int i; int r; int n; n = -2147483647 - 1;\n"
    "for (i = -40; i < 40; i += 1) {\n"
    "  a = i * 53687093 + i;\n"
    "  r += (a + 0) % 7 + (a - 1) / 3 + (a * 1) % 1000003 - (a + i) / 2147483647 + (a + n) % 65536;\n"
    "  r -= (a - n) / 10 + (n + i) / 2 + (n - i) % 3 + (a + 1) % 1 + (a + 1) / 1 + (a - 7) / 2147483647;\n"
    "  if ((a + i) % 9 == (a - i) / 5 % 9) r += 1; if ((n + 0) / 3 < (n - 0) % 2147483647) r += 2;\n"
    "}\n"
    "return r;",
    // Remainders by constants of every shape (powers of two, their neighbours, the largest int)
    // over dividends of both signs, multiples of the divisor and the ends of the range.
    "int a; int i; int r; int n; n = -2147483647 - 1;\n"
    "for (i = -24; i < 24; i += 1) {\n"
    "  a = i * 89478485 + i % 5; if (i == 23) a = n; if (i == -24) a = 2147483647;\n"
    "  r += (a + 0) % 2 - (a + 0) % 4096 + (a - 0) % 4095 * 3 + (a + 0) % 4097 - (a * 1) % 1073741824;\n"
    "  r -= (a + 0) % 2147483647 * 5 - (a + n) % 2147483647 + (a * 7) % 7 + (a * 1024) % 1024 - (i * 12) % 3;\n"
    "}\n"
    "return r;",
    // Characters and lengths of str variables read in place inside expressions: unset texts,
    // positions out of range on both sides, a character above 127, texts that change and are
    // shared between variables.
    "str t; str u; int i; int r; u = \"a\xe9z\";\n"
    "for (i = -3; i < 30; i += 1) {\n"
    "  r += GetChr(t, i) * 3 + StrLen(t) - GetChr(u, i % 4) + GetChr(t, 2) + GetChr(u, 1);\n"
    "  if (StrLen(t) > i) r -= 1; t = t + i; if (i % 7 == 0) u = t;\n"
    "  if (GetChr(t, i - 1) == 49) r += 5; r -= StrLen(u) * GetChr(u, StrLen(u) - 1);\n"
    "}\n"
    "return r + StrLen(u);",
    // Texts joined to a str variable's copy or to an int's text: unset and shared variables,
    // empty texts, negative ints and the smallest int, results that grow in place and results
    // that do not.
    "str t; str u; str v; int i; int r;\n"
    "for (i = -5; i < 40; i += 1) {\n"
    "  t = t + \"ab\" + i; u = v + \"\" + i * 1000003; if (i % 9 == 0) v = t; v = v + \"-\";\n"
    "  t = t + i % 3 + \"\"; if (StrLen(t) > 60) t = \"\"; r += StrLen(t) + StrLen(u) + StrLen(v) + GetChr(u, 2);\n"
    "}\n"
    "r += StrLen(\"\" + (0 - 2147483647 - 1)); return r;",
    // A join past the longest text aborts the script at the join, both with a text and an int.
    "str u; str t; int i; u = \"abcdefgh\"; for (i = 0; i < 12; i += 1) u = u + u;\n"
    "t = u + StrMid(u, 0, 32760); t = t + \"xy\"; return StrLen(t);",
    "str u; str t; int i; u = \"abcdefgh\"; for (i = 0; i < 12; i += 1) u = u + u;\n"
    "t = u + StrMid(u, 0, 32760); t = t + 12; return StrLen(t);",
    // Loop back edges (a step statement running straight on into the test its jump leads to):
    // steps of both signs, by a constant and by a variable, bounds changed in the body, the loop
    // variable assigned in the body, a test on another variable than the one stepped,
    // wrap-around at the largest int, a body that is the back edge alone, break and continue.
    "int i; int s; int n; int st; n = 10; st = 3;\n"
    "for (i = 0; i < n; i += 1) { s += i; if (i == 4) n = 7; }\n"
    "for (i = 20; i >= 0; i -= 3) s = s * 3 % 100003 + i;\n"
    "for (i = 0; i <= 50; i += st) { if (i % 2 == 0) i += 1; s -= i; }\n"
    "for (i = 0; i != 12; i += 2) { if (i == 6) continue; s += i; if (s > 100000) break; }\n"
    "for (i = 2147483640; i > 0; i += 3) s += 1;\n"
    "for (i = -2147483647 + 5; i < 0; i -= 2) s += 2;\n"
    "for (i = 0; s < 400; i += 1) s += i;\n"
    "i = 0; while (i < 9) i += 1;\n"
    "while (n > -5) { s += n; n -= st; }\n"
    "while (n < 40) { if (n % 4 == 0) { n += 3; continue; } n += 1; s += n; }\n"
    "for (i = 5; i < 5; i += 1) s += 1000;\n"
    "return s + i + n;",
    // A long straight run of statements (longer than a run of steps may be).
    "int a; int b; int i; for (i = 0; i < 4; i += 1) {\n"
    "a += 1; b += a; a += b; b -= 3; a = a * 3; b = b + a; a -= b; b += 7; a = a % 1000; b = b / 2;\n"
    "a += 1; b += a; a += b; b -= 3; a = a * 3; b = b + a; a -= b; b += 7; a = a % 1000; b = b / 2;\n"
    "a += 1; b += a; a += b; b -= 3; a = a * 3; b = b + a; a -= b; b += 7; a = a % 1000; b = b / 2; }\n"
    "return a + b;",
    };

TEST_F(FastInterpreter, CompiledScriptsSliceAndEndExactlyAsTheReferenceLoop) {
    for (const char* s : kScripts) ExpectScriptSameAsReference(s, "int OUT");
}

// A loop's step statement and the test its back edge leads to run as one step that goes back
// into the body: both forms, with and without their lines, each comparison against a constant
// and a variable, steps of both signs and of zero, bounds at the ends of the int range (the loop
// variable wraps, as C's would not promise but the built-ins do), the loop variable and the
// bound changed in the body, a bound that is the loop variable itself, break and continue
// (which jumps to the step statement), and bodies the back edge enters at their micro-steps,
// dividing by zero among them.
TEST_F(FastInterpreter, LoopStepsMatchTheReferenceLoop) {
    const char* const scripts[] = {
        "int i; int s; for (i = 0; i < 200; i += 1) s = (s + i) % 1000003; return s;",
        "int i; int s;\nwhile (i < 40) {\n  s = (s * 3 + i) % 101;\n  i += 1;\n}\nreturn s;",
        "int i; int s; int n; n = 9;\n"
        "for (i = 0; i <= n; i = i + 2) s += i;\n"
        "for (i = 10; i > -10; i -= 3) s = s * 7 % 1009 - i;\n"
        "for (i = 10; i >= n; i = i - 1) s += 2;\n"
        "for (i = 0; i != 12; i += 3) s -= i;\n"
        "for (i = 0; i == 0; i += 5) s += 100;\n"
        "for (i = 20; i > n; i += -4) s += i;\n"
        "return s;",
        // The ends of the range: wrapping from the largest int to the smallest and back.
        "int i; int s;\n"
        "for (i = 2147483647 - 3; i <= 2147483647; i += 1) { s += 1; if (s > 9) break; }\n"
        "for (i = -2147483647 - 1 + 2; i >= -2147483647 - 1; i -= 1) { s += i % 7; if (s > 40) break; }\n"
        "for (i = 2147483640; i > 0; i += 4) s += 3;\n"
        "for (i = -2147483647; i < 0; i = i - 1) s -= 1;\n"
        "return s + i;",
        // A zero step runs until the body leaves the loop.
        "int i; int s; for (i = 3; i < 5; i += 0) { s += 1; if (s == 7) break; } return s + i;",
        // The loop variable and the bound changed in the body, a bound that is the variable.
        "int i; int s; int n; n = 30;\n"
        "for (i = 0; i < n; i += 1) { if (i == 3) i = 10; if (i == 12) n = 15; s = (s + i * i) % 97; }\n"
        "for (i = 0; i < i; i += 1) s += 1000;\n"
        "for (i = 5; i <= i; i += 1) { s += 1; if (i > 8) break; }\n"
        "return s + i + n;",
        // break and continue, nested loops, a while whose step statement carries its own line.
        "int i; int j; int s;\n"
        "for (i = 0; i < 10; i += 1) {\n"
        "  if (i % 3 == 0) continue;\n"
        "  for (j = i; j > 0; j -= 2) { if (j == 5) break; s = (s + j * i) % 1009; }\n"
        "  if (s > 500) break;\n"
        "}\n"
        "j = 0;\n"
        "while (j < 25) {\n"
        "  j += 1;\n"
        "  if (j % 4 == 0) continue;\n"
        "  s = (s + j) % 1013;\n"
        "}\n"
        "return s + i + j;",
        // Bodies entered at their micro-steps that divide by zero: the native reports it, and
        // the loop goes on with its value.
        "int i; int s; int z;\n"
        "for (i = 0; i < 6; i += 1) s = (s + i) / z;\n"
        "for (i = 0; i < 6; i += 1) s += (s - i) % z + 1;\n"
        "for (i = 0; i < 30; i += 1) s = (s + i) % (z + 7) - i / 3;\n"
        "return s;",
    };
    for (const char* s : scripts) ExpectScriptSameAsReference(s, "int OUT");
}

// Loops whose body is one short arithmetic statement run their passes together, the two
// variables held apart from the frame: every operator in both places, constant divisors of both
// signs, the statement's variable as the loop's bound, other variables read once, a divisor that
// is zero or becomes zero part-way (the pass goes to the native, which reports it), bodies that
// assign with += and -=, the loop variable wrapping at the ends of the int range, negative and
// zero steps, and a while whose body and step carry their own lines.
TEST_F(FastInterpreter, OneStatementLoopsMatchTheReferenceLoop) {
    const char* const scripts[] = {
        "int i; int s; for (i = 0; i < 300; i += 1) s = (s + i) % 1000003; return s;",
        "int i; int s; int k; int m; k = 7; m = 13;\n"
        "for (i = 0; i < 90; i += 1) s = (s * k - i) % m;\n"
        "for (i = 90; i > -90; i -= 7) s = (i - s) / -7;\n"
        "for (i = -60; i < 60; i += 5) s = (s + i) % -9;\n"
        "for (i = 0; i < 50; i += 1) s = 1000 - i;\n"
        "for (i = 1; i < 99; i += 2) s += (i * 3) % 11;\n"
        "for (i = 1; i < 99; i += 3) s -= i / 4 - s;\n"
        "for (i = 3; i < 40; i += 1) s = (s + i) * (i - 1);\n"
        "return s;",
        // The statement's variable is the bound; a bound in another variable.
        "int i; int n; int b; n = 40; b = 25;\n"
        "for (i = 0; i < n; i += 1) n = (n + 3) / 2 + 10;\n"
        "for (i = 0; i <= b; i += 2) n = (n + i) % 1009;\n"
        "return n + i;",
        // Division by zero: a constant zero variable, and a divisor that passes through zero.
        "int i; int s; int z;\n"
        "for (i = 0; i < 8; i += 1) s = (s + i) % z;\n"
        "for (i = -4; i < 5; i += 1) s = (s + 100) / i;\n"
        "for (i = -4; i < 5; i += 1) s = 1000 % i;\n"
        "for (i = -3; i < 3; i += 1) s += (s + 7) / (i + 1) - 1;\n"
        "return s;",
        // The ends of the range: the loop variable wraps and the loop ends there; the statement's
        // arithmetic wraps, and the smallest int divided by -1.
        "int i; int s; int m; m = -1;\n"
        "for (i = 2147483600; i > 0; i += 9) s = (s * 65599 + i) % 65521;\n"
        "for (i = -2147483600; i < 0; i -= 11) s = (s - i) * 31;\n"
        "for (i = 0; i < 5; i += 1) s = (-2147483647 - 1 + i - i) / m;\n"
        "for (i = 0; i < 5; i += 1) s = (-2147483647 - 1 + i) % m;\n"
        "return s + i;",
        // A zero step ends by the statement changing the bound.
        "int i; int n; n = 1000; for (i = 5; i < n; i += 0) n = (n - 9) / 1; return n + i;",
        "int i; int s;\nwhile (i < 60) {\n  s = (s * 3 + i) % 101;\n  i += 2;\n}\nreturn s + i;",
    };
    for (const char* s : scripts) ExpectScriptSameAsReference(s, "int OUT");
}

// A loop whose fused steps need more stack than some frames have: the overflow must show at the
// same instruction as in the plain loop, for every frame size.
TEST_F(FastInterpreter, StackOverflowInsideFusedStepsFaultsAtTheSameInstruction) {
    const uint16_t less = Fn("<", {kTypeInt, kTypeInt});
    const uint16_t addAssign = Fn("+=", {kTypeRef | kTypeInt, kTypeInt});
    const uint16_t mul = Fn("*", {kTypeInt, kTypeInt});
    const uint16_t add = Fn("+", {kTypeInt, kTypeInt});
    const uint16_t rem = Fn("%", {kTypeInt, kTypeInt});
    const uint16_t assign = Fn("=", {kTypeRef | kTypeInt, kTypeInt});
    // A body statement the loop's step goes straight back into: s = (s + i) % 5, which needs
    // more stack than the step and the test; in the second form each pass leaves an int on the
    // stack (code the compiler does not make), so that a pass comes where the step and the test
    // fit and the body does not.
    for (int variant = 0; variant < 82; ++variant) {
        const uint32_t stack = static_cast<uint32_t>(variant % 41);
        const bool grow = variant >= 41;
        Asm a(stack);
        a.ConsV(TypeHandler(kTypeInt, 0));  // i at 0
        a.ConsV(TypeHandler(kTypeInt, 0));  // s at 4
        uint32_t loop = a.Here();
        a.ConsA(TypeHandler(kTypeInt, 1), 0);
        a.IntConst(6);
        a.DbgCall(less, -7);
        CCodeEmitter::Label out = a.JFalse(TypeHandler(kTypeBool, 3));
        a.SrcLine(2);
        a.PushA(4);
        a.ConsA(TypeHandler(kTypeInt, 1), 4);
        a.ConsA(TypeHandler(kTypeInt, 1), 0);
        a.DbgCall(add, -4);
        a.IntConst(5);
        a.DbgCall(rem, -4);
        a.DbgCall(assign, -10);
        if (grow) a.ConsV(TypeHandler(kTypeInt, 0));
        a.PushA(0);
        a.IntConst(1);
        a.DbgCall(addAssign, -6);
        a.DbgCall(TypeHandler(kTypeInt, 2), -4);
        a.JumpTo(OP_JUMP, 0, loop);
        a.Patch(out, a.Here());
        a.End();
        uint8_t* block = a.Finish();
        ASSERT_NE(block, nullptr);
        ExpectSameAsReference(block, kCodeHeaderSize + ReadCodeBlockHeader(block).codeSize, {},
                              "stack " + std::to_string(stack) + " with a remainder" + (grow ? ", growing" : ""));
        FreeCodeBlock(block);
    }
    for (bool product : {true, false}) {
        for (uint32_t stack = 0; stack <= 24; ++stack) {
            Asm a(stack);
            a.ConsV(TypeHandler(kTypeInt, 0));  // i at 0
            a.ConsV(TypeHandler(kTypeInt, 0));  // s at 4
            uint32_t loop = a.Here();
            a.ConsA(TypeHandler(kTypeInt, 1), 0);
            a.IntConst(6);
            a.DbgCall(less, -7);
            CCodeEmitter::Label out = a.JFalse(TypeHandler(kTypeBool, 3));
            a.SrcLine(2);
            if (product) {
                a.ConsA(TypeHandler(kTypeInt, 1), 0);
                a.ConsA(TypeHandler(kTypeInt, 1), 0);
                a.DbgCall(mul, -4);
                a.DbgCall(TypeHandler(kTypeInt, 2), -4);
            }
            a.PushA(4);
            a.ConsA(TypeHandler(kTypeInt, 1), 0);
            a.DbgCall(addAssign, -6);
            a.DbgCall(TypeHandler(kTypeInt, 2), -4);
            a.PushA(0);
            a.IntConst(1);
            a.DbgCall(addAssign, -6);
            a.DbgCall(TypeHandler(kTypeInt, 2), -4);
            a.JumpTo(OP_JUMP, 0, loop);
            a.Patch(out, a.Here());
            a.End();
            uint8_t* block = a.Finish();
            ASSERT_NE(block, nullptr);
            ExpectSameAsReference(block, kCodeHeaderSize + ReadCodeBlockHeader(block).codeSize, {},
                                  "stack " + std::to_string(stack) + (product ? " with product" : ""));
            FreeCodeBlock(block);
        }
    }
}

// Remainders by negative constants, which compiled scripts write as a negation (so only loaded
// or hand-built code has them), the smallest int among them, each result in a variable of its own.
TEST_F(FastInterpreter, RemaindersByNegativeConstantsMatchTheReferenceLoop) {
    const uint16_t add = Fn("+", {kTypeInt, kTypeInt});
    const uint16_t rem = Fn("%", {kTypeInt, kTypeInt});
    const uint16_t assign = Fn("=", {kTypeRef | kTypeInt, kTypeInt});
    const int32_t dividends[] = {INT32_MIN, INT32_MIN + 1, -65537, -65536, -14, -7, -1, 0, 1, 7, 65536, INT32_MAX - 1, INT32_MAX};
    const int32_t divisors[] = {-2, -7, -65536, -2147483647, INT32_MIN};
    const uint32_t results = std::size(dividends) * std::size(divisors);
    Asm a(4 + 4 * results + 32);
    for (uint32_t k = 0; k <= results; ++k) a.ConsV(TypeHandler(kTypeInt, 0));  // x at 0, the results after it
    uint32_t at = 4;
    for (int32_t x : dividends) {
        a.PushA(0);
        a.IntConst(x);
        a.DbgCall(assign, -10);
        for (int32_t d : divisors) {
            a.PushA(static_cast<int32_t>(at));
            a.ConsA(TypeHandler(kTypeInt, 1), 0);
            a.IntConst(0);
            a.DbgCall(add, -4);
            a.IntConst(d);
            a.DbgCall(rem, -4);
            a.DbgCall(assign, -10);
            at += 4;
        }
    }
    a.End();
    uint8_t* block = a.Finish();
    ASSERT_NE(block, nullptr);
    ExpectSameAsReference(block, kCodeHeaderSize + ReadCodeBlockHeader(block).codeSize, {}, "negative divisors");
    FreeCodeBlock(block);
}

// The in-place opcodes in loaded code run as the natives they replace.
TEST_F(FastInterpreter, InPlaceOpcodesMatchTheReferenceLoop) {
    Asm a(16);
    a.Op(OP_PUSH_INT0);
    a.U16(0);
    uint32_t loop = a.Here();
    a.Op(OP_PUSH_INT_VAR);
    a.U16(0);
    a.I32(0);
    a.IntConst(3);
    a.DbgCall(Fn("<", {kTypeInt, kTypeInt}), -7);
    a.JumpTo(OP_JFALSE_BOOL, 0, a.Here() + 7 + 5 + 7 + 7 + 7 + 5);
    a.PushA(0);
    a.IntConst(1);
    a.DbgCall(Fn("+=", {kTypeRef | kTypeInt, kTypeInt}), -6);
    a.JumpTo(OP_JFALSE_INT, 0, a.Here() + 7 + 5);
    a.JumpTo(OP_JUMP, 0, loop);
    a.End();
    uint8_t* block = a.Finish();
    ASSERT_NE(block, nullptr);
    ExpectSameAsReference(block, kCodeHeaderSize + ReadCodeBlockHeader(block).codeSize, {}, "in-place");
    FreeCodeBlock(block);
}

// A block freed and another compiled at the same address must not run the old decoded form.
TEST_F(FastInterpreter, NewCodeAtAFreedBlocksAddressRunsAsItself) {
    uint32_t size = 0;
    for (int k = 1; k <= 3; ++k) {
        std::string text = "int i; int s; for (i = 0; i < 10; i += 1) s += " + std::to_string(k) + "; return s;";
        uint8_t* block = CompileScript(text.c_str(), "int OUT", &size);
        ASSERT_NE(block, nullptr);
        int32_t zero = 0;
        ScriptArg arg = ScriptArg::Value(&zero, 4);
        CInterpreter in(block, &arg, 1);
        in.Run(15000, nullptr);
        int32_t result = 0;
        ASSERT_EQ(in.GetReturnValue(&result, 4), nullptr);
        EXPECT_EQ(result, 10 * k);
        FreeCodeBlock(block);
    }
}

}  // namespace interpreter_fast_test

namespace interpreter_fast_test {

// Junk written above the stack pointer at every slice boundary changes nothing observable, in
// either interpreter: results, slice ends, frames below the stack pointer, executed marks and
// line records.
TEST_F(FastInterpreter, JunkAboveTheStackPointerChangesNothingObservable) {
    for (const char* text : kScripts) {
        uint32_t size = 0;
        uint8_t* block = CompileScript(text, "int OUT", &size);
        ASSERT_NE(block, nullptr) << text << "\n" << GetLastCompileMessages();
        int32_t zero = 0;
        std::vector<ScriptArg> args{ScriptArg::Value(&zero, 4)};
        for (bool reference : {false, true}) {
            CInterpreter::SetReferenceMode(reference);
            for (uint32_t budget : {1u, 3u, 7u, 100u, 15000u}) {
                Trace clean = RunCopy(block, size, budget, true, args, false);
                Trace junk = RunCopy(block, size, budget, true, args, true);
                ASSERT_EQ(clean.slices.size(), junk.slices.size()) << text << " budget " << budget;
                for (size_t i = 0; i < clean.slices.size(); ++i)
                    ASSERT_EQ(clean.slices[i], junk.slices[i]) << text << " budget " << budget << " slice " << i;
                ASSERT_EQ(clean.hooks, junk.hooks) << text << " budget " << budget;
                ASSERT_EQ(clean.lines, junk.lines) << text << " budget " << budget;
            }
        }
        CInterpreter::SetReferenceMode(false);
        FreeCodeBlock(block);
    }
}

} // namespace interpreter_fast_test
