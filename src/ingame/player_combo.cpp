#include "ingame/player_combo.h"

#include "engine/core/log.h"
#include "engine/files/language_list.h"
#include "engine/files/text_table.h"
#include "engine/ui/ui_list.h"
#include "engine/ui/ui_template.h"
#include "engine/ui/ui_template_loaders.h"
#include "game/world/player.h"
#include "game/world/world.h"

#include <algorithm>

ZR_IMPLEMENT_CLASS(CZRUIPlayerComboBox, CUIComboBox, "CZRUIPlayerComboBox")

CZRUIPlayerComboBox::CZRUIPlayerComboBox(CWindow* parent, int32_t players)
    : CUIComboBox(parent, kEmptyRect16, WS_VISIBLE, 0, 0) {
    SetPlayers(players);
}

void CZRUIPlayerComboBox::SetPlayers(int32_t players) { m_Players = std::clamp(players, 1, kPlayerComboMax); }

intptr_t CZRUIPlayerComboBox::OnEvent(TEvent* event) {
    const intptr_t answer = CUIComboBox::OnEvent(event);
    if (event->code == EV_STORELAYOUT) Fill(true);
    return answer;
}

void CZRUIPlayerComboBox::Fill(bool notify) {
    CUISList* list = List();
    if (!list) return;
    // The old lines go before m_Names is rewritten, because they point into those strings.
    list->RemoveItems(0, list->ItemCount(), 1);
    CTextTable* texts = GetLanguageList()->GetMainTable();
    for (int32_t i = 0; i < m_Players; ++i) {
        const CZRPlayer* player = GetWorld().State().GetPlayer(i);
        std::string name = player ? player->name : std::string();
        if (name.empty()) {
            char buffer[64];
            // Slots count from 0 but names from 1, so slot 0 without a name reads "Player 1".
            const TTextParam number(i + 1);
            if (texts) name = texts->Translatef(buffer, sizeof buffer, "Player %d1", &number, 1);
            else name = "Player " + std::to_string(i + 1);
        }
        m_Names[i] = name;
        list->AddItem(m_Names[i].data(), nullptr, 0, 0, 0xFFFF, 1);
    }
    DropDown(false);
    SetSelection(0, notify ? 1 : 0);
}

ErrName LoadZRPlayerCombobox(CWindow** slot, CWindow* parent, CUITemplate* r) {
    if (*slot && !ZrCast<CZRUIPlayerComboBox>(*slot)) return ERR_INVALIDFORMAT;
    if (!*slot) *slot = new CZRUIPlayerComboBox(parent, kPlayerComboMax);
    int32_t players = 0;
    // Without the attribute a new box keeps 16 players; a value of 0 is raised to 1.
    if (r->GetSignedLong("NumberPlayers", &players)) ZrCast<CZRUIPlayerComboBox>(*slot)->SetPlayers(players);
    return LoadUICombobox(slot, parent, r);
}
