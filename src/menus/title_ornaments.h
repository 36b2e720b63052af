// title_ornaments.h -- the two ornament controls that dialogs place beside their title text.
//
// The ornaments sit 20 pixels left and right of the text as it is drawn (never further out than
// the text control's own edges allow), centred vertically on the text's line. Each moved
// control keeps its new place as its layout place, so a later resize of the dialog re-anchors it
// from there.
#pragma once

#include <cstdint>

class CUIControl;
class CUITemplateDialog;
class CUITextW;
class CWindow;

enum : uint32_t {
    kTitleOrnamentLeft = 30190,
    kTitleOrnamentRight = 30191,
};
// The gap between the text and each ornament.
constexpr int32_t kTitleOrnamentGap = 20;

// Places `left` and `right` (right may be null) beside the text of `text`; false without the
// dialog, the text or the left control.
bool PlaceTitleOrnaments(CUITemplateDialog* dialog, CUITextW* text, CWindow* left, CWindow* right);
// Finds the text and the two controls by id and places them. The dialogs of the front end call
// this form; the message boxes of the engine keep their own layout routine.
bool FitDialogToText(CUITemplateDialog* dialog, uint32_t textId, uint32_t leftId, uint32_t rightId);
