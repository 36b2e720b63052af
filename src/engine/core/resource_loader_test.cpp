/*
 * Checks the engine's resource loader against real files in a scratch folder and fake graphics
 * hooks. The fakes and a stand-alone next loader write each call that matters into one shared log,
 * which the tests compare as a whole, so both the order of calls and the absence of unexpected
 * ones are verified. The fixture empties the log and installs the hooks before a test, then resets
 * the hooks and deletes the cache, because that state is global and would leak into the next test.
 */
#include "engine/core/resource_loader.h"

#include "engine/core/hash_ini.h"
#include "engine/files/mounts.h"
#include "engine/files/scratch_folder.h"
#include "engine/graphics/resource_hooks.h"
#include "engine/graphics/rl_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Shared by the hook lambdas, which capture nothing and so need a global to report to.
std::vector<std::string> g_Calls;

class CFakeBitmap : public virtual CObject {
public:
    explicit CFakeBitmap(std::string p) : path(std::move(p)) {}
    std::string path;
};

class CFakeFont : public CFontResource {
public:
    explicit CFakeFont(bool s) : sfnt(s) {}
    ErrName Load(CFile* file) override {
        char head[4];
        // A non-null answer from Read is an error name, so a file with fewer than four bytes ends
        // here.
        if (file->Read(head, 4)) return ERR_EOF;
        // Sees the marker only if the loader rewound the file after its own probe; otherwise
        // "FAILdata" would be read as "data" and accepted.
        return std::string(head, 4) == "FAIL" ? ERR_BADFILEFORMAT : nullptr;
    }
    // Writes the marker of its own kind, so the saved bytes show which kind of font was created.
    ErrName Save(CFile* file) override { return file->Write(sfnt ? "SFNT" : "BMPF", 4); }
    bool sfnt;
};

TGraphicsLoaders FakeLoaders() {
    TGraphicsLoaders l;
    l.loadBitmapFile = [](const char* path, ErrName* err, uint32_t) -> CObject* {
        g_Calls.push_back(std::string("bmp ") + path);
        if (!FileExists(path)) {
            *err = ERR_FILENOTFOUND;
            return nullptr;
        }
        return new CFakeBitmap(path);
    };
    l.saveBitmapFile = [](const char* path, CObject*, uint32_t flags) -> ErrName {
        // The suffix makes the flags visible in the log: " -1" appears only when all 32 bits are
        // set.
        g_Calls.push_back(std::string("save ") + path + (flags == 0xFFFFFFFFu ? " -1" : ""));
        return nullptr;
    };
    l.createFont = [](bool sfnt) -> CFontResource* { return new CFakeFont(sfnt); };
    return l;
}

// The next loader of the chain: records what reaches it.
class CNextLoader : public CRL {
public:
    ErrName Load(uint32_t type, const char* name, void**, void* param) override {
        // The name goes straight into a string, so tests must pass a non-null one; " p" records
        // that param arrived too.
        g_Calls.push_back("next load " + std::to_string(type) + " " + name + (param ? " p" : ""));
        return ERR_NOTFOUND;
    }
    ErrName Save(uint32_t type, const char* locator, void*, void*) override {
        g_Calls.push_back("next save " + std::to_string(type) + " " + locator);
        return ERR_WRITEFAIL;
    }
    // Differs from the 0 given at the end of a chain, so a forwarded call can be told from an
    // unanswered one.
    uint32_t Reserved5() override { return 5; }
};

class ResourceLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_Calls.clear();
        SetGraphicsLoaders(FakeLoaders());
    }
    void TearDown() override {
        ResetGraphicsLoaders();
        DeleteRLCache();
    }
    CScratchFolder m_Dir;
};

} // namespace

TEST_F(ResourceLoaderTest, IniLoadSaveFree) {
    ASSERT_TRUE(m_Dir.WriteFile("menu.ini", "[A]\nk=v\n"));
    CEngineResourceLoader rl;
    EXPECT_STREQ(rl.GetClassName(), "CRL");
    void* obj = nullptr;
    ASSERT_EQ(rl.Load(RES_INI, "menu.ini", &obj, nullptr), nullptr);
    auto* ini = static_cast<CHashIni*>(obj);
    // Section and key are stored as "A" and "k"; asking for "a" and "K" shows that lookup ignores
    // case.
    EXPECT_STREQ(ini->GetValue("a", "K"), "v");
    ASSERT_EQ(rl.Save(RES_INI, "file:out/copy.ini#frag", obj, nullptr), ERR_PATHNOTFOUND);  // no folder "out"
    ASSERT_TRUE(m_Dir.MakeFolder("out"));
    ASSERT_EQ(rl.Save(RES_INI, "file:out/copy.ini#frag", obj, nullptr), nullptr);
    // The text is written anew rather than copied: line ends become CR LF and an empty line
    // follows the section.
    EXPECT_EQ(m_Dir.ReadFile("out/copy.ini"), "[A]\r\nk=v\r\n\r\n");
    EXPECT_EQ(rl.Free(RES_INI, &obj), nullptr);
    EXPECT_EQ(obj, nullptr);

    // A missing file yields an empty INI object and success.
    ASSERT_EQ(rl.Load(RES_INI, "none.ini", &obj, nullptr), nullptr);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(static_cast<CHashIni*>(obj)->GetFirstSection(), nullptr);
    rl.Free(RES_INI, &obj);
    EXPECT_EQ(rl.Load(RES_INI, "menu.ini", nullptr, nullptr), ERR_BADPARAMS);
}

TEST_F(ResourceLoaderTest, BitmapsThroughTheHooks) {
    ASSERT_TRUE(m_Dir.WriteFile("pic.bmp", "BM"));
    CEngineResourceLoader rl;
    void* obj = nullptr;
    ASSERT_EQ(rl.Load(RES_BITMAP_OPTIONS, "pic.bmp,opaque;x", &obj, nullptr), nullptr);
    // The void* goes back to CObject* first, the type the loader stored, and only then down to the
    // fake.
    EXPECT_EQ(dynamic_cast<CFakeBitmap*>(static_cast<CObject*>(obj))->path, "pic.bmp");
    // The refusal leaves obj set, which lets the next line free the same bitmap under type 9.
    EXPECT_EQ(rl.Free(RES_BITMAP_OPTIONS, &obj), ERR_BADPARAMS);
    EXPECT_EQ(rl.Free(RES_BITMAP, &obj), nullptr);
    EXPECT_EQ(rl.Load(RES_BITMAP, "gone.bmp", &obj, nullptr), ERR_FILENOTFOUND);
    // The 300 characters before the comma exceed the limit, and the log below has no entry for
    // them: the name is refused before the hook is called.
    EXPECT_EQ(rl.Load(RES_BITMAP_OPTIONS, (std::string(300, 'n') + ",x").c_str(), &obj, nullptr), ERR_BADPARAMS);

    CFakeBitmap bmp("x");
    EXPECT_EQ(rl.Save(RES_BITMAP, "file:/maps/one/shot.bmp#f", static_cast<CObject*>(&bmp), nullptr), nullptr);
    EXPECT_EQ(rl.Save(RES_BITMAP, "plain/shot.bmp", static_cast<CObject*>(&bmp), nullptr), nullptr);
    // Unlike "file:", another scheme stays in the path; only the fragment is cut.
    EXPECT_EQ(rl.Save(RES_BITMAP, "res://host/a.bmp#f", static_cast<CObject*>(&bmp), nullptr), nullptr);
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"bmp pic.bmp", "bmp gone.bmp", "save /maps/one/shot.bmp -1",
                                                 "save plain/shot.bmp -1", "save res://host/a.bmp -1"}));

    // Without installed loaders, bitmaps are not available yet.
    ResetGraphicsLoaders();
    EXPECT_EQ(rl.Load(RES_BITMAP, "pic.bmp", &obj, nullptr), ERR_NOTIMPL);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(rl.Load(RES_ABCF_FONT, "f.abcf", &obj, nullptr), ERR_UNKNOWN);
    // The file exists, so opening succeeds and the missing font factory gives the error; a missing
    // file would answer ERR_BADPARAMS instead.
    EXPECT_EQ(rl.Load(RES_FONT, "pic.bmp", &obj, nullptr), ERR_NOTIMPL);
}

TEST_F(ResourceLoaderTest, FontKindFromTheFirstFourBytes) {
    ASSERT_TRUE(m_Dir.WriteFile("a.fnt", "SFNTdata"));
    ASSERT_TRUE(m_Dir.WriteFile("b.fnt", "BMPFdata"));
    ASSERT_TRUE(m_Dir.WriteFile("c.fnt", "FAILdata"));
    CEngineResourceLoader rl;
    void* obj = nullptr;
    ASSERT_EQ(rl.Load(RES_FONT, "a.fnt", &obj, nullptr), nullptr);
    EXPECT_TRUE(dynamic_cast<CFakeFont*>(static_cast<CObject*>(obj))->sfnt);
    ASSERT_EQ(rl.Save(RES_FONT, "saved.fnt", obj, nullptr), nullptr);
    EXPECT_EQ(m_Dir.ReadFile("saved.fnt"), "SFNT");
    rl.Free(RES_FONT, &obj);
    ASSERT_EQ(rl.Load(RES_FONT, "b.fnt", &obj, nullptr), nullptr);
    EXPECT_FALSE(dynamic_cast<CFakeFont*>(static_cast<CObject*>(obj))->sfnt);
    rl.Free(RES_FONT, &obj);
    // The previous Free already nulled obj, so the check after this one shows only that the failed
    // load hands out no object.
    EXPECT_EQ(rl.Load(RES_FONT, "c.fnt", &obj, nullptr), ERR_BADFILEFORMAT);
    EXPECT_EQ(obj, nullptr);
    // Fonts answer ERR_BADPARAMS for a file that cannot be opened, where bitmaps pass on the
    // hook's ERR_FILENOTFOUND.
    EXPECT_EQ(rl.Load(RES_FONT, "missing.fnt", &obj, nullptr), ERR_BADPARAMS);
}

TEST_F(ResourceLoaderTest, UnknownTypesGoDownTheChain) {
    CEngineResourceLoader alone;
    void* obj = nullptr;
    // A null answer alone does not prove that something was loaded; the object pointer has to be
    // checked as well.
    EXPECT_EQ(alone.Load(99, "x", &obj, nullptr), nullptr);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(alone.Save(99, "x", &obj, nullptr), nullptr);
    EXPECT_EQ(alone.Free(99, &obj), nullptr);  // nothing to free
    int dummy = 0;
    // A non-null pointer gets past the early success in Free. It points to a local variable, so
    // the type must be refused before any delete.
    obj = &dummy;
    EXPECT_EQ(alone.Free(99, &obj), ERR_BADPARAMS);
    EXPECT_EQ(alone.Reserved5(), 0u);

    // The application's order: the engine loader goes in front of what was installed before.
    CRLCache* cache = GetRLCache();
    cache->SetLoader(std::make_unique<CNextLoader>());
    // TakeLoader runs first and gives up the installed loader, which the new head then owns as its
    // next one.
    cache->SetLoader(std::make_unique<CEngineResourceLoader>(cache->TakeLoader()));
    CRL* rl = cache->GetLoader();
    int param = 0;
    EXPECT_EQ(rl->Load(42, "thing", &obj, &param), ERR_NOTFOUND);
    // The locator arrives with scheme and fragment intact, because the engine loader forwards
    // before splitting it.
    EXPECT_EQ(rl->Save(43, "file:a#b", &obj, nullptr), ERR_WRITEFAIL);
    EXPECT_EQ(rl->Reserved5(), 5u);
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"next load 42 thing p", "next save 43 file:a#b"}));
    CRL base;
    // Type 7 fails here because the handling lives in the derived class; the base does not consult
    // a next loader either.
    EXPECT_EQ(base.Load(7, "x", &obj, nullptr), ERR_NOTIMPL);
}
