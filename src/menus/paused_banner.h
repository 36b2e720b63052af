// paused_banner.h -- the "Paused" banner over a paused game ("menuini/Paused.ini"): a small
// window across the top of the desktop that takes no clicks. The running game shows it when its
// clock pauses and hides it when the clock goes on; the in-game dialogs hide it while they hold
// the pause and show it again when the player's own pause outlasts them.
#pragma once

#include <cstdint>

class CUITemplateDialog;

constexpr char kPausedLayout[] = "menuini/Paused.ini";
// The banner's top, this far below the desktop's top.
constexpr int32_t kPausedBannerTop = 96;

// Both answer 0 (the game's paused-dialog hooks). Nothing without the in-game desktop.
int32_t ShowPausedBanner();
int32_t HidePausedBanner();
// The banner while it is shown (null: none).
CUITemplateDialog* GetPausedBanner();
