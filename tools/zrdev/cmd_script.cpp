// zrdev script run|disasm FILE.zs -- compile a script file; run it as a script thread on a
// simulated game clock, or print its byte code.
#include "commands.h"
#include "file_args.h"
#include "messages.h"

#include "engine/core/debug_trace.h"
#include "engine/files/file_utils.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "object/thread_manager.h"
#include "script/builtin_types.h"
#include "script/code_block.h"
#include "script/script_compile.h"
#include "script/script_library.h"
#include "script/script_report.h"
#include "script/game/script_modules.h"
#include "script/scriptable.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

const char kScriptUsage[] =
    "usage: zrdev script run FILE.zs | zrdev script disasm FILE.zs\n"
    "  The signature is the file's first line when it starts with \"//\" (else \"void\"); a script\n"
    "  that runs takes no parameters and returns nothing or an OUT value.\n";

// The script's trace goes out as it stands; the interpreter's own warnings (texts that start
// with "WARNING:") stand on a line of their own between the script's output.
bool g_TraceLineOpen = false;

void PrintTrace(const char* text) {
    if (!*text) return;
    const bool warning = std::strncmp(text, "WARNING:", 8) == 0;
    if (warning && g_TraceLineOpen) std::fputc('\n', stdout);
    std::fputs(text, stdout);
    g_TraceLineOpen = text[std::strlen(text) - 1] != '\n';
    if (warning && g_TraceLineOpen) {
        std::fputc('\n', stdout);
        g_TraceLineOpen = false;
    }
}

// The return value of a finished thread, as text.
std::string FormatResult(CInterpreter& interp, uint16_t returnType) {
    uint8_t buf[300] = {};
    if (interp.GetReturnValue(buf, sizeof buf)) return "?";
    char out[320];
    int32_t a[4];
    std::memcpy(a, buf, sizeof a);
    switch (returnType & 0xFF) {
        case kTypeInt: std::snprintf(out, sizeof out, "%d", static_cast<int>(a[0])); break;
        case kTypeFloat: {
            double f;
            std::memcpy(&f, buf, 8);
            std::snprintf(out, sizeof out, "%f", f);
            break;
        }
        case kTypeBool: std::snprintf(out, sizeof out, "%s", buf[0] ? "true" : "false"); break;
        case kTypePoint: std::snprintf(out, sizeof out, "(%d, %d)", a[0], a[1]); break;
        case kTypeRect: std::snprintf(out, sizeof out, "(%d, %d, %d, %d)", a[0], a[1], a[2], a[3]); break;
        case kTypePstr:
        case kTypeStr: std::snprintf(out, sizeof out, "%s", reinterpret_cast<const char*>(buf)); break;
        default: std::snprintf(out, sizeof out, "<type %u>", static_cast<unsigned>(returnType & 0xFF));
    }
    return out;
}

// Keeps the outcome of the thread's last slice: the interpreter is gone once the thread ends.
// A slice that ends with an interpreter error (an atomic section past the instruction limit, for
// one) does not end the thread: as in the game, the next slice goes on after the failed step. Only
// an error slice that executed nothing ends it here, since every later slice would fail at the
// same place and the simulated clock would run for ever.
class CToolScriptable : public CZRScriptable {
public:
    using CZRScriptable::CZRScriptable;
    int AfterScriptStep(uint32_t slot, uint32_t executed) override {
        ScriptThread* t = GetScriptThread(slot);
        if (!t || !t->interpreter) return 0;
        CInterpreter& interp = *t->interpreter;
        status = interp.GetStatus();
        if (status == CInterpreter::kError) {
            if (executed == 0) {
                error = interp.GetError();
                return 1;
            }
            std::fflush(stdout);
            std::fprintf(stderr, "zrdev script run: %s: line %d: %s (%s); the script goes on with its next slice\n",
                         file, interp.GetSourceLine(), DescribeError(interp.GetError()), interp.GetError());
            return 0;
        }
        if (status == CInterpreter::kEnded && (returnType & kTypeOut)) result = FormatResult(interp, returnType);
        return 0;
    }
    const char* file = "";
    uint16_t returnType = 0;
    uint8_t status = CInterpreter::kRunning;
    ErrName error = nullptr;
    std::string result;
};

int Disassemble(const uint8_t* block) {
    CodeBlockHeader h = ReadCodeBlockHeader(block);
    std::printf("; params %u bytes, stack %u bytes, code %u bytes, latent calls %u\n", h.paramBlockSize, h.stackSize,
                h.codeSize, h.callsLatent);
    const uint8_t* code = block + kCodeHeaderSize;
    for (uint32_t at = 0; at < h.codeSize;) {
        std::string line;
        uint32_t len = DisassembleInstruction(code + at, h.codeSize - at, line);
        if (len == 0) {
            // The latent call has no text of its own in the disassembler.
            uint32_t n = InstructionLength(code, h.codeSize, at);
            if (n == 0) {
                std::printf("%u: ??? %u\n", at, code[at]);
                return 1;
            }
            if ((code[at] & 0x7F) == OP_LCALL)
                std::printf("%u: LCALL\t\tf:%u, state:%u\n", at, LoadLE16(code + at + 1), LoadLE16(code + at + 3));
            else
                std::printf("%u: op %u\n", at, code[at]);
            at += n;
            continue;
        }
        std::printf("%u: %s", at, line.c_str());
        at += len;
    }
    return 0;
}

int RunThread(uint8_t* block, const char* file) {
    CodeBlockHeader h = ReadCodeBlockHeader(block);
    if (h.paramCount != 0 || ((h.returnType & 0xFF) && !(h.returnType & kTypeOut))) {
        std::fprintf(stderr,
                     "zrdev script run: %s: the script must take no parameters and return nothing or an OUT value"
                     " (its first line gives its signature; see content/data/scripts/examples/hello.zs)\n",
                     file);
        return 2;
    }
    CZRThreadManager scheduler(1000, 32);
    SetGameSchedulers(&scheduler, nullptr, nullptr);
    int rc = 0;
    {
        CToolScriptable thread(&scheduler, false, true, true);
        thread.SetMaxScripts(1);
        thread.returnType = h.returnType;
        thread.file = file;
        uint8_t zeros[300] = {};
        ScriptArg arg;
        uint32_t count = 0;
        if (h.returnType & 0xFF) {
            uint16_t id = h.returnType & 0xFF;
            arg = (id == kTypeStr || id == kTypePstr) ? ScriptArg::Text("") : ScriptArg::Value(zeros, GetScriptEngine().TypeWordSize(id));
            count = 1;
        }
        if (ErrName err = thread.RunCode(0, block, false, 0, 0, &arg, count)) {
            std::printf("%s\n", err);
            SetGameSchedulers(nullptr, nullptr, nullptr);
            return 1;
        }
        DebugTraceSink old = SetDebugTraceSink(PrintTrace);
        // Latent waits advance the simulated clock; a thread left suspended can never go on.
        while (thread.GetScriptThread(0) && thread.IsScriptRunning(0)) scheduler.RunUntil(scheduler.GetTime() + 1000);
        SetDebugTraceSink(old);
        std::fflush(stdout);
        if (thread.GetScriptThread(0)) {
            std::printf("\nscript suspended at %u ms\n", scheduler.GetTime());
            rc = 1;
        } else if (thread.error) {
            std::printf("\nscript error: %s\n", thread.error);
            rc = 1;
        } else if (thread.status == CInterpreter::kAborted) {
            std::printf("\naborted\n");
        } else if (h.returnType & 0xFF) {
            std::printf("\n%s\n", thread.result.c_str());
        } else {
            std::printf("\n");
        }
    }
    SetGameSchedulers(nullptr, nullptr, nullptr);
    return rc;
}

}  // namespace

int CmdScript(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "run") != 0 && std::strcmp(argv[1], "disasm") != 0)) {
        std::fputs(kScriptUsage, stderr);
        return 2;
    }
    // The file is the user's choice: any path, through the current folder's mount or its own.
    const std::string command = std::string("script ") + argv[1];
    if (!MountToolRoot(command.c_str(), nullptr)) return 1;
    std::string path;
    ErrName err = nullptr;
    std::unique_ptr<char[]> text;
    if (ReachTypedPath(command.c_str(), nullptr, argv[2], false, &path)) {
        text = ReadWholeFile(path.c_str(), &err);
        if (!text)
            ReportFailure(command.c_str(), argv[2], err ? err : ERR_UNKNOWN,
                          err == ERR_ACCESSDENIED ? ExplainAccessDenied(argv[2], path) : nullptr);
    }
    FreeMounts();
    if (!text) return 1;
    if ((err = SetupScriptEngine(nullptr))) return ReportFailure(command.c_str(), "script engine", err);
    std::string signature = ScriptSignatureLine(text.get());
    if (signature.empty()) signature = "void";
    uint32_t size = 0;
    uint8_t* block = CompileScript(text.get(), signature.c_str(), &size);
    if (!block) {
        // Each message at its place in the file as typed: "FILE:LINE:COLUMN: TEXT".
        for (const TCompileMessage& m : ParseCompileMessages(GetLastCompileMessages())) {
            TContentReport r{EContentIssue::Error, argv[2], m.line, m.column, m.text};
            std::fprintf(stderr, "%s\n", r.Line().c_str());
        }
        return 1;
    }
    int rc = std::strcmp(argv[1], "run") == 0 ? RunThread(block, argv[2]) : Disassemble(block);
    FreeCodeBlock(block);
    return rc;
}
