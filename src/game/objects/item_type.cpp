/*
 * Reads item types from XML into registries, saves them, and finds them by name, number or chooser
 * position. In a load, the reader calls BeginElement and EndElement: the start tag makes a record
 * and compiles its script, a bonus tag adds bonuses, the end tag numbers and lists it. A registry
 * owns all its records but lists those of the last reading, so items may keep pointing at a
 * dropped type. The standard, custom and placeholder types are kept in the world, and
 * FindItemTypeByName asks the custom registry first.
 */
#include "game/objects/item_type.h"

#include "engine/core/log.h"
#include "engine/core/text.h"
#include "engine/files/file.h"
#include "engine/files/file_utils.h"
#include "engine/files/language_list.h"
#include "engine/files/mounts.h"
#include "engine/files/text_table.h"
#include "game/map/map_files.h"
#include "game/objects/script_class_services.h"
#include "game/world/world.h"
#include "script/script_engine.h"
#include "script/script_compiler.h"
#include "script/script_library.h"

#include <algorithm>
#include <cstring>
#include <map>

const char kStandardItemsFile[] = "data/items.xml";
const char kCustomItemsFile[] = "CurrentGame/itemsCustom.xml";

namespace item_type_detail {

// A path with this ending, in upper or lower case, makes Load open the translation table as well.
const char kCustomEnding[] = "itemsCustom.xml";
const char kCustomTable[] = "LocalGameData/itemsCustom.xml";

// A null name matches nothing, so callers may pass an element or attribute name unchecked.
bool NameIs(const char* name, const char* wanted) { return name && StrCompareNoCase(name, wanted) == 0; }

// A decimal number as the reader takes it: sign and leading digits, 0 without any.
int32_t ReadInt(const std::string& v) {
    const char* p = v.c_str();
    while (*p == ' ' || *p == '\t') ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    // Counted unsigned so that too many digits wrap round instead of overflowing a signed number:
    // "4294967297" gives 1. "-2147483648" still comes out right, and "12ab" stops at 12.
    uint32_t n = 0;
    for (; *p >= '0' && *p <= '9'; ++p) n = n * 10u + static_cast<uint32_t>(*p - '0');
    return static_cast<int32_t>(negative ? 0u - n : n);
}

// The text goes in as an argument and not as the format, since scripts and ids may contain percent
// signs.
void Log(const std::string& text) { LogMessage("%s", text.c_str()); }

// Writes to the script engine's compile log when it has one.
void WriteCompileLog(const std::string& text) {
    CScriptCompiler* compiler = GetScriptEngine().Compiler();
    if (compiler && compiler->log) compiler->log->Write(text.data(), static_cast<uint32_t>(text.size()));
}

// A path from the items file with "/" separators, or empty when it would leave the game's mounts
// (absolute, a drive letter, a ".." component).
std::string ConfinedPath(std::string path) {
    // Turned before the check, so that "scripts\..\..\x.zs" is judged as "scripts/../../x.zs" and
    // its ".." components are seen.
    for (char& c : path)
        if (c == '\\') c = '/';
    return IsConfinedDataPath(path.c_str()) ? path : std::string();
}

bool EndsWithNoCase(const char* text, const char* ending) {
    const size_t n = std::strlen(text), m = std::strlen(ending);
    // The lengths are compared first; with a text shorter than the ending, the pointer would fall
    // before its start.
    return n >= m && StrCompareNoCase(text + n - m, ending) == 0;
}

}  // namespace item_type_detail

// The signature a use script is compiled with, and so the names it may use: owner, and target as a
// point or an object. The text for any other kind is no signature, so such a script fails to
// compile.
const char* GetItemScriptSignature(int32_t kind) {
    switch (kind) {
        case kItemTargetNone: return "void, Obj owner";
        case kItemTargetLocation: return "void, Obj owner, point target";
        case kItemTargetObject: return "void, Obj owner, Obj target";
        default: return "!error!";
    }
}

// These are the words ReadItem accepts, so a saved kind reads back as itself. An invalid kind is
// saved as "!error!", which ReadItem again takes for invalid.
const char* GetItemTargetText(int32_t kind) {
    switch (kind) {
        case kItemTargetNone: return "None";
        case kItemTargetLocation: return "Location";
        case kItemTargetObject: return "Object";
        default: return "!error!";
    }
}

// The record owns its picture, so one bitmap must not be held by two records. Without a release
// hook nothing is called.
CZRItemType::~CZRItemType() {
    if (bitmap)
        if (auto release = GetWorld().Hooks().classView.releaseBitmap) release(bitmap);
}

// Compares what comes from the items file and leaves out what a reading makes anew, such as
// number, picture and compiled state. The script is compared as text, so an edited script file
// makes a different definition. A new field read from the file belongs here too, or Reuse would
// keep a record with its old value.
bool CZRItemType::SameDefinition(const CZRItemType& o) const {
    return id == o.id && image == o.image && sound == o.sound && description == o.description && level == o.level &&
           bonus == o.bonus && usecount == o.usecount && usescript == o.usescript && scripttarget == o.scripttarget &&
           important == o.important && cursed == o.cursed;
}

CZRItemRegistry::CZRItemRegistry() = default;

// Called at an item's end tag. Returns an equal record of an earlier reading in place of the new
// one, so that items keep a listed type and m_Records does not grow with each load; without a
// match it returns the new record.
CZRItemType* CZRItemRegistry::Reuse(CZRItemType* read) {
    // A record of an earlier reading, not listed again yet, with the same definition.
    auto same = [&](const std::unique_ptr<CZRItemType>& r) {
        // The new record is itself in m_Records and must not match itself. Records already listed
        // are passed over too, so two equal items in one file keep a record each.
        return r.get() != read && r->SameDefinition(*read) && std::find(m_Types.begin(), m_Types.end(), r.get()) == m_Types.end();
    };
    const auto kept = std::find_if(m_Records.begin(), m_Records.end(), same);
    if (kept == m_Records.end()) return read;
    const auto fresh = std::find_if(m_Records.begin(), m_Records.end(), [&](const auto& r) { return r.get() == read; });
    if (fresh == m_Records.end()) return read;
    // The kept record takes what this reading made (picture, table, script state); the reading's
    // record goes with the picture the kept one held.
    CZRItemType* old = kept->get();
    // Swapped, not copied: a copy would leave both records with the same bitmap, to be released
    // twice, and lose the old one.
    std::swap(old->bitmap, read->bitmap);
    old->translation = read->translation;
    old->compiled = read->compiled;
    old->isNew = read->isNew;
    old->placeholder = read->placeholder;
    old->number = read->number;
    // Destroys the record behind read, so all that is wanted from it must be taken above. old
    // points at the record itself and not into the vector, so it stays good when the elements move
    // up.
    m_Records.erase(fresh);
    return old;
}
CZRItemRegistry::~CZRItemRegistry() = default;

ErrName CZRItemRegistry::Load(const char* path) {
    using namespace item_type_detail;
    // The records stay: items made from them may still point at them.
    m_NextNumber = 1;
    // Emptied before the path is checked or the file is opened, so a load that fails at the start
    // leaves no types. Types closed before a later error stay listed.
    m_Types.clear();
    m_Current = nullptr;
    m_InItem = m_InBonus = false;
    m_Translation.reset();
    if (!path) return ERR_BADPARAMS;
    // Opened before parsing, because ReadItem hands the table to each record and translates the
    // description with it.
    if (EndsWithNoCase(path, kCustomEnding)) m_Translation = GetLanguageList()->OpenTextTable(kCustomTable);
    CXMLReader reader(this);
    const ErrName err = reader.ParseFile(path, 2048);
    // A file that breaks off inside an item leaves these set; clearing them drops the unfinished
    // type, which was not listed yet.
    m_Current = nullptr;
    m_InItem = m_InBonus = false;
    return err;
}

// Called at each start tag. Rejected elements are logged and change no state, but their end tags
// still reach EndElement.
void CZRItemRegistry::BeginElement(CXMLReader*, TXMLElement* e) {
    using namespace item_type_detail;
    if (NameIs(e->name, "items")) return;
    if (NameIs(e->name, "item")) {
        // The outer item stays current, so a bonus inside the skipped item goes to the outer one.
        if (m_InItem) {
            Log("Nested Item tags not allowed!!!");
            return;
        }
        ReadItem(e);
        return;
    }
    if (NameIs(e->name, "bonus")) {
        if (m_InBonus) {
            Log("nested bonus tags not allowed!");
            return;
        }
        if (!m_InItem || !m_Current) {
            Log("bonus tags can occur only inside Item tags!");
            return;
        }
        m_InBonus = true;
        // Refers into the open item's record. Attributes that are absent leave their value alone,
        // so a second bonus after a closed one overwrites just what it names.
        TItemBonus& b = m_Current->bonus;
        for (uint32_t i = 0; i < e->attributeCount; ++i) {
            const char* n = e->attributes[i].name;
            const int32_t v = ReadInt(UnescapeXMLText(e->attributes[i].value));
            if (NameIs(n, "health")) b.health = v;
            else if (NameIs(n, "attack")) b.attack = v;
            else if (NameIs(n, "maxattack")) b.maxattack = v;
            else if (NameIs(n, "defense_slash")) b.defense_slash = v;
            else if (NameIs(n, "defense_pierce")) b.defense_pierce = v;
            else if (NameIs(n, "level")) b.level = v;
            else if (NameIs(n, "experience")) b.experience = v;
        }
        return;
    }
    Log(std::string("Unrecognized tag in Items reader: <") + (e->name ? e->name : "") + ">");
}

// Attributes can come in any order, so they are collected first. Then come translation, script
// file, picture and target kind, and compiling last, since it needs both the final script and the
// kind.
void CZRItemRegistry::ReadItem(const TXMLElement* e) {
    using namespace item_type_detail;
    m_InItem = true;
    m_Current = nullptr;  // a type still being read is dropped (its record stays owned)
    // Owned by the registry from the start. The vector holds pointers, so t stays valid when it
    // grows.
    m_Records.push_back(std::make_unique<CZRItemType>());
    CZRItemType& t = *m_Records.back();
    t.translation = m_Translation;
    // Kept aside until the loop is done: the file must win over usescript wherever it stands, and
    // the other two are words to be turned into values.
    std::string zsFile, target, important;
    for (uint32_t i = 0; i < e->attributeCount; ++i) {
        const char* n = e->attributes[i].name;
        std::string v = UnescapeXMLText(e->attributes[i].value);
        if (NameIs(n, "id")) t.id = std::move(v);
        else if (NameIs(n, "image")) t.image = std::move(v);
        else if (NameIs(n, "sound")) t.sound = std::move(v);
        else if (NameIs(n, "description")) t.description = std::move(v);
        else if (NameIs(n, "level")) t.level = ReadInt(v);
        else if (NameIs(n, "usecount")) t.usecount = ReadInt(v);
        else if (NameIs(n, "usescript")) t.usescript = std::move(v);
        else if (NameIs(n, "zs_file")) zsFile = std::move(v);
        else if (NameIs(n, "scripttarget")) target = std::move(v);
        else if (NameIs(n, "important")) important = std::move(v);
        else if (NameIs(n, "cursed")) t.cursed = ReadInt(v);
        // "type" and unknown attributes are read and dropped.
    }
    // The translated text replaces the one read, so it is also what SameDefinition compares and
    // Save writes.
    if (m_Translation) t.description = m_Translation->Translate(t.description.c_str());
    if (!zsFile.empty()) {
        if (!t.usescript.empty()) Log("Both usescript and zs_file specified for item " + t.id);
        // Empty means the path was refused. The item is still read, with its inline script if it
        // has one.
        const std::string confined = ConfinedPath(zsFile);
        if (confined.empty()) {
            Log("zs_file of item " + t.id + " leaves the game's folders: " + zsFile);
        } else {
            ErrName err = nullptr;
            uint32_t size = 0;
            // A file that can't be read leaves the inline script in place.
            if (std::unique_ptr<char[]> text = ReadWholeFile(confined.c_str(), &err, &size))
                t.usescript.assign(text.get(), size);
        }
    }
    // Just "yes", in any case, counts; "true" or "1" gives 0.
    t.important = StrCompareNoCase(important.c_str(), "yes") == 0 ? 1 : 0;
    ErrName bitmapErr = ERR_NOTIMPL;
    auto load = GetWorld().Hooks().classView.loadBitmap;
    // No hook, no image name or a path outside the game's folders all leave the type without a
    // picture. That is logged but does not stop the item.
    if (const std::string image = ConfinedPath(t.image); load && !image.empty()) t.bitmap = load(image.c_str(), &bitmapErr);
    if (!t.bitmap) Log("can't load Item image");
    if (target.empty() || NameIs(target.c_str(), "None")) t.scripttarget = kItemTargetNone;
    else if (NameIs(target.c_str(), "Location")) t.scripttarget = kItemTargetLocation;
    else if (NameIs(target.c_str(), "Object")) t.scripttarget = kItemTargetObject;
    else t.scripttarget = kItemTargetInvalid;
    t.compiled = 0;
    // A type without a script stays at compiled 0 and nothing is reported as failed.
    if (!t.usescript.empty()) {
        if (!zsFile.empty()) WriteCompileLog("\r\nNow compiling '" + zsFile + "'...\r\n");
        else WriteCompileLog("\r\nNow compiling custom script for item '" + t.id + "'...\r\n");
        // A result other than null is the error, so the first branch is the failure; the type is
        // kept either way.
        if (GetScriptLibrary().CompileAndStore(t.id.c_str(), t.usescript.c_str(),
                                               GetItemScriptSignature(t.scripttarget), true))
            Log("Compilation failed for script " + t.usescript);
        else t.compiled = 1;
    }
    // Set at the end, when the record is complete; a bonus tag and the end tag work on it from
    // here.
    m_Current = &t;
}

void CZRItemRegistry::EndElement(CXMLReader*, TXMLElement* e) {
    if (!e->name) return;
    if (std::strcmp(e->name, "item") == 0) {
        // The item ends inside its bonus. The flag is cleared so that the next item's bonus is not
        // refused as nested, and the values already read stay.
        if (m_InBonus) {
            item_type_detail::Log("bonus tag not closed!");
            m_InBonus = false;
        }
        if (m_InItem && m_Current) {
            // Numbered before Reuse, which copies the number to the record it keeps. Counting at
            // the end tag means skipped items use up no number.
            m_Current->number = m_NextNumber++;
            m_Types.push_back(Reuse(m_Current));
        }
        m_Current = nullptr;
        m_InItem = false;
    } else if (std::strcmp(e->name, "bonus") == 0) {
        m_InBonus = false;
    }
}

// Writes the listed types in order, with the script text inline and no zs_file, so the saved file
// does not need the script files.
ErrName CZRItemRegistry::Save(const char* path) const {
    if (!path) return ERR_BADPARAMS;
    // The old file or the new one at every moment, never a cut one.
    return WriteFileReplacing(path, [&](CFile* file) -> ErrName {
        ErrName err = nullptr;
        auto put = [&](const std::string& text) { return file->Write(text.data(), static_cast<uint32_t>(text.size())); };
        // Escapes the value, since scripts and descriptions may hold quotes and angle brackets
        // that would end the attribute.
        auto attr = [](const char* indent, const char* name, const std::string& value) {
            return std::string(indent) + name + "=\"" + EscapeXMLText(value.c_str()) + "\"";
        };
        if ((err = put("\t<items>\r\n"))) return err;
        for (const CZRItemType* t : m_Types) {
            const char* i3 = "\t\t\t";
            std::string s = "\t\t<item\r\n";
            s += attr(i3, "id", t->id) + "\r\n";
            s += attr(i3, "image", t->image) + "\r\n";
            s += attr(i3, "sound", t->sound) + "\r\n";
            s += attr(i3, "level", std::to_string(t->level)) + "\r\n";
            s += attr(i3, "description", t->description) + "\r\n";
            s += attr(i3, "usecount", std::to_string(t->usecount)) + "\r\n";
            s += attr(i3, "usescript", t->usescript) + "\r\n";
            s += attr(i3, "scripttarget", GetItemTargetText(t->scripttarget)) + "\r\n";
            // Written as words because ReadItem takes nothing but "yes" for important; a 1 would
            // be read back as 0.
            s += attr(i3, "important", t->important ? "yes" : "no") + "\r\n";
            s += attr(i3, "cursed", std::to_string(t->cursed)) + ">\r\n";
            const char* i4 = "\t\t\t\t";
            const TItemBonus& b = t->bonus;
            // Written for all types, even when the values are all 0.
            s += "\t\t\t<bonus\r\n";
            s += attr(i4, "health", std::to_string(b.health)) + "\r\n";
            s += attr(i4, "attack", std::to_string(b.attack)) + "\r\n";
            s += attr(i4, "maxattack", std::to_string(b.maxattack)) + "\r\n";
            s += attr(i4, "defense_slash", std::to_string(b.defense_slash)) + "\r\n";
            s += attr(i4, "defense_pierce", std::to_string(b.defense_pierce)) + "\r\n";
            s += attr(i4, "level", std::to_string(b.level)) + "\r\n";
            s += attr(i4, "experience", std::to_string(b.experience)) + "/>\r\n";
            s += "\t\t</item>\r\n";
            // Write takes a 32-bit length. A longer text would be cut by the cast in put, so it is
            // refused instead.
            if (s.size() > UINT32_MAX) return ERR_WRITEFAIL;
            if ((err = put(s))) return err;
        }
        return put("\t</items>\r\n");
    });
}

ErrName CZRItemRegistry::ExportTranslations(const char* path) const {
    if (!path) return ERR_BADPARAMS;
    // The old table or the new one at every moment, never a cut one.
    return WriteFileReplacing(path, [&](CFile* file) -> ErrName {
        auto put = [&](const std::string& text) { return file->Write(text.data(), static_cast<uint32_t>(text.size())); };
        if (ErrName err = put("\t<translationtable>\r\n")) return err;
        for (const CZRItemType* t : m_Types) {
            // Two entries for each type, with the result left empty for the translation. A text
            // shared by two types appears twice.
            for (const std::string* text : {&t->id, &t->description}) {
                std::string entry = "\t\t<translationtableentry\r\n";
                entry += "\t\t\ttext=\"" + ExportAttributeText(text->c_str()) + "\"\r\n";
                entry += "\t\t\tresult=\"\"/>\r\n";
                if (entry.size() > UINT32_MAX) return ERR_WRITEFAIL;
                if (ErrName err = put(entry)) return err;
            }
        }
        return put("\t</translationtable>\r\n");
    });
}

// Adds a type with just an id and a number. The id is not checked: with a duplicate, FindType goes
// on finding the earlier one.
CZRItemType* CZRItemRegistry::AddType(const std::string& id) {
    m_Records.push_back(std::make_unique<CZRItemType>());
    CZRItemType* t = m_Records.back().get();
    t->id = id;
    t->translation = m_Translation;
    // Numbers stay unique when types were taken out: the next one follows the last listed.
    t->number = std::max(m_NextNumber, GetLastTypeNumber() + 1);
    // With three types read and the last removed, m_NextNumber is 4 and the last listed is 2, so
    // the new type gets max(4, 3) = 4 and 3 is not used again.
    m_NextNumber = t->number + 1;
    m_Types.push_back(t);
    return t;
}

// Takes the type off the list and keeps its record, as items may point at it. The others keep
// their numbers, so index and number - 1 no longer match.
bool CZRItemRegistry::RemoveType(int32_t index) {
    if (index < 0 || index >= GetTypeCount()) return false;
    m_Types.erase(m_Types.begin() + index);
    return true;
}

int32_t CZRItemRegistry::FindTypeByNumber(int32_t number) const {
    for (size_t i = 0; i < m_Types.size(); ++i)
        if (m_Types[i]->number == number) return static_cast<int32_t>(i);
    return -1;
}

// Unlike the tag names, ids are compared with case. The first match wins, and -1 means none.
int32_t CZRItemRegistry::FindType(const char* name) const {
    if (!name) return -1;
    for (size_t i = 0; i < m_Types.size(); ++i)
        if (m_Types[i]->id == name) return static_cast<int32_t>(i);
    return -1;
}

// Any index outside the list gives null, which lets FindTypeByName pass on the -1 of a failed
// search.
CZRItemType* CZRItemRegistry::GetType(int32_t index) const {
    return index >= 0 && index < GetTypeCount() ? m_Types[static_cast<size_t>(index)] : nullptr;
}

CZRItemType* CZRItemRegistry::FindTypeByName(const char* name) const { return GetType(FindType(name)); }

// The number of the last in the list, which is 0 for an empty one.
int32_t CZRItemRegistry::GetLastTypeNumber() const { return m_Types.empty() ? 0 : m_Types.back()->number; }

namespace item_type_detail {

// The standard item types, kept in the world.
struct TStandardItems {
    std::unique_ptr<CZRItemRegistry> registry;
};

// Gives the pointer itself by reference, so that callers can fill it or reset it. The holder is
// made at the first call in a world.
std::unique_ptr<CZRItemRegistry>& Standard() {
    std::unique_ptr<TStandardItems>& standard = GetWorld().Part<TStandardItems>();
    if (!standard) standard = std::make_unique<TStandardItems>();
    return standard->registry;
}

// The item types of the game's map, kept in the world.
struct TCustomItems {
    std::unique_ptr<CZRItemRegistry> registry;
};

std::unique_ptr<CZRItemRegistry>& Custom() {
    std::unique_ptr<TCustomItems>& custom = GetWorld().Part<TCustomItems>();
    if (!custom) custom = std::make_unique<TCustomItems>();
    return custom->registry;
}
// The stand-ins of the game's items whose types no longer exist, kept in the world.
struct TPlaceholderItems {
    std::map<std::pair<std::string, bool>, std::unique_ptr<CZRItemType>> types;
};

std::map<std::pair<std::string, bool>, std::unique_ptr<CZRItemType>>& Placeholders() {
    std::unique_ptr<TPlaceholderItems>& placeholders = GetWorld().Part<TPlaceholderItems>();
    if (!placeholders) placeholders = std::make_unique<TPlaceholderItems>();
    return placeholders->types;
}

}  // namespace item_type_detail

// Makes an empty registry on first use; reading the items file is left to the caller.
CZRItemRegistry& GetStandardItemRegistry() {
    auto& r = item_type_detail::Standard();
    if (!r) r = std::make_unique<CZRItemRegistry>();
    return *r;
}

CZRItemRegistry& GetCustomItemRegistry() {
    auto& r = item_type_detail::Custom();
    if (!r) r = std::make_unique<CZRItemRegistry>();
    return *r;
}

// Destroys the records, so no item may still use a type from either registry. The next request
// makes new, empty ones.
void ResetItemRegistries() {
    item_type_detail::Custom().reset();
    item_type_detail::Standard().reset();
}

// For the custom types alone; items made from them must be gone, while standard types stay valid.
void ResetCustomItemRegistry() { item_type_detail::Custom().reset(); }

CZRItemType* FindItemTypeByName(const char* name) {
    if (CZRItemType* t = GetCustomItemRegistry().FindTypeByName(name)) return t;
    return GetStandardItemRegistry().FindTypeByName(name);
}

// Both registries must be loaded first. A custom type counts as new when no standard type has its
// id; otherwise it replaces that one.
void MarkNewItemTypes(CZRItemRegistry& custom, const CZRItemRegistry& standard) {
    for (int32_t i = 0; i < custom.GetTypeCount(); ++i) {
        CZRItemType* t = custom.GetType(i);
        t->isNew = standard.FindType(t->id.c_str()) < 0 ? 1 : 0;
    }
}

CZRItemType* GetPlaceholderItemType(const std::string& id, bool important) {
    auto& all = item_type_detail::Placeholders();
    // Looking up a missing key adds an empty pointer, which the next step fills. Later calls with
    // the same id and importance get the same type.
    std::unique_ptr<CZRItemType>& t = all[{id, important}];
    if (!t) {
        t = std::make_unique<CZRItemType>();
        t->id = id;
        t->placeholder = true;
        t->important = important ? 1 : 0;
    }
    return t.get();
}

namespace item_type_detail {

// The chooser's types, in its order (position 1 is "<None>", so index i is position i + 2).
std::vector<const CZRItemType*> ChooserTypes() {
    std::vector<const CZRItemType*> out;
    const CZRItemRegistry& standard = GetStandardItemRegistry();
    const CZRItemRegistry& custom = GetCustomItemRegistry();
    for (int32_t i = 0; i < standard.GetTypeCount(); ++i) {
        const CZRItemType* t = standard.GetType(i);
        // A standard type is left out when a custom type of its id is not marked new, so the
        // result depends on MarkNewItemTypes having run.
        const CZRItemType* replacing = custom.FindTypeByName(t->id.c_str());
        if (!replacing || replacing->isNew) out.push_back(t);
    }
    for (int32_t i = 0; i < custom.GetTypeCount(); ++i) out.push_back(custom.GetType(i));
    return out;
}

}  // namespace item_type_detail

// The shown list starts with "<None>", translated when there is a main table, so a list index is
// one less than the chooser position.
std::vector<std::string> GetItemChooserList() {
    CTextTable* main = GetLanguageList()->GetMainTable();
    std::vector<std::string> list{main ? main->Translate("<None>") : "<None>"};
    for (const CZRItemType* t : item_type_detail::ChooserTypes()) list.push_back(t->id);
    return list;
}

// Searches by id and not by pointer, so a record from an earlier reading still finds its place.
// Null and unknown types give 0; index 1 gives 1 + 2 = 3.
int32_t GetItemComboIndex(const CZRItemType* type) {
    if (!type) return 0;
    const std::vector<const CZRItemType*> types = item_type_detail::ChooserTypes();
    for (size_t i = 0; i < types.size(); ++i)
        if (types[i]->id == type->id) return static_cast<int32_t>(i) + 2;
    return 0;
}

std::string GetItemComboName(int32_t position) {
    const std::vector<const CZRItemType*> types = item_type_detail::ChooserTypes();
    // Positions 0 and 1 name no type. With three types, 2 to 4 are valid and 5 gives 5 - 2 = 3,
    // one past the end.
    if (position < 2 || position - 2 >= static_cast<int32_t>(types.size())) return std::string();
    return types[static_cast<size_t>(position - 2)]->id;
}
