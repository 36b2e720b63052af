#include "game/world/ports/ports.h"

#include "game/world/ports/sound.h"
#include "game/world/world.h"

#include <gtest/gtest.h>

namespace {

class CCountingSound : public IZRSound {
public:
    bool CreateSound(const char*, int32_t, int32_t, int32_t, int32_t, uint32_t, int32_t) override {
        ++started;
        return true;
    }
    int started = 0;
};

}  // namespace

// A port always answers an implementation; an installer removes only what it installed itself,
// and a scope puts back what was there before it.
TEST(WorldPorts, NeverNullAndRemovedOnlyByTheirInstaller) {
    TZRPort<IZRSound>& port = GetWorld().Ports().sound;
    ASSERT_FALSE(port.IsInstalled());
    EXPECT_FALSE(port->CreateSound("x", 0, 0, 0, 0, 0, 100));  // the null sound

    CCountingSound first, second;
    port.Install(&first);
    EXPECT_TRUE(port->CreateSound("x", 0, 0, 0, 0, 0, 100));
    {
        TZRPortScope<IZRSound> scope(port, &second);
        port->CreateSound("x", 0, 0, 0, 0, 0, 100);
        port.Remove(&first);  // not installed any more: stays
        EXPECT_EQ(&port.Get(), &second);
    }
    EXPECT_EQ(&port.Get(), &first);
    EXPECT_EQ(first.started, 1);
    EXPECT_EQ(second.started, 1);

    ResetWorld();  // ports are wiring, not game state
    EXPECT_EQ(&port.Get(), &first);
    port.Install(nullptr);
    EXPECT_FALSE(port.IsInstalled());
    port.Install(&first);
    port.Remove(&first);
    EXPECT_FALSE(port.IsInstalled());
}
