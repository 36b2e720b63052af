/*
 * Turns a script of player orders into records, and each record into commands ready for the pump.
 * ParseOrders splits the text into lines and words, checks numbers and handles through the two
 * helpers and gathers the orders in a local list. OrderCommands later takes one record at a time,
 * builds the matching command objects and binds them to a player. The two halves share nothing but
 * TZROrder: handles are checked for range only, and a bar name is looked up only when its command
 * is built.
 */
#include "net/orders_text.h"

#include "net/cmd_classes.h"

#include "game/objects/cmd_registry.h"
#include "game/world/world.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sstream>

namespace orders_text_detail {

// Accepts a word only if all of it is a decimal number within low..high. strtoll reports overflow
// through errno, so errno is cleared first; `*end` catches leftover characters, so "12x" and "x"
// both fail. `*out` is written only on success.
bool Number(const std::string& word, long long low, long long high, long long* out) {
    if (word.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(word.c_str(), &end, 10);
    if (errno || *end || v < low || v > high) return false;
    *out = v;
    return true;
}

// 0xFFFF is left out because an order's target uses it for "no object": "65534" passes, "65535" is
// refused.
bool Handle(const std::string& word, uint16_t* out) {
    long long v = 0;
    if (!Number(word, 0, 0xFFFE, &v)) return false;
    *out = static_cast<uint16_t>(v);
    return true;
}

}  // namespace orders_text_detail

bool ParseOrders(const std::string& text, std::vector<TZROrder>* out, std::string* error) {
    using namespace orders_text_detail;
    std::istringstream lines(text);
    std::string line;
    std::vector<TZROrder> read;
    uint32_t number = 0, lastTick = 0;
    auto fail = [&](const std::string& problem) {
        *error = "line " + std::to_string(number) + ": " + problem;
        return false;
    };
    while (std::getline(lines, line)) {
        ++number;
        // The cut comes before the split into words, so a "#" ends the line even inside a word,
        // and a bar name cannot hold one.
        if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream in(line);
        std::vector<std::string> words;
        for (std::string w; in >> w;) words.push_back(w);
        if (words.empty()) continue;
        TZROrder order;
        long long tick = 0;
        if (!Number(words[0], 1, UINT32_MAX, &tick)) return fail("\"" + words[0] + "\" is not a tick number");
        order.tick = static_cast<uint32_t>(tick);
        // Equal ticks pass, so several orders may share one. The check starts afresh with each
        // call and ignores orders already in `*out`.
        if (order.tick < lastTick) return fail("tick " + words[0] + " comes after tick " + std::to_string(lastTick));
        lastTick = order.tick;
        if (words.size() < 2) return fail("an order is missing after the tick");
        const std::string& kind = words[1];
        if (kind == "select" || kind == "deselect") {
            order.kind = kind == "select" ? TZROrder::SELECT : TZROrder::DESELECT;
            if (words.size() < 3) return fail(kind + " needs at least one object handle");
            for (size_t i = 2; i < words.size(); ++i) {
                uint16_t h = 0;
                if (!Handle(words[i], &h)) return fail("\"" + words[i] + "\" is not an object handle");
                order.handles.push_back(h);
            }
        } else if (kind == "default") {
            order.kind = TZROrder::DEFAULT;
            long long x = 0, y = 0;
            // The tick and the kind count as words too: four words are a map point alone, five add
            // a handle.
            if (words.size() < 4 || words.size() > 5) return fail("default needs X Y and at most one object handle");
            if (!Number(words[2], INT32_MIN, INT32_MAX, &x) || !Number(words[3], INT32_MIN, INT32_MAX, &y))
                return fail("default needs a map point X Y");
            order.x = static_cast<int32_t>(x);
            order.y = static_cast<int32_t>(y);
            if (words.size() == 5 && !Handle(words[4], &order.target))
                return fail("\"" + words[4] + "\" is not an object handle");
        } else if (kind == "bar") {
            order.kind = TZROrder::BAR;
            if (words.size() < 3) return fail("bar needs a command name");
            // Words are joined by single blanks, so "no  such order" becomes "no such order".
            for (size_t i = 2; i < words.size(); ++i) order.name += (i > 2 ? " " : "") + words[i];
        } else {
            return fail("unknown order \"" + kind + "\" (select, deselect, default or bar)");
        }
        read.push_back(std::move(order));
    }
    out->insert(out->end(), read.begin(), read.end());
    return true;
}

std::vector<std::unique_ptr<CZRCmdBase>> OrderCommands(const TZROrder& order, CZRPlayer* player) {
    std::vector<std::unique_ptr<CZRCmdBase>> out;
    // One selection command for each handle.
    auto perHandle = [&]<class TCmd>(TCmd*) {
        for (uint16_t h : order.handles) {
            auto cmd = std::make_unique<TCmd>();
            cmd->handle = h;
            out.push_back(std::move(cmd));
        }
    };
    switch (order.kind) {
    case TZROrder::SELECT:
        // The null pointer only carries the command type to the lambda; it is never dereferenced.
        perHandle(static_cast<CZRCmdSelAdd*>(nullptr));
        break;
    case TZROrder::DESELECT:
        perHandle(static_cast<CZRCmdSelRemove*>(nullptr));
        break;
    case TZROrder::DEFAULT: {
        auto cmd = std::make_unique<CZRCmdDefault>();
        cmd->replace = 1;
        cmd->x = order.x;
        cmd->y = order.y;
        cmd->target = order.target;
        out.push_back(std::move(cmd));
        break;
    }
    case TZROrder::BAR: {
        CCmdRegistry* registry = GetWorld().GetCmdRegistry();
        // A world without a registry is treated like an unknown name: the result stays empty.
        CCmdDesc* desc = registry ? registry->FindCmd(order.name.c_str()) : nullptr;
        if (!desc) break;
        auto cmd = std::make_unique<CZRCmdUI>();
        cmd->desc = desc;
        // As the interface gives it without Shift: training always queues.
        cmd->replace = desc->traincommand ? 0 : 1;
        out.push_back(std::move(cmd));
        break;
    }
    }
    for (auto& cmd : out) cmd->BindToPlayer(player);
    return out;
}
