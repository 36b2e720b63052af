// editor.h -- the editor and its dialogs as the simulation reaches them: chooser dialogs that a
// waiting script shows, and the deletion of map objects that terrain edits make misplaced.
//
// Without an editor there is no desktop to show a dialog on: nobody could ever close one, so a
// chooser counts as closed at once and the waiting script goes on. Objects are deleted the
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
    virtual std::unique_ptr<IZRChooser> OpenChooser(const char* caption, const char* listText, uint32_t flags) = 0;
    // Deletes a misplaced map object the editor's way; false leaves the deletion to the caller.
    virtual bool DeleteMapObject(CZRMapObj* obj) = 0;
};

class CZRNullEditor : public IZREditor {
public:
    std::unique_ptr<IZRChooser> OpenChooser(const char*, const char*, uint32_t) override { return nullptr; }
    bool DeleteMapObject(CZRMapObj*) override { return false; }
};
