/*
 * Runs FillItemCombo on a real combo box, loaded from an in-memory template into a dialog that
 * counts selection-change events. The fixture fills the item registries, loads the box and leaves
 * a foreign row in its list; the tests then fill the box and compare its rows, selection and edit
 * text with what the registries should yield. The registries outlive a single test, so the fixture
 * resets them both before and after.
 */
#include "scenario/ui/item_combo.h"

#include "engine/graphics/window_test_support.h"
#include "engine/ui/ui_combo.h"
#include "engine/ui/ui_list.h"
#include "engine/ui/ui_loader_test_support.h"
#include "engine/ui/ui_template_loaders.h"
#include "engine/ui/ui_text.h"
#include "game/objects/item.h"
#include "game/objects/item_type.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace item_combo_test {

using ui_loader_test::IniReader;
using ui_loader_test::MemoryScope;

constexpr const char kComboTemplate[] =
    "[Combo]\nType=Combobox\nId=0x44\nRectWH=20, 20, 100, 14\nFont=f\nButtonImage=b\nScrollUpImage=b\n"
    "ScrollDownImage=b\nScrollBack=b\nThumbImage=b\n";

// A dialog that counts the selection changes its combo box reports.
class CountingDialog : public CUITemplateDialog {
public:
    using CUITemplateDialog::CUITemplateDialog;
    int selectionChanges = 0;
    intptr_t OnEvent(TEvent* e) override {
        // The event still goes on to the base class, so counting leaves the dialog's own handling
        // in place.
        if (e->code == CBN_SELCHANGE) ++selectionChanges;
        return CUITemplateDialog::OnEvent(e);
    }
};

// Standard potion, flare and salve; the custom registry replaces the flare and adds a rope. The
// chooser reads "<None>", potion, salve, flare (the custom one), rope.
class ItemCombo : public ::testing::Test {
protected:
    void SetUp() override {
        ResetItemRegistries();
        // The order of registration shows in the expected rows: with the standard flare left out,
        // salve follows potion at row 2, and the custom flare and rope take rows 3 and 4.
        for (const char* id : {"potion", "flare", "salve"}) GetStandardItemRegistry().AddType(id);
        for (const char* id : {"flare", "rope"}) GetCustomItemRegistry().AddType(id);
        MarkNewItemTypes(GetCustomItemRegistry(), GetStandardItemRegistry());
        memory.loader->bitmaps["b"] = 30;
        dialog = new CountingDialog(env.desktop, window_test::R(0, 0, 299, 239), WS_VISIBLE);
        IniReader in(kComboTemplate, "Combo");
        CWindow* slot = nullptr;
        // A null result means success, and the control comes back through slot. The fatal
        // assertions keep the lines below, and the test body, from using a missing box or list.
        ASSERT_EQ(LoadControl(&slot, dialog, in.reader.get(), kUITypeTable), nullptr);
        combo = ZrCast<CUIComboBox>(slot);
        ASSERT_NE(combo, nullptr);
        ASSERT_NE(combo->List(), nullptr);
        // Rows of someone else's (texts it does not own) go when the box is filled.
        combo->List()->AddItem("old row", nullptr, 0, 0, 0xFFFF, 1);
        dialog->Open();
        env.Settle();
    }
    void TearDown() override {
        // The dialog is deleted here, while env and memory still exist; fixture members are
        // destroyed only after TearDown.
        delete dialog;
        ResetItemRegistries();
    }
    std::vector<std::string> Rows() const {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < combo->List()->ItemCount(); ++i)
            out.emplace_back(combo->List()->Item(static_cast<int32_t>(i))->text);
        return out;
    }
    std::string EditText() const {
        char text[64] = {};
        combo->Edit()->GetText(text, sizeof text);
        return text;
    }

    zrtest::CTestWorld world;
    MemoryScope memory;
    window_test::DesktopEnv env{320, 240};
    CountingDialog* dialog = nullptr;
    CUIComboBox* combo = nullptr;
};

TEST_F(ItemCombo, ListsTheChooserAndSelectsTheItemsType) {
    CZRItemType* standardFlare = GetStandardItemRegistry().FindTypeByName("flare");
    auto potion = std::make_unique<CZRItem>("potion");
    auto salve = std::make_unique<CZRItem>("salve");
    auto flare = std::make_unique<CZRItem>("flare");
    // Made from the standard record instead of by name; its case below still expects row 3, where
    // the custom flare stands.
    auto oldFlare = std::make_unique<CZRItem>(standardFlare);
    auto rope = std::make_unique<CZRItem>("rope");
    auto gone = std::make_unique<CZRItem>("lantern");  // no registry knows it: a placeholder type
    ASSERT_TRUE(gone->GetType() && gone->GetType()->placeholder);
    struct Case {
        const char* what;
        const CZRItem* item;
        int32_t row;
        const char* shown;
    };
    const Case cases[] = {
        {"no item", nullptr, 0, "<None>"},
        {"a standard type", salve.get(), 2, "salve"},
        {"the custom type that replaces a standard one", flare.get(), 3, "flare"},
        {"an item made from the replaced standard record", oldFlare.get(), 3, "flare"},
        {"a custom type of its own", rope.get(), 4, "rope"},
        {"a type that is gone", gone.get(), 0, "<None>"},
        {"the first type", potion.get(), 1, "potion"},
    };
    // All cases share one box, so each fill has to replace the rows and selection of the one
    // before. The missing type comes right after rope at row 4, so its expected row 0 cannot be a
    // leftover selection.
    for (const Case& c : cases) {
        FillItemCombo(combo, c.item);
        EXPECT_EQ(Rows(), (std::vector<std::string>{"<None>", "potion", "salve", "flare", "rope"})) << c.what;
        EXPECT_EQ(combo->GetSelection(), c.row) << c.what;
        EXPECT_EQ(EditText(), c.shown) << c.what;
        // The row leads back to the type's id through the chooser's positions.
        EXPECT_EQ(GetItemComboName(combo->GetSelection() + 1), c.row ? std::string(c.shown) : std::string()) << c.what;
    }
    // Checked before and after the environment settles, so a notification counts whether it is
    // sent at once or arrives later.
    EXPECT_EQ(dialog->selectionChanges, 0);
    env.Settle();
    EXPECT_EQ(dialog->selectionChanges, 0);
}

TEST_F(ItemCombo, FollowsTheRegistriesAndTakesNoBoxAtAll) {
    FillItemCombo(nullptr, nullptr);
    // With both registries emptied, only the "<None>" row is expected to remain.
    ResetItemRegistries();
    FillItemCombo(combo, nullptr);
    EXPECT_EQ(Rows(), std::vector<std::string>{"<None>"});
    EXPECT_EQ(combo->GetSelection(), 0);
    // The new type is expected after another fill, because each fill reads the chooser's names
    // again.
    GetStandardItemRegistry().AddType("torch");
    FillItemCombo(combo, nullptr);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"<None>", "torch"}));
}

}  // namespace item_combo_test
