/*
 * Shows the command queue of the first selected object as a row of picture entries. Selection and
 * refresh events lead to Rebuild, which copies the queue into m_Entries; drawing and clicks then
 * work from that copy, which can differ from the live queue for a short while. A cancel goes out
 * as a command through the host, is taken from the row at once, and holds Rebuild back through
 * m_Suppress so the entry does not reappear before the command has run. The loader creates the
 * control or refills an existing one from its template.
 */
#include "ingame/building_queue.h"

#include "engine/core/resource_loader.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/rl_cache.h"
#include "engine/ui/ui_template.h"
#include "engine/ui/ui_template_loaders.h"
#include "game/buildings/building.h"
#include "game/objects/cmd.h"
#include "game/objects/cmd_registry.h"
#include "game/objects/map_obj.h"
#include "game/objects/script_obj.h"
#include "game/world/player.h"
#include "game/world/world.h"
#include "ingame/game_controls.h"
#include "ingame/help_topic.h"
#include "ingame/user_input.h"
#include "net/cmd_classes.h"
#include "session/basic_game.h"
#include "view/palette_shader.h"
#include "view/zrImage/image_load.h"
#include "view/zrImage/zr_image.h"

namespace {

// The bitmap belongs to the cache, so it is handed back there and not deleted. Setting the pointer
// to null makes a second call harmless, which the loader and the destructor both rely on.
void ReleaseFrameImage(CBitmap*& bitmap) {
    if (!bitmap) return;
    void* object = static_cast<CObject*>(bitmap);
    GetRLCache()->Free(RES_BITMAP, &object);
    bitmap = nullptr;
}

CZRScriptObj* QueueObject() { return ZrCast<CZRScriptObj>(static_cast<CObject*>(FirstSelectedObject())); }

// The queue shows nothing while its front is the object's resting command.
bool RestingQueue(CZRScriptObj* o) {
    // A null object or an empty queue counts as resting too, so a false result guarantees that
    // command 0 exists.
    if (!o || o->GetCmdCount() == 0) return true;
    const CZRCmd* front = o->GetCommand(0);
    const std::string& name = front->GetDesc() ? front->GetDesc()->GetName() : front->GetMethod();
    return name == "idle" || name == "broken";
}

}  // namespace

ZR_IMPLEMENT_CLASS(CZRUIBuildingQueue, CZRUIIconRow, "CZRUIBuildingQueue")

CZRUIBuildingQueue::CZRUIBuildingQueue(CWindow* parent, const TRect16& rect, uint32_t style)
    : CZRUIIconRow(parent, rect, style) {
    // Without a current game the counter reads 0, and a row with no cancel under way can still
    // rebuild.
    ticks = [] {
        CZRBasicGame* game = GetCurrentGame();
        return game ? game->Clock().GetTickCount() : 0u;
    };
    gameTime = [] { return GetWorld().GetGameTime(); };
}

CZRUIBuildingQueue::~CZRUIBuildingQueue() {
    // Runs first, while the frames and the rest of this control still exist.
    RunDestroyCallback();
    ReleaseFrameImage(trainFrame);
    ReleaseFrameImage(waitFrame);
}

void CZRUIBuildingQueue::Rebuild() {
    // A cancel at tick 100 sets m_Suppress to 102: rebuilds at ticks 100 and 101 return here, and
    // the one at 102 reads the queue again.
    if (ticks() < m_Suppress) return;
    const int32_t firstValue = m_Entries.empty() ? -1 : m_Entries[0].value;
    // What was drawn: the jobs by id. A job that ended or was cancelled changes the row even when
    // the training bar stands where it stood.
    std::vector<int32_t> shown;
    for (const TZRRowEntry& e : m_Entries) shown.push_back(e.words[0]);
    auto redrawIfChanged = [&] {
        std::vector<int32_t> now;
        for (const TZRRowEntry& e : m_Entries) now.push_back(e.words[0]);
        // Comparing ids catches added, removed and reordered jobs; the value of the first entry
        // catches a moving bar. If neither changed, nothing is repainted.
        if (now != shown || (!m_Entries.empty() && m_Entries[0].value != firstValue)) Invalidate(nullptr, 0);
    };
    m_Entries.clear();
    CZRScriptObj* o = QueueObject();
    if (!o) return redrawIfChanged();
    // A broken building keeps its queue in reach even where the show condition would hide it.
    const auto* building = ZrCast<CZRBuilding>(static_cast<CObject*>(o));
    const bool broken = building && building->GetDamageState() == kBuildingBroken;
    if (!broken && !TestShowCondition(condition)) {
        ModifyStyle(WS_INACTIVE, 0, 0);
        return redrawIfChanged();
    }
    ModifyStyle(0, WS_INACTIVE, 0);
    // A resting front leaves the row empty even if further commands stand behind it.
    if (RestingQueue(o)) return redrawIfChanged();
    for (int32_t i = 0; i < o->GetCmdCount(); ++i) {
        CZRCmd* cmd = o->GetCommand(i);
        TZRRowEntry e;
        CCmdDesc* desc = cmd->GetDesc();
        e.picture = desc ? SharedBitmapOf(desc->queueIcon) : nullptr;
        e.frame = waitFrame;
        // Waiting entries keep -1 in all three; the first entry gets its value and maximum after
        // the loop.
        e.value = e.maximum = e.number = -1;
        e.key = desc;
        // The id ties the entry to its command: Cancel sends it, and the redraw check compares it.
        e.words[0] = static_cast<int32_t>(cmd->GetId());
        m_Entries.push_back(e);
    }
    // Entry 0 exists, since RestingQueue has already turned away an empty queue.
    TZRRowEntry& first = m_Entries[0];
    first.frame = trainFrame;
    first.maximum = iconWidth;
    const uint32_t start = o->GetProgressStart(), finish = o->GetProgressFinish();
    // Elapsed time scaled to the icon's width. With start 1000, finish 5000, game time 2000 and a
    // width of 40, the value is 1000 * 40 / 4000 = 10. The product is 64-bit so long times cannot
    // overflow it, and the signed cast turns a time just before the start into a small negative
    // number, not a huge one. An empty or reversed span gives -1, which also avoids dividing by
    // zero.
    first.value = start < finish ? static_cast<int32_t>(int64_t{static_cast<int32_t>(gameTime() - start)} * iconWidth /
                                                         static_cast<int64_t>(finish - start))
                                 : -1;
    redrawIfChanged();
}

intptr_t CZRUIBuildingQueue::OnEvent(TEvent* event) {
    if (event->code == kUIEvtSelection) {
        // The hold protects the list of the object selected before, so a new selection drops it; a
        // plain refresh respects it.
        m_Suppress = 0;
        Rebuild();
    } else if (event->code == kUIEvtRefresh) {
        Rebuild();
    }
    return CZRUIIconRow::OnEvent(event);
}

void CZRUIBuildingQueue::Cancel(int32_t index) {
    CZRScriptObj* o = QueueObject();
    CZRUserInput* input = GetUserInputController();
    if (!o || !input || !input->GetHost() || index < 0 || index >= Count()) return;
    auto* cancel = new CZRCmdCancelCmd();
    // The cancel is the local player's order, as every order from this computer is.
    cancel->BindToPlayer(GetWorld().State().GetPlayer(LocalPlayerIndex()));
    cancel->target = static_cast<uint16_t>(o->GetHandle());
    // The command is named by id, not by position, because the queue may move on before the cancel
    // runs. It is read before Remove drops the entry that holds it.
    cancel->cmdId = m_Entries[static_cast<size_t>(index)].words[0];
    input->GetHost()->SendCmd(cancel);
    Remove(index);
    m_Suppress = ticks() + 2;
    Invalidate(nullptr, 0);
}

void CZRUIBuildingQueue::OnItemAction(int32_t index, int32_t action) {
    CZRScriptObj* o = QueueObject();
    // The index is checked against both the live queue and the row, as the two can differ in
    // length while a cancel is under way.
    if (!o || index < 0 || index >= o->GetCmdCount() || index >= Count() || RestingQueue(o) || action == kRowHover) return;
    // Help comes before the command check, so it also opens for objects the player may not
    // command. The entry's own topic goes first, then the general one for the upper bar.
    if (action == kRowRightClick) {
        const auto* desc = static_cast<const CCmdDesc*>(m_Entries[static_cast<size_t>(index)].key);
        if (desc && !desc->help.empty()) {
            ShowHelpTopic(desc->help.c_str());
            return;
        }
        CZRUserInput* input = GetUserInputController();
        std::string topic;
        if (input && input->GetHost() && input->GetHost()->ConstantText("GamePlay", "UpperInterfaceHelp", &topic))
            ShowHelpTopic(topic.c_str());
        return;
    }
    // Only what the player may command is cancelled.
    CZRUserInput* input = GetUserInputController();
    if (!input || !input->GetSelection().IsCommandable()) return;
    if (action == kRowCtrlClick) {
        // Goes from the end so that each removal leaves the lower indexes valid: with five entries
        // and index 2, it cancels 4, 3 and 2.
        for (int32_t i = Count() - 1; i >= index; --i) Cancel(i);
    } else {
        Cancel(index);
    }
}

void CZRUIBuildingQueue::DrawEntry(CDC* dc, const TZRRowEntry& e, int32_t x) {
    CZRScriptObj* o = QueueObject();
    // Drawn before the base class draws the entry, so the picture and frame land on top of the
    // backdrop.
    if (back && o) {
        CZRPaletteShader shader;
        shader.AddOp(0, o->GetPlayer() + 1);
        shader.opacity = 100;
        back->DrawToDC(dc, x, m_Rect.top, &shader);
    }
    CZRUIIconRow::DrawEntry(dc, e, x);
}

ErrName LoadZRBuildingQueue(CWindow** slot, CWindow* parent, CUITemplate* r) {
    if (*slot && !ZrCast<CZRUIBuildingQueue>(*slot)) return ERR_INVALIDFORMAT;
    const bool created = !*slot;
    if (created) *slot = new CZRUIBuildingQueue(parent, kEmptyRect16, WS_VISIBLE);
    auto* queue = ZrCast<CZRUIBuildingQueue>(*slot);
    // Deletes the control only if this call created it; one passed in by the caller stays alive
    // and in its slot.
    auto fail = [&](const char* message) {
        if (message) LogControlFailure(message);
        if (created) {
            delete *slot;
            *slot = nullptr;
        }
        return ERR_INVALIDFORMAT;
    };
    ReadShowCondition(r, &queue->condition);
    TPoint16 key{-1, -1};
    // A reload gives the old frames back first, or GetImage would overwrite the only pointers to
    // them.
    ReleaseFrameImage(queue->trainFrame);
    ReleaseFrameImage(queue->waitFrame);
    if (!r->GetImage("TrainFrameImage", &queue->trainFrame, &key))
        return fail("'TrainFrameImage' key not found or has invalid value while loading a 'BuildingQueue' control!");
    if (!r->GetImage("WaitFrameImage", &queue->waitFrame, &key))
        return fail("'WaitFrameImage' key not found or has invalid value while loading a 'BuildingQueue' control!");
    std::string name;
    std::unique_ptr<CZRImage> image;
    // GetString and LoadZRImage return nonzero on failure, while GetImage above returns true on
    // success. The old backdrop is replaced only after the new one has loaded.
    if (r->GetString("BackImage", &name) || LoadZRImage(name.c_str(), 1, 1, 0, &image) || !image)
        return fail("'BackImage' key not found or has invalid value while loading a 'BuildingQueue' control!");
    queue->back = std::move(image);
    if (!queue->ReadKeys(r)) return fail(nullptr);
    return LoadUIControl(slot, parent, r);
}
