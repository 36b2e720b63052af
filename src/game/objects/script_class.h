// script_class.h -- script classes: the data-driven type of every map object.
//
// One ".sc.xml" file declares one class: its name, the built-in object class that implements its
// objects (`cpp_class`), its parent, its entity per season, its behaviour scripts, the scripts of
// its methods (with optional verifier and completion scripts), its properties, four information
// values, the sounds of its animations and its default commands. The class is the XML element
// handler of its own file: elements are handled when they begin; their text and end are ignored.
//
// Values that a file does not give stay marked: integers hold kUnsetInt (-15000000), texts
// kUnsetText ("**Invalid**"). After every file is read and parents are linked, InheritProperties
// fills a derived class's marked values from its completed parent; a root class keeps its marks.
//
// Order of operations: the registry constructs the class, Load reads the file, the registry links
// the parent (SetParent), then InheritProperties and InheritMethods complete it. After that the
// class does not change, except for its entity cache.
#pragma once

#include "engine/core/errors.h"
#include "engine/core/geometry.h"
#include "engine/files/xml_reader.h"
#include "game/objects/script_class_services.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class CCmdDesc;

// Error names of the script classes (each text includes its double quotation marks).
extern const char ERR_SC_METHOD_NO_SIGNATURE[];   // "Method has no signature"
extern const char ERR_SC_METHOD_NO_ZS[];          // "Method definition references no ZS file"
extern const char ERR_SC_SCRIPT[];                // "Error in script"
extern const char ERR_SC_INVALID_PARENT[];        // "Invalid parent"
extern const char ERR_SC_INHERITANCE_LOOP[];      // "Loop in inheritance tree"
extern const char ERR_SC_NO_IDLE[];  // "Script class doesn't have and doesn't inherit an idle method"

constexpr int32_t kUnsetInt = -15000000;
extern const char kUnsetText[];       // "**Invalid**"
extern const char kDontInheritText[];  // "**DontInherit**"

constexpr int kAnimSoundCount = 28;
constexpr int kMaxBehaviourScripts = 3;
constexpr int kInfoValueCount = 4;

// damage_type
enum : int32_t { kDamageSlash = 0, kDamagePierce = 1, kDamageSiege = 2, kDamageNone = 3, kDamageNotGiven = 4 };

// Bits of `interface`.
enum : int32_t {
    kIfaceHolder = 0x01,
    kIfaceQueue = 0x02,
    kIfaceItems = 0x04,
    kIfaceThumb = 0x10,
    kIfaceHealth = 0x20,
    kIfaceArmyHealth = 0x40,
    kIfaceEmpty = 0x80,
};

// One information value of a class (value0 to value3).
struct TClassInfoValue {
    TSharedBitmap* icon = nullptr;
    TCompiledScript* script = nullptr;  // "str OUT, Obj this": the text shown for an object
    int32_t ownsScript = 1;
    uint32_t visibilityMask = 0x80000000u;  // 0x80000000: every player
    int32_t state = 0;                      // 0 not given, 1 given or inherited, 2 debug watch
    std::string help;
};

// A method key: the method's name, then its script's signature.
struct TMethodKey {
    std::string name;
    TScriptSigKey sig;
    bool operator<(const TMethodKey& o) const {
        int c = name.compare(o.name);
        return c != 0 ? c < 0 : sig < o.sig;
    }
};
// A method name and signature to look up, built without copying either.
struct TMethodKeyRef {
    std::string_view name;
    const TScriptSigKey& sig;
};
// Orders method keys; also compares them with TMethodKeyRef, so that a look-up builds no key.
struct TMethodKeyLess {
    using is_transparent = void;
    bool operator()(const TMethodKey& a, const TMethodKey& b) const { return a < b; }
    bool operator()(const TMethodKey& a, const TMethodKeyRef& b) const {
        const int c = std::string_view(a.name).compare(b.name);
        return c != 0 ? c < 0 : a.sig < b.sig;
    }
    bool operator()(const TMethodKeyRef& a, const TMethodKey& b) const {
        const int c = a.name.compare(b.name);
        return c != 0 ? c < 0 : a.sig < b.sig;
    }
};
using TMethodTable = std::map<TMethodKey, std::string, TMethodKeyLess>;  // key -> script path in the library

// A signature text that the game looks methods up by, parsed by its first Get and kept: parsed
// again only when another compiler is installed. Get answers null when the text does not parse.
class CParsedSignature {
public:
    explicit CParsedSignature(const char* text) : m_Text(text) {}
    const char* Text() const { return m_Text; }
    const TScriptSigKey* Get();

private:
    const char* m_Text;
    const void* m_ParsedBy = nullptr;
    bool m_Parsed = false;
    TScriptSigKey m_Key;
};

class CZRScriptClass : public CXMLElementHandler {
public:
    CZRScriptClass();
    ~CZRScriptClass() override;
    CZRScriptClass(const CZRScriptClass&) = delete;
    CZRScriptClass& operator=(const CZRScriptClass&) = delete;

    // Reads one class file into this newly constructed class. Answers the reader's error, the
    // first element's error, or "INVALIDFORMAT" when the class has no name or no cpp_class.
    ErrName Load(const char* path);
    // The same over a document in memory; `path` only names it in messages. For tools and fuzzing.
    ErrName LoadBuffer(const char* data, size_t size, const char* path);

    void BeginElement(CXMLReader* reader, TXMLElement* element) override;
    void EndElement(CXMLReader* reader, TXMLElement* element) override;
    // What BeginElement does, with its answer: an error name stops the reading of the file.
    ErrName HandleElement(CXMLReader* reader, TXMLElement* element);

    // Completes the properties from the parent (completed first). Once per class; no failure.
    ErrName InheritProperties();
    // Completes behaviour scripts and the three method tables from the parent, then requires an
    // "idle" method with the signature "void, Obj this".
    ErrName InheritMethods();

    // Compiles one method script into the library and answers its signature.
    ErrName CompileMethod(const char* path, TScriptSigKey* outSig);

    // Ancestry, by pointer along the parent chain.
    bool IsAncestorOf(const CZRScriptClass* other) const;
    bool InheritsFrom(const CZRScriptClass* other) const;
    // True when the class registered under `name` is this class or one of its ancestors. The
    // answers are kept per class by name, and forgotten whenever a class is registered, a parent
    // linked or a class file read (ForgetHeirAnswers).
    bool IsHeirOf(const char* name) const;
    static void ForgetHeirAnswers() { ++s_HeirGeneration; }
    static CZRScriptClass* CommonAncestor(CZRScriptClass* a, CZRScriptClass* b);

    // Entities: the nearest entity along the ancestry for the current season, cached.
    Entity* GetEntity();
    ErrName LoadEntity();
    bool HasEntity() const;
    void ResetEntity();

    // Says each entity the file names that does not exist (for every season, not only the
    // current one), with the game's entity loader installed.
    void CheckEntities();

    const std::string& GetName() const { return m_Name; }
    // The file the class was read from, and the line of its <class> element or of one of that
    // element's attributes (the element's line when the attribute is not found), for messages.
    const std::string& GetPath() const { return m_Path; }
    uint32_t GetClassLine() const { return m_ClassLine; }
    uint32_t AttributeLine(const char* attr) const;
    const std::string& GetAltId() const { return m_AltId; }
    const std::string& GetParentName() const { return m_ParentName; }
    const std::string& GetCppClass() const { return m_CppClass; }
    const std::string& GetEntityName(int index) const { return m_EntityNames[index]; }
    CZRScriptClass* GetParent() const { return m_Parent; }
    void SetParent(CZRScriptClass* parent) {
        m_Parent = parent;
        ForgetHeirAnswers();
    }
    int32_t GetDepth() const { return m_Depth; }

    const TMethodTable& GetMethods() const { return m_Methods; }
    const TMethodTable& GetVerifiers() const { return m_Verifiers; }
    const TMethodTable& GetCompletions() const { return m_Completions; }
    int32_t GetBehaviourCount() const { return m_BehaviourCount; }
    // False when index >= count; otherwise the script's path.
    bool GetBehaviourScript(int index, std::string* out) const;
    bool GetNoDefCmdInherit() const { return m_NoDefCmdInherit != 0; }

    // Methods, verifiers and completion scripts (script_class_methods.cpp). A script runs to
    // its end through the script library, the object passed as an Obj value (handle, offset 0).
    // The library name of the method with exactly this name and signature, or null.
    const char* FindMethod(const char* name, const TScriptSigKey& sig) const;
    // The same by a signature text, parsed on every call: for tools and tests; the game looks
    // methods up by parsed signatures (CParsedSignature).
    const char* FindMethod(const char* name, const char* signature) const;
    // Runs the "ondie" method ("void, Obj this") when the class has one.
    void OnDie(uint16_t objHandle);
    // Runs the completion script of a command ("void, Obj This, bool bCanceled") when there is
    // one; an empty name does nothing.
    void RunOnFinish(const char* command, uint16_t objHandle, bool canceled);
    // Whether the object can take the command now: 0 yes, 1 the verifier said no, 2 no method
    // for that target kind, 3 the verifier failed to run.
    int CheckCmd(uint16_t objHandle, const char* command);
    int CheckCmdOnPoint(uint16_t objHandle, const char* command, TPoint pt);
    int CheckCmdOnObject(uint16_t objHandle, const char* command, uint16_t targetHandle);
    void AddSourceCmd(CCmdDesc* desc);
    void AddStickySourceCmd(CCmdDesc* desc);
    void AddExcludedCmd(CCmdDesc* desc);
    // Merges the command lists from the parent (merged first); once per class.
    void InheritCommandLists();
    const std::vector<CCmdDesc*>& GetSourceCmds() const { return m_SourceCmds; }
    const std::vector<CCmdDesc*>& GetStickySourceCmds() const { return m_StickySourceCmds; }
    const std::vector<CCmdDesc*>& GetExcludedCmds() const { return m_ExcludedCmds; }

    const std::string& GetAnimSound(int slot) const { return m_AnimSounds[slot]; }
    const std::string& GetSelectSound() const { return m_SelectSound; }
    const std::string& GetCommandSound() const { return m_CommandSound; }
    const TClassInfoValue& GetInfoValue(int index) const { return m_Values[index]; }
    TClassInfoValue& MutableInfoValue(int index) { return m_Values[index]; }
    TSharedBitmap* GetIcon() const { return m_Icon; }

    // Integer and text properties by attribute name (case-blind), for tools and tests; false
    // when the name is no property of that kind. `interface` reads as its bit set.
    bool GetIntProperty(const char* attr, int32_t* out) const;
    bool GetTextProperty(const char* attr, std::string* out) const;
    // The attribute names of the integer and text properties, in declaration order.
    static int GetIntPropertyCount();
    static const char* GetIntPropertyName(int index);
    static int GetTextPropertyCount();
    static const char* GetTextPropertyName(int index);
    // What a property is, in a few words, and the lowest value that makes sense for an integer
    // one (INT32_MIN: any), for the documentation and the checks.
    static const char* GetIntPropertyMeaning(int index);
    static int32_t GetIntPropertyLowest(int index);
    static const char* GetTextPropertyMeaning(int index);
    // The names the comma-separated properties know ("speciality", "interface") and the values of
    // "damage_type", for the documentation.
    static std::vector<std::string> GetSpecialityNames();
    static std::vector<std::string> GetInterfaceWords();
    static std::vector<std::string> GetDamageTypeNames();

    // Properties (file attribute names; start values as the header note says).
    int32_t m_maxhealth, m_inventory_size, m_minattack, m_maxattack, m_damage_type, m_attack_delay,
        m_defense_slash, m_defense_pierce, m_max_food, m_speciality, m_speed, m_speed_modify, m_sight,
        m_range, m_min_range, m_radius, m_selection_radius, m_formation_radius, m_repair_rate,
        m_auto_repair, m_exit_interval, m_snapdistance, m_always_visible_on_minimap;
    std::string m_importsettlement;
    int32_t m_desync_hash;
    int32_t m_max_army, m_heroarmyexpgain, m_splash_radius, m_target_priority, m_damaged_by_ghost,
        m_feeds, m_can_be_invisible;
    std::string m_respawn_item;
    int32_t m_respawn_time, m_itemmanage;
    std::string m_itemtypes;
    int32_t m_minlevel, m_levelperitem, m_healthbaroffset;
    std::string m_select_class, m_help;
    int32_t m_interface;
    std::string m_display_name, m_display_name_plural, m_edittree_pos, m_wall_set, m_projectile_class,
        m_ambient_sound1, m_ambient_sound2;
    int32_t m_max_load, m_delete_empty, m_formation_priority, m_is_central_building, m_can_be_captured,
        m_can_be_attacked, m_produces_gold, m_produces_food, m_is_single_building, m_settlement_food,
        m_settlement_gold, m_settlement_maxfood, m_settlement_maxgold, m_population, m_max_population,
        m_max_units;
    std::string m_settlement_icon_name;
    int32_t m_capture_health_percent, m_can_be_cloned, m_exit_vector_x, m_exit_vector_y,
        m_house_pop_bonus;
    std::string m_building_projectile_class;
    int32_t m_target_factor, m_water_unit, m_build_ship_variation, m_max_units_to_board, m_hides_units,
        m_no_transparent_draw, m_initial_z;
    std::string m_minimap_icon_type;

private:
    ErrName Parse(const char* path, const char* data, size_t size, bool fromBuffer);
    ErrName OnClass(TXMLElement* e);
    ErrName OnMethod(TXMLElement* e);
    ErrName OnBehaviour(TXMLElement* e);
    ErrName OnValue(TXMLElement* e, int index);
    ErrName OnProperties(TXMLElement* e);
    ErrName OnSounds(TXMLElement* e);
    ErrName OnDefaultCmd(TXMLElement* e);
    ErrName OnCmd(TXMLElement* e);
    ErrName ScriptSignatureOf(const char* path, TScriptSigKey* out);
    void SetIcon(TSharedBitmap** slot, const char* name, const char* message);
    // Content reports (engine/files/content_report.h) about this file.
    uint32_t LineOf(const TXMLElement* e, const char* attr) const;
    std::string ShownName() const;
    void CheckAttributes(const TXMLElement* e, const std::vector<std::string>& known) const;
    void CheckIconFile(const TXMLElement* e, const std::string& name) const;
    void ReportMethodScript(const TXMLElement* e, const char* attr, const std::string& path, const std::string& what) const;
    void ReportMissingEntity(const std::string& name, int season) const;

    std::string m_Name, m_AltId, m_ParentName, m_CppClass;
    std::string m_EntityNames[4];  // 0 any season, 1 spring, 2 autumn, 3 winter
    CZRScriptClass* m_Parent = nullptr;
    TMethodTable m_Methods, m_Verifiers, m_Completions;
    std::string m_Behaviours[kMaxBehaviourScripts];
    int32_t m_BehaviourCount = 0;
    int32_t m_Depth = 0;
    uint8_t m_MethodsCompleted = 0;
    int32_t m_EntityLoaded = 0;
    Entity* m_Entity = nullptr;
    uint8_t m_NoDefCmdInherit = 0;
    std::string m_AnimSounds[kAnimSoundCount];
    TSharedBitmap* m_Icon = nullptr;
    TClassInfoValue m_Values[kInfoValueCount];
    std::string m_SelectSound, m_CommandSound;
    std::vector<CCmdDesc*> m_SourceCmds, m_StickySourceCmds, m_ExcludedCmds;
    bool m_CmdListsMerged = false;
    // IsHeirOf's answers: the text last asked at that address, with the name it held.
    struct THeirAnswer {
        const char* text;
        std::string name;
        bool heir;
    };
    bool LookUpHeir(const char* name) const;
    mutable std::vector<THeirAnswer> m_HeirAnswers;
    mutable uint64_t m_HeirAnswersOf = 0;
    static uint64_t s_HeirGeneration;

    bool m_PropertiesCompleted = false;
    bool m_Completing = false;  // guards the recursion against a parent loop linked by hand
    ErrName m_ElementError = nullptr;
    std::string m_Path;  // the file being read, for messages
    uint32_t m_ClassLine = 0, m_ClassColumn = 0;  // where its <class> element begins
};
