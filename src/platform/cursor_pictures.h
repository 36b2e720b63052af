// cursor_pictures.h -- the program's own cursor resources: six pictures drawn in code, found by
// their resource names ("IDC_ATTACK", "IDC_DEFAULT", "IDC_DO_SOMETHING", "IDC_MOVE_IN_FIGHT",
// "IDC_SELECT", "IDC_WAIT"), as 32 x 32 pixels of 0xAARRGGBB (alpha 0: transparent) with the
// point that sits under the mouse.
#pragma once

#include <cstdint>
#include <vector>

struct TCursorPicture {
    static constexpr int32_t kSize = 32;
    int32_t hotX = 0, hotY = 0;
    std::vector<uint32_t> argb;  // kSize * kSize, row by row
};

// False (and *out untouched) for a name that is not one of the six; names compare exactly.
bool PlatformCursorPicture(const char* resource, TCursorPicture* out);
// The six names in the order above.
const char* const* PlatformCursorResources(int* count);
