/*
 * Turns entity XML into Entity records and keeps those loaded by path in a map that lasts for the
 * process. An event handler receives the parser's element callbacks, builds one record and
 * remembers the first error. A finishing step then either hands the record over or answers the
 * error with a null result. Loading from a file and parsing bytes from memory share that handler
 * and that step. The cached loaders sit on top of the file loader and give out pointers that they
 * still own, so a reset of the cache ends the life of those records.
 */
#include "game/entity/entity_data.h"

#include "engine/core/text.h"
#include "engine/core/scope_trace.h"
#include "engine/files/file.h"
#include "engine/files/mounts.h"
#include "engine/files/xml_reader.h"
#include "game/entity/entity.h"
#include "game/entity/zr_grid.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

bool NameIs(const char* a, const char* b) { return StrCompareNoCase(a, b) == 0; }

// The first attribute whose name matches wins. Null means absent, which callers keep apart from an
// empty value.
const char* Attr(const TXMLElement* e, const char* name) {
    for (uint32_t i = 0; i < e->attributeCount; ++i)
        if (NameIs(e->attributes[i].name, name)) return e->attributes[i].value;
    return nullptr;
}

// A decimal attribute, or the default when absent. A value that is no number reads as its
// leading digits (0 when there are none), so hand-edited files with trailing text still load.
int32_t IntAttr(const TXMLElement* e, const char* name, int32_t def, bool* present = nullptr) {
    const char* v = Attr(e, name);
    if (present) *present = v != nullptr;
    if (!v) return def;
    int32_t out = 0;
    // A null answer is success. Other text falls through to strtoll, so "12px" reads as 12.
    if (!XMLAttrToInt(v, &out)) return out;
    const long long l = std::strtoll(v, nullptr, 10);
    // The wide result is clamped before it is narrowed, so a huge number sticks at the int32_t
    // limit instead of wrapping round.
    return static_cast<int32_t>(l < INT32_MIN ? INT32_MIN : (l > INT32_MAX ? INT32_MAX : l));
}

// An absent attribute reads as an empty string. The cut counts bytes, not characters.
std::string TextAttr(const TXMLElement* e, const char* name, size_t max) {
    const char* v = Attr(e, name);
    std::string s = v ? v : "";
    if (s.size() > max) s.resize(max);
    return s;
}

// 1-based index to 0-based, 0 (none) to -1.
int32_t ZeroBased(int32_t v) { return v > 0 ? v - 1 : -1; }

// Reads one entity per run of the parser. Values go straight into the record as each element
// opens, so an attribute used as a default or limit for children, such as an anim's "frames", must
// be stored before those children arrive.
class CEntityReader : public CXMLElementHandler {
public:
    CEntityReader(std::string folder, bool readFootprint) : m_Folder(std::move(folder)), m_ReadFootprint(readFootprint) {}

    void BeginElement(CXMLReader*, TXMLElement* e) override {
        // After the first error nothing more is read. The depth is no longer kept in balance from
        // here on, which does not matter because this test comes first.
        if (m_Error) return;
        // The depth is 1 inside an anim and 2 at its direct children. Deeper elements are only
        // counted, so that their ends bring the depth back correctly, and a "point" or "entity"
        // inside an anim is not recognised.
        if (m_AnimDepth > 0) {
            ++m_AnimDepth;
            // Only the anim's own children.
            if (m_AnimDepth == 2) {
                if (NameIs(e->name, "replace")) ReadReplace(e);
                else if (NameIs(e->name, "frame")) ReadFrame(e);
            }
            return;
        }
        if (NameIs(e->name, "entity")) {
            ReadEntity(e);
            return;
        }
        if (!m_Entity) return;
        if (NameIs(e->name, "image")) ReadImage(e);
        else if (NameIs(e->name, "point")) ReadPoint(e);
        else if (NameIs(e->name, "layer")) ReadLayer(e);
        else if (NameIs(e->name, "state")) ReadState(e);
        else if (NameIs(e->name, "anim")) ReadAnim(e);
    }
    void EndElement(CXMLReader*, TXMLElement*) override {
        // The end of the anim itself takes the depth from 1 to 0, which lets the other elements be
        // read again.
        if (m_AnimDepth > 0) --m_AnimDepth;
    }

    ErrName error() const { return m_Error; }
    // Moves the record out, so a second call gives null.
    std::unique_ptr<Entity> Take() { return std::move(m_Entity); }

private:
    void Fail(ErrName e) {
        // The first failure is the one reported; later ones do not replace it.
        if (!m_Error) m_Error = e;
    }

    void ReadEntity(const TXMLElement* e) {
        CScopeEntry scope("Entity.xmlRead");
        // A further entity element drops the record built so far, together with its animations.
        // That is why m_Anim is cleared below: it would point into the dropped record.
        m_Entity = std::make_unique<Entity>();
        m_Entity->name = TextAttr(e, "name", 15);
        m_Entity->type = TextAttr(e, "type", 63);
        m_Entity->variations = IntAttr(e, "variations", 0);
        // At least 1, even when "variations" is absent, zero or negative.
        m_Entity->directions = m_Entity->variations > 0 ? m_Entity->variations : 1;
        m_Anim = nullptr;
        const char* pass = Attr(e, "pass_file");
        if (pass && m_ReadFootprint) {
            const std::string path = m_Folder + pass;
            ErrName err = nullptr;
            std::unique_ptr<CFile> f = FileOpen(path.c_str(), FILE_READ, &err);
            if (f && !err) {
                auto grid = std::make_shared<ZRGridPass>();
                // The grid is attached only when ReadFile answers no error, so a grid that was
                // half read never reaches the record.
                if (!grid->ReadFile(f.get())) m_Entity->footprint = std::move(grid);
            }
        }
    }

    void ReadImage(const TXMLElement* e) {
        CScopeEntry scope("Entity.xmlReadImage");
        const int32_t idx = IntAttr(e, "idx", 0);
        const char* file = Attr(e, "file");
        const std::string path = m_Folder + (file ? file : "");
        // The range tests must stay ahead of the lookup in images, since idx - 1 is used as an
        // array index there.
        if (path.empty() || idx < 1 || idx > Entity::kImageCount || m_Entity->images[idx - 1].exists) {
            Fail(ERR_BADPARAMS);
            return;
        }
        // The count is the highest number seen, not how many were given: a single image with idx 4
        // makes it 4. Points, layers, states and animations count the same way.
        if (idx > m_Entity->imageCount) m_Entity->imageCount = idx;
        TEntityImage& im = m_Entity->images[idx - 1];
        im.exists = true;
        im.file = path;
        const char* mode = Attr(e, "drawmode");
        im.drawMode = 0;
        if (mode) {
            // Values are compared with regard to case, unlike attribute names. Any other word
            // keeps the 0 set above.
            if (!std::strcmp(mode, "shadow")) im.drawMode = 4;
            else if (!std::strcmp(mode, "index")) im.drawMode = 1;
            else if (!std::strcmp(mode, "player_color")) im.drawMode = 2;
            else if (!std::strcmp(mode, "clouds")) im.drawMode = 5;
        }
        const char* remap = Attr(e, "remaping");
        im.remap = 0;
        if (remap) {
            if (!std::strcmp(remap, "pingpong")) im.remap = 1;
            else if (!std::strcmp(remap, "reverse")) im.remap = 2;
        }
        im.rows = IntAttr(e, "rows", 1);
        im.columns = IntAttr(e, "columns", 1);
        m_Entity->hasDrawing = true;
    }

    void ReadPoint(const TXMLElement* e) {
        CScopeEntry scope("Entity.xmlReadPoint");
        const int32_t idx = IntAttr(e, "idx", 0);
        bool hasType = false;
        int32_t type = IntAttr(e, "type", 0, &hasType);
        // hasType separates a missing type, which is accepted as 0, from a type written as 0,
        // which is an error.
        if (idx < 1 || idx > Entity::kPointCount || (hasType && type == 0)) {
            Fail(ERR_BADPARAMS);
            return;
        }
        // Types outside 1..15 become 0, so 16 is stored as 0. This also keeps the shift into
        // pointTypeMask below within the low 16 bits.
        if (type < 1 || type > 15) type = 0;
        if (idx > m_Entity->pointCount) m_Entity->pointCount = idx;
        TEntityPoint& p = m_Entity->points[idx - 1];
        p.x = IntAttr(e, "x", 0);
        p.y = IntAttr(e, "y", 0);
        p.type = type;
        m_Entity->pointTypeMask |= 1u << type;
    }

    void ReadLayer(const TXMLElement* e) {
        CScopeEntry scope("Entity.xmlReadLayer");
        const int32_t idx = IntAttr(e, "idx", 0);
        if (idx < 1 || idx > Entity::kLayerCount) {
            Fail(ERR_BADPARAMS);
            return;
        }
        if (idx > m_Entity->layerCount) m_Entity->layerCount = idx;
        TEntityLayer& l = m_Entity->layers[idx - 1];
        l.exists = true;
        l.name = TextAttr(e, "name", 15);
        // The file numbers images from 1, so image 2 is stored as 1, and an absent image as -1.
        l.image = ZeroBased(IntAttr(e, "image", 0));
        l.percent = static_cast<uint8_t>(IntAttr(e, "percent", 100));
        l.z = IntAttr(e, "z", 0);
        l.offsetX = IntAttr(e, "offsetx", 0);
        l.offsetY = IntAttr(e, "offsety", 0);
        l.sortOffsetX = IntAttr(e, "sortoffsetx", 0);
        l.sortOffsetY = IntAttr(e, "sortoffsety", 0);
    }

    void ReadState(const TXMLElement* e) {
        CScopeEntry scope("Entity.xmlReadState");
        const int32_t idx = IntAttr(e, "idx", 0);
        if (idx < 1 || idx > Entity::kStateCount) {
            Fail(ERR_BADPARAMS);
            return;
        }
        if (idx > m_Entity->stateCount) m_Entity->stateCount = idx;
        TEntityState& s = m_Entity->states[idx - 1];
        s.exists = true;
        s.name = TextAttr(e, "name", 15);
        s.image = ZeroBased(IntAttr(e, "image_idx", 0));
        s.row = ZeroBased(IntAttr(e, "image_row", 0));
        s.offsetX = IntAttr(e, "offsetx", 0);
        s.offsetY = IntAttr(e, "offsety", 0);
        s.anim = static_cast<int16_t>(ZeroBased(IntAttr(e, "anim_idx", 0)));
        const int32_t frame = IntAttr(e, "anim_frame", 0);
        // Absent, 0 and 1 all mean frame 0, and 5 becomes 4. ZeroBased would give -1 for an absent
        // frame, which is not wanted here.
        s.animFrame = static_cast<int16_t>(frame == 0 ? 0 : frame - 1);
    }

    void ReadAnim(const TXMLElement* e) {
        CScopeEntry scope("Anim.xmlRead");
        const int32_t idx = IntAttr(e, "idx", 0);
        if (idx < 1 || idx > Entity::kAnimCount) {
            Fail(ERR_BADPARAMS);
            return;
        }
        if (idx > m_Entity->animCount) m_Entity->animCount = idx;
        TEntityAnim& a = m_Entity->MakeAnim(idx - 1);
        a = TEntityAnim();  // a second element of the same number starts it anew
        a.name = TextAttr(e, "name", 15);
        a.startState = ZeroBased(IntAttr(e, "startstate", 0));
        a.endState = ZeroBased(IntAttr(e, "endstate", 0));
        int32_t frames = IntAttr(e, "frames", 0);
        // The clamp has to come before the assign below, which turns the count into an unsigned
        // size.
        a.frames = frames < 0 ? 0 : (frames > TEntityAnim::kMaxFrames ? TEntityAnim::kMaxFrames : frames);
        // Provisional: Finish replaces it with the sum of the frame durations.
        a.duration = static_cast<uint32_t>(IntAttr(e, "duration", 0));
        a.defaultDuration = IntAttr(e, "default_duration", 100);
        a.actionTime = static_cast<uint32_t>(IntAttr(e, "action_time", 0));
        a.step = IntAttr(e, "step", 1);
        // Each frame starts at 0, so a frame without an element of its own adds nothing to the
        // duration.
        a.frameDurations.assign(static_cast<size_t>(a.frames), 0);
        m_Anim = &a;
        // From here the children belong to this animation, until EndElement brings the depth back
        // to 0.
        m_AnimDepth = 1;
    }

    void ReadReplace(const TXMLElement* e) {
        CScopeEntry scope("Anim.xmlReadReplace");
        const int32_t layer = IntAttr(e, "layer", 0), image = IntAttr(e, "image", 0);
        // Both numbers are required, because an absent one reads as 0 and fails here.
        if (layer < 1 || layer > TEntityAnim::kLayers || image < 1 || image > Entity::kImageCount) {
            Fail(ERR_BADPARAMS);
            return;
        }
        m_Anim->SetReplace(layer - 1, image - 1, TPoint{IntAttr(e, "offsetx", 0), IntAttr(e, "offsety", 0)});
    }

    void ReadFrame(const TXMLElement* e) {
        CScopeEntry scope("Anim.xmlReadFrame");
        const int32_t idx = IntAttr(e, "idx", 0);
        // The limit is the clamped count, which is also the size of frameDurations. An anim
        // without "frames" has a limit of 0 and so refuses every frame element.
        if (idx < 1 || idx > m_Anim->frames) {
            Fail(ERR_BADPARAMS);
            return;
        }
        m_Anim->frameDurations[idx - 1] = IntAttr(e, "duration", m_Anim->defaultDuration);
    }

    std::string m_Folder;
    bool m_ReadFootprint;
    std::unique_ptr<Entity> m_Entity;
    // Not owned: points at the animation being read inside m_Entity, and is used only while
    // m_AnimDepth is above 0.
    TEntityAnim* m_Anim = nullptr;
    int m_AnimDepth = 0;
    ErrName m_Error = nullptr;
};

std::string FolderOf(const char* path) {
    const std::string p = path ? path : "";
    const size_t cut = p.find_last_of("/\\");
    // The separator is kept so that a file name can be appended directly: "knight/knight.ent.xml"
    // gives "knight/". A path without a separator gives an empty folder.
    std::string folder = cut == std::string::npos ? std::string() : p.substr(0, cut + 1);
    if (folder.size() > 511) folder.resize(511);
    return folder;
}

std::string FileNameOf(const char* path) {
    const std::string p = path ? path : "";
    const size_t cut = p.find_last_of("/\\");
    return cut == std::string::npos ? p : p.substr(cut + 1);
}

// Common end of both loaders. The output is cleared first, so every error leaves it null, and a
// parser error takes precedence over one found by the reader.
ErrName Finish(CEntityReader& reader, ErrName parseErr, const char* path, std::unique_ptr<Entity>* out) {
    out->reset();
    if (parseErr) return parseErr;
    if (reader.error()) return reader.error();
    std::unique_ptr<Entity> e = reader.Take();
    if (!e) e = std::make_unique<Entity>();  // a file without an entity element: an empty record
    e->bounds = TRect{0, 0, -1, -1};
    for (int32_t i = 0; i < Entity::kAnimCount; ++i) {
        TEntityAnim* a = e->MutableAnim(i);
        if (!a) continue;
        // Summed in 64 bits, so that adding up large frame values cannot overflow a signed int.
        int64_t sum = 0;
        for (int32_t d : a->frameDurations) sum += d;
        a->duration = static_cast<uint32_t>(sum);
    }
    e->fileName = FileNameOf(path);
    if (e->fileName.size() > 511) e->fileName.resize(511);
    *out = std::move(e);
    return nullptr;
}

}  // namespace

// m_AnimSlot maps an animation number to its place in m_Anims, with -1 for none, so only
// animations that exist take up storage. The caller must pass a number from 0 to kAnimCount - 1,
// as it indexes the array unchecked.
TEntityAnim& Entity::MakeAnim(int32_t anim) {
    if (TEntityAnim* a = MutableAnim(anim)) return *a;
    // The size before the append is the place the new animation will get.
    m_AnimSlot[anim] = static_cast<int8_t>(m_Anims.size());
    return m_Anims.emplace_back();
}

void Entity::RemoveAnim(int32_t anim) {
    if (!HasAnim(anim)) return;
    const int8_t slot = m_AnimSlot[anim];
    m_Anims.erase(m_Anims.begin() + slot);
    m_AnimSlot[anim] = -1;
    // The erase moved every later animation down one place, so their slots must follow. With
    // numbers 5, 0 and 27 in places 0, 1 and 2, removing number 0 moves 27 to place 1.
    for (int8_t& s : m_AnimSlot)
        if (s > slot) --s;
}

int Entity::GetPointsOfType(int32_t t, TPoint* out, int max) const {
    int n = 0;
    for (int i = 0; i < kPointCount && n < max; ++i)
        if (points[i].type == t && (t != 0 || i < pointCount)) out[n++] = TPoint{points[i].x, points[i].y};
    return n;
}

ErrName LoadEntityFile(const char* path, std::unique_ptr<Entity>* out) {
    CScopeEntry scope("Entity.ReallyLoad");
    CEntityReader reader(FolderOf(path), true);
    CXMLReader xml(&reader);
    const ErrName err = xml.ParseFile(path, 16384);
    return Finish(reader, err, path, out);
}

ErrName ParseEntity(const char* data, size_t size, const char* path, bool readFootprint, std::unique_ptr<Entity>* out) {
    CScopeEntry scope("Entity.ReallyLoad");
    CEntityReader reader(FolderOf(path), readFootprint);
    CXMLReader xml(&reader);
    const ErrName err = xml.ParseBuffer(data, size, 16384);
    return Finish(reader, err, path, out);
}

namespace {
std::map<std::string, std::unique_ptr<Entity>>& Cache() {
    // Allocated once and not destroyed at exit, so the records remain valid while other static
    // objects are being destroyed.
    static auto* s_Cache = new std::map<std::string, std::unique_ptr<Entity>>;
    return *s_Cache;
}
}  // namespace

ErrName LoadEntityCached(const char* path, Entity** out) {
    *out = nullptr;
    // The key is the path exactly as given; two spellings of one file make two records.
    auto it = Cache().find(path ? path : "");
    if (it != Cache().end()) {
        *out = it->second.get();
        return nullptr;
    }
    std::unique_ptr<Entity> e;
    // Returning here stores nothing, so the next call for this path tries the file again.
    if (ErrName err = LoadEntityFile(path, &e)) return err;
    *out = e.get();
    Cache().emplace(path, std::move(e));
    return nullptr;
}

namespace {
int32_t g_CacheSeason = -1;
}  // namespace

// Destroys the cached records. Pointers from LoadEntityCached and strings from GetCachedEntityPath
// must not be used afterwards.
void ResetEntityCache() {
    Cache().clear();
    g_CacheSeason = -1;
}

int32_t EntityCacheSeason() { return g_CacheSeason; }
// Only records the number. Emptying the cache for a new season is left to the caller.
void SetEntityCacheSeason(int32_t season) { g_CacheSeason = season; }

// Compares addresses, not contents, so a copy of a cached entity is not found. The string is the
// map's own key and lives until the cache is reset.
const char* GetCachedEntityPath(const Entity* entity) {
    if (!entity) return nullptr;
    for (const auto& [path, e] : Cache())
        if (e.get() == entity) return path.c_str();
    return nullptr;
}

// A const at namespace scope would be local to this file; the extern declaration in the header
// makes it visible to others.
const char kClassEntityFolder[] = "assets/entities/";

ErrName LoadClassEntity(const char* name, Entity** out) {
    *out = nullptr;
    // A forward slash is allowed, so a name may lead into a subfolder.
    if (!name || !*name || std::strchr(name, '\\')) return ERR_BADPARAMS;
    return LoadEntityCached((std::string(kClassEntityFolder) + name + ".ent.xml").c_str(), out);
}
