// note_markers.h -- the animated markers of the note log's notes on the current map.
//
// A marker holds its note's id, its icon image (owned) and the row and frame it shows, anchored
// at the note's place. Every animation step (100 ms of the interface's time) it checks its note:
// once the note is no longer active the marker goes (with its image); otherwise it shows the next
// frame of its row, from the last back to the first. The zoom map places and draws the markers of
// this list (at the anchor, centred) and drives their steps with its own timer.
//
// Markers are local presentation: nothing of them reaches the game state.
#pragma once

#include "engine/core/errors.h"
#include "engine/core/geometry.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CZRImage;

class CZRNoteMarker {
public:
    CZRNoteMarker(std::string id, std::unique_ptr<CZRImage> image, TPoint anchor);
    ~CZRNoteMarker();

    // One animation step; false when the note is gone and the marker must go.
    bool Animate(const std::function<bool(const std::string&)>& isActive);

    const std::string& GetId() const { return m_Id; }
    CZRImage* GetImage() const { return m_Image.get(); }
    TPoint GetAnchor() const { return m_Anchor; }
    int32_t GetRow() const { return m_Row; }
    int32_t GetFrame() const { return m_Frame; }

    static constexpr uint32_t kAnimationInterval = 100;  // ms

private:
    std::string m_Id;
    std::unique_ptr<CZRImage> m_Image;
    TPoint m_Anchor;
    int32_t m_Row = 0;
    int32_t m_Frame = 0;
};

class CZRNoteMarkers {
public:
    // Loads the icon (a game image file); without it no marker is made and the error answered.
    // A marker of the same id is replaced (a note has one marker).
    ErrName Add(const char* id, const char* icon, TPoint anchor);
    // One step of every marker; those whose notes are gone are deleted.
    void Animate(const std::function<bool(const std::string&)>& isActive);
    // A map change or the end of a game: every marker goes.
    void Clear() { m_Markers.clear(); }
    const std::vector<std::unique_ptr<CZRNoteMarker>>& Markers() const { return m_Markers; }

private:
    std::vector<std::unique_ptr<CZRNoteMarker>> m_Markers;
};

// The interface's one list.
CZRNoteMarkers& GetNoteMarkers();
// The step as the interface runs it: against the game's note log.
void AnimateNoteMarkers();
