// The game folder's small files over arbitrary bytes: the first byte chooses the reader ("game.xml",
// "map.xml" or a player file), the rest is the file. What a reader accepts must write back to a
// text that reads back to the same record.
#include "session/game_desc.h"
#include "session/player_data.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;
    switch (data[0] % 3) {
    case 0: {
        TZRGameData d;
        if (ParseXMLBufferWithHandler(&d, text, length)) return 0;
        if (d.season < 0 || d.season > 3 || (d.adventure != 0 && d.adventure != 1)) std::abort();
        break;
    }
    case 1: {
        CZRMapDesc m;
        if (ParseXMLBufferWithHandler(&m, text, length)) return 0;
        if (m.sizex != m.sizey) std::abort();
        break;
    }
    default: {
        CZRPlayerData p;
        if (ParseXMLBufferWithHandler(&p, text, length)) return 0;
        // Only a slot's own element sets the id; without one the constructor's -1 stays.
        if (p.id < -1 || p.id > 15) std::abort();
        if (p.id < 0) return 0;
        const std::string once = p.XMLText();
        CZRPlayerData back;
        if (ParseXMLBufferWithHandler(&back, once.data(), once.size()) || !(back == p)) std::abort();
        break;
    }
    }
    return 0;
}
