/*
 * Loads the script classes of a folder, links them into an inheritance tree and makes map objects
 * from them. LoadAll drives the order: Load hands each class file to AddClass, ResolveParents then
 * links and checks the whole set, and only after that are inherited properties and methods filled
 * in. m_Owned holds the classes, while m_Classes holds plain pointers to them under one or two
 * names. CreateInstance finds a class by name, and CreateCppObject picks the C++ type from a fixed
 * table and starts the object's scripts. The registry itself lives in the world, so the free
 * functions reach it there.
 */
#include "game/objects/sc_registry.h"

#include "engine/core/log.h"
#include "engine/core/scope_trace.h"
#include "engine/core/text.h"
#include "engine/files/content_report.h"
#include "engine/files/mounts.h"
#include "game/units/feedback.h"
#include "game/objects/script_obj.h"
#include "game/objects/script_class.h"
#include "game/buildings/barrack.h"
#include "game/buildings/gate.h"
#include "game/buildings/item_holder.h"
#include "game/buildings/outpost.h"
#include "game/buildings/sacrifice.h"
#include "game/buildings/tavern.h"
#include "game/buildings/teleport.h"
#include "game/buildings/town_hall.h"
#include "game/queries/map_area.h"
#include "game/units/catapult.h"
#include "game/units/druid.h"
#include "game/units/flying.h"
#include "game/units/ghost.h"
#include "game/units/hero.h"
#include "game/units/ship.h"
#include "game/units/unit.h"
#include "game/units/wagon.h"
#include "game/world/world.h"

#include <cstring>

namespace {

// The game's script classes, kept in the world.
std::unique_ptr<CZRSCRegistry>& Registry() { return GetWorld().Part<CZRSCRegistry>(); }

using BuiltInFactory = CZRMapObj* (*)(CZRScriptClass* cls);

template <class T> CZRMapObj* Make(CZRScriptClass* cls) { return new T(cls, 1); }

struct TBuiltInClass {
    const char* name;
    BuiltInFactory make;  // null: not in this build yet
};

// Matched in this order, exactly (case matters). "CZRDecor" makes a CZRDecorObj.
const TBuiltInClass kBuiltInClasses[] = {
    {"CZRScriptObj", Make<CZRScriptObj>},
    {"CZRUnit", Make<CZRUnit>},
    {"CZRBuilding", Make<CZRBuilding>},
    {"CZRBarrack", Make<CZRBarrack>},
    {"CZRTownHall", Make<CZRTownHall>},
    {"CZRHero", Make<CZRHero>},
    {"CZRDruid", Make<CZRDruid>},
    {"CZRGhost", Make<CZRGhost>},
    {"CZRWagon", Make<CZRWagon>},
    {"CZRCatapult", Make<CZRCatapult>},
    {"CZRItemHolder", Make<CZRItemHolder>},
    {"CZRArea", Make<CZRArea>},
    {"CZRAdvArea", Make<CZRAdvArea>},
    {"CZRSacrifice", Make<CZRSacrifice>},
    {"CZRDecor", Make<CZRDecorObj>},
    {"CZRFeedback", Make<CZRFeedback>},
    {"CZRMapObj", Make<CZRMapObj>},
    {"CZRGate", Make<CZRGate>},
    {"CZRTavern", Make<CZRTavern>},
    {"CZRTeleport", Make<CZRTeleport>},
    {"CZROutpost", Make<CZROutpost>},
    {"CZRShip", Make<CZRShip>},
    {"CZRFlyingUnit", Make<CZRFlyingUnit>},
};
constexpr int kBuiltInCount = static_cast<int>(sizeof kBuiltInClasses / sizeof kBuiltInClasses[0]);
// Stops the build when a row is added or removed without this number, which the header also
// states, being changed.
static_assert(kBuiltInCount == 23);

// The length test comes first so that name + n - s never points before the start of the name. For
// "a.SC.XML", n is 8 and s is 7, so the comparison starts at the dot and succeeds.
bool HasClassFileSuffix(const char* name) {
    static const char kSuffix[] = ".sc.xml";
    const size_t n = std::strlen(name), s = sizeof kSuffix - 1;
    return n >= s && StrCompareNoCase(name + n - s, kSuffix) == 0;
}

// These errors mean that the listing has run out, which is how a complete read ends; Load passes
// on any other error.
bool EndsListing(ErrName err) {
    return err == ERR_NOTFOUND || err == ERR_FILENOTFOUND || err == ERR_NOMOREFILES;
}

} // namespace

CZRSCRegistry::~CZRSCRegistry() {
    CZRScriptClass::ForgetHeirAnswers();
    // The map's plain pointers go before the classes they point to.
    m_Classes.clear();
    m_Owned.clear();
}

ErrName CZRSCRegistry::LoadAll(const char* folder) {
    if (m_Loaded) return nullptr;
    if (ErrName err = Load(folder)) return err;
    // Set only after every file was read, so a call after a failed Load reads the folder again.
    m_Loaded = 1;
    if (ErrName err = ResolveParents()) return err;
    // The map runs in name order, so a child can come up before its parent. A class with an altid
    // has two entries and is therefore visited twice.
    for (auto& entry : m_Classes) {
        if (ErrName err = entry.second->InheritProperties()) return err;
        if (ErrName err = entry.second->InheritMethods()) return err;
        CheckUnitClassMotion(entry.second);
    }
    return nullptr;
}

ErrName CZRSCRegistry::Load(const char* folder) {
    CScopeEntry scope("SCRegistry.Load");
    if (CScopeTrace* t = GetScopeTrace()) t->Printf("%s ", folder ? folder : "");
    if (!folder) return ERR_BADPARAMS;
    std::string prefix = folder;
    // An empty folder is the mount root: a bare "/" would make every path absolute.
    if (!prefix.empty() && prefix.back() != '/' && prefix.back() != '\\') prefix += '/';

    TFindData fd;
    ErrName err = FileFindFirst(&fd, folder);
    // An error from the very first look-up is passed on, even one that would merely end the
    // listing later. A folder that lists nothing is thus a failure, not an empty registry.
    if (err) {
        LogMessage("Empty directory specified for CZRSCRegistry::Load");
        FileFindClose(&fd);
        return err;
    }
    for (;;) {
        if (fd.name && HasClassFileSuffix(fd.name)) {
            std::string name = fd.name;
            // The first class file that fails ends the listing, and its error is returned after
            // the find handle is closed. Classes added before it stay.
            if ((err = AddClass((prefix + name).c_str()))) {
                LogMessage("CZRScriptClass::AddClass failed for %s", name.c_str());
                break;
            }
        }
        err = FileFindNext(&fd);
        if (err) {
            if (EndsListing(err)) err = nullptr;
            break;
        }
    }
    FileFindClose(&fd);
    return err;
}

ErrName CZRSCRegistry::AddClass(const char* path) {
    CScopeEntry scope("SCRegistry.AddClass");
    if (CScopeTrace* t = GetScopeTrace()) t->Printf("%s ", path ? path : "");
    auto cls = std::make_unique<CZRScriptClass>();
    // The class is still held only by this function, so a failed load destroys it and leaves the
    // registry as it was.
    if (ErrName err = cls->Load(path)) {
        LogMessage("Load of script class from file %s failed\n", path ? path : "");
        return err;
    }
    // Kept because cls is empty once it has been moved into m_Owned, while the map entries still
    // need the address.
    CZRScriptClass* c = cls.get();
    // A copied file whose id was not changed replaces the class it was copied from.
    if (CZRScriptClass* taken = FindClass(c->GetName().c_str()))
        ContentWarning(c->GetPath(), c->AttributeLine("id"), "class id \"%s\" is taken already by %s; the file read later replaces it",
                       c->GetName().c_str(), taken->GetPath().c_str());
    m_Owned.push_back(std::move(cls));
    Enter(c->GetName(), c);
    if (!c->GetAltId().empty()) Enter(c->GetAltId(), c);
    return nullptr;
}

// Overwrites any entry of the same name. Heir answers are forgotten with each change of the map,
// since they may rest on the class that was there before.
void CZRSCRegistry::Enter(const std::string& name, CZRScriptClass* cls) {
    m_Classes[name] = cls;
    CZRScriptClass::ForgetHeirAnswers();
}

// Works in two passes. A parent may stand anywhere in the map, so the loop check has to wait until
// every class is linked. Parents are found through FindClass, so an altid serves as a parent name
// too.
ErrName CZRSCRegistry::ResolveParents() {
    for (auto& entry : m_Classes) {
        CZRScriptClass* cls = entry.second;
        if (cls->GetParentName().empty()) {
            cls->SetParent(nullptr);
            continue;
        }
        CZRScriptClass* parent = FindClass(cls->GetParentName().c_str());
        if (!parent) {
            LogMessage("Undefined class specified for parent of class %s", cls->GetName().c_str());
            std::vector<std::string> known;
            for (const auto& e : m_Classes) known.push_back(e.first);
            ContentError(cls->GetPath(), cls->AttributeLine("parent"), "parent class \"%s\" of class %s does not exist%s",
                         cls->GetParentName().c_str(), cls->GetName().c_str(), DidYouMean(cls->GetParentName(), known).c_str());
            return ERR_SC_INVALID_PARENT;
        }
        cls->SetParent(parent);
    }
    // A walk longer than the number of distinct classes has passed one of them twice.
    const size_t limit = m_Owned.size();
    for (auto& entry : m_Classes) {
        CZRScriptClass* cls = entry.second;
        size_t steps = 0;
        for (CZRScriptClass* p = cls->GetParent(); p; p = p->GetParent()) {
            // The step limit catches loops that do not contain the starting class. With three
            // classes, where A derives from B, and B and C derive from each other, the walk from A
            // goes B, C, B, C and never meets A; the fourth step exceeds 3 and ends it.
            if (p == cls || ++steps > limit) {
                LogMessage("Script class %s derives from itself.", cls->GetName().c_str());
                ContentError(cls->GetPath(), cls->AttributeLine("parent"), "class %s derives from itself through its parent %s",
                             cls->GetName().c_str(), cls->GetParentName().c_str());
                return ERR_SC_INHERITANCE_LOOP;
            }
        }
    }
    return nullptr;
}

CZRScriptClass* CZRSCRegistry::FindClass(const char* name) const {
    // A std::string key cannot be built from a null pointer.
    if (!name) return nullptr;
    auto it = m_Classes.find(name);
    return it == m_Classes.end() ? nullptr : it->second;
}

ErrName CZRSCRegistry::CreateInstance(const char* className, CZRMapObj** out) {
    CScopeEntry scope("SCRegistry.CreateInstance");
    if (CScopeTrace* t = GetScopeTrace()) t->Printf("[%s]", className ? className : "");
    if (!out) return ERR_BADPARAMS;
    *out = nullptr;
    // A null class name finds nothing and so ends as ERR_NOTFOUND, like an unknown one.
    CZRScriptClass* cls = FindClass(className);
    if (!cls) {
        LogMessage("Attempting to instanciate an object of undefined class %s", className ? className : "");
        return ERR_NOTFOUND;
    }
    return CreateCppObject(cls, out);
}

ErrName CZRSCRegistry::CreateCppObject(CZRScriptClass* cls, CZRMapObj** out) {
    if (!out) return ERR_BADPARAMS;
    *out = nullptr;
    if (!cls) return ERR_BADPARAMS;
    // The class's C++ name selects the row, not its script name, so many script classes can share
    // one C++ type.
    for (const TBuiltInClass& b : kBuiltInClasses) {
        if (cls->GetCppClass() != b.name) continue;
        if (!b.make) return ERR_NOTIMPL;
        CZRMapObj* obj = b.make(cls);
        if (!obj) return ERR_ALLOCFAIL;
        *out = obj;
        // The scripts start last, when the object is complete and the caller's pointer already
        // refers to it.
        obj->StartScripts();
        return nullptr;
    }
    return ERR_BADPARAMS;
}

void CZRSCRegistry::ResetEntityCache() {
    // Goes through the owned classes rather than the map, so displaced classes are reset too and
    // one with an altid is reset once.
    for (auto& cls : m_Owned) cls->ResetEntity();
    m_EntitySeason = 0;
}

CZRSCRegistry* GetSCRegistry() { return Registry().get(); }

// Pieces are not trimmed: "A, B" looks up "A" and then " B" with its blank. A class named twice
// appears twice. After a trailing comma, start equals the text's length, which substr accepts,
// giving an empty last piece.
std::vector<CZRScriptClass*> FindClassList(const std::string& text) {
    std::vector<CZRScriptClass*> out;
    CZRSCRegistry* registry = GetSCRegistry();
    if (!registry) return out;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        const std::string piece =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (CZRScriptClass* cls = registry->FindClass(piece.c_str())) out.push_back(cls);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

CZRSCRegistry* CreateSCRegistry() {
    // The old registry is destroyed before the new one is made, so class pointers taken from it
    // must not be used after this call.
    DeleteSCRegistry();
    Registry() = std::make_unique<CZRSCRegistry>();
    CZRScriptClass::ForgetHeirAnswers();
    return GetSCRegistry();
}

void DeleteSCRegistry() { Registry().reset(); }

int GetBuiltInClassCount() { return kBuiltInCount; }
// An index outside the table answers null.
const char* GetBuiltInClassName(int index) {
    return index >= 0 && index < kBuiltInCount ? kBuiltInClasses[index].name : nullptr;
}
bool IsBuiltInClassAvailable(int index) {
    return index >= 0 && index < kBuiltInCount && kBuiltInClasses[index].make != nullptr;
}

// Ownership of the old script is settled before the new one is stored. If this class owns S, and
// heirs B and C share it, the first of them in reading order becomes the owner, the other keeps
// pointing at S, and S is not freed. Only an owned script that no heir shares goes to the compiler
// hook to be freed. A null class or an index out of range changes nothing.
void CZRSCRegistry::SetDebugWatch(CZRScriptClass* cls, int index, TCompiledScript* script) {
    if (!cls || index < 0 || index >= kInfoValueCount) return;
    TClassInfoValue& v = cls->MutableInfoValue(index);
    TCompiledScript* old = v.script;
    bool ownedHere = old && v.ownsScript;
    // Heirs completed from this class point at the same script without owning it: the first of
    // them takes it over, so it is neither freed under them nor leaked.
    for (auto& c : m_Owned) {
        if (!ownedHere) break;
        if (c.get() == cls) continue;
        TClassInfoValue& h = c->MutableInfoValue(index);
        if (h.script == old && !h.ownsScript) {
            h.ownsScript = 1;
            ownedHere = false;
        }
    }
    if (ownedHere) {
        if (IScriptClassCompiler* compiler = GetWorld().Hooks().classCompiler) compiler->FreeValueScript(old);
    }
    v.script = script;
    v.ownsScript = 1;
    v.visibilityMask = 0x80000000u;
    v.state = 2;
    // An interface that the class already has is kept.
    if (cls->m_interface == 0) cls->m_interface = kIfaceThumb;
}
