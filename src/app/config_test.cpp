/*
 * Runs configuration texts and files through the reader and checks the values, warnings and
 * actions that come out. Tests of single values parse text in memory into a fresh TZRAppConfig;
 * the others go through ReadConfig or FrameTimeTrigger, which work on the one shared state behind
 * GetAppConfig. Those tests call ResetAppConfig before they end, so the next one starts from the
 * defaults. The actions are plain function pointers, so the lambdas capture nothing and record
 * their calls in static variables.
 */
#include "app/config.h"

#include "engine/core/hash_ini.h"
#include "engine/files/scratch_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// ReadConfigValues runs no actions and fills a local object, so neither a file nor the shared
// state is involved, and a key absent from the text shows up as its member's default.
TZRAppConfig ConfigFrom(const std::string& text) {
    CHashIni ini(32, 128);
    ini.ReadText(text.data(), text.size());
    TZRAppConfig c;
    ReadConfigValues(ini, &c);
    return c;
}

TEST(Config, MissingKeysKeepTheirDefaultsAndTextsAreCut) {
    const TZRAppConfig c = ConfigFrom("[system]\n");
    EXPECT_FALSE(c.splash);
    EXPECT_EQ(c.debugKeys, 1);
    EXPECT_EQ(c.console, 1);
    // Chat texts never run as statements unless the developer asks for it.
    EXPECT_EQ(c.devPrompt, 0);
    EXPECT_EQ(c.mainMenu, 0);
    EXPECT_EQ(c.aiEnabled, 0);
    EXPECT_EQ(c.defaultPlayerName, "noname");
    EXPECT_TRUE(c.logFile.empty());
    EXPECT_FALSE(c.smart);
    EXPECT_FALSE(c.profiling);

    // 300 characters go in and 255 come out, the limit kConfigTextMax sets; the rest is dropped
    // without an error.
    const std::string longName(300, 'x');
    const TZRAppConfig d = ConfigFrom("[system]\nScriptCompileStats=" + longName + "\nDefaultPlayerName=Brin\nMainMenu=1\n"
                                "DebugKeys=0\nClickSelectDebug=7\nAIEnabled=1\nDevPrompt=1\n");
    EXPECT_EQ(d.scriptCompileStats, std::string(255, 'x'));
    EXPECT_EQ(d.defaultPlayerName, "Brin");
    EXPECT_EQ(d.mainMenu, 1);
    EXPECT_EQ(d.debugKeys, 0);
    // The file says 7 and the member holds 1: the key is read as a switch, so code may compare it
    // with 1.
    EXPECT_EQ(d.clickSelectDebug, 1);
    EXPECT_EQ(d.aiEnabled, 1);
    EXPECT_EQ(d.devPrompt, 1);
}

TEST(Config, SplashAndProfilerModes) {
    // The three flags follow the order of the fields. Splash needs "NoSplash" to be present and 0,
    // so a missing key and a 1 both give false. The SMART row shows that the word matches in upper
    // case too, and that smart mode leaves profiling off until a slow frame comes.
    struct Case {
        const char* text;
        bool splash, smart, profiling;
    } cases[] = {
        {"[system]\n", false, false, false},
        {"[system]\nNoSplash=0\n", true, false, false},
        {"[system]\nNoSplash=1\n", false, false, false},
        {"[profile]\nStart=1\n", false, false, true},
        {"[profile]\nStart=SMART\nFrameTimeTriggerOn=100\nFrameTimeTriggerOff=50\nFrameTimeTriggerOffStreak=3\n", false,
         true, false},
        // A trigger at 0: "Start" read as an integer (0), so no profiling and no smart mode.
        {"[profile]\nStart=smart\nFrameTimeTriggerOn=100\nFrameTimeTriggerOff=50\nFrameTimeTriggerOffStreak=0\n", false,
         false, false},
        // Keys of a profile section elsewhere count for nothing.
        {"[system]\nStart=1\n", false, false, false},
    };
    for (const Case& k : cases) {
        const TZRAppConfig c = ConfigFrom(k.text);
        EXPECT_EQ(c.splash, k.splash) << k.text;
        EXPECT_EQ(c.smart, k.smart) << k.text;
        EXPECT_EQ(c.profiling, k.profiling) << k.text;
    }
}

// FrameTimeTrigger takes bare function pointers without a context argument, so the counts have to
// live at namespace scope.
int g_Starts = 0, g_Stops = 0;
void CountStart() { ++g_Starts; }
void CountStop() { ++g_Stops; }

TEST(Config, SlowFrameTriggerStartsAndStopsAfterAStreak) {
    ResetAppConfig();
    // A reference to the shared state, so the checks below see what FrameTimeTrigger changes in
    // it. The assignment that follows replaces the running state as well as the settings.
    TZRAppConfig& c = GetAppConfig();
    c = ConfigFrom("[profile]\nStart=smart\nFrameTimeTriggerOn=100\nFrameTimeTriggerOff=50\nFrameTimeTriggerOffStreak=3\n");
    g_Starts = g_Stops = 0;
    uint32_t now = 5000;
    // Moves the clock on by the frame's length before the call, since the trigger gets a clock
    // value and works out the length from the previous call.
    auto frame = [&](uint32_t ms) {
        now += ms;
        FrameTimeTrigger(now, CountStart, CountStop);
    };
    FrameTimeTrigger(now, CountStart, CountStop);  // the first call only takes the time
    frame(100);                                   // not longer than 100
    EXPECT_EQ(g_Starts, 0);
    // 120 is above the limit of 100, so this frame starts the profiler; the frame of exactly 100
    // before it did not.
    frame(120);
    EXPECT_EQ(g_Starts, 1);
    EXPECT_TRUE(c.profiling);
    frame(40);
    frame(40);
    frame(60);  // a frame of 60 ms restarts the count
    frame(40);
    frame(40);
    // The streak has gone 1, 2, back to 0 at the 60 ms frame, then 1, 2. One more frame below 50
    // makes 3 and stops the profiler.
    EXPECT_EQ(g_Stops, 0);
    frame(40);
    EXPECT_EQ(g_Stops, 1);
    EXPECT_FALSE(c.profiling);
    EXPECT_EQ(c.streak, 0);
    frame(40);  // stopped: short frames do nothing
    EXPECT_EQ(g_Starts, 1);

    // Without smart mode nothing happens.
    c = TZRAppConfig{};
    // The fresh state has no previous frame time either, so one call alone could pass merely for
    // lack of a length to measure; the second call has to stay quiet because smart mode is off.
    frame(500);
    frame(500);
    EXPECT_EQ(g_Starts, 1);
    ResetAppConfig();
}

TEST(Config, AnUnreadableFileShowsTheFatalMessageAndDoesNothingElse) {
    CScratchFolder scratch;
    ResetAppConfig();
    static std::vector<std::string> said;
    static int mounted = 0;
    // Statics outlive the test body, so they are emptied here in case the test runs more than once
    // in a process.
    said.clear();
    mounted = 0;
    TConfigActions actions;
    actions.fatalMessage = [](const char* caption, const char* text) { said.push_back(std::string(caption) + "|" + text); };
    actions.mountAssets = [](CHashIni*) { ++mounted; };
    actions.mountSection = [](CHashIni*) { ++mounted; };
    // No file has been written yet, so this is the missing-file case. The name is relative, here
    // and in WriteFile below, so the test relies on the scratch folder being the working folder.
    EXPECT_NE(ReadConfig("Config.ini", actions), nullptr);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0], "Fatal Error|Error reading Config.ini file");
    EXPECT_EQ(mounted, 0);

    ASSERT_TRUE(scratch.WriteFile("Config.ini", "[system]\nMainMenu=1\nLogFile=run.log\n[profile]\nStart=1\n"));
    static std::string logName;
    static int profilerStarts = 0;
    actions.openLogFile = [](const char* name) { logName = name; };
    actions.startProfiler = [] { ++profilerStarts; };
    EXPECT_EQ(ReadConfig("Config.ini", actions), nullptr);
    // Still the one message from the failed read: a successful read adds none. The count of 2
    // below is one call of each mount action.
    EXPECT_EQ(said.size(), 1u);
    EXPECT_EQ(mounted, 2);
    EXPECT_EQ(GetAppConfig().mainMenu, 1);
    EXPECT_EQ(logName, "run.log");
    EXPECT_EQ(profilerStarts, 1);
    ResetAppConfig();
}

// A folder or a file with a zero byte is no configuration: refused like a missing one.
TEST(Config, AFolderOrABinaryFileIsRefused) {
    CScratchFolder scratch;
    static std::vector<std::string> said;
    said.clear();
    TConfigActions actions;
    actions.fatalMessage = [](const char* caption, const char*) { said.push_back(caption); };
    ASSERT_TRUE(scratch.MakeFolder("Config.ini"));
    EXPECT_NE(ReadConfig("Config.ini", actions), nullptr);
    // "Config.ini" is already a folder here, so the binary file needs a folder of its own.
    ASSERT_TRUE(scratch.MakeFolder("binary"));
    // The length is given because a string built from the bare literal would end at the zero byte:
    // 20 characters of valid text, then three more bytes, make 23.
    ASSERT_TRUE(scratch.WriteFile("binary/Config.ini", std::string("[system]\nMainMenu=1\n\0\x01\x02", 23)));
    EXPECT_EQ(ReadConfig("binary/Config.ini", actions), ERR_INVALIDFORMAT);
    EXPECT_EQ(said.size(), 2u);
    // The text before the zero byte sets MainMenu to 1, yet the state keeps 0: a refused file
    // leaves no half-read values behind.
    EXPECT_EQ(GetAppConfig().mainMenu, 0);
    ResetAppConfig();
}

// Lines the reader passes over or cuts are named with their number; the rest is read as always.
TEST(Config, LinesThatAreReadPastAreWarnedAbout) {
    // 1 << 20 is 1048576, the count the warning for this value has to name.
    const std::string longValue(1 << 20, 'x');
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> problems;
    };
    // The first row gathers forms that must pass without a warning: a comment, a blank line, CR LF
    // endings, a note after a value, an indented section and an empty value. The last row shows
    // that a very long line is reported without being quoted, unlike the short ones.
    const Case cases[] = {
        {"a clean file", "; comment\n\n[system]\r\nMainMenu=1 ;note\r\n  [profile]  \nStart=\n", {}},
        {"a word without \"=\"", "[system]\nMainMenu=1\nbroken line\n",
         {"line 3: \"broken line\" is neither a section, a key with \"=\" nor a comment; ignored"}},
        {"an unclosed section, which leaves its keys outside any", "[system\nMainMenu=1\n",
         {"line 1: \"[system\" is neither a section, a key with \"=\" nor a comment; ignored",
          "line 2: a key before the first section; ignored"}},
        {"a key before any section", "MainMenu=1\n[system]\n", {"line 1: a key before the first section; ignored"}},
        {"a 1 MB value", "[system]\nDefaultPlayerName=" + longValue + "\n",
         {"line 2: a value of 1048576 characters; only the first 255 are used"}},
        {"a 1 MB line without \"=\"", "[system]\n" + longValue,
         {"line 2: neither a section, a key with \"=\" nor a comment; ignored"}},
    };
    // Whole lists are compared, so an extra, missing or reordered problem fails the row.
    for (const Case& c : cases) EXPECT_EQ(CheckConfigText(c.text), c.problems) << c.what;
    // Many problems: the first few and how many more.
    std::string many = "[system]\n";
    // Eight bad lines with a limit of 3 give three named lines and one closing line for the other
    // 5, hence four entries.
    for (int i = 0; i < 8; ++i) many += "junk\n";
    const std::vector<std::string> problems = CheckConfigText(many, 3);
    ASSERT_EQ(problems.size(), 4u);
    EXPECT_EQ(problems[3], "and 5 more lines like these");

    // ReadConfig hands each to the warning action and still reads the good keys.
    CScratchFolder scratch;
    ASSERT_TRUE(scratch.WriteFile("Config.ini", "[system]\nbroken\nMainMenu=1\n"));
    static std::vector<std::string> warned;
    warned.clear();
    TConfigActions actions;
    actions.warning = [](const char* file, const char* text) { warned.push_back(std::string(file) + "|" + text); };
    EXPECT_EQ(ReadConfig("Config.ini", actions), nullptr);
    // The action gets the file name as it was passed to ReadConfig, and the line number counts
    // from 1 with the section line included.
    EXPECT_EQ(warned, std::vector<std::string>{
                          "Config.ini|line 2: \"broken\" is neither a section, a key with \"=\" nor a comment; ignored"});
    EXPECT_EQ(GetAppConfig().mainMenu, 1);
    ResetAppConfig();
}

TEST(Config, DescriptionMarksWhatTheFileSets) {
    CHashIni ini(32, 128);
    const std::string text = "[system]\nMainMenu=1\n[Network]\nTransPort=5000\n[SoundConfig]\nChannelsNumber=99\n";
    ini.ReadText(text.data(), text.size());
    // Counts the rows checked below, since a key absent from the description would otherwise go
    // unnoticed; the total of 5 also catches a key listed twice.
    int seen = 0;
    for (const TConfigLine& l : DescribeConfig(ini)) {
        // Packs a row into one text: the value, "+" when the file sets it or "-" when not, then
        // "d" for a default. "1-d" is a 1 that comes from the default.
        const std::string shown = l.value + (l.set ? "+" : "-") + (l.isDefault ? "d" : "");
        if (l.key == "MainMenu") {
            EXPECT_EQ(shown, "1+");  // set, not the default
            ++seen;
        } else if (l.key == "DebugKeys" || l.key == "NoSplash") {
            EXPECT_EQ(shown, "1-d") << l.key;
            ++seen;
        } else if (l.key == "TransPort") {
            EXPECT_EQ(shown, "5000+");
            ++seen;
        } else if (l.key == "ChannelsNumber") {
            EXPECT_EQ(shown, "32+");  // held to 8..32
            ++seen;
        }
    }
    EXPECT_EQ(seen, 5);
}

}  // namespace
