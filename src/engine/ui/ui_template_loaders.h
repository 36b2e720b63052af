// ui_template_loaders.h -- turning template sections into live controls.
//
// The type table names, for each template "Type" (compared ignoring ASCII case), the loader
// that creates or fills the control, the release function that becomes the control's destroy
// callback and gives back what the loader took from the resource cache, and the control's
// style words. The application may pass a larger table that repeats these entries.
//
// A loader gets a slot: when it holds null the loader creates its object as a child of the
// parent (rectangle none, id 0, target 0) and stores it there; when it holds an object the
// loader fills that object. Derived loaders run their base loaders on the same slot. Every
// loader checks that the object in the slot is of its class and answers "INVALIDFORMAT"
// otherwise, so a file cannot make a loader fill a window of another kind.
//
// Template rectangles are relative to the parent's top-left corner. A loader that deletes its
// control on failure empties the slot; a control left half-built stays a child of its parent.
// Messages of failed loads go to the program log.
#pragma once

#include "engine/core/errors.h"
#include "engine/ui/ui_control.h"
#include "engine/ui/ui_template.h"

class CWindow;

using TUILoader = ErrName (*)(CWindow** slot, CWindow* parent, CUITemplate* reader);

struct TUITypeEntry {
    const char* name;  // null ends the table
    TUILoader loader;
    TControlDestroyCallback release;
    const TStyleTable* styles;
};

// The engine's table, ended by an entry with a null name.
extern const TUITypeEntry kUITypeTable[];

// Style word tables of the engine's types (each complete: window and control words included).
extern const TStyleTable kWindowStyles;
extern const TStyleTable kControlStyles;
extern const TStyleTable kDialogStyles;
extern const TStyleTable kButtonStyles;
extern const TStyleTable kComboboxStyles;
extern const TStyleTable kScrollStyles;
extern const TStyleTable kListStyles;
extern const TStyleTable kTextWStyles;

// Loads the reader's section: "BADPARAMS" without INI, section or table; "NOTFOUND" without
// "Type" or for a type the table does not name; otherwise the type's loader's answer.
ErrName LoadControl(CWindow** slot, CWindow* parent, CUITemplate* reader, const TUITypeEntry* table);

// Called for each child a tree load makes: the child (null when its loader failed), the reader
// on the child's section, and the error (null for success).
using TTemplateTreeCallback = void (*)(CWindow* child, CUITemplate* reader, ErrName error, void* context);

// Fills the window from the reader's section, then creates one child for each key of the
// section named by it followed by " Objects" (the key names the child's section; keys naming
// no section are skipped). Only one level: children of children are not loaded. "BADPARAMS"
// without window; the window's own error at once; else the last child error or null.
ErrName LoadTemplateTree(CWindow* window, CUITemplate* reader, TTemplateTreeCallback callback, void* context,
                         const TUITypeEntry* table);

// The loaders and release functions of the table.
ErrName LoadUIWindow(CWindow** slot, CWindow* parent, CUITemplate* reader);
ErrName LoadUIControl(CWindow** slot, CWindow* parent, CUITemplate* reader);
ErrName LoadUIDialog(CWindow** slot, CWindow* parent, CUITemplate* reader);
ErrName LoadUIButton(CWindow** slot, CWindow* parent, CUITemplate* reader);
ErrName LoadUIImageButton(CWindow** slot, CWindow* parent, CUITemplate* reader);
ErrName LoadUISpinButton(CWindow** slot, CWindow* parent, CUITemplate* reader);
ErrName LoadUIFrame(CWindow** slot, CWindow* parent, CUITemplate* reader);
ErrName LoadUIBackground(CWindow** slot, CWindow* parent, CUITemplate* reader);
ErrName LoadUIDarkFrame(CWindow** slot, CWindow* parent, CUITemplate* reader);
ErrName LoadUIScroll(CWindow** slot, CWindow* parent, CUITemplate* reader);
ErrName LoadUIList(CWindow** slot, CWindow* parent, CUITemplate* reader);
ErrName LoadUITextW(CWindow** slot, CWindow* parent, CUITemplate* reader);
ErrName LoadUICombobox(CWindow** slot, CWindow* parent, CUITemplate* reader);

void ReleaseUIButton(CUIControl* control);
void ReleaseUIImageButton(CUIControl* control);
void ReleaseUISpinButton(CUIControl* control);
void ReleaseUIFrame(CUIControl* control);
void ReleaseUIScroll(CUIControl* control);
void ReleaseUIList(CUIControl* control);
void ReleaseUITextW(CUIControl* control);
void ReleaseUICombobox(CUIControl* control);
