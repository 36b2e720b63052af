/*
 * Starts game sounds on typed channels and keeps their loudness and pan in step with the view.
 * Construction reads the settings, opens the audio, makes the channels and loads the entities, in
 * that order, and only then turns sound on. A request then resolves its name to an entity, has a
 * channel chosen, draws a variant, works out volume and pan, loads the file and plays it. The type
 * volumes and switches, the view source and the speaker order are shared state: new sounds read
 * them at their start, running ones when volumes are recalculated. Ends of sounds come back as
 * segment events, which drive the terrain ambience.
 */
#include "sound/sound_manager.h"

#include "engine/core/hash_ini.h"
#include "engine/core/log.h"
#include "engine/core/text.h"
#include "engine/files/file.h"
#include "engine/files/mounts.h"
#include "engine/files/xml_reader.h"
#include "sound/sound_errors.h"
#include "sound/terrain_ambience.h"
#include "view/map_view.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Set at the start of the constructor and cleared by the destructor of the same object, so it also
// points at a manager whose sound stayed off.
CZRSoundManager* g_pSoundManager = nullptr;

namespace sound_manager_detail {

// One row of the name tables below. Names are matched without regard to case, and the tables are
// short enough to be searched from the front.
struct TNamed {
    const char* name;
    uint16_t value;
};

// In this order: a lookup takes the first match.
const TNamed kTypes[] = {
    {"Music", kSoundMusic},         {"Ambient", kSoundAmbient}, {"Ambient2", kSoundAmbient2},
    {"UnitOrder", kSoundUnitOrder}, {"UnitFight", kSoundUnitFight}, {"UnitIdle", kSoundUnitIdle},
    {"UI", kSoundUI},               {"Select", kSoundSelect},   {"ConvSpeech", kSoundConvSpeech},
};

// These names may also stand at the left of a "+" or "-" in a priority expression. An unknown or
// missing name ends up with the same value as "Lowest".
const TNamed kPriorities[] = {
    {"Highest", 1},      {"UI", 300},          {"Music", 500},       {"Ambient", 700},
    {"Ambient2", 800},   {"Event", 2000},      {"UnitOrder", 3000},  {"UnitFight", 4000},
    {"UnitWork", 5000},  {"UnitIdle", 6000},   {"Lowest", 65535},
};

const char kEntityFolder[] = "data/sound entities";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The leading decimal digits of a text, held to 16 bits; 0 without any.
uint16_t LeadingNumber(const char* text) {
    // The limit is applied after each digit, so a long run of digits stays at 65535 instead of
    // overflowing: "70000" gives 65535 and "12ab" gives 12. Null gives 0.
    uint32_t n = 0;
    for (; text && IsDigit(*text); ++text) n = std::min<uint32_t>(n * 10 + static_cast<uint32_t>(*text - '0'), 0xFFFF);
    return static_cast<uint16_t>(n);
}

// Used both when an entity is registered and when it is looked up; the two must fold alike or
// names stop matching.
std::string Folded(const std::string& text) {
    std::string out = text;
    for (char& c : out) c = FoldLower(c);
    return out;
}

bool EqualsNoCase(const std::string& a, const char* b) { return StrCompareNoCase(a.c_str(), b) == 0; }

// Folder, stem and extension ("." included) of a name; both separators count.
void SplitName(const std::string& name, std::string* stem, std::string* ext) {
    // The folder is cut off first, so a dot in a folder name is not taken for an extension.
    // "a.b/boom.v2.wav" gives the stem "boom.v2" and the extension ".wav".
    const size_t slash = name.find_last_of("/\\");
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    const size_t dot = base.find_last_of('.');
    *stem = dot == std::string::npos ? base : base.substr(0, dot);
    *ext = dot == std::string::npos ? std::string() : base.substr(dot);
}

// Without a map view it leaves *out untouched and answers false; callers then use full volume and
// centre pan before percentages.
bool DefaultView(TSoundView* out) {
    const CZRView* view = GetMapView();
    if (!view) return false;
    out->view = view->GetVisibleRect();
    out->map = CZRView::ScreenRectToMap(out->view);
    return true;
}

// Never null, because SetSoundViewSource puts the default back when it is given null; GetSoundView
// calls it unchecked.
TSoundViewSource g_ViewSource = DefaultView;

// The parse of one entity file: element starts only, wherever they stand.
struct TEntityParse {
    // Null until an "entity" element starts; "sound" elements before that are ignored.
    std::unique_ptr<CZRSoundEntity> entity;
    // Set when a "sound" element came after the list was full, so that the cut is logged once per
    // file and not once per element.
    bool cut = false;
};

const char* Attribute(const TXMLElement* e, const char* name) {
    for (uint32_t i = 0; i < e->attributeCount; ++i)
        if (!StrCompareNoCase(e->attributes[i].name, name)) return e->attributes[i].value;
    return nullptr;
}

// Null becomes an empty text, so missing attributes need no check by the caller. Longer texts are
// cut to kMaxText bytes.
std::string Kept(const char* text) {
    std::string s = text ? text : "";
    if (s.size() > CZRSoundEntity::kMaxText) s.resize(CZRSoundEntity::kMaxText);
    return s;
}

// The reader's callback gets only the reader and the element, so the parse in progress is reached
// through this pointer. It is per thread, so parses on different threads do not mix.
thread_local TEntityParse* t_Parse = nullptr;

ErrName OnEntityElement(CXMLReader*, TXMLElement* e, int start) {
    TEntityParse& p = *t_Parse;
    if (!start) return nullptr;
    if (!StrCompareNoCase(e->name, "entity")) {
        // A further "entity" element starts afresh: the earlier one is dropped together with its
        // sounds, and the last one in the file counts.
        p.entity = std::make_unique<CZRSoundEntity>();
        p.entity->description = Kept(Attribute(e, "description"));
        const char* priority = Attribute(e, "priority");
        p.entity->priority = ParseSoundPriority(priority ? priority : "");
        const char* type = Attribute(e, "type");
        p.entity->type = ParseSoundType(type ? type : "");
    } else if (!StrCompareNoCase(e->name, "sound") && p.entity) {
        // The limit covers what is read from the file; CompleteFrequencies may still add one
        // silent entry after it.
        if (p.entity->files.size() >= CZRSoundEntity::kMaxFiles) {
            p.cut = true;
            return nullptr;
        }
        // Without "file" the entry is silent, without "frequency" it is 0.
        p.entity->files.push_back(TSoundFileEntry{Kept(Attribute(e, "file")), LeadingNumber(Attribute(e, "frequency"))});
    }
    return nullptr;
}

// Runs one parse, given as a function so that files and buffers share the rest. *out is emptied
// first and stays null on an error. XML without an "entity" element is no error: it gives a
// default entity with no sounds, which the callers then complete to pure silence.
ErrName ReadEntity(const char* name, const std::function<ErrName(CXMLReader*)>& parse,
                   std::unique_ptr<CZRSoundEntity>* out) {
    out->reset();
    TEntityParse p;
    // The previous pointer is put back before the error is looked at, so a parse started inside
    // another one leaves the outer parse intact on both paths.
    TEntityParse* outer = t_Parse;
    t_Parse = &p;
    std::unique_ptr<CXMLReader> reader(CXMLReader::CreateWithCallback(OnEntityElement));
    ErrName err = parse(reader.get());
    t_Parse = outer;
    if (err) return err;
    if (p.cut) LogMessage("Sound entity %s: only the first %zu sounds are kept", name, CZRSoundEntity::kMaxFiles);
    if (!p.entity) p.entity = std::make_unique<CZRSoundEntity>();
    p.entity->name = Kept(name);
    *out = std::move(p.entity);
    return nullptr;
}

}  // namespace sound_manager_detail

using namespace sound_manager_detail;

uint16_t FindSoundTypeName(const char* name) {
    for (const TNamed& t : kTypes)
        if (name && !StrCompareNoCase(name, t.name)) return t.value;
    return 0;
}

// Null for an id outside the table, which ChooseChannel uses as its test for a known type. The
// returned text is a constant and needs no freeing.
const char* SoundTypeName(uint16_t type) {
    for (const TNamed& t : kTypes)
        if (t.value == type) return t.name;
    return nullptr;
}

// A leading digit settles the result at once. Otherwise the text is split at the first "+", or at
// the first "-" when there is no "+", and the left part is evaluated by the same function. "UI - 5
// + 2" is split at the "+": the left part gives 300 - 5 = 295, and the result is 297.
uint16_t ParseSoundPriority(const char* text) {
    if (!text) return 0xFFFF;
    if (IsDigit(*text)) return LeadingNumber(text);
    const std::string s = text;
    size_t sign = s.find('+');
    if (sign == std::string::npos) sign = s.find('-');
    if (sign != std::string::npos) {
        std::string left = s.substr(0, sign);
        // One blank on each side of the sign is allowed for; left in place, it would keep the name
        // from matching or the number from being read.
        if (!left.empty() && left.back() == ' ') left.pop_back();
        const char* right = text + sign + 1;
        if (*right == ' ') ++right;
        const uint16_t a = ParseSoundPriority(left.c_str()), b = LeadingNumber(right);
        // The sum is formed in int and then cut to 16 bits, so it wraps instead of stopping at the
        // ends: "Lowest + 1" gives 0.
        return static_cast<uint16_t>(s[sign] == '+' ? a + b : a - b);
    }
    for (const TNamed& p : kPriorities)
        if (!StrCompareNoCase(text, p.name)) return p.value;
    return 0xFFFF;
}

// A number is taken as it is, without a look at the type table; CreateSound turns away ids of
// kSoundTypeSlots and above.
uint16_t ParseSoundType(const char* text) {
    if (!text) return 0;
    if (IsDigit(*text)) return LeadingNumber(text);
    return FindSoundTypeName(text);
}

// ---- entities ------------------------------------------------------------------------------

ErrName CZRSoundEntity::ReadFile(const char* path, std::unique_ptr<CZRSoundEntity>* out) {
    std::string stem, ext;
    SplitName(path, &stem, &ext);
    ErrName err = ReadEntity(stem.c_str(), [path](CXMLReader* r) { return r->ParseFile(path, 2048); }, out);
    // Only after success, since *out is null after an error.
    if (!err) (*out)->CompleteFrequencies();
    return err;
}

ErrName CZRSoundEntity::ReadBuffer(const char* name, const char* data, size_t size,
                                   std::unique_ptr<CZRSoundEntity>* out) {
    ErrName err = ReadEntity(name, [data, size](CXMLReader* r) { return r->ParseBuffer(data, size, 2048); }, out);
    if (!err) (*out)->CompleteFrequencies();
    return err;
}

// Entries without a frequency share what the others leave of 100 (integer division); what is
// still missing then goes to a silent entry at the end.
void CZRSoundEntity::CompleteFrequencies() {
    // With frequencies 50, 0, 0 and 0 the sum is 50 and three entries share the rest: 50 / 3 gives
    // 16 each, the sum becomes 98, and a silent entry of 2 is added. An empty list gets a single
    // silent entry of 100.
    uint32_t sum = 0, zeros = 0;
    for (const TSoundFileEntry& f : files) {
        sum += f.frequency;
        zeros += f.frequency == 0;
    }
    // Both tests are needed: the first keeps the division from dividing by zero, the second keeps
    // the unsigned 100 - sum from wrapping. When the given frequencies already reach 100, the
    // zeros stay zero.
    if (zeros > 0 && sum < 100) {
        const uint16_t share = static_cast<uint16_t>((100 - sum) / zeros);
        for (TSoundFileEntry& f : files)
            if (f.frequency == 0) f.frequency = share;
        sum += share * zeros;
    }
    if (sum < 100) files.push_back(TSoundFileEntry{std::string(), static_cast<uint16_t>(100 - sum)});
}

// Draws a number from 0 to 99 and takes the first entry whose running sum exceeds it. With
// frequencies 50, 30 and 20, a draw of 79 takes the second entry (80 > 79) and a draw of 80 the
// third. The pointer goes into `files` and is good only while that list is unchanged.
const TSoundFileEntry* CZRSoundEntity::PickSoundFile(std::minstd_rand& random) {
    if (files.empty()) return nullptr;
    // A single entry is answered without a draw, so the generator does not advance.
    if (files.size() == 1) return files[0].file.empty() ? nullptr : &files[0];
    const uint32_t r = static_cast<uint32_t>(random() % 100);
    uint32_t running = 0;
    size_t chosen = files.size();
    for (size_t i = 0; i < files.size(); ++i) {
        running += files[i].frequency;
        if (running > r) {
            chosen = i;
            break;
        }
    }
    // Completed entities add up to at least 100, so this is reached only when `files` was filled
    // some other way; the shortfall counts as silence.
    if (chosen == files.size()) return nullptr;
    // A repeated pick moves on to the next entry, wrapping at the end. A silent entry counts as an
    // entry here too. With just two entries the same rule would make them strictly alternate, so
    // they are left to chance.
    if (files.size() >= 3 && chosen == lastPick) chosen = (chosen + 1) % files.size();
    lastPick = static_cast<uint16_t>(chosen);
    return files[chosen].file.empty() ? nullptr : &files[chosen];
}

// ---- volume and pan ------------------------------------------------------------------------

TSoundViewSource SetSoundViewSource(TSoundViewSource source) {
    // The previous source is returned so that a caller can put it back later. Null selects the
    // game's map view.
    TSoundViewSource old = g_ViewSource;
    g_ViewSource = source ? source : DefaultView;
    return old;
}

bool GetSoundView(TSoundView* out) { return g_ViewSource(out); }

// Inside the covered map rectangle full volume; outside it falls linearly from 0 at 500 units
// (the larger axis distance from the centre) to -1000 at 1700. The pan follows the horizontal
// distance beyond the view's edges, ten steps per unit: a sound left of the view comes from the
// left speaker (negative), one right of it from the right.
void SoundVolumeAndPan(const TSoundView& v, int32_t x, int32_t y, bool reverse, int32_t* volume, int32_t* pan) {
    *volume = 0;
    *pan = 0;
    // Edges are inclusive, so this is a view of no width; the sound then keeps full volume and
    // centre pan.
    if (v.view.right - v.view.left + 1 == 0) return;
    const TRect& m = v.map;
    if (!(m.left <= x && x <= m.right && m.top <= y && y <= m.bottom)) {
        // The subtraction is done in 64 bits, so a far-off x or y cannot overflow it.
        const int64_t dx = std::llabs(static_cast<int64_t>((m.left + m.right) / 2) - x);
        const int64_t dy = std::llabs(static_cast<int64_t>((m.top + m.bottom) / 2) - y);
        // A sound 1100 units away gives (1700 - 1100) * 1000 / 1200 - 1000 = -500. Taking the
        // larger axis makes lines of equal loudness squares, not circles.
        const int64_t d = std::max(dx, dy);
        *volume = d > 1700 ? -1000 : static_cast<int32_t>((1700 - d) * 1000 / 1200 - 1000);
    }
    int64_t p = 0;
    // With the view's left edge at 1000, a sound at x 900 gets -100 * 10 = -1000. Between the two
    // edges the pan stays 0.
    if (x < v.view.left) p = (static_cast<int64_t>(x) - v.view.left) * 10;
    else if (x > v.view.right) p = (static_cast<int64_t>(x) - v.view.right) * 10;
    // The limit is reached 1000 units beyond an edge. It is symmetric, so reversing the speakers
    // is a plain change of sign.
    p = std::clamp<int64_t>(p, -10000, 10000);
    *pan = static_cast<int32_t>(reverse ? -p : p);
}

// The values are remembered as well as applied, because RecalcVolumeAndPan reads the pan back for
// sounds without a position.
void CZRSoundChannel::SetVolumeAndPan(int32_t volume, int32_t pan) {
    m_Volume = volume;
    m_Pan = pan;
    SetVolume(volume);
    SetPan(pan);
}

// ---- the manager ---------------------------------------------------------------------------

CZRSoundManager::CZRSoundManager(const TSoundOutput& output) {
    g_pSoundManager = this;
    // Filled before the first early return, so the type getters give sensible answers even when
    // sound stays off. The member initialisers alone would leave every type silent and disabled.
    std::fill(std::begin(m_TypeVolume), std::end(m_TypeVolume), uint16_t{100});
    std::fill(std::begin(m_TypeEnabled), std::end(m_TypeEnabled), true);
    CHashIni ini(16, 64);
    if (ini.Load("Config.ini")) {
        LogMessage("Sound Manager can not read Configuration settings");
        return;
    }
    int32_t on = 1;
    ini.GetInt("SoundConfig", "Sound", &on);
    if (on == 0) return;
    ErrName err = output.kind == TSoundOutput::kOffline ? InitOffline()
                  : output.kind == TSoundOutput::kDriver ? InitWithDriver(output.driver.c_str(), output.device.c_str())
                                                         : Init();
    if (err) return;
    int32_t music = 1, reverse = 0;
    ini.GetInt("SoundConfig", "Music", &music);
    ini.GetInt("SoundConfig", "ReverseSpeakers", &reverse);
    m_MusicOn = music != 0;
    m_ReverseSpeakers = reverse != 0;
    ReadChannels(ini);
    LoadEntities();
    // Set last: every earlier return leaves it false, and CreateSound then does nothing.
    m_SoundOn = true;
}

CZRSoundManager::~CZRSoundManager() {
    if (g_pSoundManager == this) g_pSoundManager = nullptr;
    // Stopped here and not left to the base class, because virtual calls such as OnSegmentEvent
    // still reach this class while this destructor's body runs.
    StopAllChannels();
}

// The counts in the file's order; together they are held to the 100 channel slots.
void CZRSoundManager::ReadChannels(CHashIni& ini) {
    for (TIniKey* k = ini.GetFirstKey("SoundChannels"); k; k = CHashIni::GetNextKey(k)) {
        const uint16_t type = FindSoundTypeName(CHashIni::GetKeyName(k));
        if (!type) continue;
        int32_t count = 0;
        if (ini.GetInt("SoundChannels", CHashIni::GetKeyName(k), &count) || count <= 0) continue;
        // If 60 channels exist and 50 more are asked for, room is 40 and 40 are made. Once room is
        // 0, later types get no channels.
        const int32_t room = kMaxChannels - m_ChannelTotal;
        if (count > room) {
            LogMessage("Sound Manager: %d %s channels asked, %d made: the channels are limited to %u", count,
                       SoundTypeName(type), room, kMaxChannels);
            count = room;
        }
        if (count <= 0) continue;
        // The counts grow only after the channels were made, so a failed type has no budget and
        // ChooseChannel does not rely on channels that are absent.
        if (CreateChannels(type, static_cast<uint16_t>(count))) continue;
        m_TypeCount[type] = static_cast<uint16_t>(m_TypeCount[type] + count);
        m_ChannelTotal = static_cast<uint16_t>(m_ChannelTotal + count);
    }
}

void CZRSoundManager::LoadEntities() {
    std::vector<std::string> names;
    TFindData fd;
    for (ErrName err = FileFindFirst(&fd, kEntityFolder); !err; err = FileFindNext(&fd)) {
        if (!fd.name || (fd.attributes & FILE_ATTR_DIRECTORY)) continue;
        const size_t n = std::strlen(fd.name);
        // The length test comes first so that the pointer to the last four characters cannot fall
        // before the start of the name.
        if (n > 3 && n >= 4 && !StrCompareNoCase(fd.name + n - 4, ".xml")) names.emplace_back(fd.name);
    }
    FileFindClose(&fd);
    // The same order on every file system.
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        if (m_Entities.size() >= kMaxEntities) {
            LogMessage("Sound Manager: only the first %zu sound entities are loaded", kMaxEntities);
            break;
        }
        const std::string path = std::string(kEntityFolder) + "/" + n;
        std::unique_ptr<CZRSoundEntity> entity;
        if (ErrName err = CZRSoundEntity::ReadFile(path.c_str(), &entity)) {
            LogMessage("Sound entity %s skipped: %s", path.c_str(), err);
            continue;
        }
        // The index is that of the entity pushed on the next line, so these two lines belong
        // together in this order. emplace keeps an existing key: of "Bell.xml" and "bell.xml" the
        // first in sorted order is found by name, while the other is still stored and counted.
        m_ByName.emplace(Folded(entity->name), m_Entities.size());
        m_Entities.push_back(std::move(entity));
    }
}

// The manager keeps ownership of the entity. A null name is looked up as an empty one.
CZRSoundEntity* CZRSoundManager::FindEntity(const char* name) const {
    auto it = m_ByName.find(Folded(name ? name : ""));
    return it == m_ByName.end() ? nullptr : m_Entities[it->second].get();
}

CZRSoundChannel* CZRSoundManager::GetSoundChannel(uint16_t index) const {
    // The unchecked cast holds as long as NewChannel makes nothing but CZRSoundChannel objects.
    return static_cast<CZRSoundChannel*>(GetChannel(index));
}

std::unique_ptr<CMusicChannel> CZRSoundManager::NewChannel(uint16_t type) {
    return std::make_unique<CZRSoundChannel>(type);
}

// First the budget of a known type is checked, then the first idle channel of the type is taken.
// If a type has two channels, 3 and 4, and both play, mode 1 gives 4 and mode 0 gives kNoChannel;
// if 3 is idle, both modes give 3. Priorities play no part.
uint16_t CZRSoundManager::ChooseChannel(uint16_t type, int mode) const {
    if (type != 0 && SoundTypeName(type)) {
        int busy = 0, last = -1;
        for (int i = 0; i < m_ChannelTotal; ++i) {
            const CMusicChannel* c = GetChannel(static_cast<uint16_t>(i));
            if (!c || c->Type() != type) continue;
            busy += c->Sounds() != nullptr;
            last = i;
        }
        // A type without channels has a budget of 0, which counts as busy; the test on `last`
        // keeps -1 from being returned as a channel.
        if (type < kSoundTypeSlots && busy >= m_TypeCount[type] && last >= 0)
            return mode == 1 ? static_cast<uint16_t>(last) : kNoChannel;
    }
    for (int i = 0; i < kChannelSlots && GetChannel(static_cast<uint16_t>(i)); ++i) {
        const CMusicChannel* c = GetChannel(static_cast<uint16_t>(i));
        if (c->Type() == type && !c->Sounds()) return static_cast<uint16_t>(i);
    }
    return kNoChannel;
}

ErrName CZRSoundManager::CreateSound(const char* name, uint16_t priority, uint16_t type, int32_t x, int32_t y,
                                     uint32_t flags, uint16_t percent) {
    if (!m_SoundOn || !name) return nullptr;
    // An early way out for a type given by the caller. The type may still come from the entity, so
    // the switch is tested again further down.
    if (type < kSoundTypeSlots && !m_TypeEnabled[type]) return nullptr;
    // Held until the sound is started, so nobody else who takes this lock can fill the chosen
    // channel in between.
    CCritSectLock lock(GetMusicLock());
    // Music and both ambient types replace a running sound when their channels are busy; a new
    // sound of another type is dropped instead.
    auto modeOf = [](uint16_t t) { return t == kSoundMusic || t == kSoundAmbient || t == kSoundAmbient2 ? 1 : 0; };
    std::string file = name, stem, ext;
    SplitName(file, &stem, &ext);
    // Names with another extension skip the entities. A name that matches no entity stays as it is
    // and fails the extension test below, if a channel was found for it.
    if (ext.empty() || EqualsNoCase(ext, ".xml")) {
        if (CZRSoundEntity* entity = FindEntity(stem.c_str())) {
            if (priority == 0) priority = entity->priority;
            if (type == 0) type = entity->type;
            // The channel is checked before the variant is picked, so a sound that cannot play
            // uses up no random number and leaves the entity's last pick alone.
            if (!(type == kSoundMusic && (flags & SOUND_FIRST_MUSIC_CHANNEL)) &&
                ChooseChannel(type, modeOf(type)) == kNoChannel)
                return nullptr;
            const TSoundFileEntry* pick = entity->PickSoundFile(m_Random);
            if (!pick) return nullptr;
            file = pick->file;
        }
    }
    if (type >= kSoundTypeSlots || !m_TypeEnabled[type]) return nullptr;
    uint16_t index = kNoChannel;
    if (type == kSoundMusic && (flags & SOUND_FIRST_MUSIC_CHANNEL)) {
        for (int i = 0; i < kChannelSlots && GetChannel(static_cast<uint16_t>(i)); ++i)
            if (GetChannel(static_cast<uint16_t>(i))->Type() == kSoundMusic) {
                index = static_cast<uint16_t>(i);
                break;
            }
    } else {
        index = ChooseChannel(type, modeOf(type));
    }
    if (index == kNoChannel) return nullptr;

    int32_t volume = 0, pan = 0;
    TSoundView view;
    if (x != -1 && GetSoundView(&view)) SoundVolumeAndPan(view, x, y, m_ReverseSpeakers, &volume, &pan);
    // The volume is moved to a scale of 0 to 1000, both percentages are applied, and it is moved
    // back. For -400 at 50 percent with a type volume of 80: 600, then 300, then 240, which gives
    // -760.
    volume = ((volume + 1000) * static_cast<int32_t>(percent) / 100) * m_TypeVolume[type] / 100 - 1000;

    std::string fileStem, fileExt;
    // The name is split again because an entity may have put its variant's file in place of the
    // requested name.
    SplitName(file, &fileStem, &fileExt);
    if (!EqualsNoCase(fileExt, ".wav") && !EqualsNoCase(fileExt, ".ogg")) return ERR_UNKNOWNSOUNDFILEEXT;
    // The plain pointer gives access to the CZRSound members, while `sound` owns the object and
    // frees it on a failed load. It is not used after Play, which is handed the owner.
    CZRSound* made = new CZRSound;
    std::unique_ptr<CMusicSound> sound(made);
    if (sound->Load(file.c_str())) {
        LogMessage("Error creating sound: %s", file.c_str());
        return ERR_INVALIDSOUND;
    }
    made->channel = index;
    made->SetPosition(x, y);
    made->priority = priority;
    made->type = type;
    made->SetLoop((flags & SOUND_LOOP) != 0);
    CZRSoundChannel* channel = GetSoundChannel(index);
    // Done before Play, so the sound does not begin at the level and pan of the channel's previous
    // one.
    channel->SetVolumeAndPan(volume, pan);
    if (DebugOutputWanted()) {
        char line[512];
        std::snprintf(line, sizeof line, "CreateSound %s: %s on channel %u (type %u, volume %d, pan %d)\n", name,
                      file.c_str(), index, type, volume, pan);
        DebugOutput(line);
    }
    if (ErrName err = channel->Play(sound, flags | (type == kSoundMusic ? static_cast<uint32_t>(MUSIC_PLAY_SECONDARY) : 0u)))
        return err;
    return nullptr;
}

int32_t CZRSoundManager::CountPlaying(uint16_t type) const {
    int32_t n = 0;
    for (int i = 0; i < m_ChannelTotal; ++i) {
        const CMusicChannel* c = GetChannel(static_cast<uint16_t>(i));
        n += c && c->Type() == type && c->Sounds();
    }
    return n;
}

void CZRSoundManager::SetTypeVolume(uint16_t type, uint16_t percent) {
    // Sounds already playing keep their level until RecalcVolumeAndPan runs.
    if (type < kSoundTypeSlots) m_TypeVolume[type] = percent;
}

void CZRSoundManager::SetTypeEnabled(uint16_t type, bool enabled) {
    if (type >= kSoundTypeSlots) return;
    // The switch is turned before the channels are stopped, so a request made during the stopping
    // is already refused. Enabling again restarts nothing.
    m_TypeEnabled[type] = enabled;
    if (!enabled) StopChannelsOfType(type);
}

void CZRSoundManager::SetReverseSpeakers(bool reverse) {
    m_ReverseSpeakers = reverse;
    RecalcVolumeAndPan();
}

void CZRSoundManager::RecalcVolumeAndPan() {
    CCritSectLock lock(GetMusicLock());
    TSoundView view;
    const bool hasView = GetSoundView(&view);
    for (uint16_t i = 0; i < 64; ++i) {
        CZRSoundChannel* c = GetSoundChannel(i);
        // Yields null for an absent channel, an idle one, or a current sound that is not a
        // CZRSound; all three are passed over.
        const CZRSound* s = c ? dynamic_cast<const CZRSound*>(c->Sounds()) : nullptr;
        if (!s) continue;
        const int32_t typeVolume = s->type < kSoundTypeSlots ? m_TypeVolume[s->type] : 100;
        if (!s->hasPosition) {
            // There is no point to work from, so the level comes from the type volume alone (80
            // percent gives 800 - 1000 = -200) and the channel keeps its pan.
            c->SetVolumeAndPan(typeVolume * 1000 / 100 - 1000, c->Pan());
            continue;
        }
        int32_t volume = 0, pan = 0;
        // Without a view, a sound with a position is treated as near and centred.
        if (hasView) SoundVolumeAndPan(view, s->x, s->y, m_ReverseSpeakers, &volume, &pan);
        c->SetVolumeAndPan((volume + 1000) * typeVolume / 100 - 1000, pan);
    }
}

void CZRSoundManager::StopAllChannels() {
    for (uint16_t i = 0; i < kChannelSlots; ++i) StopChannel(i);
}

// The cleanup of replaced sounds comes first because it is needed with or without an ambience. An
// abort of the sound that is still current changes nothing here.
void CZRSoundManager::OnSegmentEvent(uint32_t option, CMusicChannel* channel, CMusicSound* sound) {
    // A sound replaced on its channel leaves the channel's list (it ended by being replaced).
    if (option == MUSIC_SEGMENT_ABORT && channel && sound && sound != channel->Sounds()) {
        sound->Unload(channel);
        channel->RemoveSound(sound);
        return;
    }
    // Only a sound's own end goes on to the ambience: the end of an Ambient sound reports a
    // finished loop, the end of an Ambient2 sound asks for the next one-shot.
    if (!m_pAmbience || option != MUSIC_SEGMENT_END || !channel) return;
    if (channel->Type() == kSoundAmbient) m_pAmbience->OnLoopEnded();
    else if (channel->Type() == kSoundAmbient2) m_pAmbience->PlayOneShot();
}
