/*
 * Turns saturation and value into a player shade index and decides whether three renders agree on
 * a pixel.
 */
#include "view/player_colours.h"

#include <algorithm>

int32_t ShadeIndexFromSV(int32_t saturation, int32_t value) {
    const int32_t s = std::clamp(saturation, 256, 4000), v = std::clamp(value, 256, 4000);
    // The clamp limits each level to 3744 / 534 = 7.
    return (s - 256) / 534 + 8 * ((v - 256) / 534);
}

bool RendersMatch(const uint8_t red[3], const uint8_t green[3], const uint8_t blue[3]) {
    auto close = [](int32_t a, int32_t b) { return a - b >= -8 && a - b <= 15; };
    for (int c = 0; c < 3; ++c)
        if (!close(red[c], green[c]) || !close(blue[c], green[c]) || !close(red[c], blue[c])) return false;
    return true;
}
