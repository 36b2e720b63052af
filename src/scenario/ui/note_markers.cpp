/*
 * Loads note icons into a shared list of markers and steps their frames, dropping a marker once
 * the note log no longer reports its note as active.
 */
#include "scenario/ui/note_markers.h"

#include "game/map/map_files.h"
#include "scenario/note_log.h"
#include "view/zrImage/image_load.h"
#include "view/zrImage/zr_image.h"

CZRNoteMarker::CZRNoteMarker(std::string id, std::unique_ptr<CZRImage> image, TPoint anchor)
    : m_Id(std::move(id)), m_Image(std::move(image)), m_Anchor(anchor) {
    if (m_Image) m_Image->SetFrame(0, 0);
}

CZRNoteMarker::~CZRNoteMarker() = default;

bool CZRNoteMarker::Animate(const std::function<bool(const std::string&)>& isActive) {
    if (!isActive(m_Id)) return false;
    const int32_t frames = m_Image ? m_Image->GetColumns() : 0;
    // With 4 columns the frame goes 1, 2, 3, 0; with no image or no columns it stays 0, which also
    // avoids a remainder by zero.
    m_Frame = frames > 0 ? (m_Frame + 1) % frames : 0;
    if (m_Image) m_Image->SetFrame(m_Frame, m_Row);
    return true;
}

ErrName CZRNoteMarkers::Add(const char* id, const char* icon, TPoint anchor) {
    if (!id || !icon || !*icon) return ERR_FILENOTFOUND;
    std::string path = icon;
    // Separators are unified before the confinement check, so the path checked is the very one
    // loaded.
    for (char& c : path)
        if (c == '\\') c = '/';
    if (!IsConfinedDataPath(path.c_str())) return ERR_ACCESSDENIED;
    std::unique_ptr<CZRImage> image;
    if (ErrName err = LoadRLEImageFile(path.c_str(), &image)) return err;
    if (!image) return ERR_FILENOTFOUND;
    // The earlier marker goes only once the new image is loaded, so a failed load leaves it in
    // place.
    std::erase_if(m_Markers, [&](const std::unique_ptr<CZRNoteMarker>& m) { return m->GetId() == id; });
    m_Markers.push_back(std::make_unique<CZRNoteMarker>(id, std::move(image), anchor));
    return nullptr;
}

void CZRNoteMarkers::Animate(const std::function<bool(const std::string&)>& isActive) {
    // Erasing moves the next marker to index i, so i advances only past a marker that stays.
    for (size_t i = 0; i < m_Markers.size();) {
        if (m_Markers[i]->Animate(isActive)) ++i;
        else m_Markers.erase(m_Markers.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

CZRNoteMarkers& GetNoteMarkers() {
    static CZRNoteMarkers s;
    return s;
}

void AnimateNoteMarkers() {
    GetNoteMarkers().Animate([](const std::string& id) {
        const CZRNoteLog* log = GetNoteLog();
        // Without a note log every note counts as inactive, and the step empties the list.
        return log && log->IsNoteActive(id);
    });
}
