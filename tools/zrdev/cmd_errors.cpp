// zrdev errors: every error name the program can answer, group by group: the engine's own groups
// first, then the groups that the file kinds (BMP pictures among them), the text tables, the object model, the scripts and
// the script classes keep beside their code.
#include "commands.h"

#include "engine/core/errors.h"
#include "engine/files/lzss_codec.h"
#include "engine/files/pack_fs.h"
#include "engine/files/text_table.h"
#include "engine/files/xml_reader.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/bmp_file.h"
#include "engine/graphics/palette.h"
#include "game/objects/script_class.h"
#include "object/object_errors.h"
#include "script/script_errors.h"
#include "script/token_generator.h"
#include "sound/sound_errors.h"

#include <cstdio>

namespace {

// Prints error names as plain text, each group as a heading in square brackets followed by its
// names, one to a line. The arrays here hold names that the headers above define; kOtherGroups
// joins each array with a heading and its length. CmdErrors sends the engine's groups, the XML
// group, this table and the sound names through Print in that order, so the table's order is the
// order of the output.
const char* const kBmp[] = {ERR_BMPBADTYPE, ERR_BMPNOMEM, ERR_PALNOMEM, ERR_PALBIGINDEX, ERR_NOBMPFILE,
                            ERR_BMP_BADFILEFORMAT};
const char* const kPack[] = {ERR_PFBADMODE};
const char* const kCompressed[] = {ERR_NOSUCHBITLENGTHS};
const char* const kTextTable[] = {ERR_KEYTEXT_ALREADY_IN_TABLE};
const char* const kObject[] = {ERR_HANDLENOTFREE};
const char* const kScript[] = {ERR_INVALID_COP, ERR_INSTR_LIMITS, ERR_BADKEYVAL, ERR_SCRIPT_ABORTED,
                               ERR_STACK_BOUNDS};
const char* const kTokens[] = {ERR_NOTENOUGHSIZE,      ERR_UNKNOWNCHAR,
                               ERR_NOTVALIDCONST,      ERR_EXPECTED_INVERTED_COMMAS,
                               ERR_EXPECTEDCOMMENTEND, ERR_ENDOFLINE};
const char* const kClasses[] = {ERR_SC_METHOD_NO_SIGNATURE, ERR_SC_METHOD_NO_ZS,     ERR_SC_SCRIPT,
                                ERR_SC_INVALID_PARENT,      ERR_SC_INHERITANCE_LOOP, ERR_SC_NO_IDLE};

// Taking the array by reference lets the compiler deduce its length, so kBmp gives 6 and a name
// added to it is counted without another edit. A plain pointer does not compile here.
template <size_t N> constexpr int Count(const char* const (&)[N]) {
    return static_cast<int>(N);
}

const ErrGroup kOtherGroups[] = {
    {"BMP files", kBmp, Count(kBmp)},
    {"pack files", kPack, Count(kPack)},
    {"compressed files", kCompressed, Count(kCompressed)},
    {"text tables", kTextTable, Count(kTextTable)},
    {"object model", kObject, Count(kObject)},
    {"scripts", kScript, Count(kScript)},
    {"script tokens", kTokens, Count(kTokens)},
    {"script classes", kClasses, Count(kClasses)},
};

void Print(const ErrGroup& group) {
    std::printf("[%s]\n", group.module);
    for (int k = 0; k < group.count; ++k) std::printf("%s\n", group.names[k]);
}

} // namespace

int CmdErrors(int argc, char**) {
    // The command's own word is argument 0, so a count of 1 means that nothing was typed after it.
    if (argc != 1) {
        std::fprintf(stderr, "usage: zrdev errors\n");
        return 2;
    }
    int groups = 0;
    const ErrGroup* g = GetErrGroups(&groups);
    for (int i = 0; i < groups; ++i) Print(g[i]);
    Print(*GetXMLErrGroup());
    for (const ErrGroup& group : kOtherGroups) Print(group);
    // The sound names come with a ready count, so a temporary group is enough.
    Print(ErrGroup{"sound", kSoundErrorNames, kSoundErrorCount});
    return 0;
}
