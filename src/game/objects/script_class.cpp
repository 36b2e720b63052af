#include "game/objects/script_class.h"

#include "engine/core/failure_note.h"
#include "engine/core/log.h"
#include "engine/core/scope_trace.h"
#include "engine/core/text.h"
#include "game/objects/sc_registry.h"
#include "game/objects/seasons.h"
#include "game/orders/cmd_registry.h"
#include "game/world/world.h"

#include <climits>
#include <cstring>

const char ERR_SC_METHOD_NO_SIGNATURE[] = "\"Method has no signature\"";
const char ERR_SC_METHOD_NO_ZS[] = "\"Method definition references no ZS file\"";
const char ERR_SC_SCRIPT[] = "\"Error in script\"";
const char ERR_SC_INVALID_PARENT[] = "\"Invalid parent\"";
const char ERR_SC_INHERITANCE_LOOP[] = "\"Loop in inheritance tree\"";
const char ERR_SC_NO_IDLE[] = "\"Script class doesn't have and doesn't inherit an idle method\"";

const char kUnsetText[] = "**Invalid**";
const char kDontInheritText[] = "**DontInherit**";

namespace {

// How an integer attribute is read.
enum class IntParse : uint8_t { Plain, DamageType, AutoRepair, Speciality, Interface };
// How a derived class completes a field beyond "take the parent's while still marked".
enum class Fill : uint8_t { Unset, Then0, Then1, Then0x30, DamageType, ExitVector };

struct TIntProp {
    const char* name;
    int32_t CZRScriptClass::*field;
    IntParse parse;
    Fill fill;
};

enum class TextParse : uint8_t { Plain, Translate };

struct TTextProp {
    const char* name;
    std::string CZRScriptClass::*field;
    TextParse parse;
    bool thenEmpty;  // still unset after the parent's: empty
};

using C = CZRScriptClass;
#define ZR_INT(n) {#n, &C::m_##n, IntParse::Plain, Fill::Unset}

// In the order of the file format's attribute table.
const TIntProp kIntProps[] = {
    ZR_INT(maxhealth),
    ZR_INT(minattack),
    ZR_INT(maxattack),
    ZR_INT(attack_delay),
    ZR_INT(defense_slash),
    ZR_INT(defense_pierce),
    ZR_INT(sight),
    ZR_INT(range),
    ZR_INT(min_range),
    ZR_INT(max_army),
    ZR_INT(heroarmyexpgain),
    ZR_INT(speed_modify),
    ZR_INT(splash_radius),
    ZR_INT(target_priority),
    ZR_INT(max_food),
    ZR_INT(repair_rate),
    ZR_INT(desync_hash),
    {"inventory_size", &C::m_inventory_size, IntParse::Plain, Fill::Then0},
    ZR_INT(max_load),
    ZR_INT(delete_empty),
    ZR_INT(formation_priority),
    ZR_INT(formation_radius),
    ZR_INT(radius),
    ZR_INT(selection_radius),
    ZR_INT(speed),
    {"exit_interval", &C::m_exit_interval, IntParse::Plain, Fill::Then0},
    ZR_INT(itemmanage),
    ZR_INT(minlevel),
    ZR_INT(levelperitem),
    ZR_INT(healthbaroffset),
    ZR_INT(initial_z),
    ZR_INT(house_pop_bonus),
    {"damage_type", &C::m_damage_type, IntParse::DamageType, Fill::DamageType},
    {"auto_repair", &C::m_auto_repair, IntParse::AutoRepair, Fill::Unset},
    ZR_INT(damaged_by_ghost),
    ZR_INT(feeds),
    ZR_INT(can_be_invisible),
    {"speciality", &C::m_speciality, IntParse::Speciality, Fill::Then0},
    {"interface", &C::m_interface, IntParse::Interface, Fill::Then0x30},
    {"snapdistance", &C::m_snapdistance, IntParse::Plain, Fill::Then1},
    ZR_INT(is_central_building),
    ZR_INT(can_be_captured),
    ZR_INT(can_be_attacked),
    ZR_INT(produces_gold),
    ZR_INT(produces_food),
    ZR_INT(is_single_building),
    ZR_INT(settlement_food),
    ZR_INT(settlement_gold),
    ZR_INT(settlement_maxfood),
    ZR_INT(settlement_maxgold),
    ZR_INT(population),
    ZR_INT(max_population),
    ZR_INT(max_units),
    ZR_INT(capture_health_percent),
    ZR_INT(can_be_cloned),
    {"exit_vector_x", &C::m_exit_vector_x, IntParse::Plain, Fill::ExitVector},
    {"exit_vector_y", &C::m_exit_vector_y, IntParse::Plain, Fill::ExitVector},
    ZR_INT(target_factor),
    ZR_INT(water_unit),
    ZR_INT(build_ship_variation),
    ZR_INT(max_units_to_board),
    ZR_INT(respawn_time),
    ZR_INT(hides_units),
    ZR_INT(no_transparent_draw),
    ZR_INT(always_visible_on_minimap),
};
#undef ZR_INT

#define ZR_TEXT(n) {#n, &C::m_##n, TextParse::Plain, false}
const TTextProp kTextProps[] = {
    ZR_TEXT(itemtypes),
    ZR_TEXT(select_class),
    {"display_name", &C::m_display_name, TextParse::Translate, false},
    {"display_name_plural", &C::m_display_name_plural, TextParse::Translate, false},
    ZR_TEXT(edittree_pos),
    ZR_TEXT(help),
    ZR_TEXT(wall_set),
    {"importsettlement", &C::m_importsettlement, TextParse::Plain, true},
    ZR_TEXT(projectile_class),
    ZR_TEXT(ambient_sound1),
    ZR_TEXT(ambient_sound2),
    ZR_TEXT(building_projectile_class),
    ZR_TEXT(settlement_icon_name),
    ZR_TEXT(respawn_item),
    ZR_TEXT(minimap_icon_type),
};
#undef ZR_TEXT

const char* const kSpecialities[] = {
    "defensive stand", "berserk",      "spread damage", "attack skill", "defense skill",
    "death blow",      "charge",       "trample damage", "spike damage", "splash damage",
    "vampire blow",    "sacrificing blow", "freedom",
};

const char* const kDamageTypes[] = {"slash", "pierce", "siege", "none"};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Leading blanks, an optional sign, digits; stops at the first other character; no digits reads
// as 0. Values beyond 32 bits saturate instead of wrapping.
int32_t ReadInt(const char* text) {
    const char* p = text;
    while (IsBlank(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int64_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        if (v > static_cast<int64_t>(INT32_MAX) + 1) v = static_cast<int64_t>(INT32_MAX) + 1;
    }
    if (negative) v = -v;
    if (v > INT32_MAX) v = INT32_MAX;
    return static_cast<int32_t>(v);
}

bool NameIs(const char* name, const char* expected) { return StrCompareNoCase(name, expected) == 0; }

// The attribute value of that name (case-blind), unescaped; empty when absent.
std::string AttributeOf(const TXMLElement* e, const char* name) {
    if (!e) return std::string();
    std::string value;
    for (uint32_t i = 0; i < e->attributeCount; ++i)
        if (NameIs(e->attributes[i].name, name)) value = UnescapeXMLText(e->attributes[i].value);
    return value;
}

void SplitAtCommas(const std::string& text, void (*apply)(const std::string& piece, int32_t* bits), int32_t* bits) {
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        apply(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start), bits);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
}

void ApplySpeciality(const std::string& piece, int32_t* bits) {
    for (int i = 0; i < static_cast<int>(sizeof kSpecialities / sizeof kSpecialities[0]); ++i)
        if (piece == kSpecialities[i]) *bits |= 1 << i;
}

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

// Enters a named scope and appends a path to it; both leave together.
class CPathScope {
public:
    CPathScope(const char* name, const char* path) : m_Entry(name) {
        if (CScopeTrace* t = GetScopeTrace()) t->Printf("%s ", path ? path : "");
    }

private:
    CScopeEntry m_Entry;
};

} // namespace

CZRScriptClass::CZRScriptClass() {
    for (const TIntProp& p : kIntProps) this->*p.field = kUnsetInt;
    for (const TTextProp& p : kTextProps) this->*p.field = kUnsetText;
    m_damage_type = kDamageNotGiven;
    m_SelectSound = kUnsetText;
    m_CommandSound = kUnsetText;
}

CZRScriptClass::~CZRScriptClass() {
    const TScriptClassViewHooks& view = GetWorld().Hooks().classView;
    if (m_Icon && view.releaseBitmap) view.releaseBitmap(m_Icon);
    IScriptClassCompiler* compiler = GetWorld().Hooks().classCompiler;
    for (TClassInfoValue& v : m_Values)
        if (v.ownsScript && v.script && compiler) compiler->FreeValueScript(v.script);
    // Value icons are kept until the end of the run on purpose: copies in derived classes share
    // them without a reference of their own.
}

ErrName CZRScriptClass::Load(const char* path) { return Parse(path, nullptr, 0, false); }

ErrName CZRScriptClass::LoadBuffer(const char* data, size_t size, const char* path) {
    return Parse(path, data, size, true);
}

ErrName CZRScriptClass::Parse(const char* path, const char* data, size_t size, bool fromBuffer) {
    ForgetHeirAnswers();  // the name and the alternative id come from the file
    CPathScope scope("ScriptClass.Load", path);
    if (!path) return ERR_BADPARAMS;
    m_Path = path;
    m_ElementError = nullptr;
    ErrName err;
    {
        CXMLReader reader(this);
        err = fromBuffer ? reader.ParseBuffer(data ? data : "", size, 2048) : reader.ParseFile(path, 2048);
    }
    // An element's error stops the file; expat may still have complained about what followed.
    if (m_ElementError) return m_ElementError;
    if (err) return err;
    if (m_Name.empty()) {
        LogMessage("Script class in file %s has no name", path);
        return ERR_INVALIDFORMAT;
    }
    if (m_CppClass.empty()) {
        LogMessage("Script class %s in file %s has no CPP class specified", m_Name.c_str(), path);
        return ERR_INVALIDFORMAT;
    }
    return nullptr;
}

void CZRScriptClass::BeginElement(CXMLReader* reader, TXMLElement* element) {
    if (m_ElementError) return;
    m_ElementError = HandleElement(reader, element);
    // No target: the reader drops every later event of the document.
    if (m_ElementError && reader) reader->SetHandler(nullptr);
}

void CZRScriptClass::EndElement(CXMLReader*, TXMLElement*) {}

ErrName CZRScriptClass::HandleElement(CXMLReader*, TXMLElement* e) {
    const char* n = e->name;
    if (NameIs(n, "class")) return OnClass(e);
    if (NameIs(n, "method")) return OnMethod(e);
    if (NameIs(n, "behavior")) return OnBehaviour(e);
    for (int i = 0; i < kInfoValueCount; ++i) {
        char valueName[] = "value0";
        valueName[5] = static_cast<char>('0' + i);
        if (NameIs(n, valueName)) return OnValue(e, i);
    }
    if (NameIs(n, "properties")) return OnProperties(e);
    if (NameIs(n, "nodefcmdinherit")) {
        m_NoDefCmdInherit = 1;
        return nullptr;
    }
    if (NameIs(n, "defaultcmd")) return OnDefaultCmd(e);
    if (NameIs(n, "cmd")) return OnCmd(e);
    if (NameIs(n, "comment")) return nullptr;
    if (NameIs(n, "sounds")) return OnSounds(e);
    LogMessage("Unrecognized tag in script class: <%s>", n);
    return nullptr;
}

ErrName CZRScriptClass::OnClass(TXMLElement* e) {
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
    // Destination locks are drawn only for debugging.
    if (m_Name == "DestLock" && !GetVisibleDestLocks()) m_EntityNames[0].clear();
    return nullptr;
}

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

ErrName CZRScriptClass::ScriptSignatureOf(const char* path, TScriptSigKey* out) {
    IScriptClassCompiler* compiler = GetWorld().Hooks().classCompiler;
    if (compiler && compiler->FindScriptSignature(path, out)) return nullptr;
    return CompileMethod(path, out);
}

ErrName CZRScriptClass::OnMethod(TXMLElement* e) {
    std::string sig, zs, verify, onfinish;
    for (uint32_t i = 0; i < e->attributeCount; ++i) {
        const char* a = e->attributes[i].name;
        if (NameIs(a, "sig")) sig = UnescapeXMLText(e->attributes[i].value);
        else if (NameIs(a, "zs")) zs = UnescapeXMLText(e->attributes[i].value);
        else if (NameIs(a, "verify")) verify = UnescapeXMLText(e->attributes[i].value);
        else if (NameIs(a, "onfinish")) onfinish = UnescapeXMLText(e->attributes[i].value);
    }
    if (sig.empty()) {
        LogMessage("Empty signature in method in class %s", m_Name.c_str());
        return ERR_SC_METHOD_NO_SIGNATURE;
    }
    if (zs.empty()) {
        LogMessage("Method %s has no ZS file reference in class %s", sig.c_str(), m_Name.c_str());
        return ERR_SC_METHOD_NO_ZS;
    }
    TMethodKey key{sig, {}};
    if (ErrName err = ScriptSignatureOf(zs.c_str(), &key.sig)) return err;
    m_Methods[key] = zs;

    if (!verify.empty()) {
        TMethodKey vkey{sig, {}};
        if (ErrName err = ScriptSignatureOf(verify.c_str(), &vkey.sig)) {
            LogMessage("Error compiling script verifier: %s", verify.c_str());
            return err;
        }
        m_Verifiers[vkey] = verify;
    }
    if (!onfinish.empty()) {
        TMethodKey fkey{sig, {}};
        if (ErrName err = ScriptSignatureOf(onfinish.c_str(), &fkey.sig)) {
            LogMessage("Error compiling OnFinish script : %s", onfinish.c_str());
            return err;
        }
        m_Completions[fkey] = onfinish;
    }
    return nullptr;
}

ErrName CZRScriptClass::OnBehaviour(TXMLElement* e) {
    if (m_BehaviourCount >= kMaxBehaviourScripts) return nullptr;
    std::string script = AttributeOf(e, "script");
    if (script.empty()) return nullptr;
    IScriptClassCompiler* compiler = GetWorld().Hooks().classCompiler;
    ErrName err = ERR_NOTIMPL;
    if (compiler) {
        std::string line = "\r\nNow compiling '" + script + "'...\r\n";
        compiler->WriteCompileLog(line.c_str());
        err = compiler->LoadBehaviour(script.c_str());
    }
    if (err) {
        LogMessage("Can't compile Behavior Script: %s", script.c_str());
        // The compiler's first message names the line; the class goes on without the script.
        std::string why = compiler ? compiler->LastCompileMessage() : std::string();
        NoteDataProblem("class " + m_Name + ": behaviour script " + script + " does not compile" +
                        (why.empty() ? "" : ": " + why) + " (" + err + ")");
        return nullptr;
    }
    m_Behaviours[m_BehaviourCount++] = script;
    return nullptr;
}

void CZRScriptClass::SetIcon(TSharedBitmap** slot, const char* name, const char* message) {
    const TScriptClassViewHooks& view = GetWorld().Hooks().classView;
    if (*slot && view.releaseBitmap) view.releaseBitmap(*slot);
    *slot = nullptr;
    ErrName err = ERR_NOTIMPL;
    if (view.loadBitmap) *slot = view.loadBitmap(name, &err);
    if (!*slot) LogMessage(message, name, m_Name.c_str());
}

ErrName CZRScriptClass::OnValue(TXMLElement* e, int index) {
    TClassInfoValue& v = m_Values[index];
    v.state = 1;
    for (uint32_t i = 0; i < e->attributeCount; ++i) {
        const char* a = e->attributes[i].name;
        std::string value = UnescapeXMLText(e->attributes[i].value);
        if (NameIs(a, "icon")) {
            SetIcon(&v.icon, value.c_str(), "Can't load value icon bitmap '%s' for class '%s'");
        } else if (NameIs(a, "script")) {
            IScriptClassCompiler* compiler = GetWorld().Hooks().classCompiler;
            if (v.ownsScript && v.script && compiler) compiler->FreeValueScript(v.script);
            v.script = compiler ? compiler->CompileValueScript(value.c_str()) : nullptr;
            v.ownsScript = 1;
        } else if (NameIs(a, "flags")) {
            v.visibilityMask = static_cast<uint32_t>(ReadInt(value.c_str()));
        } else if (NameIs(a, "help")) {
            v.help = value;
        }
    }
    return nullptr;
}

ErrName CZRScriptClass::OnProperties(TXMLElement* e) {
    for (uint32_t i = 0; i < e->attributeCount; ++i) {
        const char* a = e->attributes[i].name;
        std::string value = UnescapeXMLText(e->attributes[i].value);
        if (NameIs(a, "icon")) {
            SetIcon(&m_Icon, value.c_str(), "Can't load class icon bitmap '%s' for class '%s'");
            continue;
        }
        bool done = false;
        for (const TIntProp& p : kIntProps) {
            if (!NameIs(a, p.name)) continue;
            done = true;
            int32_t& field = this->*p.field;
            switch (p.parse) {
            case IntParse::Plain: field = ReadInt(value.c_str()); break;
            case IntParse::DamageType: {
                int32_t type = kDamageNotGiven;
                for (int t = 0; t < 4; ++t)
                    if (value == kDamageTypes[t]) type = t;
                if (type == kDamageNotGiven) LogMessage("Invalid attack type in class definition for %s", value.c_str());
                field = type;
                break;
            }
            case IntParse::AutoRepair:
                if (NameIs(value.c_str(), "no")) field = 0;
                else if (NameIs(value.c_str(), "yes")) field = 1;
                else LogMessage("Invalid auto_repair value in class %s", m_Name.c_str());
                break;
            case IntParse::Speciality:
                field = 0;
                SplitAtCommas(value, ApplySpeciality, &field);
                break;
            case IntParse::Interface:
                field = kIfaceThumb | kIfaceHealth;
                SplitAtCommas(value, ApplyInterfaceWord, &field);
                break;
            }
            break;
        }
        if (done) continue;
        for (const TTextProp& p : kTextProps) {
            if (!NameIs(a, p.name)) continue;
            if (p.parse == TextParse::Translate) {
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
    for (uint32_t i = 0; i < e->attributeCount; ++i) {
        const char* a = e->attributes[i].name;
        std::string value = UnescapeXMLText(e->attributes[i].value);
        if (NameIs(a, "select")) {
            m_SelectSound = value;
            continue;
        }
        if (NameIs(a, "command")) {
            m_CommandSound = value;
            continue;
        }
        int first = -1, count = 0;
        if (NameIs(a, "walk")) first = 0, count = 4;
        else if (NameIs(a, "attack")) first = 4, count = 4;
        else if (NameIs(a, "die")) first = 8, count = 4;
        else if (NameIs(a, "idle")) first = 12, count = 4;
        else if (NameIs(a, "taunt")) first = 19, count = 1;
        else {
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

ErrName CZRScriptClass::OnDefaultCmd(TXMLElement* e) {
    if (!e->parent || !NameIs(e->parent->name, "class"))
        LogMessage("'defaultcmd' tag should appear only inside 'class' tag");
    return nullptr;
}

ErrName CZRScriptClass::OnCmd(TXMLElement* e) {
    int32_t ctrl = 0;
    std::string name;
    for (uint32_t i = 0; i < e->attributeCount; ++i) {
        const char* a = e->attributes[i].name;
        if (NameIs(a, "ctrl")) ctrl = ReadInt(UnescapeXMLText(e->attributes[i].value).c_str());
        else if (NameIs(a, "name")) name = UnescapeXMLText(e->attributes[i].value);
    }
    if (!e->parent || !NameIs(e->parent->name, "defaultcmd")) {
        LogMessage("'cmd' tag should apear inside a 'defaultcmd' tag.Error!");
        return nullptr;
    }
    std::string target = AttributeOf(e->parent, "target");
    CCmdRegistry* registry = GetWorld().GetCmdRegistry();
    CCmdDesc* desc = registry ? registry->FindCmd(name.c_str()) : nullptr;
    if (!desc) {
        LogMessage("Unknown Command: %s", name.c_str());
        return nullptr;
    }
    registry->AddDefaultCmd(this, target.c_str(), desc, ctrl != 0);
    return nullptr;
}

ErrName CZRScriptClass::InheritProperties() {
    if (m_PropertiesCompleted || m_Completing) return nullptr;
    if (!m_Parent) {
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
    m_Depth = parent->m_Depth + 1;

    for (const TIntProp& p : kIntProps) {
        int32_t& field = this->*p.field;
        switch (p.fill) {
        case Fill::DamageType:
            if (field == kDamageNotGiven) field = parent->*p.field;
            break;
        case Fill::ExitVector:
            break;  // both together below
        default:
            if (field == kUnsetInt) field = parent->*p.field;
            break;
        }
    }
    for (const TTextProp& p : kTextProps)
        if (this->*p.field == kUnsetText) this->*p.field = parent->*p.field;
    if (m_SelectSound == kUnsetText) m_SelectSound = parent->m_SelectSound;
    if (m_CommandSound == kUnsetText) m_CommandSound = parent->m_CommandSound;

    // Fallbacks for derived classes only.
    for (const TIntProp& p : kIntProps) {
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
        if (v.state != 0) continue;
        const TClassInfoValue& pv = parent->m_Values[i];
        v.icon = pv.icon;
        v.script = pv.script;
        v.ownsScript = 0;
        v.visibilityMask = pv.visibilityMask;
        v.help = pv.help;
        v.state = 1;
    }

    const TScriptClassViewHooks& view = GetWorld().Hooks().classView;
    if (!m_Icon && parent->m_Icon) {
        m_Icon = parent->m_Icon;
        if (view.addRefBitmap) view.addRefBitmap(m_Icon);
    }

    for (int s = 0; s < kAnimSoundCount; ++s) {
        if (m_AnimSounds[s] == kDontInheritText) m_AnimSounds[s].clear();
        else if (m_AnimSounds[s].empty()) m_AnimSounds[s] = parent->m_AnimSounds[s];
    }

    if (m_exit_vector_x == kUnsetInt || m_exit_vector_y == kUnsetInt) {
        m_exit_vector_x = parent->m_exit_vector_x;
        m_exit_vector_y = parent->m_exit_vector_y;
    }
    m_PropertiesCompleted = true;
    return nullptr;
}

ErrName CZRScriptClass::InheritMethods() {
    if (m_MethodsCompleted) return nullptr;
    if (m_Parent) {
        if (m_Completing) return ERR_SC_INHERITANCE_LOOP;
        m_Completing = true;
        ErrName err = m_Parent->InheritMethods();
        m_Completing = false;
        if (err) return err;
        bool leftOver = false;
        for (int i = 0; i < m_Parent->m_BehaviourCount; ++i) {
            if (m_BehaviourCount < kMaxBehaviourScripts) m_Behaviours[m_BehaviourCount++] = m_Parent->m_Behaviours[i];
            else leftOver = true;
        }
        if (leftOver) LogMessage("class can't inherit behavior from parent. Too many behavior scripts");
        m_Methods.insert(m_Parent->m_Methods.begin(), m_Parent->m_Methods.end());
        m_Verifiers.insert(m_Parent->m_Verifiers.begin(), m_Parent->m_Verifiers.end());
        m_Completions.insert(m_Parent->m_Completions.begin(), m_Parent->m_Completions.end());
    }
    TMethodKey idle{"idle", {}};
    IScriptClassCompiler* compiler = GetWorld().Hooks().classCompiler;
    if (!compiler || !compiler->ParseSignature("void, Obj this", &idle.sig) || !m_Methods.count(idle)) {
        LogMessage("Script class %s has no idle method", m_Name.c_str());
        return ERR_SC_NO_IDLE;
    }
    m_MethodsCompleted = 1;
    return nullptr;
}

bool CZRScriptClass::GetBehaviourScript(int index, std::string* out) const {
    if (index < 0 || index >= m_BehaviourCount) return false;
    if (out) *out = m_Behaviours[index];
    return true;
}

bool CZRScriptClass::IsAncestorOf(const CZRScriptClass* other) const {
    // Bounded: a chain linked by hand into a loop must not hang the walk.
    for (int steps = 0; other && steps < 1 << 16; other = other->m_Parent, ++steps)
        if (other == this) return true;
    return false;
}

bool CZRScriptClass::InheritsFrom(const CZRScriptClass* other) const {
    return other && other->IsAncestorOf(this);
}

uint64_t CZRScriptClass::s_HeirGeneration = 1;

namespace {

// A class is asked about a handful of names (the game's own tests, a few script texts).
constexpr size_t kMaxHeirAnswers = 32;

} // namespace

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
    for (THeirAnswer& a : m_HeirAnswers)
        if (a.name == name) {
            a.text = name;
            return a.heir;
        }
    const bool heir = LookUpHeir(name);
    if (m_HeirAnswers.size() < kMaxHeirAnswers) m_HeirAnswers.push_back({name, name, heir});
    return heir;
}

bool CZRScriptClass::LookUpHeir(const char* name) const {
    // The registry holds a class only under its name and its alternative id, so a chain in which
    // no class bears the name cannot hold the registered one: answer without the look-up (target
    // searches ask this for every object they pass).
    bool named = false;
    for (const CZRScriptClass* p = this; p && !named; p = p->m_Parent) named = p->m_Name == name || p->GetAltId() == name;
    if (!named) return false;
    CZRSCRegistry* registry = GetSCRegistry();
    CZRScriptClass* cls = registry ? registry->FindClass(name) : nullptr;
    return cls && cls->IsAncestorOf(this);
}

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

bool CZRScriptClass::HasEntity() const {
    int season = GetGameSeason();
    if (!m_EntityNames[0].empty()) return true;
    return season >= kSeasonSpring && season <= kSeasonWinter && !m_EntityNames[season].empty();
}

ErrName CZRScriptClass::LoadEntity() {
    int season = GetGameSeason();
    const std::string* name = &m_EntityNames[0];
    if (season >= kSeasonSpring && season <= kSeasonWinter && !m_EntityNames[season].empty())
        name = &m_EntityNames[season];
    if (name->empty()) return nullptr;
    const TScriptClassViewHooks& view = GetWorld().Hooks().classView;
    Entity* entity = nullptr;
    ErrName err = view.loadEntity ? view.loadEntity(name->c_str(), &entity) : ERR_NOTIMPL;
    if (!err && !entity) err = ERR_NOTFOUND;
    if (err) {
        LogMessage("Invalid entity (%s) specified for script class %s", name->c_str(), m_Name.c_str());
        return err;
    }
    m_Entity = entity;
    return nullptr;
}

Entity* CZRScriptClass::GetEntity() {
    if (m_EntityLoaded) return m_Entity;
    LoadEntity();
    // Set before asking the parent, so a parent loop linked by hand ends here.
    m_EntityLoaded = 1;
    if (!m_Entity && m_Parent) m_Entity = m_Parent->GetEntity();
    return m_Entity;
}

void CZRScriptClass::ResetEntity() {
    m_EntityLoaded = 0;
    m_Entity = nullptr;
}

bool CZRScriptClass::GetIntProperty(const char* attr, int32_t* out) const {
    for (const TIntProp& p : kIntProps)
        if (NameIs(attr, p.name)) {
            *out = this->*p.field;
            return true;
        }
    return false;
}

bool CZRScriptClass::GetTextProperty(const char* attr, std::string* out) const {
    for (const TTextProp& p : kTextProps)
        if (NameIs(attr, p.name)) {
            *out = this->*p.field;
            return true;
        }
    return false;
}

int CZRScriptClass::GetIntPropertyCount() { return static_cast<int>(sizeof kIntProps / sizeof kIntProps[0]); }
const char* CZRScriptClass::GetIntPropertyName(int index) {
    return index >= 0 && index < GetIntPropertyCount() ? kIntProps[index].name : nullptr;
}
int CZRScriptClass::GetTextPropertyCount() { return static_cast<int>(sizeof kTextProps / sizeof kTextProps[0]); }
const char* CZRScriptClass::GetTextPropertyName(int index) {
    return index >= 0 && index < GetTextPropertyCount() ? kTextProps[index].name : nullptr;
}
