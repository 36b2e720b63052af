/*
 * Turns an error name into one line on stderr for the user. ReportFailure takes the problem text
 * from its caller or from DescribeError, and passes the command name through ShownCommand. That
 * name depends on a single file-wide alias, which ShowCommandAs sets, so an alias affects only
 * messages printed after it.
 */
#include "messages.h"

#include "engine/core/errors.h"
#include "engine/files/xml_reader.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/bmp_file.h"
#include "script/script_errors.h"
#include "ingame/action_table.h"

#include <cstdio>
#include <string>

const char* DescribeError(ErrName err) {
    struct Words {
        ErrName err;
        const char* text;
    };
    static const Words kWords[] = {
        {ERR_FILENOTFOUND, "no such file"},
        {ERR_PATHNOTFOUND, "no such folder"},
        {ERR_NOTFOUND, "not found"},
        {ERR_ACCESSDENIED, "access denied"},
        {ERR_SHARING, "in use by another open file"},
        {ERR_FILEEXIST, "already exists"},
        {ERR_ALREADYEXISTS, "already exists"},
        {ERR_EOF, "the file ends too early (cut short?)"},
        {ERR_READFAIL, "cannot be read"},
        {ERR_WRITEFAIL, "cannot be written"},
        {ERR_DISKFULL, "the disk is full"},
        {ERR_WRITEPROTECTED, "write-protected"},
        {ERR_INVALIDFORMAT, "damaged, or not a file of this kind"},
        {ERR_BADFILEFORMAT, "not a file of this kind"},
        {ERR_WHATAMESS, "damaged: its data contradicts itself"},
        {ERR_ALLOCFAIL, "out of room (memory, or the blocks the file can hold)"},
        {ERR_OUTOFRANGE, "out of range"},
        {ERR_BADPARAMS, "invalid argument"},
        {ERR_NOMOREFILES, "an empty folder"},
        {ERR_NOTIMPL, "not possible here"},
        {ERR_UNKNOWN, "failed"},
        {ERR_FILE, "no mount reaches this path"},
        {ERR_INSTR_LIMITS, "an atomic section ran past the instruction limit and was broken off"},
        {ERR_STACK_BOUNDS, "a stack access outside the script's frame"},
        {ERR_INVALID_COP, "an unknown instruction"},
        {ERR_ACT_UNKNOWN_ACTION, "a shortcut names no known action"},
        {ERR_ACT_UNKNOWN_KEY, "a shortcut names no known key"},
        {ERR_ACT_ALREADY_USED_SHORTCUT, "two shortcuts use the same keys"},
    };
    // The table goes first, so a name listed there keeps its wording even if a later group also
    // holds it.
    for (const Words& w : kWords)
        if (w.err == err) return w.text;
    // A picture the BMP reader refused: its own words say why.
    if (err == ERR_BMPBADTYPE || err == ERR_BMP_BADFILEFORMAT || err == ERR_NOBMPFILE) {
        // An empty text means the reader left no reason, and the general words below stand in.
        if (*BitmapReadProblem()) return BitmapReadProblem();
        return err == ERR_BMPBADTYPE ? "a kind of BMP picture this program does not read" : "not a readable BMP picture";
    }
    const ErrGroup* xml = GetXMLErrGroup();
    for (int i = 0; i < xml->count; ++i)
        if (xml->names[i] == err) return "not well-formed XML";
    // A name without words of its own is shown as it is; only a null one becomes "failed".
    return err ? err : "failed";
}

namespace {
std::string g_AliasedCommand;
// Only the pointer is kept, so the text must stay valid while the alias is in force. Null means no
// alias.
const char* g_AliasShown = nullptr;
}  // namespace

const char* ShownCommand(const char* command) {
    return g_AliasShown && g_AliasedCommand == command ? g_AliasShown : command;
}

// There is one alias at a time: a second call replaces the first, even for another command.
void ShowCommandAs(const char* command, const char* shown) {
    g_AliasedCommand = command ? command : "";
    g_AliasShown = shown;
}

// A given `problem` replaces only the words; the name in parentheses still comes from `err`, or is
// ERR_UNKNOWN when that is null.
int ReportFailure(const char* command, const std::string& subject, ErrName err, const char* problem) {
    std::fprintf(stderr, "zrdev %s: %s%s%s (%s)\n", ShownCommand(command), subject.c_str(), subject.empty() ? "" : ": ",
                 problem ? problem : DescribeError(err), err ? err : ERR_UNKNOWN);
    return 1;
}
