#include "game/objects/object_lines.h"

#include "game/objects/obj_script_types.h"
#include "game/objects/script_class.h"
#include "game/objects/script_obj.h"
#include "object/handle_table.h"


std::string DescribeObjects() {
    std::string out;
    for (uint32_t h = 0; h < kSyncHandleLimit; ++h) {
        const auto* o = ZrCast<CZRScriptObj>(ResolveObjRef({static_cast<uint16_t>(h), 0}));
        if (!o) continue;
        const CZRScriptClass* c = o->GetScriptClass();
        const std::string& command = o->GetMethod();
        out += "object " + std::to_string(h) + " " + (c ? c->GetName() : std::string("-")) + " owner " +
               std::to_string(o->GetPlayer() < 0 ? 0 : o->GetPlayer() + 1) + " pos " + std::to_string(o->x) + " " + std::to_string(o->y) +
               " health " + std::to_string(o->health) + " command " + (command.empty() ? std::string("-") : command) +
               "\n";
    }
    return out;
}
