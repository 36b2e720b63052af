/*
 * Edits a working copy of the option table through a dialog's controls and commits that copy only
 * in Ok. OpenOptionsDialog finds the desktop, constructs the dialog and calls Start, which fills
 * the copy and the controls. After that OnEvent routes scroll, selection and click events to
 * ReadControls, Ok or Cancel. Ok and Cancel both end in Close, and the destructor writes the
 * shared table, so Ok must store the copy before it closes.
 */
#include "menus/options_dialog.h"

#include "engine/core/log.h"
#include "engine/graphics/desktop.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_combo.h"
#include "engine/ui/ui_list.h"
#include "engine/ui/ui_scroll.h"
#include "ingame/interface_wnd.h"
#include "ingame/user_input.h"
#include "menus/game_menu.h"
#include "menus/ingame_dialogs.h"
#include "menus/menu_frame.h"
#include "menus/title_ornaments.h"
#include "net/cmd_classes.h"
#include "session/basic_game.h"
#include "session/game_settings.h"
#include "session/presentation.h"

#include <algorithm>
#include <cstdio>

namespace options_dialog_detail {

// Set by the constructor and cleared by the destructor; the dialog owns itself and this pointer
// only finds it.
CZRUIOptions* g_OptionsDialog = nullptr;

// Indexed by option value, so the order must follow the enum: index 8 is 4125 for the game speed,
// index 11 is 4111 for the music volume. The resolution is the last option and has no entry.
constexpr uint32_t kControlIds[kOptionCount - 1] = {4123, 4103, 4104, 4107, 4112, 4113, 4117,
                                                    4118, 4125, 4126, 4115, 4111, 4120};
// Options below kFirstSlider are check buttons; the loops over the controls rely on the two groups
// being contiguous.
constexpr int kFirstSlider = kOptGameSpeed, kLastSlider = kOptSpeechVolume;

// The running game's speed may be changed (its settings fix none).
bool SpeedIsVariable() {
    // Without a game or its settings the answer is false, so no speed is sent then.
    CZRBasicGame* game = GetCurrentGame();
    const TZRBasicGameSettings* settings = game ? game->GetSettings() : nullptr;
    return settings && settings->gamespeed == -1;
}

// Moves only the bottom edge and never above the top: top 10, bottom 50, by 45 gives 10, not 5.
void Shorten(CWindow* w, int16_t by) {
    if (!w) return;
    TRect16 r{};
    w->GetRect(&r);
    r.bottom = static_cast<int16_t>(std::max<int32_t>(r.top, r.bottom - by));
    w->SetRect(r, 1, 0);
}

}  // namespace options_dialog_detail

using namespace options_dialog_detail;

ZR_IMPLEMENT_CLASS(CZRUIOptions, CUITemplateDialog, "CZRUIOptions")

uint32_t OptionControlId(int option) {
    // The bounds are checked before the table is indexed: 13 gives 4100, 11 gives 4111, and -1 or
    // 14 gives 0.
    if (option == kOptResolution) return kOptionsResolution;
    return option >= 0 && option < kOptResolution ? kControlIds[option] : 0u;
}

CZRUIOptions::CZRUIOptions(CWindow* desktop, int32_t mode) : CUITemplateDialog(desktop, TRect16{}, 0), m_Mode(mode) {
    g_OptionsDialog = this;
    if (InGame() && GetCurrentGame()) {
        // A network game with peers plays on: the count does not pause it.
        PushInGameDialog();
        // Remembered so that the destructor takes back exactly the one count added here, even if
        // the game is gone by then.
        m_Counted = true;
    }
}

CZRUIOptions::~CZRUIOptions() {
    // Only the registered dialog undoes the count and writes the options.
    if (g_OptionsDialog != this) return;
    g_OptionsDialog = nullptr;
    if (m_Counted) PopInGameDialog();
    // Writes the shared table, not m_Values: after Cancel these are the old options, after Ok the
    // new ones.
    WriteOptionsSettings(GetOptions());
    if (InGame()) {
        // The menu comes back by the dialog's own request, not also by the menu's pending one.
        ForgetPendingMenu();
        // CloseOptionsDialog clears m_Reopen beforehand, which suppresses this request.
        if (CZRUserInput* input = GetUserInputController(); input && m_Reopen) input->PostOpenGameMenu();
        FocusMapView();
    } else if (CZRUIMenuFrame* frame = GetMenuFrame(); frame && frame->CurrentMenu() && Desktop()) {
        Desktop()->SetFocus(frame->CurrentMenu());
    }
}

void CZRUIOptions::Start() {
    if (Desktop()) Desktop()->SetFocus(this);
    if (ErrName e = LoadFromFile(kOptionsLayout, nullptr, nullptr, kZRUITypeTable))
        LogMessage("Can't load required file: %s (%s)", kOptionsLayout, e);
    ModifyStyle(DLG_MODAL, 0, 0);

    // The resolution rows.
    if (auto* combo = GetControlAs<CUIComboBox>(kOptionsResolution); combo && combo->List()) {
        CUISList* list = combo->List();
        list->RemoveItems(0, list->ItemCount(), 0);
        // Each row's text is a separate duplicate, so the list needs a function that frees it.
        list->SetFreeItem(FreeItemText);
        const auto& rows = GetResolutionList();
        for (size_t i = 0; i < rows.size(); ++i) {
            char text[32];
            std::snprintf(text, sizeof text, "%d x %d", rows[i].first, rows[i].second);
            // Rows are added in list order because the combo's selection is stored directly as the
            // resolution index.
            list->AddItem(StrDuplicate(text), nullptr, static_cast<uint32_t>(i), 0, list->ItemCount(), 1);
        }
        list->SetItemCount(list->ItemCount(), 1);
    }
    Open();

    // Centring uses the full layout height, before the front end shortens the dialog. On a 600
    // high desktop a 440 high dialog starts at 80, and the drop puts it at 142.
    CentreOnDesktop(this);
    if (!InGame()) {
        TRect16 r = Rect();
        r.top = static_cast<int16_t>(r.top + kOptionsFrontEndDrop);
        r.bottom = static_cast<int16_t>(r.bottom + kOptionsFrontEndDrop);
        SetRect(r, 1, 1);
    }
    FitDialogToText(this, kIdTitle, kTitleOrnamentLeft, kTitleOrnamentRight);

    // The refresh may change the resolution index in the shared table, so it must come before the
    // copy is taken.
    RefreshOptionsFromSystem();
    m_Values = GetOptions();
    // In a game the slider shows the game's speed, unless the stored choice names it exactly.
    if (CZRBasicGame* game = InGame() ? GetCurrentGame() : nullptr;
        game && OptionToGameSpeed(m_Values.values[kOptGameSpeed]) != game->GetSpeed())
        m_Values.values[kOptGameSpeed] = GameSpeedToOption(game->GetSpeed());
    // Taken after the replacement above, since Ok compares against what the slider shows. The
    // replacement compares tick values because the scale does not round trip: option 50 means
    // 1850, but 1850 converts back to 49, and a stored 50 should stay 50.
    m_ShownSpeed = m_Values.values[kOptGameSpeed];
    if (auto* combo = GetControlAs<CUIComboBox>(kOptionsResolution)) combo->SetSelection(m_Values.values[kOptResolution], 0);
    for (int i = 0; i < kFirstSlider; ++i)
        if (auto* check = ZrCast<CUIButton>(FindChild(kControlIds[i]))) check->SetToggleState(m_Values.values[i] ? 1 : 0, 1);
    for (int i = kFirstSlider; i <= kLastSlider; ++i) {
        if (auto* slider = GetControlAs<CUIScroll>(kControlIds[i])) {
            slider->SetRange(1, 100, 10, 1, 0);
            slider->SetPos(m_Values.values[i], 1);
        }
    }

    if (InGame()) {
        // A fixed speed is still displayed, but the player cannot move the slider.
        if (!SpeedIsVariable())
            if (CWindow* speed = FindChild(kControlIds[kOptGameSpeed])) speed->ModifyStyle(WS_DISABLED, 0, 1);
        delete FindChild(kOptionsOkFront);
        delete FindChild(kOptionsCancelFront);
    } else {
        // These controls are hidden, not deleted: ReadControls still reads both speed sliders in
        // the front end and gets back the values set above.
        for (uint32_t id : {kControlIds[kOptGameSpeed], uint32_t{kOptionsGameSpeedLabel}, uint32_t{kOptionsScrollSpeedLabel},
                            kControlIds[kOptScrollSpeed], uint32_t{kOptionsGameSpeedValue}, uint32_t{kOptionsScrollSpeedValue},
                            uint32_t{kOptionsOkGame}, uint32_t{kOptionsCancelGame}})
            SetControlShown(FindChild(id), false);
        Shorten(FindChild(kOptionsGroupA), kOptionsGroupAShorter);
        Shorten(FindChild(kOptionsGroupB), kOptionsShorter);
        Shorten(FindChild(kOptionsFrame), kOptionsShorter);
        TRect16 r = Rect();
        // The top stays where the drop placed it; only the bottom moves up.
        r.bottom = static_cast<int16_t>(r.bottom - kOptionsShorter);
        SetRect(r, 1, 0);
    }
    // Shown last, when the size and all the controls are final.
    ModifyStyle(WS_VISIBLE, 0, 1);
}

// Rereads all checks and sliders whichever control changed, but takes the resolution only when the
// combo itself is the source. A control absent from the layout leaves its value alone.
void CZRUIOptions::ReadControls(CWindow* changed, intptr_t position) {
    if (auto* combo = GetControlAs<CUIComboBox>(kOptionsResolution); combo && changed == combo)
        m_Values.values[kOptResolution] = combo->GetSelection();
    for (int i = 0; i < kFirstSlider; ++i)
        if (auto* check = ZrCast<CUIButton>(FindChild(kControlIds[i]))) m_Values.values[i] = check->ToggleState() ? 1 : 0;
    for (int i = kFirstSlider; i <= kLastSlider; ++i) {
        auto* slider = GetControlAs<CUIScroll>(kControlIds[i]);
        if (!slider) continue;
        // The moved slider may still report its old position during the event, so the event's
        // position is used, held to the slider's range.
        m_Values.values[i] = changed == slider ? std::clamp<int32_t>(static_cast<int32_t>(position), slider->Minimum(), slider->Maximum())
                                               : slider->Position();
    }
    // Uses the copy, so the change is heard while the shared table stays untouched.
    ApplySoundOptions(m_Values);
}

void CZRUIOptions::Ok() {
    ModifyStyle(0, WS_VISIBLE, 1);
    // The slider left where it opened, or a speed the game fixes: the stored choice stays.
    if (m_Values.values[kOptGameSpeed] == m_ShownSpeed || (InGame() && !SpeedIsVariable()))
        m_Values.values[kOptGameSpeed] = GetOptions().values[kOptGameSpeed];
    // With nothing changed the display, the sound and the game are left alone.
    if (m_Values != GetOptions()) {
        // -1 means no resolution was chosen.
        if (m_Values.values[kOptResolution] >= 0) ApplyResolution(m_Values.values[kOptResolution]);
        ApplySoundOptions(m_Values);
        if (GetCurrentGame() && SpeedIsVariable()) {
            // The command is handed over with the call; it is not deleted here.
            auto* cmd = new CZRCmdSetSpeed();
            cmd->speed = OptionToGameSpeed(m_Values.values[kOptGameSpeed]);
            SendInGameCommand(cmd);
        }
        // Must precede Close, because the destructor writes this table.
        GetOptions() = m_Values;
        GetPresentation().ApplyAnimationOptions(m_Values.values[kOptNoWaterAnimation] != 0,
                                                m_Values.values[kOptNoObjectAnimations] != 0);
    }
    Close(0);
}

void CZRUIOptions::Cancel() { Close(0); }

intptr_t CZRUIOptions::OnEvent(TEvent* event) {
    auto* source = static_cast<CWindow*>(event->source);
    // Only events from direct children count; the rest go to the base class.
    const bool mine = event->sourceKind == EVS_WINDOW && source && source->Parent() == this;
    if (mine && (event->code == SB_PAGE || event->code == SB_STEP || event->code == SB_DRAG)) {
        ReadControls(source, event->p1);
        return CUITemplateDialog::OnEvent(event);
    }
    if (mine && event->code == CBN_SELCHANGE) {
        ReadControls(source, 0);
        return CUITemplateDialog::OnEvent(event);
    }
    // A disabled button sends nothing through, even if its click arrives.
    if (mine && event->code == BN_CLICK && !source->HasStyle(WS_DISABLED)) {
        switch (source->GetId()) {
        case kOptionsOkFront:
        // Returns without the base call, because Ok and Cancel close the dialog and no member may
        // be used after that.
        case kOptionsOkGame: Ok(); return 0;
        case kOptionsCancelFront:
        case kOptionsCancelGame: Cancel(); return 0;
        default:
            // A check alone changes the values too, so that OK sees it.
            for (int i = 0; i < kFirstSlider; ++i)
                if (source->GetId() == kControlIds[i]) ReadControls(source, 0);
            break;
        }
    }
    return CUITemplateDialog::OnEvent(event);
}

CZRUIOptions* OpenOptionsDialog(int32_t mode) {
    // The mode argument is ignored when a dialog is already open.
    if (g_OptionsDialog) return g_OptionsDialog;
    CWindow* desktop = nullptr;
    if (mode == kOptionsFromMainMenu) {
        CZRUIMenuFrame* frame = GetMenuFrame();
        // The dialog becomes a sibling of the menu frame, on the same desktop.
        desktop = frame ? frame->Parent() : nullptr;
    } else {
        desktop = InGameDesktop();
    }
    if (!desktop) return nullptr;
    auto* dialog = new CZRUIOptions(desktop, mode);
    dialog->Start();
    return dialog;
}

CZRUIOptions* GetOptionsDialog() { return g_OptionsDialog; }
bool IsOptionsDialogOpen() { return g_OptionsDialog != nullptr; }

void CloseOptionsDialog() {
    if (!g_OptionsDialog) return;
    // Has to be cleared before Cancel, since closing runs the destructor that reads it.
    g_OptionsDialog->m_Reopen = false;
    g_OptionsDialog->Cancel();
}
