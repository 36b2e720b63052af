/*
 * Hands out one shared flag by reference, zero until a caller sets it.
 */
#include "session/game_teardown.h"

uint32_t& GameTeardownFlag() {
    static uint32_t flag = 0;
    return flag;
}
