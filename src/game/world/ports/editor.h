// editor.h -- the editor and its dialogs as the simulation reaches them: chooser dialogs that a
// waiting script shows, and the deletion of map objects that terrain edits leave misplaced.
//
// The null editor has no desktop to show a dialog on: nobody could ever close one, so it opens
// none and the caller counts the dialog as closed at once. Misplaced objects are then deleted the
// game's own way (heights.h, RemoveMisplacedObjectsInRect).
#pragma once

#include <cstdint>
#include <memory>

class CZRMapObj;

// A chooser dialog: a caption and lines of text shown until the user closes it.
class IZRChooser {
public:
    virtual ~IZRChooser() = default;
    // The user has closed the dialog.
    virtual bool IsClosed() const = 0;
    // Takes the dialog off the desktop.
    virtual void Close() = 0;
};

class IZREditor {
public:
    virtual ~IZREditor() = default;
    // Shows the lines of `listText` (CR LF or LF separated) under the caption; null when there is
    // no desktop (the caller counts the dialog as closed). The dialog leaves the desktop when it
    // is closed or destroyed.
    virtual std::unique_ptr<IZRChooser> OpenChooser(const char* caption, const char* listText, uint32_t flags) {
        (void)caption, (void)listText, (void)flags;
        return nullptr;
    }
    // Deletes a misplaced map object the editor's way; false leaves the deletion to the caller.
    virtual bool DeleteMapObject(CZRMapObj* obj) {
        (void)obj;
        return false;
    }
};
