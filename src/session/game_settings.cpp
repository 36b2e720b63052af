/*
 * Builds the settings a game starts from, either straight from a game folder (CreateGameSettings)
 * or from a settings file that names one (LoadSettingsFile). Both go through ReadGameFolder, which
 * mounts the game under "CurrentGame/" while it reads the description and the sixteen player
 * slots, then translates the texts. A settings file is first gathered into one prototype per
 * class, and ParseSettingsText lays these over each other with the Assign methods. Errors travel
 * as ErrName values, null meaning success. The persistence and registration of the classes are
 * here too.
 */
#include "session/game_settings.h"
#include "session/team_status.h"

#include "engine/core/failure_note.h"
#include "engine/core/log.h"
#include "engine/files/content_report.h"
#include "engine/files/file.h"
#include "engine/files/language_list.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "engine/files/text_table.h"
#include "object/class_registry.h"
#include "object/persist_stream.h"
#include "session/game_setup.h"

#include <cstdio>
#include <cstring>
#include <new>

// The second argument names the base class. Multiplayer settings sit under the single ones, while
// adventure settings hang directly from TZRGameSettings, and the casts in IsPlayingDemo and
// LoadSettingsFile depend on this.
ZR_IMPLEMENT_CLASS(TZRBasicGameSettings, CZRPersistent, "TZRBasicGameSettings")
ZR_IMPLEMENT_CLASS(TZREditSettings, TZRBasicGameSettings, "TZREditSettings")
ZR_IMPLEMENT_CLASS(TZRGameSettings, TZRBasicGameSettings, "TZRGameSettings")
ZR_IMPLEMENT_CLASS(TZRGameSingleSettings, TZRGameSettings, "TZRGameSingleSettings")
ZR_IMPLEMENT_CLASS(TZRGameAdvSettings, TZRGameSettings, "TZRGameAdvSettings")
ZR_IMPLEMENT_CLASS(TZRGameMultiSettings, TZRGameSingleSettings, "TZRGameMultiSettings")

TZRBasicGameSettings::TZRBasicGameSettings() {
    // A slot for which a settings file has no player element keeps these defaults until the game
    // folder is read.
    for (int32_t i = 0; i < 16; ++i) playerdata[i].SetDefaults(i);
}

// Copies field by field, so source and target may be of different settings classes and the
// target's derived fields stay as they are. A new basic field must be added here as well, or
// settings built from a file lose it.
void TZRBasicGameSettings::AssignBasic(const TZRBasicGameSettings& o) {
    gamepath = o.gamepath;
    animatedecors = o.animatedecors;
    random = o.random;
    rmsettings = o.rmsettings;
    for (int32_t i = 0; i < 16; ++i) playerdata[i] = o.playerdata[i];
    gamedata = o.gamedata;
    worldpop = o.worldpop;
    startinggold = o.startinggold;
    gamespeed = o.gamespeed;
    fogofwar = o.fogofwar;
    exploration = o.exploration;
    season = o.season;
    difficulty = o.difficulty;
    restoring = o.restoring;
    sizex = o.sizex;
    sizey = o.sizey;
}

// Derived classes call this from their own Persist, so the basic part has one layout everywhere.
// The sixteen slots share the name "playerdata", which leaves their order to tell them apart. Of
// the fields AssignBasic copies, only restoring stays out of the stream.
void TZRBasicGameSettings::PersistBasic(CZRPersistStream& s) {
    CZRPersistSection section(s, "basicgamesettings");
    s.PersistString(gamepath, "gamepath");
    s.PersistInt(animatedecors, "animatedecors");
    s.PersistInt(random, "random");
    s.PersistEmbedded(rmsettings, "rmsettings");
    for (CZRPlayerData& slot : playerdata) s.PersistEmbedded(slot, "playerdata");
    s.PersistEmbedded(gamedata, "gamedata");
    s.PersistInt(worldpop, "worldpop");
    s.PersistInt(startinggold, "startinggold");
    s.PersistInt(gamespeed, "gamespeed");
    s.PersistInt(fogofwar, "fogofwar");
    s.PersistInt(exploration, "exploration");
    s.PersistInt(season, "season");
    s.PersistInt(difficulty, "difficulty");
    s.PersistInt(sizex, "sizex");
    s.PersistInt(sizey, "sizey");
}

void TZRBasicGameSettings::Persist(CZRPersistStream& s) { PersistBasic(s); }

// Each Clone copies its own class, so a copy made through a base pointer keeps the real type. The
// caller owns the result, which is null when memory runs out.
TZRBasicGameSettings* TZREditSettings::Clone() const { return new (std::nothrow) TZREditSettings(*this); }

TZRBasicGameSettings* TZRGameSettings::Clone() const { return new (std::nothrow) TZRGameSettings(*this); }

void TZRGameSettings::AssignGame(const TZRGameSettings& o) {
    AssignBasic(o);
    colorize = o.colorize;
    syncseed = o.syncseed;
    normalseed = o.normalseed;
    playdemo = o.playdemo;
}

// The basic section is nested inside this one, ahead of the game's own fields.
void TZRGameSettings::Persist(CZRPersistStream& s) {
    CZRPersistSection section(s, "gamesettings");
    PersistBasic(s);
    s.PersistInt(colorize, "colorize");
    s.PersistInt(normalseed, "normalseed");
    s.PersistInt(syncseed, "syncseed");
    s.PersistInt(playdemo, "playdemo");
}

TZRBasicGameSettings* TZRGameSingleSettings::Clone() const { return new (std::nothrow) TZRGameSingleSettings(*this); }

TZRBasicGameSettings* TZRGameAdvSettings::Clone() const { return new (std::nothrow) TZRGameAdvSettings(*this); }

TZRBasicGameSettings* TZRGameMultiSettings::Clone() const { return new (std::nothrow) TZRGameMultiSettings(*this); }

// Takes the basic and game parts along with the multiplayer fields, so it has to run before any
// narrower Assign whose values should win.
void TZRGameMultiSettings::AssignMulti(const TZRGameMultiSettings& o) {
    AssignGame(o);
    std::memcpy(addresses, o.addresses, sizeof addresses);
    aiEnabled = o.aiEnabled;
}

// Multiplayer settings derive from the single ones and so are asked too; settings outside that
// branch give false.
bool IsPlayingDemo(const TZRBasicGameSettings* current) {
    const TZRGameSingleSettings* single = ZrCast<TZRGameSingleSettings>(current);
    return single && single->playdemo;
}

bool ParseSettingsAddress(const char* text, uint32_t* out) {
    uint32_t value = 0;
    const char* p = text;
    for (int32_t part = 0; part < 4; ++part) {
        if (part > 0 && *p++ != '.') return false;
        if (*p < '0' || *p > '9') return false;
        uint32_t n = 0;
        int32_t digits = 0;
        while (*p >= '0' && *p <= '9') {
            n = n * 10 + static_cast<uint32_t>(*p++ - '0');
            // Tested after each digit, so n cannot pass 2559 and never wraps. "256" fails at its
            // third digit, "0001" at its fourth.
            if (++digits > 3 || n > 255) return false;
        }
        value |= n << (8 * part);
    }
    if (*p) return false;
    *out = value;
    return true;
}

// Game folder.

namespace game_settings_detail {

const char kMountPrefix[] = "CurrentGame/";

// Mounts the game for the lifetime of the object, putting back what was mounted before: the pack
// "<path>.bfhp" when there is one, as the game itself mounts it, else the folder.
class CGameFolderMount {
public:
    // The old service is taken out first because the new one uses the same prefix. It is held in
    // m_Previous until the destructor.
    explicit CGameFolderMount(const char* path)
        : m_Previous(UnmountFileService(kMountPrefix)), m_PreviousShown(ShownContentPath(kMountPrefix)) {
        m_Error = MountGamePack(path, nullptr, nullptr, nullptr);
        // The folder is tried only when there is no pack. Another pack error stands, so a damaged
        // pack is not hidden by a folder of the same name.
        if (m_Error == ERR_FILENOTFOUND) m_Error = MountGameFolderService(kMountPrefix, path);
        if (m_Error == ERR_FILENOTFOUND || m_Error == ERR_PATHNOTFOUND)
            NoteFailure("%.200s: no such game folder", path);
        else if (m_Error)
            NoteFailure("%.200s: the game folder cannot be mounted", path);
        // What goes wrong inside the folder is named by the folder's own path.
        else SetContentPathAlias(kMountPrefix, std::string(path) + "/");
    }
    ~CGameFolderMount() {
        // After a failed mount there is nothing of ours to take out, but the previous service and
        // shown path still have to be put back.
        if (!m_Error) UnmountFileService(kMountPrefix);
        if (m_Previous) MountFileService(kMountPrefix, std::move(m_Previous));
        // A shown path equal to the prefix itself is taken to mean that no alias was set before.
        SetContentPathAlias(kMountPrefix, m_PreviousShown == kMountPrefix ? std::string() : m_PreviousShown);
    }
    // A copy would undo the same mount a second time.
    CGameFolderMount(const CGameFolderMount&) = delete;
    CGameFolderMount& operator=(const CGameFolderMount&) = delete;
    ErrName Error() const { return m_Error; }

private:
    std::unique_ptr<CFileService> m_Previous;
    std::string m_PreviousShown;
    ErrName m_Error = nullptr;
};

// A map key names one folder under "Maps/".
bool IsFolderName(const std::string& name) {
    // The name becomes one part of a path. A separator or ".." would make that path lead outside
    // "Maps/".
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string::npos;
}

}  // namespace game_settings_detail

namespace game_settings_detail {

// The mount lasts as long as the local object, so each return, early or not, restores the previous
// one. On an error desc and slots may already be partly filled.
ErrName ReadMountedFolder(const char* path, TZRGameData* desc, CZRPlayerData* slots, CZRMapDesc* mapDesc) {
    CGameFolderMount mount(path);
    if (ErrName e = mount.Error()) return e;
    if (ErrName e = ParseXMLFileWithHandler(desc, "CurrentGame/game.xml")) return e;
    // The map is read only for callers that pass a description to fill. It must follow game.xml,
    // which supplies startmap.
    if (mapDesc) {
        if (!IsFolderName(desc->startmap)) return ERR_BADPARAMS;
        const std::string mapPath = "CurrentGame/Maps/" + desc->startmap + "/map.xml";
        if (ErrName e = ParseXMLFileWithHandler(mapDesc, mapPath.c_str())) return e;
    }
    for (int32_t i = 0; i < 16; ++i) {
        char name[48];
        std::snprintf(name, sizeof name, "CurrentGame/player%d.xml", i);
        std::unique_ptr<CFile> file = FileOpen(name, FILE_READ | FILE_SHARE_READ);
        if (!file) {
            // A missing player file is no error, but one that is there and cannot be read ends the
            // whole read.
            slots[i].SetMissingDefaults(i);
            continue;
        }
        if (ErrName e = slots[i].LoadFromStream(file.get(), i)) return e;
    }
    return nullptr;
}

}  // namespace game_settings_detail

// The texts are translated after ReadMountedFolder has returned and its mount is gone, so the
// table is looked up under "local/" and not in the game. For path "X" and language "en" that is
// "local/X/en/adventure.loc.xml". Without a table the texts stay as game.xml gave them.
ErrName ReadGameFolder(const char* path, TZRGameData* desc, CZRPlayerData* slots, CZRMapDesc* mapDesc) {
    if (ErrName e = game_settings_detail::ReadMountedFolder(path, desc, slots, mapDesc)) return e;
    // The game's own translations of its name, author and description, when it has them.
    const std::string table = std::string("local/") + path + "/" + GetLanguageList()->Current() + "/adventure.loc.xml";
    CTextTable texts;
    if (texts.LoadFile(table.c_str()) == nullptr) {
        desc->gamedescr = texts.Translate(desc->gamedescr.c_str());
        desc->gameauthor = texts.Translate(desc->gameauthor.c_str());
        desc->gamename = texts.Translate(desc->gamename.c_str());
    }
    return nullptr;
}

// The result is handed to out only at the end, so a failure leaves the caller's pointer as it was.
// The folder decides between single and adventure settings; the caller asks for kSettingsSingle in
// both cases.
ErrName CreateGameSettings(const char* path, std::unique_ptr<TZRBasicGameSettings>* out, int32_t type,
                           CZRMapDesc* mapDesc) {
    TZRGameData desc;
    CZRPlayerData slots[16];
    for (int32_t i = 0; i < 16; ++i) slots[i].SetDefaults(i);
    if (ErrName e = ReadGameFolder(path, &desc, slots, mapDesc)) return e;
    std::unique_ptr<TZRBasicGameSettings> s;
    switch (type) {
    case kSettingsSingle:
        if (desc.adventure) s = std::make_unique<TZRGameAdvSettings>();
        else s = std::make_unique<TZRGameSingleSettings>();
        break;
    case kSettingsMulti:
        // This can be checked only after the folder has been read, as the flag comes from its
        // description.
        if (desc.singleonly) {
            LogMessage("Not a multiplayer map");
            return ERR_UNKNOWN;
        }
        s = std::make_unique<TZRGameMultiSettings>();
        break;
    case kSettingsEdit:
        s = std::make_unique<TZREditSettings>();
        break;
    default:
        LogMessage("Can't create game of invalid type");
        return ERR_UNKNOWN;
    }
    s->gamedata = desc;
    for (int32_t i = 0; i < 16; ++i) s->playerdata[i] = slots[i];
    s->gamepath = path;
    *out = std::move(s);
    return nullptr;
}

// The settings file.

namespace game_settings_detail {

// A missing attribute, passed as null, counts as yes.
bool IsYes(const char* value) { return !value || XMLNameIs(value, "yes"); }

// One prototype of each class at its defaults; the file's elements fill the ones they concern.
class CSettingsReader : public CZRXMLHandler {
public:
    TZRBasicGameSettings basic;
    TZREditSettings edit;
    TZRGameSettings game;
    TZRGameSingleSettings single;
    TZRGameAdvSettings adv;
    TZRGameMultiSettings multi;
    int32_t type = kSettingsNone;
    int32_t thisPlayer = -1;

protected:
    ErrName OnElement(TXMLElement* e) override {
        if (XMLNameIs(e->name, "game")) return OnGame(e);
        if (XMLNameIs(e->name, "settings")) return OnSettings(e);
        if (XMLNameIs(e->name, "player")) return OnPlayer(e);
        if (XMLNameIs(e->name, "thisplayer")) return OnThisPlayer(e);
        return nullptr;
    }

private:
    // The returned pointer points into store, so it holds only until the next Find with the same
    // store. A null result means the attribute is missing, and store then keeps its old text.
    const char* Find(TXMLElement* e, const char* name, std::string* store) {
        for (uint32_t i = 0; i < e->attributeCount; ++i)
            if (XMLNameIs(e->attributes[i].name, name)) {
                *store = UnescapeXMLText(e->attributes[i].value);
                return store->c_str();
            }
        return nullptr;
    }

    ErrName OnGame(TXMLElement* e) {
        std::string nameText, typeText;
        if (const char* name = Find(e, "name", &nameText)) {
            if (*name) {
                basic.gamepath = name;
            } else {
                // A name that is present but empty asks for a random map; a missing name leaves
                // gamepath alone.
                basic.random = 1;
                basic.gamepath = "randommap.bfhp";
            }
        }
        // Without a type attribute the type keeps its earlier value, at first kSettingsNone, for
        // which ParseSettingsText builds no settings.
        if (const char* t = Find(e, "type", &typeText)) {
            if (XMLNameIs(t, "single") || XMLNameIs(t, "adventure")) type = kSettingsSingle;
            else if (XMLNameIs(t, "multi")) type = kSettingsMulti;
            else if (XMLNameIs(t, "edit")) type = kSettingsEdit;
            else type = kSettingsNone;
        }
        return nullptr;
    }

    ErrName OnSettings(TXMLElement* e) {
        std::string v;
        // The values go to different prototypes: animatedecors belongs to the basic part, colorize
        // and the seeds to the game part. Each must land in the prototype that ParseSettingsText
        // applies last for that part.
        basic.animatedecors = IsYes(Find(e, "decoranims", &v));
        game.colorize = IsYes(Find(e, "colorize", &v));
        if (const char* t = Find(e, "syncseed", &v)) game.syncseed = XMLIntOrZero(t);
        if (const char* t = Find(e, "normseed", &v)) game.normalseed = XMLIntOrZero(t);
        return nullptr;
    }

    // Ids run from 1 to 16 in the file and from 0 to 15 in the slots. Everything is checked before
    // the slot is touched, so a bad id or colour changes nothing.
    ErrName OnPlayer(TXMLElement* e) {
        std::string v;
        const char* t = Find(e, "id", &v);
        const int32_t id = t ? XMLIntOrZero(t) : 0;
        int32_t rgb[3] = {};
        const char* const channels[3] = {"red", "green", "blue"};
        bool bad = id < 1 || id > 16;
        for (int32_t c = 0; c < 3; ++c) {
            if ((t = Find(e, channels[c], &v))) rgb[c] = XMLIntOrZero(t);
            // A channel that is not given stays 0 and passes.
            if (rgb[c] < 0 || rgb[c] > 255) bad = true;
        }
        if (bad) {
            LogMessage("Invalid value parsing player colors");
            return ERR_BADPARAMS;
        }
        CZRPlayerData& slot = basic.playerdata[id - 1];
        std::string ai;
        Find(e, "ai", &ai);
        // A slot with a script name gets control 1. One with an empty or missing name gets 0.
        slot.control = ai.empty() ? 0 : 1;
        slot.aiscript = ai;
        slot.difficulty = (t = Find(e, "difficulty", &v)) ? XMLIntOrZero(t) : 2;
        // Packs the colour into 15 bits, five for each channel. Red 255, green 128, blue 0 become
        // 31 * 1024 + 16 * 32 + 0 = 32256.
        slot.color = (rgb[0] / 8) * 1024 + (rgb[1] / 8) * 32 + rgb[2] / 8;
        std::string ip;
        // A bad address is only logged, and the player's other values stay in force.
        if (Find(e, "ip", &ip) && !ip.empty()) {
            uint32_t address = 0;
            // Multiplayer settings hold addresses for players 1 to 8 only.
            if (id > TZRGameMultiSettings::kAddressCount || !ParseSettingsAddress(ip.c_str(), &address))
                LogMessage("Invalid address of player %d ignored", id);
            else
                multi.addresses[id - 1] = address;
        }
        return nullptr;
    }

    ErrName OnThisPlayer(TXMLElement* e) {
        std::string v;
        const char* t = Find(e, "id", &v);
        const int32_t id = t ? XMLIntOrZero(t) : 0;
        if (id < 1 || id > 16) {
            LogMessage("INVALID PLAYER NUMBER");
            return ERR_UNKNOWN;
        }
        multi.gamedata.startplayer = id - 1;
        // Kept apart from the prototypes because LoadSettingsFile replaces gamedata with the
        // folder's and must set the player again afterwards.
        thisPlayer = id - 1;
        return nullptr;
    }
};

}  // namespace game_settings_detail

// The return value tells how the parse went, and out tells whether settings were built. After an
// error out may still be filled, and after a clean parse with no known type it is null.
ErrName ParseSettingsText(const char* data, size_t size, std::unique_ptr<TZRBasicGameSettings>* out,
                          int32_t* thisPlayer) {
    out->reset();
    auto reader = std::make_unique<game_settings_detail::CSettingsReader>();
    const ErrName parsed = ParseXMLBufferWithHandler(reader.get(), data, size);
    // The settings are built also after a parse error, from what was read before it.
    switch (reader->type) {
    case kSettingsSingle: {
        auto s = std::make_unique<TZRGameSingleSettings>();
        // The order of the three calls decides which values win. AssignGame also copies the basic
        // part, which is still at its defaults in reader->game, so basic has to come last or the
        // file's gamepath and player slots would be lost.
        s->AssignGame(reader->single);
        s->AssignGame(reader->game);
        s->AssignBasic(reader->basic);
        *out = std::move(s);
        break;
    }
    case kSettingsMulti: {
        auto s = std::make_unique<TZRGameMultiSettings>();
        // Brings in the addresses, which the two calls after it do not touch.
        s->AssignMulti(reader->multi);
        s->AssignGame(reader->game);
        s->AssignBasic(reader->basic);
        *out = std::move(s);
        break;
    }
    case kSettingsEdit: {
        auto s = std::make_unique<TZREditSettings>();
        s->AssignBasic(reader->edit);
        s->AssignBasic(reader->basic);
        *out = std::move(s);
        break;
    }
    default:
        LogMessage("Invalid settings type");
        break;
    }
    // -1 tells the caller that the file names no local player.
    if (thisPlayer) *thisPlayer = reader->thisPlayer;
    return parsed;
}

// Reads and parses the file, then fills in what the named game folder says. If the folder cannot
// be read, the error is returned while out still holds the settings from the file alone.
ErrName LoadSettingsFile(const char* path, std::unique_ptr<TZRBasicGameSettings>* out) {
    out->reset();
    std::string text;
    {
        ErrName err = nullptr;
        std::unique_ptr<CFile> file = FileOpen(path, FILE_READ | FILE_SHARE_READ, &err);
        if (!file) return err ? err : ERR_OPENFAIL;
        const uint32_t size = file->GetSize();
        text.resize(size);
        uint32_t got = 0;
        if (ErrName e = file->Read(text.data(), size, &got)) return e;
        // Read may deliver less than was asked for; the unused tail must not reach the parser.
        text.resize(got);
    }
    int32_t thisPlayer = -1;
    if (ErrName e = ParseSettingsText(text.data(), text.size(), out, &thisPlayer)) return e;
    TZRBasicGameSettings* s = out->get();
    // A file without a known type is no error here, so the caller must test out for null even on
    // success.
    if (!s) return nullptr;

    TZRGameData desc;
    CZRPlayerData slots[16];
    // The folder is read into copies, so the file's choices in s->playerdata are still there to be
    // merged below.
    for (int32_t i = 0; i < 16; ++i) slots[i] = s->playerdata[i];
    if (ErrName e = ReadGameFolder(s->gamepath.c_str(), &desc, slots, nullptr)) return e;
    s->gamedata = desc;
    // The folder's slots, but who plays them, how well and in which colour is the file's choice.
    for (int32_t i = 0; i < 16; ++i) {
        CZRPlayerData& slot = s->playerdata[i];
        const CZRPlayerData kept = slot;
        slot = slots[i];
        slot.control = kept.control;
        slot.aiscript = kept.aiscript;
        slot.difficulty = kept.difficulty;
        slot.color = kept.color;
    }
    // "thisplayer" chooses the local player: it outlives the folder's description.
    if (thisPlayer >= 0) s->gamedata.startplayer = thisPlayer;
    // A game folder that describes an adventure is played as one, as the folder's own settings
    // (CreateGameSettings) make it.
    auto* single = dynamic_cast<TZRGameSingleSettings*>(s);
    // The multiplayer class has to be excluded by name, since it passes the cast to
    // TZRGameSingleSettings too.
    if (desc.adventure && single && !dynamic_cast<TZRGameMultiSettings*>(s)) {
        auto adventure = std::make_unique<TZRGameAdvSettings>();
        // The values must be copied before out is replaced, because that destroys the object
        // single and s point to.
        adventure->AssignGame(*single);
        *out = std::move(adventure);
    }
    return nullptr;
}

// Registration.

namespace game_settings_detail {

// Gives the registry a plain function for each class, returning the new object as a CZRPersistent
// or null when memory runs out.
template <class T> CZRPersistent* Make() { return new (std::nothrow) T; }

}  // namespace game_settings_detail

// Each entry joins a number, a class name and a maker, and all three must belong to the same
// class, or asking for one would create another.
void RegisterSessionClasses(CZRClassRegistry& r) {
    using game_settings_detail::Make;
    r.Register(70, TZRBasicGameSettings::s_ClassName, Make<TZRBasicGameSettings>);
    r.Register(71, TZREditSettings::s_ClassName, Make<TZREditSettings>);
    r.Register(72, TZRGameSettings::s_ClassName, Make<TZRGameSettings>);
    r.Register(73, TZRGameSingleSettings::s_ClassName, Make<TZRGameSingleSettings>);
    r.Register(74, TZRGameAdvSettings::s_ClassName, Make<TZRGameAdvSettings>);
    r.Register(75, TZRGameMultiSettings::s_ClassName, Make<TZRGameMultiSettings>);
    r.Register(84, CZRTeamStatus::s_ClassName, Make<CZRTeamStatus>);
}
