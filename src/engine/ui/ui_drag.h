// ui_drag.h -- drag and drop between windows.
//
// One drag manager per program watches the mouse input that system windows send to their
// desktops, through a filter on the event queue (it never consumes an event). A left press
// followed by a move of 5 pixels in x or y, or any move once 2 seconds have passed since the
// press, asks the window under the press point for a drag source (CWindow::GetDragSource); a
// source that makes a CDDObject starts the drag. While it runs, each move asks the window
// under the pointer for a drop target (GetDropTarget): a new target gets DragEnter after the
// old one got DragLeave, and CanDrop says whether it would accept. At the release the target's
// Drop decides, whatever CanDrop said; the source then hears OnDropped or OnCancelled, and the
// object is deleted. Only the left button drags: a right press is tracked so that its moves
// and release are not taken for a left drag, but the object its source makes is thrown away.
//
// Windows take part by deriving from CDDSource or CDDTarget besides their window base and
// answering themselves from GetDragSource / GetDropTarget; the manager finds the source or
// target part by a cross-cast. Destroying a source ends its running drag (the object is
// deleted without callbacks); destroying the current target takes it out of the drag.
//
// While a drag runs the manager supplies the cursor the desktop shows (the object's cursor for
// no target, an accepting or a refusing target, each falling back to the manager's default; a
// target may override it while it is asked).
#pragma once

#include "engine/core/errors.h"
#include "engine/core/geometry.h"
#include "engine/core/object.h"

#include <cstdint>

class CBitmap;
class CCursor;
class CDDSource;
class CDDTarget;
class CEventQueue;
class CSystemWindow;
struct TEvent;

// The picture a source offers to be drawn under the pointer; not owned by the drag.
struct TDragImage {
    CBitmap* bitmap = nullptr;
    TPoint16 hotSpot{0, 0};
    uint32_t keyColor = 0xFFFFFFFF;
};

class CDDObject : public virtual CObject {
    ZR_DECLARE_CLASS()
public:
    const char* type = nullptr;  // what is dragged ("Item" for the interface's items)
    void* object = nullptr;
    uint32_t value = 0;
    CDDSource* source = nullptr;
    CDDTarget* target = nullptr;  // the target under the pointer, or null
    uint32_t accepted = 0;
    TPoint16 startPoint{0, 0};
    TPoint16 currentPoint{0, 0};
    CCursor* cursorNone = nullptr;  // null: the manager's default
    CCursor* cursorAccept = nullptr;
    CCursor* cursorRefuse = nullptr;
    CCursor* cursorOverride = nullptr;  // set by a target while it is asked; cleared before each question
    const TDragImage* image = nullptr;
};

class CDDSource {
public:
    CDDSource() = default;
    CDDSource(const CDDSource&) = delete;
    CDDSource& operator=(const CDDSource&) = delete;
    // Ends a drag this source owns.
    virtual ~CDDSource();
    // A new object for a drag starting at the point (the manager deletes it), or null.
    virtual CDDObject* CreateDragObject(TPoint16 /*point*/) { return nullptr; }
    virtual void OnDropped(CDDObject* /*object*/) {}
    virtual void OnCancelled(CDDObject* /*object*/) {}
};

class CDDTarget {
public:
    CDDTarget() = default;
    CDDTarget(const CDDTarget&) = delete;
    CDDTarget& operator=(const CDDTarget&) = delete;
    // Leaves a drag that has this target under the pointer.
    virtual ~CDDTarget();
    // Whether the object is taken at the release.
    virtual int Drop(CDDObject* /*object*/) { return 0; }
    virtual void DragEnter(CDDObject* /*object*/) {}
    virtual int CanDrop(CDDObject* /*object*/) { return 0; }
    virtual void DragLeave(CDDObject* /*object*/) {}
};

// Button states of the manager.
constexpr uint16_t kDragButtonNone = 0;
constexpr uint16_t kDragButtonLeft = 1;
constexpr uint16_t kDragButtonRight = 2;

constexpr uint32_t kDragTimeThreshold = 2000;  // ms after the press when any move starts a drag
constexpr int16_t kDragXThreshold = 5;         // pixels from the press point that start a drag
constexpr int16_t kDragYThreshold = 5;

class CDDManager {
public:
    CDDManager() = default;
    CDDManager(const CDDManager&) = delete;
    CDDManager& operator=(const CDDManager&) = delete;
    // Deletes a running drag's object without callbacks.
    virtual ~CDDManager();

    // Makes the object the running drag when none runs and bit 0 (left) of buttons is set.
    // Answers bit 0 of buttons.
    virtual int BeginDrag(CDDObject* object, uint32_t buttons);
    // Asks the source for an object at the point and begins it with the button; an object that
    // does not begin is deleted. Answers the running drag (null when none began). With a drag
    // already running, or without source, answers that drag.
    virtual CDDObject* StartDrag(CDDSource* source, TPoint16 point, uint32_t button);
    // Nothing when moving is 0 or no drag runs. Answers whether the target accepts.
    virtual uint32_t DragOver(int moving, CDDTarget* target, TPoint16 point);
    // Leaves *cursor alone without drag, or when neither the object nor the manager names one.
    virtual void GetDragCursor(CCursor** cursor);
    virtual void OnMouse(CDDSource* source, CDDTarget* target, uint32_t code, TPoint16 point, uint32_t time);

    CDDObject* Drag() const { return m_Drag; }
    uint16_t Button() const { return m_Button; }
    TPoint16 PressPoint() const { return m_PressPoint; }
    void SetDefaultCursors(CCursor* none, CCursor* accept, CCursor* refuse) {
        m_DefaultNone = none;
        m_DefaultAccept = accept;
        m_DefaultRefuse = refuse;
    }

private:
    friend class CDDSource;
    friend class CDDTarget;
    friend int DragEventFilter(TEvent* event, intptr_t* result);
    void EndDrag();

    CDDObject* m_Drag = nullptr;
    // The object whose release callbacks are running (no longer the running drag).
    CDDObject* m_Ending = nullptr;
    uint16_t m_Button = kDragButtonNone;
    CCursor* m_DefaultNone = nullptr;
    CCursor* m_DefaultAccept = nullptr;
    CCursor* m_DefaultRefuse = nullptr;
    uint32_t m_PressTime = 0;
    TPoint16 m_PressPoint{0, 0};
    uint32_t m_TimeThreshold = kDragTimeThreshold;
    int16_t m_XThreshold = kDragXThreshold;
    int16_t m_YThreshold = kDragYThreshold;
    CSystemWindow* m_PressWindow = nullptr;  // the system window of the last left press
};

// Creates the manager and adds its filter to the queue (priority 0). On failure no manager
// exists and no drag ever starts; the error is answered ("ALLOCFAIL" or the queue's).
ErrName InitDragDrop(CEventQueue* queue);
// Takes the filter out of the queue and deletes the manager.
void DoneDragDrop();
// The program's manager, or null.
CDDManager* GetDragManager();
// The queue filter: considers mouse events from system windows to their desktops; answers 1.
int DragEventFilter(TEvent* event, intptr_t* result);
