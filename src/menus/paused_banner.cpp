/*
 * Keeps at most one dialog alive through a single pointer, built on show and destroyed on hide.
 * The pointer doubles as the "is shown" flag, so a second show or hide in a row does nothing.
 */
#include "menus/paused_banner.h"

#include "engine/core/log.h"
#include "engine/graphics/desktop.h"
#include "engine/ui/ui_template_dialog.h"
#include "engine/ui/ui_template_loaders.h"
#include "menus/ingame_dialogs.h"

namespace paused_banner_detail {

// Cleared by the dialog itself when it goes with the desktop.
CUIDialog* g_Banner = nullptr;

}  // namespace paused_banner_detail

using namespace paused_banner_detail;

int32_t ShowPausedBanner() {
    if (g_Banner) return 0;
    CWindow* desktop = InGameDesktop();
    if (!desktop) return 0;
    auto* banner = new CUITemplateDialog(desktop, kEmptyRect16, 0);
    // A non-null ErrName means failure. g_Banner is still null here, so a later call can try
    // again.
    if (ErrName err = banner->LoadFromFile(kPausedLayout, nullptr, nullptr, kUITypeTable)) {
        LogMessage("%s: %s", kPausedLayout, err);
        delete banner;
        return 0;
    }
    banner->SetOwnerRef(&g_Banner);
    g_Banner = banner;
    banner->Open();
    // Across the top, centred; it never takes the keyboard or the game's clicks.
    const TRect16& d = desktop->Rect();
    const TRect16& r = banner->Rect();
    // Shifts the banner so the centres meet, keeping its size: desktop 0..800 and banner 100..300
    // give dx = 400 - 200 = 200, so it lands on 300..500.
    const int32_t dx = (d.left + d.right) / 2 - (r.left + r.right) / 2;
    const int32_t dy = d.top + kPausedBannerTop - r.top;
    banner->SetRect(TRect16{static_cast<int16_t>(r.left + dx), static_cast<int16_t>(r.top + dy),
                            static_cast<int16_t>(r.right + dx), static_cast<int16_t>(r.bottom + dy)},
                    1, 1);
    banner->ModifyStyle(WS_VISIBLE, DLG_MODAL, 1);
    return 0;
}

int32_t HidePausedBanner() {
    if (CUIDialog* banner = g_Banner) {
        // Cleared first, so GetPausedBanner already answers null while the dialog is being hidden
        // and deleted.
        g_Banner = nullptr;
        banner->ModifyStyle(0, WS_VISIBLE, 1);
        delete banner;
    }
    return 0;
}

CUITemplateDialog* GetPausedBanner() { return g_Banner ? ZrCast<CUITemplateDialog>(static_cast<CWindow*>(g_Banner)) : nullptr; }
