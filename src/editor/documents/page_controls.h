// page_controls.h -- small readers and writers of a property page's controls, shared by the
// explorer's pages: which control sent an event, a text field's contents, a toggle button.
#pragma once

#include "engine/graphics/event_queue.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_dialog.h"
#include "engine/ui/ui_text.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace page_controls {

// The id of the window that sent the event, 0 for none.
inline uint32_t SourceId(const TEvent* event) {
    if (event->sourceKind != EVS_WINDOW || !event->source) return 0;
    return static_cast<CWindow*>(event->source)->GetId();
}

// As SourceId, but a button's click or double click names its button.
inline uint32_t EventSourceId(const TEvent* event) {
    if (event->code == BN_CLICK || event->code == BN_DBLCLICK) return static_cast<uint32_t>(event->p1);
    return SourceId(event);
}

// A text control's text, at most `limit` bytes; empty without the control.
inline std::string ReadText(CUIDialog* page, uint32_t id, size_t limit) {
    auto* text = page->GetControlAs<CUITextW>(id);
    if (!text) return {};
    std::string buffer(limit + 1, '\0');
    text->GetText(buffer.data(), static_cast<uint32_t>(buffer.size()));
    buffer.resize(std::strlen(buffer.c_str()));
    return buffer;
}

inline void WriteText(CUIDialog* page, uint32_t id, const std::string& value) {
    if (auto* text = page->GetControlAs<CUITextW>(id)) text->SetText(value.c_str(), 1);
}

inline bool Toggled(CUIDialog* page, uint32_t id) {
    auto* button = page->GetControlAs<CUIButton>(id);
    return button && button->ToggleState() != 0;
}

inline void SetToggle(CUIDialog* page, uint32_t id, bool on) {
    if (auto* button = page->GetControlAs<CUIButton>(id)) button->SetToggleState(on ? 1 : 0, 1);
}

}  // namespace page_controls
