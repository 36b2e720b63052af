// The player-colour builder (mode 2) compares an artist's red, blue and green renders of one
// picture; it comes with the player colours and their shade tables, which it needs.
#include "view/zrImage/zr_image.h"

#include "engine/core/scope_trace.h"

ErrName CZRRLEImage::CreatePlayerCol(const char*, int32_t, int32_t) {
    CScopeEntry scope("Image.CreatePlayerCol");
    return ERR_NOTIMPL;
}
