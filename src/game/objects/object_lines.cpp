#include "game/objects/object_lines.h"

#include "game/buildings/building_links.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/script_class.h"
#include "game/objects/script_obj.h"
#include "game/units/unit.h"
#include "game/world/state_hashes.h"
#include "object/handle_table.h"

namespace object_lines_detail {

const CZRScriptObj* ObjectAt(uint32_t h) { return ZrCast<CZRScriptObj>(ResolveObjRef({static_cast<uint16_t>(h), 0})); }

// The settlement of a synchronised handle that is no script object, or null.
IZRBuildingSettlement* SettlementAt(uint32_t h) {
    if (!GetHandleObject(h) || ObjectAt(h)) return nullptr;
    return FindBuildingSettlement(static_cast<uint16_t>(h));
}

uint32_t TextHash(const std::string& text) {
    uint32_t h = 2166136261u;
    for (char c : text) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
    return h;
}

}  // namespace object_lines_detail

using namespace object_lines_detail;

std::string DescribeObjects() {
    std::string out, settlements;
    for (uint32_t h = 0; h < kSyncHandleLimit; ++h) {
        const CZRScriptObj* o = ObjectAt(h);
        if (!o) {
            if (IZRBuildingSettlement* s = SettlementAt(h))
                settlements += "settlement " + std::to_string(h) + " gold " + std::to_string(s->GetResource(0)) + " food " +
                               std::to_string(s->GetResource(1)) + " population " + std::to_string(s->GetPopulation()) + "\n";
            continue;
        }
        const CZRScriptClass* c = o->GetScriptClass();
        const std::string& command = o->GetMethod();
        out += "object " + std::to_string(h) + " " + (c ? c->GetName() : std::string("-")) + " owner " +
               std::to_string(o->GetPlayer() < 0 ? 0 : o->GetPlayer() + 1) + " pos " + std::to_string(o->x) + " " + std::to_string(o->y) +
               " health " + std::to_string(o->health);
        if (auto* u = ZrCast<CZRUnit>(const_cast<CZRScriptObj*>(o)))
            out += " experience " + std::to_string(u->GetExperience()) + " level " + std::to_string(u->GetLevel()) + " food " +
                   std::to_string(u->GetFood());
        out += " queued " + std::to_string(o->GetCmdCount()) + " command " + (command.empty() ? std::string("-") : command) + "\n";
    }
    // The settlements after every object, so that the objects' lines stand together.
    return out + settlements;
}

uint32_t ObjectStateChecksum() {
    uint32_t sum = 0;
    auto fold = [&sum](uint32_t v) { sum = FoldHashWord(sum, v); };
    // Empty slots fold nothing: only the occupied ones are visited.
    for (uint32_t h = NextUsedHandle(0, kSyncHandleLimit); h < kSyncHandleLimit; h = NextUsedHandle(h + 1, kSyncHandleLimit)) {
        if (const CZRScriptObj* o = ObjectAt(h)) {
            const CZRScriptClass* c = o->GetScriptClass();
            fold(h);
            fold(c ? TextHash(c->GetName()) : 0);
            fold(static_cast<uint32_t>(o->GetPlayer()));
            fold(static_cast<uint32_t>(o->x));
            fold(static_cast<uint32_t>(o->y));
            fold(static_cast<uint32_t>(o->health));
            fold(static_cast<uint32_t>(o->maxhealth));
            fold(TextHash(o->GetMethod()));
            fold(static_cast<uint32_t>(o->GetCmdCount()));
            if (auto* u = ZrCast<CZRUnit>(const_cast<CZRScriptObj*>(o))) {
                fold(static_cast<uint32_t>(u->GetExperience()));
                fold(static_cast<uint32_t>(u->GetLevel()));
                fold(static_cast<uint32_t>(u->GetFood()));
                fold(u->GetHolderHandle());
            }
        } else if (IZRBuildingSettlement* s = FindBuildingSettlement(static_cast<uint16_t>(h))) {
            fold(h);
            fold(static_cast<uint32_t>(s->GetResource(0)));
            fold(static_cast<uint32_t>(s->GetResource(1)));
            fold(static_cast<uint32_t>(s->GetPopulation()));
        }
    }
    return sum;
}
