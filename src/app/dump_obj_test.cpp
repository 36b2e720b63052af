// The developer command DumpObj shows its dump in a chooser and waits until the user closes it.
#include "app/dev_commands.h"

#include "game/world/ports/editor.h"
#include "game/world/ports/ports.h"
#include "game/world/world.h"
#include "script/module_natives.h"
#include "script/script_value.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace dump_obj_test {

// Belongs to the fake editor and not to the chooser, so `gone` can still be read after the command
// has destroyed its chooser.
struct TShown {
    std::string caption, text;
    bool closed = false, gone = false;
};

class CFakeChooser : public IZRChooser {
public:
    explicit CFakeChooser(TShown* shown) : m_Shown(shown) {}
    // Dropping the chooser counts as closing it, so `gone` is set either way.
    ~CFakeChooser() override { Close(); }
    bool IsClosed() const override { return m_Shown->closed; }
    void Close() override { m_Shown->gone = true; }

private:
    TShown* m_Shown;
};

class CFakeEditor : public IZREditor {
public:
    std::unique_ptr<IZRChooser> OpenChooser(const char* caption, const char* listText, uint32_t) override {
        shown.push_back(std::make_unique<TShown>());
        shown.back()->caption = caption;
        shown.back()->text = listText;
        return std::make_unique<CFakeChooser>(shown.back().get());
    }
    // Held by pointer, as the choosers keep the address of their entry and the vector may move its
    // elements when it grows.
    std::vector<std::unique_ptr<TShown>> shown;
};

TEST(DumpObj, ShowsTheDumpUntilTheUserClosesIt) {
    size_t count = 0;
    const TModuleNative* rows = GetDevCommands(&count);
    ScriptNative dump = nullptr;
    for (size_t i = 0; i < count; ++i)
        if (std::strcmp(rows[i].name, "DumpObj") == 0) dump = rows[i].fn;
    ASSERT_NE(dump, nullptr);

    CFakeEditor editor;
    TZRPortScope<IZREditor> scope(GetWorld().Ports().editor, &editor);
    std::vector<uint8_t> memory(256, 0);
    CScriptStack st;
    st.base = memory.data();
    st.size = static_cast<uint32_t>(memory.size());
    // The command's frame: 4 bytes of state with the first-call flag on top, 5 bytes in all. They
    // stay on the stack while it answers kNativeAgain and are popped when it is done.
    st.PushZeros(4);
    st.PushU8(1);  // the first call
    EXPECT_EQ(dump(st, ScriptOperand{}), kNativeAgain);
    ASSERT_EQ(editor.shown.size(), 1u);
    EXPECT_EQ(editor.shown[0]->caption, "Selected Object");
    EXPECT_EQ(editor.shown[0]->text, "no object selected");  // no game, no selection
    // Clears the flag by hand, so the next call waits on the open chooser and doesn't open a
    // second one.
    st.Top(1)[0] = 0;
    EXPECT_EQ(dump(st, ScriptOperand{}), kNativeAgain);
    EXPECT_EQ(st.sp, 5u);
    editor.shown[0]->closed = true;
    EXPECT_EQ(dump(st, ScriptOperand{}), kNativeDone);
    EXPECT_TRUE(editor.shown[0]->gone);
    EXPECT_EQ(st.sp, 0u);

    // A state that names no chooser (a saved game loaded) goes on at once.
    st.PushU8(0x7F), st.PushU8(0), st.PushU8(0), st.PushU8(0);
    // The flag is 0, so the call goes by the state below it, whose first byte is 0x7F.
    st.PushU8(0);
    EXPECT_EQ(dump(st, ScriptOperand{}), kNativeDone);
    EXPECT_EQ(st.sp, 0u);
}

}  // namespace dump_obj_test
