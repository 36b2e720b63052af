/*
 * Exercises the scope trace, the debug trace and the debug log with short texts and with texts too
 * long for their buffers. The scope tests enter and leave scopes and check that the text returns
 * to what it was, first on a local object and then through the installed global trace. The log
 * test writes into a scratch folder and reads the file back to check indentation, section errors
 * and removal.
 */
#include "engine/core/debug_log.h"
#include "engine/core/debug_trace.h"
#include "engine/core/scope_trace.h"

#include "engine/files/scratch_folder.h"

#include <gtest/gtest.h>

#include <string>

TEST(CScopeTrace, GrowsAndRestoresOnLeave) {
    CScopeTrace trace(16);
    EXPECT_STREQ(trace.GetText(), "JqbMain ");
    TScopeRecord rec;
    trace.Enter(rec, "CPackFS::Attach");  // " :: CPackFS::Attach " is 20 characters
    // The 8 characters present, the 20 new ones and a terminator need 29 bytes, more than the
    // starting 16.
    EXPECT_EQ(trace.GetCapacity(), 32u);
    EXPECT_STREQ(trace.GetText(), "JqbMain  :: CPackFS::Attach ");
    // The trace refers to the caller's record itself, so the record must stay alive until Leave.
    EXPECT_EQ(trace.GetInnermost(), &rec);
    trace.Leave(rec);
    EXPECT_STREQ(trace.GetText(), "JqbMain ");
    EXPECT_EQ(trace.GetInnermost(), nullptr);

    trace.Printf("%s line %d", "rle", 95);
    trace.Append("!");
    EXPECT_STREQ(trace.GetText(), "JqbMain rle line 95!");
}

TEST(CScopeTrace, NestedEntriesOnTheGlobalTrace) {
    {
        CScopeEntry none("no trace installed");  // must be harmless
    }
    CScopeTrace trace(65536);
    // CScopeEntry takes no trace argument and works on the installed one, so this must come before
    // the entries below.
    SetScopeTrace(&trace);
    {
        CScopeEntry outer("Outer");
        {
            CScopeEntry inner("Inner");
            EXPECT_STREQ(trace.GetText(), "JqbMain  :: Outer  :: Inner ");
        }
        EXPECT_STREQ(trace.GetText(), "JqbMain  :: Outer ");
    }
    EXPECT_STREQ(trace.GetText(), "JqbMain ");
    // An entry longer than the work buffer is cut, not overrun.
    std::string huge(10000, 'h');
    {
        CScopeEntry big(huge.c_str());
        // The 8 characters of the base text remain, and the entry adds at most kWorkSize - 1, with
        // one byte left for the terminator.
        EXPECT_EQ(trace.GetLength(), 8u + CScopeTrace::kWorkSize - 1);
    }
    EXPECT_STREQ(trace.GetText(), "JqbMain ");
    // The installed trace is a local object, so the global pointer has to be cleared before it is
    // destroyed.
    SetScopeTrace(nullptr);
}

TEST(DebugTrace, FormatsIntoTheScratchBufferAndCuts) {
    DebugTrace("seed %u", 7u);
    EXPECT_STREQ(DebugTraceLast(), "seed 7");
    std::string big(20000, 'd');
    DebugTrace("%s", big.c_str());
    // 16383 characters remain of 20000, the most that fits with a terminator in 16384 bytes.
    EXPECT_EQ(std::string(DebugTraceLast()), big.substr(0, 16383));
}

TEST(CDebugLog, SectionsIndentAndMismatchIsReported) {
    // Declared before the logs, whose plain file names are read back through this folder.
    CScratchFolder dir;
    CDebugLog log("7(Hero).log.txt");
    log.Printf("disabled\n");
    EXPECT_EQ(dir.ReadFile("7(Hero).log.txt"), "");
    log.SetEnabled(true);
    log.Printf("top %d\n", 1);
    {
        CDebugLogSection a(log);
        log.Printf("in a\n");
        {
            CDebugLogSection b(log);
            log.Printf("in b\n");
        }
        log.Printf("back in a\n");
    }
    // Both sections have already ended with their scopes, so these two calls have no partner, and
    // each accounts for one mismatch line in the expected text.
    log.CloseSection();
    log.CloseSection();
    EXPECT_EQ(dir.ReadFile("7(Hero).log.txt"),
              "top 1\n"
              "  in a\n"
              "    in b\n"
              "  back in a\n"
              "  }\n"
              "** error-debug_log : section sequence mismatch! **\n"
              "** error-debug_log : section sequence mismatch! **\n");
    EXPECT_EQ(log.Remove(), nullptr);
    EXPECT_EQ(dir.ReadFile("7(Hero).log.txt"), "");

    CDebugLog deep("deep.txt");
    deep.SetEnabled(true);
    // At two spaces a level, 600 sections ask for 1200 spaces. The line is cut to 1023 characters,
    // which leaves no room for the x.
    for (int i = 0; i < 600; ++i) deep.OpenSection();
    deep.Printf("x");
    EXPECT_EQ(dir.ReadFile("deep.txt"), std::string(1023, ' '));
    CDebugLog nowhere("no/such/folder/x.txt");
    nowhere.SetEnabled(true);
    nowhere.Printf("lost\n");  // nothing to see, nothing to crash
}
