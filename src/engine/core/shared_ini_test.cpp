#include "engine/core/shared_ini.h"

#include "engine/core/hash_ini.h"
#include "engine/files/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

int32_t Speed(const CHashIni& ini) {
    int32_t v = -1;
    EXPECT_EQ(ini.GetInt("GamePlay", "Speed", &v), nullptr);
    return v;
}

} // namespace

// One parse serves every reader while the file's bytes stay; changed bytes (of the same length
// too) are parsed anew, and an object handed out earlier keeps what it read.
TEST(SharedIni, ParsesAgainOnlyWhenTheBytesChange) {
    ForgetSharedInis();
    CScratchFolder dir;
    ASSERT_TRUE(dir.WriteFile("data/k.ini", "[GamePlay]\nSpeed=3\n"));
    ErrName err = ERR_UNKNOWN;
    const auto first = LoadSharedIni("data/k.ini", &err);
    ASSERT_EQ(err, nullptr);
    ASSERT_TRUE(first);
    EXPECT_EQ(Speed(*first), 3);
    EXPECT_EQ(LoadSharedIni("DATA/K.ini"), LoadSharedIni("DATA/K.ini"));
    EXPECT_EQ(LoadSharedIni("data/k.ini"), first);

    ASSERT_TRUE(dir.WriteFile("data/k.ini", "[GamePlay]\nSpeed=4\n"));
    const auto second = LoadSharedIni("data/k.ini", &err);
    ASSERT_EQ(err, nullptr);
    ASSERT_NE(second, first);
    EXPECT_EQ(Speed(*second), 4);
    EXPECT_EQ(Speed(*first), 3);

    // Another name is another file, and the first stays kept beside it.
    ASSERT_TRUE(dir.WriteFile("data/other.ini", "[GamePlay]\nSpeed=9\n"));
    EXPECT_EQ(Speed(*LoadSharedIni("data/other.ini")), 9);
    EXPECT_EQ(LoadSharedIni("data/k.ini"), second);
    ForgetSharedInis();
    EXPECT_NE(LoadSharedIni("data/k.ini"), second);
}

// What a reader sees is what CHashIni::Load gives: the same records, and the same error for a
// file that cannot be opened, also once a kept file is gone.
TEST(SharedIni, AnswersAsLoadDoes) {
    ForgetSharedInis();
    CScratchFolder dir;
    const std::string text = "junk\n[A] ;c\nx = 1\n[a]\nX=2 ;later wins\n;remark\n[B]\nlong=" + std::string(40000, 'v') + "\n";
    ASSERT_TRUE(dir.WriteFile("cfg.ini", text));
    CHashIni loaded(32, 128);
    ASSERT_EQ(loaded.Load("cfg.ini"), nullptr);
    ErrName err = nullptr;
    const auto shared = LoadSharedIni("cfg.ini", &err);
    ASSERT_EQ(err, nullptr);
    EXPECT_EQ(shared->WriteText(), loaded.WriteText());
    EXPECT_STREQ(shared->GetValue("A", "x"), "2");

    CHashIni missing(32, 128);
    const ErrName loadErr = missing.Load("none.ini");
    ASSERT_NE(loadErr, nullptr);
    EXPECT_EQ(LoadSharedIni("none.ini", &err), nullptr);
    EXPECT_EQ(err, loadErr);

    ASSERT_EQ(std::remove((dir.Path() + "/cfg.ini").c_str()), 0);
    EXPECT_EQ(LoadSharedIni("cfg.ini", &err), nullptr);
    EXPECT_EQ(err, loadErr);
    EXPECT_EQ(LoadSharedIni(nullptr, &err), nullptr);
    EXPECT_EQ(err, ERR_BADPARAMS);
}
