/*
 * Reads a script class from its XML file, completes it from its parent and answers questions about
 * its ancestry, entity and properties. The reader's events pass through HandleElement to one
 * handler per element, and the first error ends the file. Fields start marked as not given; once
 * parents are linked, InheritProperties and InheritMethods complete the parent first and then fill
 * what is missing. The tables kIntProps and kTextProps drive construction, parsing, inheritance
 * and look-ups by name. Compiler, bitmaps and entities come from hooks that may be absent.
 */
#include "game/objects/script_class.h"

#include "engine/core/failure_note.h"
#include "engine/core/log.h"
#include "engine/core/scope_trace.h"
#include "engine/core/text.h"
#include "engine/files/content_report.h"
#include "engine/files/mounts.h"
#include "game/objects/cmd_registry.h"
#include "game/objects/sc_registry.h"
#include "game/objects/seasons.h"
#include "game/world/world.h"
#include "script/script_compile.h"
#include "script/script_report.h"

#include <climits>
#include <cstring>

// Errors are told apart by address, with null for success, so code has to return and compare these
// constants themselves and not a text with the same words.
const char ERR_SC_METHOD_NO_SIGNATURE[] = "\"Method has no signature\"";
const char ERR_SC_METHOD_NO_ZS[] = "\"Method definition references no ZS file\"";
const char ERR_SC_SCRIPT[] = "\"Error in script\"";
const char ERR_SC_INVALID_PARENT[] = "\"Invalid parent\"";
const char ERR_SC_INHERITANCE_LOOP[] = "\"Loop in inheritance tree\"";
const char ERR_SC_NO_IDLE[] = "\"Script class doesn't have and doesn't inherit an idle method\"";

// A text field needs a mark of its own, because an empty attribute is a given value that must not
// be replaced by the parent's.
const char kUnsetText[] = "**Invalid**";
// For animation sounds the empty string already means "not given", so a sound silenced on purpose
// needs this second mark until InheritProperties turns it into an empty string.
const char kDontInheritText[] = "**DontInherit**";

namespace {

// How an integer attribute is read.
enum class IntParse : uint8_t { Plain, DamageType, AutoRepair, Speciality, Interface };
// How a derived class completes a field beyond "take the parent's while still marked".
enum class Fill : uint8_t { Unset, Then0, Then1, Then0x30, DamageType, ExitVector };

// The lowest value that makes sense for a property; anything below it is warned about (the file
// format gives no ranges, so the value is still used as written).
constexpr int32_t kAnyValue = INT32_MIN;

// One row ties an attribute name to its field through a member pointer. A new row is at once set
// up by the constructor, parsed, inherited, accepted by the attribute check and listed by the
// getters.
struct TIntProp {
    const char* name;
    int32_t CZRScriptClass::*field;
    IntParse parse;
    Fill fill;
    int32_t lowest;
    const char* meaning;
};

enum class TextParse : uint8_t { Plain, Translate };

// The same for text attributes; these have no limits, and their only fallback is the empty string.
struct TTextProp {
    const char* name;
    std::string CZRScriptClass::*field;
    TextParse parse;
    bool thenEmpty;  // still unset after the parent's: empty
    const char* meaning;
};

using C = CZRScriptClass;
// Makes the attribute name and the field from one word: ZR_INT(sight, ...) gives "sight" and
// m_sight. Properties with a special reading or fallback are written out in full instead.
#define ZR_INT(n, lowest, meaning) {#n, &C::m_##n, IntParse::Plain, Fill::Unset, lowest, meaning}

// In the order of the file format's attribute table.
const TIntProp kIntProps[] = {
    ZR_INT(maxhealth, 1, "maximum health; copied into each object at creation"),
    ZR_INT(minattack, 0, "lowest attack damage"),
    ZR_INT(maxattack, 0, "highest attack damage"),
    ZR_INT(attack_delay, 0, "delay between attacks, game ms"),
    ZR_INT(defense_slash, 0, "defence against slash damage"),
    ZR_INT(defense_pierce, 0, "defence against pierce damage"),
    ZR_INT(sight, 0, "sight radius, map units"),
    ZR_INT(range, 0, "largest attack distance, map units"),
    ZR_INT(min_range, 0, "smallest attack distance, map units"),
    ZR_INT(max_army, 0, "largest army a hero leads"),
    ZR_INT(heroarmyexpgain, 0, "hero army experience gain"),
    ZR_INT(speed_modify, kAnyValue, "speed modifier"),
    ZR_INT(splash_radius, 0, "radius of splash damage"),
    ZR_INT(target_priority, kAnyValue, "priority as a target"),
    ZR_INT(max_food, 0, "largest food amount a unit carries"),
    ZR_INT(repair_rate, 0, "repair rate"),
    ZR_INT(desync_hash, 0, "1: the object's moves and removals count in the synchronisation hash"),
    {"inventory_size", &C::m_inventory_size, IntParse::Plain, Fill::Then0, 0, "number of item slots"},
    ZR_INT(max_load, 0, "load a wagon carries"),
    ZR_INT(delete_empty, 0, "1: an item holder is removed when empty"),
    ZR_INT(formation_priority, kAnyValue, "place in formations"),
    ZR_INT(formation_radius, 0, "radius in formations"),
    ZR_INT(radius, 0, "object radius for distances, collisions and ranges"),
    ZR_INT(selection_radius, 0, "radius of the selection mark"),
    ZR_INT(speed, 0, "movement speed"),
    {"exit_interval", &C::m_exit_interval, IntParse::Plain, Fill::Then0, 0, "exit interval"},
    ZR_INT(itemmanage, kAnyValue, "item option of the interface"),
    ZR_INT(minlevel, 0, "lowest level (buildings' script functions)"),
    ZR_INT(levelperitem, 0, "levels per item (buildings' script functions)"),
    ZR_INT(healthbaroffset, kAnyValue, "vertical offset of the health bar"),
    ZR_INT(initial_z, kAnyValue, "initial height (flying units, random maps)"),
    ZR_INT(house_pop_bonus, 0, "population bonus of a house"),
    {"damage_type", &C::m_damage_type, IntParse::DamageType, Fill::DamageType, kAnyValue,
     "kind of damage dealt: slash, pierce, siege or none"},
    {"auto_repair", &C::m_auto_repair, IntParse::AutoRepair, Fill::Unset, kAnyValue,
     "yes or no: buildings repair themselves"},
    ZR_INT(damaged_by_ghost, 0, "takes damage from ghosts"),
    ZR_INT(feeds, 0, "takes part in feeding"),
    ZR_INT(can_be_invisible, 0, "may be made invisible"),
    {"speciality", &C::m_speciality, IntParse::Speciality, Fill::Then0, kAnyValue,
     "special abilities, comma-separated (see below)"},
    {"interface", &C::m_interface, IntParse::Interface, Fill::Then0x30, kAnyValue,
     "interface panels, comma-separated words (see below)"},
    {"snapdistance", &C::m_snapdistance, IntParse::Plain, Fill::Then1, 0, "snapping distance of the editor's placement"},
    ZR_INT(is_central_building, 0, "the settlement's central building"),
    ZR_INT(can_be_captured, 0, "may be captured"),
    ZR_INT(can_be_attacked, 0, "may be attacked"),
    ZR_INT(produces_gold, 0, "produces gold"),
    ZR_INT(produces_food, 0, "produces food"),
    ZR_INT(is_single_building, 0, "only one per settlement"),
    ZR_INT(settlement_food, 0, "food the settlement starts with"),
    ZR_INT(settlement_gold, 0, "gold the settlement starts with"),
    ZR_INT(settlement_maxfood, 0, "settlement food limit"),
    ZR_INT(settlement_maxgold, 0, "settlement gold limit"),
    ZR_INT(population, 0, "population"),
    ZR_INT(max_population, 0, "population limit"),
    ZR_INT(max_units, 0, "unit limit"),
    ZR_INT(capture_health_percent, 0, "health percentage after capture"),
    ZR_INT(can_be_cloned, 0, "may be cloned in the editor"),
    {"exit_vector_x", &C::m_exit_vector_x, IntParse::Plain, Fill::ExitVector, kAnyValue,
     "x of the direction in which units leave"},
    {"exit_vector_y", &C::m_exit_vector_y, IntParse::Plain, Fill::ExitVector, kAnyValue, "y of that direction"},
    ZR_INT(target_factor, kAnyValue, "target factor"),
    ZR_INT(water_unit, 0, "moves on water"),
    ZR_INT(build_ship_variation, 0, "ship building variation"),
    ZR_INT(max_units_to_board, 0, "units a ship carries"),
    ZR_INT(respawn_time, 0, "respawn time of an item holder"),
    ZR_INT(hides_units, 0, "hides the units behind it"),
    ZR_INT(no_transparent_draw, 0, "no transparent drawing"),
    ZR_INT(always_visible_on_minimap, 0, "always shown on the minimap"),
};
#undef ZR_INT

// As ZR_INT: the word gives both the attribute name and the field, read as plain text and without
// a fallback.
#define ZR_TEXT(n, meaning) {#n, &C::m_##n, TextParse::Plain, false, meaning}
const TTextProp kTextProps[] = {
    ZR_TEXT(itemtypes, "item types (buildings' script functions)"),
    ZR_TEXT(select_class, "class selected with it (user input)"),
    {"display_name", &C::m_display_name, TextParse::Translate, false,
     "shown name, translated with the context \"CLASS class\""},
    {"display_name_plural", &C::m_display_name_plural, TextParse::Translate, false, "shown plural name, translated alike"},
    ZR_TEXT(edittree_pos, "place in the editor's object tree"),
    ZR_TEXT(help, "help text"),
    ZR_TEXT(wall_set, "wall set of the editor's wall tool"),
    {"importsettlement", &C::m_importsettlement, TextParse::Plain, true, "settlement to import (terrain editing)"},
    ZR_TEXT(projectile_class, "class of the projectiles it shoots"),
    ZR_TEXT(ambient_sound1, "first ambient sound"),
    ZR_TEXT(ambient_sound2, "second ambient sound"),
    ZR_TEXT(building_projectile_class, "class of the projectiles it shoots at buildings"),
    ZR_TEXT(settlement_icon_name, "settlement icon"),
    ZR_TEXT(respawn_item, "item an item holder brings back"),
    ZR_TEXT(minimap_icon_type, "minimap icon kind"),
};
#undef ZR_TEXT

// The place in this list is the bit number in m_speciality: "berserk" at 1 sets 1 << 1 = 2,
// "charge" at 6 sets 64. Reordering the list would change the meaning of every mask.
const char* const kSpecialities[] = {
    "defensive stand", "berserk",      "spread damage", "attack skill", "defense skill",
    "death blow",      "charge",       "trample damage", "spike damage", "splash damage",
    "vampire blow",    "sacrificing blow", "freedom",
};

// The place in this list is stored as the damage type, so the order has to follow the kDamage
// constants. The parser walks exactly four entries.
const char* const kDamageTypes[] = {"slash", "pierce", "siege", "none"};

// Plain comparisons do not depend on the locale and take any char value, also a negative one.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Leading blanks, an optional sign, digits; stops at the first other character; no digits reads
// as 0. Values beyond 32 bits saturate instead of wrapping.
int32_t ReadInt(const char* text) {
    const char* p = text;
    while (IsBlank(*p)) ++p;
    bool negative = false;
    // Takes the sign and steps past it in one go; a second sign is then no digit and ends the
    // number with 0.
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int64_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        // The cap is one above INT32_MAX so that -2147483648 can still be formed. Held there, v *
        // 10 + 9 stays far inside 64 bits however many digits follow: "99999999999" ends as
        // 2147483647 and "-99999999999" as -2147483648.
        if (v > static_cast<int64_t>(INT32_MAX) + 1) v = static_cast<int64_t>(INT32_MAX) + 1;
    }
    if (negative) v = -v;
    // Only a positive number can still be one too high here.
    if (v > INT32_MAX) v = INT32_MAX;
    return static_cast<int32_t>(v);
}

// A bit mask: "0x" and hexadecimal digits, as map objects write their flags, or a decimal
// number, both taken modulo 2^32 so that a mask with the top bit set reads as written.
uint32_t ReadMask(const char* text) {
    const char* p = text;
    while (IsBlank(*p)) ++p;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        uint32_t v = 0;
        // Starts behind the "0x" and takes digits until the first other character. With more than
        // eight digits the upper ones are shifted out: "0x1FFFFFFFF" gives 0xFFFFFFFF.
        for (p += 2;; ++p) {
            const char c = *p;
            const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (d < 0) break;
            v = v * 16 + static_cast<uint32_t>(d);
        }
        return v;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    uint32_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) v = v * 10 + static_cast<uint32_t>(*p - '0');
    // Unsigned subtraction wraps as intended: "-1" gives 0xFFFFFFFF.
    return negative ? 0u - v : v;
}

// Element and attribute names are compared without case everywhere through this. Most values are
// compared with case.
bool NameIs(const char* name, const char* expected) { return StrCompareNoCase(name, expected) == 0; }

// The attribute value of that name (case-blind), unescaped; empty when absent.
std::string AttributeOf(const TXMLElement* e, const char* name) {
    if (!e) return std::string();
    std::string value;
    // Runs to the end instead of stopping at the first match. XML treats "id" and "ID" as two
    // attributes, and here the last of them wins.
    for (uint32_t i = 0; i < e->attributeCount; ++i)
        if (NameIs(e->attributes[i].name, name)) value = UnescapeXMLText(e->attributes[i].value);
    return value;
}

// Hands on every piece as it stands, blanks and empty pieces included: "a,,b" gives "a", "" and
// "b", and an empty text gives one empty piece. Trimming is up to `apply`.
void SplitAtCommas(const std::string& text, void (*apply)(const std::string& piece, int32_t* bits), int32_t* bits) {
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        apply(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start), bits);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
}

// Blanks are not skipped and case counts: "berserk, charge" sets only the bit of "berserk", since
// " charge" with its blank matches nothing.
void ApplySpeciality(const std::string& piece, int32_t* bits) {
    for (int i = 0; i < static_cast<int>(sizeof kSpecialities / sizeof kSpecialities[0]); ++i)
        if (piece == kSpecialities[i]) *bits |= 1 << i;
}

// Blanks before the word are skipped, those after it are not. The two words with "no" take bits
// away, so they only have an effect because the caller starts with thumb and health set.
void ApplyInterfaceWord(const std::string& piece, int32_t* bits) {
    size_t i = 0;
    while (i < piece.size() && (piece[i] == ' ' || piece[i] == '\t')) ++i;
    std::string word = piece.substr(i);
    if (word == "holder") *bits |= kIfaceHolder;
    else if (word == "queue") *bits |= kIfaceQueue;
    else if (word == "items") *bits |= kIfaceItems;
    else if (word == "nothumb") *bits &= ~kIfaceThumb;
    else if (word == "nohealth") *bits &= ~kIfaceHealth;
    else if (word == "armyhealth") *bits |= kIfaceArmyHealth;
    else if (word == "empty") *bits |= kIfaceEmpty;
}

// Has to hold the same words as ApplyInterfaceWord. A word missing here would work and still be
// reported as unknown.
const char* const kInterfaceWords[] = {"holder", "queue", "items", "nothumb", "nohealth", "armyhealth", "empty"};

template <size_t N> std::vector<std::string> NameList(const char* const (&names)[N]) {
    return std::vector<std::string>(names, names + N);
}

// The pieces of a comma-separated list that name nothing of the list (blanks before a word are
// skipped when `skipBlanks`); empty pieces are no mistake.
template <size_t N>
std::vector<std::string> UnknownWords(const std::string& text, const char* const (&names)[N], bool skipBlanks) {
    std::vector<std::string> unknown;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        std::string piece = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // Has to treat blanks as the matching apply function does, or the warnings would disagree
        // with what was stored. A piece of blanks alone is erased whole and then counts as empty.
        if (skipBlanks) piece.erase(0, piece.find_first_not_of(" \t") == std::string::npos ? piece.size()
                                                                         : piece.find_first_not_of(" \t"));
        bool known = piece.empty();
        for (const char* n : names) known = known || piece == n;
        if (!known) unknown.push_back(piece);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return unknown;
}

// The attributes each element knows; the element names themselves, for messages.
const char* const kClassAttrs[] = {"id", "altid", "entity", "entity_spring", "entity_autumn", "entity_winter",
                                   "parent", "cpp_class"};
// These lists feed the warnings and suggestions only. An attribute newly read by a handler has to
// be added here too, or it is reported as unknown although it works.
const char* const kMethodAttrs[] = {"sig", "zs", "verify", "onfinish"};
const char* const kBehaviourAttrs[] = {"script"};
const char* const kValueAttrs[] = {"icon", "script", "flags", "help"};
const char* const kDefaultCmdAttrs[] = {"target"};
const char* const kCmdAttrs[] = {"name", "ctrl"};
// Used for suggestions; HandleElement does its own comparisons and has to be extended separately.
const char* const kElements[] = {"class", "method", "behavior", "value0", "value1", "value2", "value3",
                                 "properties", "nodefcmdinherit", "defaultcmd", "cmd", "comment", "sounds"};

// The lists are made once: every class file asks for them, most elements more than once.
const std::vector<std::string>& SoundAttrs() {
    static const std::vector<std::string> kNames = [] {
        std::vector<std::string> names = {"walk", "attack", "die", "idle", "taunt", "select", "command"};
        // Gives "anim1" up to the number of slots, the same names that OnSounds forms when it
        // looks for a single slot.
        for (int n = 1; n <= kAnimSoundCount; ++n) names.push_back("anim" + std::to_string(n));
        return names;
    }();
    return kNames;
}

const std::vector<std::string>& PropertyAttrs() {
    static const std::vector<std::string> kNames = [] {
        // "icon" stands in neither table, because OnProperties loads a bitmap for it instead of
        // filling a field.
        std::vector<std::string> names = {"icon"};
        for (const TIntProp& p : kIntProps) names.push_back(p.name);
        for (const TTextProp& p : kTextProps) names.push_back(p.name);
        return names;
    }();
    return kNames;
}

bool Knows(const std::vector<std::string>& names, const char* name) {
    for (const std::string& n : names)
        if (StrCompareNoCase(n.c_str(), name) == 0) return true;
    return false;
}

// Enters a named scope and appends a path to it; both leave together.
class CPathScope {
public:
    // The scope is entered in the initialiser, before the path is printed, so the text belongs to
    // the new scope. A null path prints as empty, which lets Parse open the scope before it checks
    // the path.
    CPathScope(const char* name, const char* path) : m_Entry(name) {
        if (CScopeTrace* t = GetScopeTrace()) t->Printf("%s ", path ? path : "");
    }

private:
    CScopeEntry m_Entry;
};

} // namespace

CZRScriptClass::CZRScriptClass() {
    // Every property starts with its mark, so that later a written 0 or an empty text can be told
    // from an absent attribute.
    for (const TIntProp& p : kIntProps) this->*p.field = kUnsetInt;
    for (const TTextProp& p : kTextProps) this->*p.field = kUnsetText;
    // Has to follow the loop, which has just written kUnsetInt here too: parsing and inheritance
    // test this field against kDamageNotGiven.
    m_damage_type = kDamageNotGiven;
    // The two sounds are not part of the property tables, so they are marked by hand.
    m_SelectSound = kUnsetText;
    m_CommandSound = kUnsetText;
}

CZRScriptClass::~CZRScriptClass() {
    const TScriptClassViewHooks& view = GetWorld().Hooks().classView;
    // The class holds one reference, whether it loaded the icon itself or took it from the parent
    // with addRefBitmap.
    if (m_Icon && view.releaseBitmap) view.releaseBitmap(m_Icon);
    IScriptClassCompiler* compiler = GetWorld().Hooks().classCompiler;
    // Frees only scripts compiled for this class. Inherited values carry ownsScript 0, so parents
    // and heirs can be destroyed in any order without freeing a script twice.
    for (TClassInfoValue& v : m_Values)
        if (v.ownsScript && v.script && compiler) compiler->FreeValueScript(v.script);
    // Value icons are kept until the end of the run on purpose: copies in derived classes share
    // them without a reference of their own.
}

ErrName CZRScriptClass::Load(const char* path) { return Parse(path, nullptr, 0, false); }

// The path is not opened for reading the class here; it names the class file in the messages.
ErrName CZRScriptClass::LoadBuffer(const char* data, size_t size, const char* path) {
    return Parse(path, data, size, true);
}

ErrName CZRScriptClass::Parse(const char* path, const char* data, size_t size, bool fromBuffer) {
    ForgetHeirAnswers();  // the name and the alternative id come from the file
    CPathScope scope("ScriptClass.Load", path);
    if (!path) return ERR_BADPARAMS;
    m_Path = path;
    // Cleared for each run, because BeginElement ignores all elements while an error is set.
    m_ElementError = nullptr;
    ErrName err;
    {
        // The reader reports its elements to this object, so all handlers run inside the parse
        // call below.
        CXMLReader reader(this);
        err = fromBuffer ? reader.ParseBuffer(data ? data : "", size, 2048) : reader.ParseFile(path, 2048);
        // An XML error is reported only when no element failed before it and the reader knows the
        // line.
        if (err && !m_ElementError && reader.GetErrorLine())
            ReportContent(EContentIssue::Error, m_Path, reader.GetErrorLine(), reader.GetErrorColumn(),
                          reader.GetErrorText() + " (the class file is no well-formed XML)");
    }
    // An element's error stops the file; expat may still have complained about what followed.
    if (m_ElementError) return m_ElementError;
    if (err) return err;
    // These checks wait for the end of the parse, since the id and cpp_class are filled by OnClass
    // on the way. A file without a <class> element ends here too.
    if (m_Name.empty()) {
        LogMessage("Script class in file %s has no name", path);
        ContentError(m_Path, m_ClassLine, "the class has no id");
        return ERR_INVALIDFORMAT;
    }
    if (m_CppClass.empty()) {
        LogMessage("Script class %s in file %s has no CPP class specified", m_Name.c_str(), path);
        ContentError(m_Path, m_ClassLine, "class %s has no cpp_class (the built-in class of its objects)", m_Name.c_str());
        return ERR_INVALIDFORMAT;
    }
    // An unknown built-in class is only a warning: the class still loads and can serve as a
    // parent.
    std::vector<std::string> builtIn;
    for (int i = 0; i < GetBuiltInClassCount(); ++i) builtIn.push_back(GetBuiltInClassName(i));
    if (!Knows(builtIn, m_CppClass.c_str()))
        ContentWarning(m_Path, AttributeLine("cpp_class"),
                       "cpp_class %s of class %s is no built-in class, so no object of it can be made%s",
                       QuoteValue(m_CppClass).c_str(), m_Name.c_str(), DidYouMean(m_CppClass, builtIn).c_str());
    return nullptr;
}

// Searches from the remembered place of the <class> tag, so it is of use only after OnClass has
// run.
uint32_t CZRScriptClass::AttributeLine(const char* attr) const {
    return FindAttributeLine(m_Path.c_str(), m_ClassLine, m_ClassColumn, attr);
}

// Falls back by steps: without an element the line of <class>, without an attribute the line of
// the element itself.
uint32_t CZRScriptClass::LineOf(const TXMLElement* e, const char* attr) const {
    if (!e) return m_ClassLine;
    return attr ? FindAttributeLine(m_Path.c_str(), e->line, e->column, attr) : e->line;
}

// For messages that may be needed before an id was read, or when there is none.
std::string CZRScriptClass::ShownName() const { return m_Name.empty() ? std::string("(without id)") : m_Name; }

// Only warns; the handlers skip what they do not know. Every unknown attribute gets its own line
// number and a suggestion from `known`.
void CZRScriptClass::CheckAttributes(const TXMLElement* e, const std::vector<std::string>& known) const {
    for (uint32_t i = 0; i < e->attributeCount; ++i) {
        const char* a = e->attributes[i].name;
        if (Knows(known, a)) continue;
        const std::string where = NameIs(e->name, "properties") ? std::string("of class ") + ShownName()
                                                                 : std::string("of <") + e->name + "> in class " + ShownName();
        ContentWarning(m_Path, LineOf(e, a), "unknown attribute \"%s\" %s%s", a, where.c_str(), DidYouMean(a, known).c_str());
    }
}

void CZRScriptClass::BeginElement(CXMLReader* reader, TXMLElement* element) {
    // The first error stays: later elements neither run nor replace it.
    if (m_ElementError) return;
    m_ElementError = HandleElement(reader, element);
    // No target: the reader drops every later event of the document.
    if (m_ElementError && reader) reader->SetHandler(nullptr);
}

void CZRScriptClass::EndElement(CXMLReader*, TXMLElement*) {}

// Dispatches by name alone, without regard to nesting; the handlers that depend on the enclosing
// element check it themselves. A null result lets the file go on, and an unknown element is such a
// case.
ErrName CZRScriptClass::HandleElement(CXMLReader*, TXMLElement* e) {
    const char* n = e->name;
    if (NameIs(n, "class")) return OnClass(e);
    if (NameIs(n, "method")) return OnMethod(e);
    if (NameIs(n, "behavior")) return OnBehaviour(e);
    for (int i = 0; i < kInfoValueCount; ++i) {
        char valueName[] = "value0";
        // Position 5 is the digit of "value0", so i = 2 gives "value2". This holds for one digit
        // only, thus for at most ten values.
        valueName[5] = static_cast<char>('0' + i);
        if (NameIs(n, valueName)) return OnValue(e, i);
    }
    if (NameIs(n, "properties")) return OnProperties(e);
    if (NameIs(n, "nodefcmdinherit")) {
        // The mere presence of the element sets the flag; its attributes and contents do not
        // matter.
        m_NoDefCmdInherit = 1;
        return nullptr;
    }
    if (NameIs(n, "defaultcmd")) return OnDefaultCmd(e);
    if (NameIs(n, "cmd")) return OnCmd(e);
    if (NameIs(n, "comment")) return nullptr;
    if (NameIs(n, "sounds")) return OnSounds(e);
    LogMessage("Unrecognized tag in script class: <%s>", n);
    ContentWarning(m_Path, e->line, "unknown element <%s> in class %s, skipped%s", n, ShownName().c_str(),
                   DidYouMean(n, NameList(kElements)).c_str());
    return nullptr;
}

ErrName CZRScriptClass::OnClass(TXMLElement* e) {
    // Remembered before anything can go wrong, because all later messages about the class point to
    // this place.
    m_ClassLine = e->line;
    m_ClassColumn = e->column;
    for (uint32_t i = 0; i < e->attributeCount; ++i) {
        const char* a = e->attributes[i].name;
        std::string v = UnescapeXMLText(e->attributes[i].value);
        if (NameIs(a, "id")) m_Name = v;
        else if (NameIs(a, "altid")) m_AltId = v;
        else if (NameIs(a, "entity")) m_EntityNames[0] = v;
        else if (NameIs(a, "entity_spring")) m_EntityNames[kSeasonSpring] = v;
        else if (NameIs(a, "entity_autumn")) m_EntityNames[kSeasonAutumn] = v;
        else if (NameIs(a, "entity_winter")) m_EntityNames[kSeasonWinter] = v;
        else if (NameIs(a, "parent")) m_ParentName = v;
        else if (NameIs(a, "cpp_class")) m_CppClass = v;
    }
    static const std::vector<std::string> kKnown = NameList(kClassAttrs);
    CheckAttributes(e, kKnown);
    // Destination locks are drawn only for debugging.
    if (m_Name == "DestLock" && !GetVisibleDestLocks()) m_EntityNames[0].clear();
    return nullptr;
}

// Compiles the script and fills in the signature it declares. Any failure, also the lack of a
// compiler, becomes ERR_SC_SCRIPT, which stops the class file when it comes from OnMethod.
ErrName CZRScriptClass::CompileMethod(const char* path, TScriptSigKey* outSig) {
    CPathScope scope("CompileMethod", path);
    IScriptClassCompiler* compiler = GetWorld().Hooks().classCompiler;
    ErrName err = ERR_NOTIMPL;
    if (compiler) {
        std::string line = std::string("\r\nNow compiling '") + path + "'...\r\n";
        compiler->WriteCompileLog(line.c_str());
        err = compiler->LoadWithSignature(path, outSig);
    }
    if (err) {
        LogMessage("Compilation failed for script %s", path);
        return ERR_SC_SCRIPT;
    }
    return nullptr;
}

// Asks the compiler for a signature it already knows and compiles only when there is none, so a
// script named by several methods need not be compiled for each.
ErrName CZRScriptClass::ScriptSignatureOf(const char* path, TScriptSigKey* out) {
    IScriptClassCompiler* compiler = GetWorld().Hooks().classCompiler;
    if (compiler && compiler->FindScriptSignature(path, out)) return nullptr;
    return CompileMethod(path, out);
}

void CZRScriptClass::ReportMethodScript(const TXMLElement* e, const char* attr, const std::string& path,
                                        const std::string& what) const {
    // Without a compiler nothing was tried: only a game's (or a checker's) failure is the file's.
    if (!GetWorld().Hooks().classCompiler) return;
    // A missing file is a mistake in the class file and is reported at the attribute that names
    // it; a failed compilation is reported through the script's own path.
    if (!FileExists(path.c_str())) {
        ContentError(m_Path, LineOf(e, attr), "%s names the script %s, which does not exist", what.c_str(),
                     QuoteValue(path).c_str());
        return;
    }
    ReportScriptFailure(EContentIssue::Error, path, what + " does not compile", true);
}

// Each of the up to three scripts has to compile, or the whole class file fails, unlike a
// behaviour script, which is merely left out. The attributes are collected first, as they may come
// in any order.
ErrName CZRScriptClass::OnMethod(TXMLElement* e) {
    std::string sig, zs, verify, onfinish;
    for (uint32_t i = 0; i < e->attributeCount; ++i) {
        const char* a = e->attributes[i].name;
        if (NameIs(a, "sig")) sig = UnescapeXMLText(e->attributes[i].value);
        else if (NameIs(a, "zs")) zs = UnescapeXMLText(e->attributes[i].value);
        else if (NameIs(a, "verify")) verify = UnescapeXMLText(e->attributes[i].value);
        else if (NameIs(a, "onfinish")) onfinish = UnescapeXMLText(e->attributes[i].value);
    }
    static const std::vector<std::string> kKnown = NameList(kMethodAttrs);
    CheckAttributes(e, kKnown);
    if (sig.empty()) {
        LogMessage("Empty signature in method in class %s", m_Name.c_str());
        ContentError(m_Path, e->line, "a <method> of class %s has no sig (the name the game calls it by)", ShownName().c_str());
        return ERR_SC_METHOD_NO_SIGNATURE;
    }
    if (zs.empty()) {
        LogMessage("Method %s has no ZS file reference in class %s", sig.c_str(), m_Name.c_str());
        ContentError(m_Path, e->line, "method %s of class %s has no zs (its script file)", sig.c_str(), ShownName().c_str());
        return ERR_SC_METHOD_NO_ZS;
    }
    const std::string method = "method " + sig + " of class " + ShownName();
    // The key is the method name together with the signature found in the script. Two methods
    // "attack", one on an object and one on a point, are therefore kept side by side.
    TMethodKey key{sig, {}};
    if (ErrName err = ScriptSignatureOf(zs.c_str(), &key.sig)) {
        ReportMethodScript(e, "zs", zs, method);
        return err;
    }
    // The same name and signature given twice in one class: the later script replaces the earlier
    // one.
    m_Methods[key] = zs;

    if (!verify.empty()) {
        // The verifier is filed under the method's name but under its own script's signature,
        // which may differ from the method's. The completion script below is kept in the same way.
        TMethodKey vkey{sig, {}};
        if (ErrName err = ScriptSignatureOf(verify.c_str(), &vkey.sig)) {
            LogMessage("Error compiling script verifier: %s", verify.c_str());
            ReportMethodScript(e, "verify", verify, "the verifier of " + method);
            return err;
        }
        m_Verifiers[vkey] = verify;
    }
    if (!onfinish.empty()) {
        TMethodKey fkey{sig, {}};
        if (ErrName err = ScriptSignatureOf(onfinish.c_str(), &fkey.sig)) {
            LogMessage("Error compiling OnFinish script : %s", onfinish.c_str());
            ReportMethodScript(e, "onfinish", onfinish, "the completion script of " + method);
            return err;
        }
        m_Completions[fkey] = onfinish;
    }
    return nullptr;
}

ErrName CZRScriptClass::OnBehaviour(TXMLElement* e) {
    static const std::vector<std::string> kKnown = NameList(kBehaviourAttrs);
    CheckAttributes(e, kKnown);
    // Only scripts that compiled are counted, so a broken one does not use up a place.
    if (m_BehaviourCount >= kMaxBehaviourScripts) {
        ContentWarning(m_Path, e->line, "class %s has more than %d behaviour scripts; this one is skipped", ShownName().c_str(),
                       kMaxBehaviourScripts);
        return nullptr;
    }
    std::string script = AttributeOf(e, "script");
    // A missing or empty attribute is passed over without a message of its own.
    if (script.empty()) return nullptr;
    IScriptClassCompiler* compiler = GetWorld().Hooks().classCompiler;
    // Stays set when there is no compiler: the script is then left out with a log line, but not
    // reported as a mistake in the file.
    ErrName err = ERR_NOTIMPL;
    if (compiler) {
        std::string line = "\r\nNow compiling '" + script + "'...\r\n";
        compiler->WriteCompileLog(line.c_str());
        err = compiler->LoadBehaviour(script.c_str());
    }
    if (err) {
        LogMessage("Can't compile Behavior Script: %s", script.c_str());
        // The class goes on without the script, as the game always has; the run that met it
        // fails at its end.
        const std::string what = "the behaviour script of class " + ShownName();
        if (compiler && !FileExists(script.c_str()))
            ContentError(m_Path, LineOf(e, "script"), "%s names the script %s, which does not exist", what.c_str(),
                         QuoteValue(script).c_str());
        else if (compiler)
            ReportScriptFailure(EContentIssue::Error, script, what + " does not compile");
        return nullptr;
    }
    m_Behaviours[m_BehaviourCount++] = script;
    return nullptr;
}

// Replaces the bitmap in a slot and gives back the old one, so an icon set twice does not leak.
// `message` is a format that has to take two texts, the bitmap name and then the class name.
void CZRScriptClass::SetIcon(TSharedBitmap** slot, const char* name, const char* message) {
    const TScriptClassViewHooks& view = GetWorld().Hooks().classView;
    if (*slot && view.releaseBitmap) view.releaseBitmap(*slot);
    *slot = nullptr;
    ErrName err = ERR_NOTIMPL;
    if (view.loadBitmap) *slot = view.loadBitmap(name, &err);
    if (!*slot) LogMessage(message, name, m_Name.c_str());
}

// An empty name draws no warning. This only reports; the caller still goes on to SetIcon, which
// leaves the slot null when the load fails.
void CZRScriptClass::CheckIconFile(const TXMLElement* e, const std::string& name) const {
    if (!name.empty() && !FileExists(name.c_str()))
        ContentWarning(m_Path, LineOf(e, "icon"), "icon %s of class %s does not exist; the class has no icon",
                       QuoteValue(name).c_str(), ShownName().c_str());
}

ErrName CZRScriptClass::OnValue(TXMLElement* e, int index) {
    static const std::vector<std::string> kKnown = NameList(kValueAttrs);
    CheckAttributes(e, kKnown);
    TClassInfoValue& v = m_Values[index];
    // Marks the whole value as given. InheritProperties then takes nothing of it from the parent,
    // so an element with only a help text ends up without the parent's icon and script.
    v.state = 1;
    for (uint32_t i = 0; i < e->attributeCount; ++i) {
        const char* a = e->attributes[i].name;
        std::string value = UnescapeXMLText(e->attributes[i].value);
        if (NameIs(a, "icon")) {
            CheckIconFile(e, value);
            SetIcon(&v.icon, value.c_str(), "Can't load value icon bitmap '%s' for class '%s'");
        } else if (NameIs(a, "script")) {
            IScriptClassCompiler* compiler = GetWorld().Hooks().classCompiler;
            // A script set before by this class is freed first. An inherited one is not touched,
            // as ownsScript is 0 for it.
            if (v.ownsScript && v.script && compiler) compiler->FreeValueScript(v.script);
            v.script = compiler ? compiler->CompileValueScript(value.c_str()) : nullptr;
            // Set even when compiling failed; the places that free a script also check that the
            // pointer is not null.
            v.ownsScript = 1;
            if (compiler && !v.script) {
                const std::vector<TCompileMessage> m = ParseCompileMessages(GetLastCompileMessages());
                // The compiler may have failed without a message, so an empty list has to be
                // allowed for.
                ContentWarning(m_Path, LineOf(e, "script"), "the script of <%s> in class %s does not compile: %s", e->name,
                               ShownName().c_str(), m.empty() ? "" : m.front().text.c_str());
            }
        } else if (NameIs(a, "flags")) {
            v.visibilityMask = ReadMask(value.c_str());
        } else if (NameIs(a, "help")) {
            v.help = value;
        }
    }
    return nullptr;
}

ErrName CZRScriptClass::OnProperties(TXMLElement* e) {
    CheckAttributes(e, PropertyAttrs());
    for (uint32_t i = 0; i < e->attributeCount; ++i) {
        const char* a = e->attributes[i].name;
        std::string value = UnescapeXMLText(e->attributes[i].value);
        // Handled apart from the tables, with `continue`, because the value is a bitmap name.
        if (NameIs(a, "icon")) {
            CheckIconFile(e, value);
            SetIcon(&m_Icon, value.c_str(), "Can't load class icon bitmap '%s' for class '%s'");
            continue;
        }
        bool done = false;
        for (const TIntProp& p : kIntProps) {
            if (!NameIs(a, p.name)) continue;
            done = true;
            int32_t& field = this->*p.field;
            switch (p.parse) {
            case IntParse::Plain: {
                // The lenient reading always fills the field; the strict one below only decides
                // about a warning. "12a" is thus stored as 12.
                field = ReadInt(value.c_str());
                int32_t exact = 0;
                if (!ParseContentInt(value.c_str(), &exact)) {
                    // Chooses the wording: a text of signs, digits and blanks that still failed is
                    // called out of range, anything else no whole number. "99999999999" is the
                    // first kind and is stored as 2147483647.
                    const bool digits = !value.empty() && value.find_first_not_of("+-0123456789 \t") == std::string::npos;
                    ContentWarning(m_Path, LineOf(e, a), "%s %s of class %s is %s; read as %d", p.name,
                                   QuoteValue(value).c_str(), ShownName().c_str(),
                                   digits ? "out of range (32 bits)" : "not a whole number", static_cast<int>(field));
                } else if (p.lowest != kAnyValue && exact < p.lowest) {
                    ContentWarning(m_Path, LineOf(e, a), "%s %d of class %s is below %d", p.name, static_cast<int>(exact),
                                   ShownName().c_str(), static_cast<int>(p.lowest));
                }
                break;
            }
            case IntParse::DamageType: {
                // An unknown word stores the mark for "not given", so the class later takes the
                // parent's type. Case counts, so "Slash" ends here.
                int32_t type = kDamageNotGiven;
                for (int t = 0; t < 4; ++t)
                    if (value == kDamageTypes[t]) type = t;
                if (type == kDamageNotGiven) {
                    LogMessage("Invalid attack type in class definition for %s", value.c_str());
                    ContentWarning(m_Path, LineOf(e, a), "damage_type %s of class %s is none of slash, pierce, siege, none%s",
                                   QuoteValue(value).c_str(), ShownName().c_str(),
                                   DidYouMean(value, NameList(kDamageTypes)).c_str());
                }
                field = type;
                break;
            }
            case IntParse::AutoRepair:
                // Case does not matter here. Any other word leaves the field as it was, normally
                // still marked, so the parent's value comes through.
                if (NameIs(value.c_str(), "no")) field = 0;
                else if (NameIs(value.c_str(), "yes")) field = 1;
                else {
                    LogMessage("Invalid auto_repair value in class %s", m_Name.c_str());
                    ContentWarning(m_Path, LineOf(e, a), "auto_repair %s of class %s is neither yes nor no; skipped",
                                   QuoteValue(value).c_str(), ShownName().c_str());
                }
                break;
            case IntParse::Speciality:
                // The mark is replaced before the words are added. A given list therefore stands
                // for itself, and even an empty one gives 0 and stops inheritance.
                field = 0;
                SplitAtCommas(value, ApplySpeciality, &field);
                for (const std::string& w : UnknownWords(value, kSpecialities, false))
                    ContentWarning(m_Path, LineOf(e, a), "unknown speciality %s of class %s, skipped%s", QuoteValue(w).c_str(),
                                   ShownName().c_str(), DidYouMean(w, NameList(kSpecialities)).c_str());
                break;
            case IntParse::Interface:
                // Thumb and health are shown unless a word removes them: an empty text gives both,
                // and "nothumb,items" gives health and items.
                field = kIfaceThumb | kIfaceHealth;
                SplitAtCommas(value, ApplyInterfaceWord, &field);
                for (const std::string& w : UnknownWords(value, kInterfaceWords, true))
                    ContentWarning(m_Path, LineOf(e, a), "unknown interface word %s of class %s, skipped%s",
                                   QuoteValue(w).c_str(), ShownName().c_str(), DidYouMean(w, NameList(kInterfaceWords)).c_str());
                break;
            }
            break;
        }
        // The name was found among the integers, so the text table need not be searched.
        if (done) continue;
        for (const TTextProp& p : kTextProps) {
            if (!NameIs(a, p.name)) continue;
            if (p.parse == TextParse::Translate) {
                // The class name is part of the translation context, for Bowman "Bowman class", so
                // <class> has to be handled before this element. As its enclosing element it is.
                std::string context = m_Name + " class";
                this->*p.field = TranslateClassText(value.c_str(), context.c_str());
            } else {
                this->*p.field = value;
            }
            break;
        }
    }
    return nullptr;
}

ErrName CZRScriptClass::OnSounds(TXMLElement* e) {
    CheckAttributes(e, SoundAttrs());
    for (uint32_t i = 0; i < e->attributeCount; ++i) {
        const char* a = e->attributes[i].name;
        std::string value = UnescapeXMLText(e->attributes[i].value);
        if (NameIs(a, "select")) {
            // Stored as written: an empty text differs from the mark, so the class stays silent
            // and takes no sound from the parent.
            m_SelectSound = value;
            continue;
        }
        if (NameIs(a, "command")) {
            m_CommandSound = value;
            continue;
        }
        int first = -1, count = 0;
        // Groups fill four neighbouring slots: walk 0 to 3, attack 4 to 7, die 8 to 11, idle 12 to
        // 15; taunt is slot 19 alone. Attributes work in file order, so "anim5" after "attack"
        // changes slot 4, while before it the group overwrites it.
        if (NameIs(a, "walk")) first = 0, count = 4;
        else if (NameIs(a, "attack")) first = 4, count = 4;
        else if (NameIs(a, "die")) first = 8, count = 4;
        else if (NameIs(a, "idle")) first = 12, count = 4;
        else if (NameIs(a, "taunt")) first = 19, count = 1;
        else {
            // Names one slot, counted from 1 in the file and from 0 here: "anim5" gives first = 4.
            // A name that matches nothing leaves count at 0, and no slot is written.
            for (int n = 1; n <= kAnimSoundCount && first < 0; ++n) {
                char animName[8];
                FormatCompact(animName, sizeof animName, "anim%d", n);
                if (NameIs(a, animName)) first = n - 1, count = 1;
            }
        }
        // An empty value silences the slots even where the parent has a sound.
        for (int s = first; count > 0; ++s, --count) m_AnimSounds[s] = value.empty() ? kDontInheritText : value;
    }
    return nullptr;
}

// Stores nothing itself: OnCmd reads the target from this element through its parent pointer. A
// misplaced element is only reported.
ErrName CZRScriptClass::OnDefaultCmd(TXMLElement* e) {
    static const std::vector<std::string> kKnown = NameList(kDefaultCmdAttrs);
    CheckAttributes(e, kKnown);
    if (!e->parent || !NameIs(e->parent->name, "class")) {
        LogMessage("'defaultcmd' tag should appear only inside 'class' tag");
        ContentWarning(m_Path, e->line, "<defaultcmd> stands outside <class> in class %s", ShownName().c_str());
    }
    return nullptr;
}

ErrName CZRScriptClass::OnCmd(TXMLElement* e) {
    static const std::vector<std::string> kKnown = NameList(kCmdAttrs);
    CheckAttributes(e, kKnown);
    int32_t ctrl = 0;
    std::string name;
    for (uint32_t i = 0; i < e->attributeCount; ++i) {
        const char* a = e->attributes[i].name;
        if (NameIs(a, "ctrl")) ctrl = ReadInt(UnescapeXMLText(e->attributes[i].value).c_str());
        else if (NameIs(a, "name")) name = UnescapeXMLText(e->attributes[i].value);
    }
    // Without the enclosing <defaultcmd> there is no target to read, so the command is skipped
    // while the file goes on.
    if (!e->parent || !NameIs(e->parent->name, "defaultcmd")) {
        LogMessage("'cmd' tag should apear inside a 'defaultcmd' tag.Error!");
        ContentWarning(m_Path, e->line, "<cmd> stands outside <defaultcmd> in class %s, skipped", ShownName().c_str());
        return nullptr;
    }
    // Empty when the element has no target; the command is then filed under the empty name.
    std::string target = AttributeOf(e->parent, "target");
    CCmdRegistry* registry = GetWorld().GetCmdRegistry();
    CCmdDesc* desc = registry ? registry->FindCmd(name.c_str()) : nullptr;
    // Also taken when there is no command registry at all, so the use of `registry` further down
    // cannot meet null.
    if (!desc) {
        LogMessage("Unknown Command: %s", name.c_str());
        // Only a registry that read the game's commands knows them all.
        if (registry && registry->HasCommandsFile()) {
            std::vector<std::string> known;
            for (int32_t i = 0; i < registry->GetCmdCount(); ++i)
                if (CCmdDesc* d = registry->GetCmd(i)) known.push_back(d->GetName());
            ContentWarning(m_Path, LineOf(e, "name"), "unknown command %s in a default command of class %s, skipped%s",
                           QuoteValue(name).c_str(), ShownName().c_str(), DidYouMean(name, known).c_str());
        }
        return nullptr;
    }
    // Any number other than 0 counts as set for ctrl.
    registry->AddDefaultCmd(this, target.c_str(), desc, ctrl != 0);
    return nullptr;
}

// Fills everything still marked as not given from the parent. The parent is completed first, so
// one step up is enough to get values from the whole chain, and the order in which the classes are
// called does not matter.
ErrName CZRScriptClass::InheritProperties() {
    // The second test ends the recursion when the parents form a loop: the call that comes back to
    // a class under completion returns at once. The loop is not reported here.
    if (m_PropertiesCompleted || m_Completing) return nullptr;
    if (!m_Parent) {
        // A root has nothing to inherit and gets no fallbacks either; its unset properties keep
        // their marks. Only the silenced sounds have to become empty, since heirs copy them.
        for (std::string& s : m_AnimSounds)
            if (s == kDontInheritText) s.clear();
        m_Depth = 0;
        m_PropertiesCompleted = true;
        return nullptr;
    }
    m_Completing = true;
    CZRScriptClass* parent = m_Parent;
    parent->InheritProperties();
    m_Completing = false;
    // Read after the parent's completion, which has set its depth.
    m_Depth = parent->m_Depth + 1;

    for (const TIntProp& p : kIntProps) {
        int32_t& field = this->*p.field;
        switch (p.fill) {
        case Fill::DamageType:
            // This field has a mark of its own, so the general test below would not recognise it
            // as unset.
            if (field == kDamageNotGiven) field = parent->*p.field;
            break;
        case Fill::ExitVector:
            break;  // both together below
        default:
            if (field == kUnsetInt) field = parent->*p.field;
            break;
        }
    }
    // If the parent has no value either, its mark is copied, and the field stays recognisable as
    // not given.
    for (const TTextProp& p : kTextProps)
        if (this->*p.field == kUnsetText) this->*p.field = parent->*p.field;
    if (m_SelectSound == kUnsetText) m_SelectSound = parent->m_SelectSound;
    if (m_CommandSound == kUnsetText) m_CommandSound = parent->m_CommandSound;

    // Fallbacks for derived classes only.
    for (const TIntProp& p : kIntProps) {
        // Reached only when no class up the chain gave a value. For example, a snapdistance absent
        // in parent and heir becomes 1 here in the heir, while the root keeps kUnsetInt.
        int32_t& field = this->*p.field;
        if (field != kUnsetInt) continue;
        if (p.fill == Fill::Then0) field = 0;
        else if (p.fill == Fill::Then1) field = 1;
        else if (p.fill == Fill::Then0x30) field = kIfaceThumb | kIfaceHealth;
    }
    for (const TTextProp& p : kTextProps)
        if (p.thenEmpty && this->*p.field == kUnsetText) (this->*p.field).clear();

    for (int i = 0; i < kInfoValueCount; ++i) {
        TClassInfoValue& v = m_Values[i];
        // A value is inherited whole or not at all; a single missing part is not filled in.
        if (v.state != 0) continue;
        const TClassInfoValue& pv = parent->m_Values[i];
        v.icon = pv.icon;
        v.script = pv.script;
        // The parent stays the owner of the script, which therefore has to outlive its use by the
        // heirs.
        v.ownsScript = 0;
        v.visibilityMask = pv.visibilityMask;
        v.help = pv.help;
        v.state = 1;
    }

    const TScriptClassViewHooks& view = GetWorld().Hooks().classView;
    if (!m_Icon && parent->m_Icon) {
        m_Icon = parent->m_Icon;
        // The destructor releases m_Icon in every class, so the shared bitmap needs a reference
        // for this one.
        if (view.addRefBitmap) view.addRefBitmap(m_Icon);
    }

    // Three cases: silenced here becomes empty, not given takes the parent's sound, given stays.
    // The parent's slots are already free of the mark, so a silenced slot reaches further heirs as
    // an empty text.
    for (int s = 0; s < kAnimSoundCount; ++s) {
        if (m_AnimSounds[s] == kDontInheritText) m_AnimSounds[s].clear();
        else if (m_AnimSounds[s].empty()) m_AnimSounds[s] = parent->m_AnimSounds[s];
    }

    // The two parts are one direction, so they are never mixed: with only y given, that y is
    // dropped and both come from the parent.
    if (m_exit_vector_x == kUnsetInt || m_exit_vector_y == kUnsetInt) {
        m_exit_vector_x = parent->m_exit_vector_x;
        m_exit_vector_y = parent->m_exit_vector_y;
    }
    m_PropertiesCompleted = true;
    return nullptr;
}

// Adds the parent's methods and scripts to the class's own and then insists on an idle method.
// Unlike InheritProperties it reports a loop and passes on the parent's error, so a faulty parent
// makes its heirs fail too.
ErrName CZRScriptClass::InheritMethods() {
    if (m_MethodsCompleted) return nullptr;
    if (m_Parent) {
        if (m_Completing) return ERR_SC_INHERITANCE_LOOP;
        m_Completing = true;
        ErrName err = m_Parent->InheritMethods();
        // Cleared before the error is passed on, so that a later call is not mistaken for a loop.
        m_Completing = false;
        if (err) return err;
        bool leftOver = false;
        for (int i = 0; i < m_Parent->m_BehaviourCount; ++i) {
            // The own scripts are already in the list, so the parent's come behind them and only
            // as far as there is room.
            if (m_BehaviourCount < kMaxBehaviourScripts) m_Behaviours[m_BehaviourCount++] = m_Parent->m_Behaviours[i];
            else leftOver = true;
        }
        if (leftOver) LogMessage("class can't inherit behavior from parent. Too many behavior scripts");
        // insert() leaves an existing key alone, so a method of the same name and signature in
        // this class wins over the parent's. Verifiers and completions follow the same rule.
        m_Methods.insert(m_Parent->m_Methods.begin(), m_Parent->m_Methods.end());
        m_Verifiers.insert(m_Parent->m_Verifiers.begin(), m_Parent->m_Verifiers.end());
        m_Completions.insert(m_Parent->m_Completions.begin(), m_Parent->m_Completions.end());
    }
    TMethodKey idle{"idle", {}};
    IScriptClassCompiler* compiler = GetWorld().Hooks().classCompiler;
    // The order of the tests matters: ParseSignature fills the key that count() then looks for. A
    // method "idle" with another signature does not satisfy this, and without a compiler the check
    // fails. It comes after the merge, so an inherited idle counts.
    if (!compiler || !compiler->ParseSignature("void, Obj this", &idle.sig) || !m_Methods.count(idle)) {
        LogMessage("Script class %s has no idle method", m_Name.c_str());
        ContentError(m_Path, m_ClassLine, "class %s has no method idle (signature \"void, Obj this\") and inherits none",
                     ShownName().c_str());
        return ERR_SC_NO_IDLE;
    }
    // Set only on success, so a failed class is examined again by the next call.
    m_MethodsCompleted = 1;
    return nullptr;
}

// The out pointer may be null when only the existence matters; for an index out of range it is
// left untouched.
bool CZRScriptClass::GetBehaviourScript(int index, std::string* out) const {
    if (index < 0 || index >= m_BehaviourCount) return false;
    if (out) *out = m_Behaviours[index];
    return true;
}

// Climbs from `other` and compares before each step, so a class is its own ancestor. Null gives
// false.
bool CZRScriptClass::IsAncestorOf(const CZRScriptClass* other) const {
    // Bounded: a chain linked by hand into a loop must not hang the walk.
    for (int steps = 0; other && steps < 1 << 16; other = other->m_Parent, ++steps)
        if (other == this) return true;
    return false;
}

// The same question from the other side, with null allowed as the argument.
bool CZRScriptClass::InheritsFrom(const CZRScriptClass* other) const {
    return other && other->IsAncestorOf(this);
}

// Shared by all classes. One change of the number voids the kept answers of every class at its
// next question, without visiting them. This is needed because a new parent link also changes the
// answers of the heirs below it.
uint64_t CZRScriptClass::s_HeirGeneration = 1;

namespace {

// A class is asked about a handful of names (the game's own tests, a few script texts).
constexpr size_t kMaxHeirAnswers = 32;

} // namespace

// Answers from a small store per class before it searches. The method is const for callers but
// fills that store, so simultaneous calls on one class need care.
bool CZRScriptClass::IsHeirOf(const char* name) const {
    if (!name) return false;
    if (m_HeirAnswersOf != s_HeirGeneration) {
        m_HeirAnswers.clear();
        m_HeirAnswersOf = s_HeirGeneration;
    }
    // Mostly the same literal again: its address finds the answer, the text confirms it (a
    // buffer may hold another name at the same address by now).
    for (const THeirAnswer& a : m_HeirAnswers)
        if (a.text == name && a.name == name) return a.heir;
    // The same name from another address: the answer is reused, and the entry remembers the new
    // address so that the quick test finds it next time.
    for (THeirAnswer& a : m_HeirAnswers)
        if (a.name == name) {
            a.text = name;
            return a.heir;
        }
    const bool heir = LookUpHeir(name);
    // When the store is full, nothing is thrown out; further names are simply looked up each time.
    // The name is kept as text too, because the caller's buffer may be gone or changed later.
    if (m_HeirAnswers.size() < kMaxHeirAnswers) m_HeirAnswers.push_back({name, name, heir});
    return heir;
}

bool CZRScriptClass::LookUpHeir(const char* name) const {
    // The registry holds a class only under its name and its alternative id, so a chain in which
    // no class bears the name cannot hold the registered one: answer without the look-up (target
    // searches ask this for every object they pass).
    bool named = false;
    // Starts with the class itself, as a class is its own heir, and looks at both names of each
    // class.
    for (const CZRScriptClass* p = this; p && !named; p = p->m_Parent) named = p->m_Name == name || p->GetAltId() == name;
    if (!named) return false;
    CZRSCRegistry* registry = GetSCRegistry();
    CZRScriptClass* cls = registry ? registry->FindClass(name) : nullptr;
    // A name borne in the chain is not enough: the registry may hold another class under it, for
    // instance a later file with the same id. The registered class decides.
    return cls && cls->IsAncestorOf(this);
}

// Needs the depths set by InheritProperties. The deeper class climbs first: for depths 2 and 0 it
// takes two steps, and then both go up together until they meet or run out, which gives null.
CZRScriptClass* CZRScriptClass::CommonAncestor(CZRScriptClass* a, CZRScriptClass* b) {
    if (!a || !b) return nullptr;
    while (a && a->m_Depth > b->m_Depth) a = a->m_Parent;
    while (b && a && b->m_Depth > a->m_Depth) b = b->m_Parent;
    while (a && b && a != b) {
        a = a->m_Parent;
        b = b->m_Parent;
    }
    return (a && a == b) ? a : nullptr;
}

// Looks at the class's own names for the current season only: it neither tries to load them nor
// asks the parent.
bool CZRScriptClass::HasEntity() const {
    int season = GetGameSeason();
    if (!m_EntityNames[0].empty()) return true;
    // The range is checked before the season serves as an index; other numbers count as having no
    // seasonal name.
    return season >= kSeasonSpring && season <= kSeasonWinter && !m_EntityNames[season].empty();
}

ErrName CZRScriptClass::LoadEntity() {
    int season = GetGameSeason();
    const std::string* name = &m_EntityNames[0];
    // The seasonal name wins, and the general one serves when it is empty.
    if (season >= kSeasonSpring && season <= kSeasonWinter && !m_EntityNames[season].empty())
        name = &m_EntityNames[season];
    // No name is no error: the class simply has no entity of its own, and GetEntity turns to the
    // parent.
    if (name->empty()) return nullptr;
    const TScriptClassViewHooks& view = GetWorld().Hooks().classView;
    Entity* entity = nullptr;
    ErrName err = view.loadEntity ? view.loadEntity(name->c_str(), &entity) : ERR_NOTIMPL;
    // A loader that reports success without an entity is treated as a failure, so m_Entity is set
    // only to something real.
    if (!err && !entity) err = ERR_NOTFOUND;
    if (err) {
        LogMessage("Invalid entity (%s) specified for script class %s", name->c_str(), m_Name.c_str());
        // Without a loader nothing was tried, so the file is not blamed. The number selects the
        // attribute to point at, 0 for the general name.
        if (err != ERR_NOTIMPL) ReportMissingEntity(*name, name == &m_EntityNames[0] ? 0 : season);
        return err;
    }
    m_Entity = entity;
    return nullptr;
}

// The result of the first call is kept, null included, so a missing entity is not searched for
// again until ResetEntity. The error of LoadEntity may be ignored, as it has been logged and
// m_Entity stays null.
Entity* CZRScriptClass::GetEntity() {
    if (m_EntityLoaded) return m_Entity;
    LoadEntity();
    // Set before asking the parent, so a parent loop linked by hand ends here.
    m_EntityLoaded = 1;
    // The parent's answer is kept here too, so after a change of season the heirs have to be reset
    // along with the parent.
    if (!m_Entity && m_Parent) m_Entity = m_Parent->GetEntity();
    return m_Entity;
}

void CZRScriptClass::ReportMissingEntity(const std::string& name, int season) const {
    static const char* const kAttrs[] = {"entity", "entity_spring", "entity_autumn", "entity_winter"};
    std::vector<std::string> known;
    TFindData fd;
    static const char kSuffix[] = ".ent.xml";
    // The scan only collects names for the suggestion in the message.
    for (ErrName e = FileFindFirst(&fd, "assets/entities"); !e; e = FileFindNext(&fd)) {
        const std::string file = fd.name ? fd.name : "";
        // The name has to be longer than the suffix of 8 characters, so a file called just
        // ".ent.xml" is passed over. "hut.ent.xml" has 11 and leaves "hut".
        if (file.size() > sizeof kSuffix - 1 && StrCompareNoCase(file.c_str() + file.size() - (sizeof kSuffix - 1), kSuffix) == 0)
            known.push_back(file.substr(0, file.size() - (sizeof kSuffix - 1)));
    }
    FileFindClose(&fd);
    const std::string file = "assets/entities/" + name + ".ent.xml";
    const char* instead = m_Parent ? "the parent's entity is used" : "its objects have none";
    // A file that is there and cannot be read says so where it is (its reader's error).
    if (FileExists(file.c_str()))
        ContentWarning(m_Path, AttributeLine(kAttrs[season]), "%s %s of class %s: %s cannot be read; %s", kAttrs[season],
                       QuoteValue(name).c_str(), ShownName().c_str(), file.c_str(), instead);
    else
        ContentWarning(m_Path, AttributeLine(kAttrs[season]), "%s %s of class %s names no entity (%s)%s; %s", kAttrs[season],
                       QuoteValue(name).c_str(), ShownName().c_str(), file.c_str(), DidYouMean(name, known).c_str(), instead);
}

// Tries the names of all seasons, whatever the current one is, and reports those that fail. The
// entity kept by GetEntity is not changed.
void CZRScriptClass::CheckEntities() {
    const TScriptClassViewHooks& view = GetWorld().Hooks().classView;
    if (!view.loadEntity) return;
    for (int i = 0; i < 4; ++i) {
        if (m_EntityNames[i].empty()) continue;
        Entity* entity = nullptr;
        const ErrName err = view.loadEntity(m_EntityNames[i].c_str(), &entity);
        // A loader that answers ERR_NOTIMPL has not looked at the name, so this is no finding.
        if ((err && err != ERR_NOTIMPL) || (!err && !entity)) ReportMissingEntity(m_EntityNames[i], i);
    }
}

// Forgets only the answer of this class. Heirs that took the same entity keep theirs until they
// are reset too.
void CZRScriptClass::ResetEntity() {
    m_EntityLoaded = 0;
    m_Entity = nullptr;
}

// Returns false for an unknown name and leaves `out` as it was. True does not mean that the value
// was given: it may still be kUnsetInt.
bool CZRScriptClass::GetIntProperty(const char* attr, int32_t* out) const {
    for (const TIntProp& p : kIntProps)
        if (NameIs(attr, p.name)) {
            *out = this->*p.field;
            return true;
        }
    return false;
}

// As GetIntProperty: the text may be kUnsetText when no class in the chain gave one.
bool CZRScriptClass::GetTextProperty(const char* attr, std::string* out) const {
    for (const TTextProp& p : kTextProps)
        if (NameIs(attr, p.name)) {
            *out = this->*p.field;
            return true;
        }
    return false;
}

// Counts the rows of the table, so the indices of the getters below run from 0 in table order and
// follow any new row.
int CZRScriptClass::GetIntPropertyCount() { return static_cast<int>(sizeof kIntProps / sizeof kIntProps[0]); }
const char* CZRScriptClass::GetIntPropertyName(int index) {
    // An index out of range gives null, so callers have to check before they use the text.
    return index >= 0 && index < GetIntPropertyCount() ? kIntProps[index].name : nullptr;
}
const char* CZRScriptClass::GetIntPropertyMeaning(int index) {
    return index >= 0 && index < GetIntPropertyCount() ? kIntProps[index].meaning : nullptr;
}
int32_t CZRScriptClass::GetIntPropertyLowest(int index) {
    // kAnyValue stands both for an index out of range and for a property without a lower limit.
    return index >= 0 && index < GetIntPropertyCount() ? kIntProps[index].lowest : kAnyValue;
}
const char* CZRScriptClass::GetTextPropertyMeaning(int index) {
    return index >= 0 && index < GetTextPropertyCount() ? kTextProps[index].meaning : nullptr;
}
std::vector<std::string> CZRScriptClass::GetSpecialityNames() { return NameList(kSpecialities); }
std::vector<std::string> CZRScriptClass::GetInterfaceWords() { return NameList(kInterfaceWords); }
std::vector<std::string> CZRScriptClass::GetDamageTypeNames() { return NameList(kDamageTypes); }

int CZRScriptClass::GetTextPropertyCount() { return static_cast<int>(sizeof kTextProps / sizeof kTextProps[0]); }
const char* CZRScriptClass::GetTextPropertyName(int index) {
    return index >= 0 && index < GetTextPropertyCount() ? kTextProps[index].name : nullptr;
}
