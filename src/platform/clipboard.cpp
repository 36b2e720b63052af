/*
 * Keeps the process's one clipboard in a function-local static and provides the two kinds it can
 * hold: text in memory, or SDL's. GetClipboard fills an empty slot on demand; SetClipboard swaps
 * the slot and hands the old object over.
 */
#include "platform/clipboard.h"

#include "platform/sdl_dynamic.h"

namespace clipboard_detail {

class CSdlClipboard : public IClipboard {
public:
    bool SetText(const char* utf8) override {
        if (!ZR_SDL(SDL_WasInit)(SDL_INIT_VIDEO)) return false;
        return ZR_SDL(SDL_SetClipboardText)(utf8 ? utf8 : "") == 0;
    }
    bool GetText(std::string* out) override {
        out->clear();
        if (!ZR_SDL(SDL_WasInit)(SDL_INIT_VIDEO) || !ZR_SDL(SDL_HasClipboardText)()) return false;
        char* text = ZR_SDL(SDL_GetClipboardText)();
        if (!text) return false;
        out->assign(text);
        // SDL allocated the text, so it goes back through SDL_free once copied.
        ZR_SDL(SDL_free)(text);
        // Empty text counts as none here, unlike in the memory clipboard.
        return !out->empty();
    }
};

std::unique_ptr<IClipboard>& Current() {
    static std::unique_ptr<IClipboard> clipboard;
    return clipboard;
}

}  // namespace clipboard_detail

bool CMemoryClipboard::SetText(const char* utf8) {
    m_Text = utf8 ? utf8 : "";
    m_HasText = true;
    return true;
}

bool CMemoryClipboard::GetText(std::string* out) {
    *out = m_HasText ? m_Text : std::string();
    return m_HasText;
}

std::unique_ptr<IClipboard> CreateSDLClipboard() { return std::make_unique<clipboard_detail::CSdlClipboard>(); }

IClipboard* GetClipboard() {
    std::unique_ptr<IClipboard>& current = clipboard_detail::Current();
    if (!current) current = std::make_unique<CMemoryClipboard>();
    return current.get();
}

// Null leaves the slot empty until the next GetClipboard. Dropping the result destroys the
// previous clipboard, and pointers to it dangle.
std::unique_ptr<IClipboard> SetClipboard(std::unique_ptr<IClipboard> clipboard) {
    std::unique_ptr<IClipboard> previous = std::move(clipboard_detail::Current());
    clipboard_detail::Current() = std::move(clipboard);
    return previous;
}
