/*
 * Reads the program's configuration into one shared record, reports the lines it cannot use and
 * describes the values in effect. ReadConfig loads and checks the whole file, then runs the
 * caller's actions around ReadConfigValues, which does the key reading. DescribeConfig sends a
 * fresh record through the same reader, so the system and profile values it lists follow the same
 * rules. FrameTimeTrigger works on the shared record afterwards: it keeps the last frame's time
 * and the streak there and switches the profiler by frame length.
 */
#include "app/config.h"

#include "engine/core/hash_ini.h"
#include "engine/core/log.h"
#include "engine/core/profiler.h"
#include "engine/files/file.h"
#include "engine/files/mount_ini.h"
#include "engine/files/mounts.h"
#include "net/lockstep.h"
#include "platform/instance_lock.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <strings.h>

namespace config_detail {

TZRAppConfig g_Config;

// The key's integer when present (a value with trailing junk keeps the digits read); the
// variable is left alone otherwise.
void Int(const CHashIni& ini, const char* section, const char* key, int32_t* out) {
    int32_t v = *out;
    const ErrName err = ini.GetInt(section, key, &v);
    if (err == nullptr || err == ERR_INVALIDFORMAT) *out = v;
}

// The key's text, cut to 255 characters, when present.
void Text(const CHashIni& ini, const char* section, const char* key, std::string* out) {
    const char* v = ini.GetValue(section, key);
    if (!v) return;
    *out = std::string(v, strnlen(v, kConfigTextMax));
}

void StartGlobalProfiler() {
    CreateProfiler();
    if (CProfiler* p = CProfiler::Get()) p->Start();
}

void StopGlobalProfiler() {
    if (CProfiler* p = CProfiler::Get()) p->Stop();
}

}  // namespace config_detail

TZRAppConfig& GetAppConfig() { return config_detail::g_Config; }
void ResetAppConfig() { config_detail::g_Config = TZRAppConfig{}; }

// A missing key mostly leaves the field as the caller passed it. The exceptions are splash, smart,
// profiling, aiEnabled and clickSelectDebug, which are set afresh on every call, so what they held
// before does not count.
void ReadConfigValues(const CHashIni& ini, TZRAppConfig* c) {
    using namespace config_detail;
    // "NoSplash": the splash screen only for a present 0.
    int32_t noSplash = 1;
    Int(ini, "system", "NoSplash", &noSplash);
    c->splash = noSplash == 0;
    Int(ini, "system", "NoException", &c->noException);
    Int(ini, "system", "FormationLog", &c->formationLog);
    Int(ini, "system", "VisibleDestLocks", &c->visibleDestLocks);
    Int(ini, "system", "NewPF", &c->newPF);
    Text(ini, "system", "ScriptCompileStats", &c->scriptCompileStats);
    Text(ini, "profile", "File", &c->profileFile);
    Int(ini, "system", "MainMenu", &c->mainMenu);
    Int(ini, "system", "DebugKeys", &c->debugKeys);
    Int(ini, "system", "Console", &c->console);
    Text(ini, "system", "SinglepalyerMap", &c->singleplayerMap);
    Int(ini, "system", "InvalidTerrains", &c->invalidTerrains);
    Int(ini, "system", "DevPrompt", &c->devPrompt);

    c->smart = false;
    c->profiling = false;
    if (ini.FindSection("profile")) {
        std::string start;
        Text(ini, "profile", "Start", &start);
        int32_t profiling = 0;
        if (!strcasecmp(start.c_str(), "smart")) {
            c->smart = true;
            Int(ini, "profile", "FrameTimeTriggerOn", &c->triggerOn);
            Int(ini, "profile", "FrameTimeTriggerOff", &c->triggerOff);
            Int(ini, "profile", "FrameTimeTriggerOffStreak", &c->triggerOffStreak);
            // Smart profiling needs all three triggers to be nonzero. With one of them at 0 it is
            // given up and "Start" is read as a plain number instead.
            if (c->triggerOn == 0 || c->triggerOff == 0 || c->triggerOffStreak == 0) {
                Int(ini, "profile", "Start", &profiling);
                c->smart = false;
            }
        } else {
            Int(ini, "profile", "Start", &profiling);
        }
        // In smart mode no number is read, so profiling begins switched off and FrameTimeTrigger
        // turns it on at the first slow frame.
        c->profiling = profiling != 0;
    }

    // Cleared first, so a missing key means 0 whatever the record held before.
    c->aiEnabled = 0;
    Int(ini, "system", "AIEnabled", &c->aiEnabled);
    Text(ini, "system", "LogFile", &c->logFile);
    Text(ini, "system", "DefaultPlayerName", &c->defaultPlayerName);
    Text(ini, "system", "GlobalLogPath", &c->globalLogPath);
    int32_t clickDebug = 0;
    Int(ini, "system", "ClickSelectDebug", &clickDebug);
    c->clickSelectDebug = clickDebug != 0 ? 1 : 0;
}

// Only reports; the text is not changed. At most `limit` problems are written out and the others
// are counted in one closing line, so the answer can hold limit + 1 entries: five problems with a
// limit of 3 give three lines and "and 2 more lines like these".
std::vector<std::string> CheckConfigText(const std::string& text, size_t limit) {
    std::vector<std::string> problems;
    size_t more = 0;
    auto add = [&](size_t line, const std::string& words) {
        if (problems.size() < limit) problems.push_back("line " + std::to_string(line) + ": " + words);
        else ++more;
    };
    bool inSection = false;
    size_t number = 0;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        // The last line may lack its line feed. A line feed at the very end does not open another,
        // empty line, because the loop stops at the text's size.
        if (end == std::string::npos) end = text.size();
        ++number;
        std::string line = text.substr(start, end - start);
        start = end + 1;
        // Files with Windows line endings leave a carriage return here, which would otherwise
        // count as part of the value or hide the closing bracket.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t semi = line.find(';');
        // Without a semicolon, `semi` is npos and substr takes the whole line.
        const std::string body = line.substr(0, semi);
        const size_t first = body.find_first_not_of(" \t");
        if (first == std::string::npos) continue;  // blank or a comment
        const size_t last = body.find_last_not_of(" \t");
        if (body[first] == '[' && body[last] == ']') {
            inSection = true;
            continue;
        }
        const size_t eq = body.find('=');
        if (eq == std::string::npos) {
            // The line is quoted in the message only while it is short; beyond 40 characters,
            // indent included, the words stand alone.
            add(number, body.size() > 40 ? "neither a section, a key with \"=\" nor a comment; ignored"
                                         : "\"" + body.substr(first, last - first + 1) +
                                               "\" is neither a section, a key with \"=\" nor a comment; ignored");
            continue;
        }
        if (!inSection) {
            add(number, "a key before the first section; ignored");
            continue;
        }
        const size_t valueFirst = body.find_first_not_of(" \t", eq + 1);
        // Length without the white space around it: in "key = abc" the value starts at 6 and
        // `last` is 8, so 8 + 1 - 6 = 3. Nothing but blanks after the "=" gives 0.
        const size_t valueLength = valueFirst == std::string::npos ? 0 : last + 1 - valueFirst;
        if (valueLength > kConfigTextMax)
            add(number, "a value of " + std::to_string(valueLength) + " characters; only the first " +
                            std::to_string(kConfigTextMax) + " are used");
    }
    if (more) problems.push_back("and " + std::to_string(more) + " more lines like these");
    return problems;
}

// An unreadable file returns before any mount and before the shared record is touched. Otherwise
// the order matters: the record must be filled before the log file is opened and the profiler
// started, since both depend on values just read. An action that is not set is skipped.
ErrName ReadConfig(const char* fileName, const TConfigActions& actions) {
    CHashIni ini(32, 128);
    // The whole file is read first: a file that cannot be read, or holds no text, is refused.
    std::string text;
    ErrName err = nullptr;
    if (std::unique_ptr<CFile> file = FileOpen(fileName, FILE_READ | FILE_SHARE_READ | FILE_SHARE_WRITE, &err)) {
        const uint32_t size = file->GetSize();
        text.resize(size);
        uint32_t got = 0;
        // An empty file is not read at all and counts as a valid configuration without keys.
        err = size ? file->Read(text.data(), size, &got) : nullptr;
        // Reaching the end of the file is no error when every byte arrived; a short read is
        // refused on the next line even if no error was reported.
        if (err == ERR_EOF && got == size) err = nullptr;
        if (!err && got != size) err = ERR_READFAIL;
        // A zero byte marks something other than plain text, for example a file saved as UTF-16,
        // where Latin letters carry one each.
        if (!err && text.find('\0') != std::string::npos) err = ERR_INVALIDFORMAT;
    } else if (!err) {
        // The open failed without giving a reason, so a general error is put in; otherwise the
        // failure would pass as success below.
        err = ERR_FILE;
    }
    if (err) {
        if (actions.fatalMessage) actions.fatalMessage("Fatal Error", "Error reading Config.ini file");
        return err;
    }
    ini.ReadText(text.data(), text.size());
    // Problems found here are only passed on; the reading goes on with the lines that can be used.
    if (actions.warning)
        for (const std::string& problem : CheckConfigText(text)) actions.warning(fileName, problem.c_str());
    if (actions.mountAssets) actions.mountAssets(&ini);
    if (actions.mountSection) actions.mountSection(&ini);
    TZRAppConfig& c = GetAppConfig();
    ReadConfigValues(ini, &c);
    if (actions.resetPlayArea) actions.resetPlayArea();
    if (!c.logFile.empty() && actions.openLogFile) actions.openLogFile(c.logFile.c_str());
    if (c.profiling && actions.startProfiler) actions.startProfiler();
    return nullptr;
}

// Call once per frame with a running millisecond clock. With triggerOn 100, triggerOff 50 and a
// streak of 3, a frame of 120 ms starts the profiler, and three frames in a row below 50 ms stop
// it; a frame of 60 ms in between starts the count again. Both limits are strict: exactly 100 does
// not start it, and exactly 50 breaks the streak. A null callback means the global profiler is
// used.
void FrameTimeTrigger(uint32_t nowMs, void (*start)(), void (*stop)()) {
    using namespace config_detail;
    TZRAppConfig& c = GetAppConfig();
    const bool first = !c.haveLastFrame;
    // Unsigned subtraction stays right when the clock wraps: from 0xFFFFFFF0 to 0x10 gives 32 ms.
    const uint32_t frame = nowMs - c.lastFrameMs;
    c.lastFrameMs = nowMs;
    c.haveLastFrame = true;
    // The first call has no earlier frame to measure against. The time is stored before this
    // return, so it stays current even while smart mode is off.
    if (first || !c.smart) return;
    if (c.profiling) {
        if (frame < static_cast<uint32_t>(c.triggerOff)) {
            if (++c.streak >= c.triggerOffStreak) {
                c.streak = 0;
                (stop ? stop : StopGlobalProfiler)();
                c.profiling = false;
            }
        } else {
            c.streak = 0;
        }
    } else if (frame > static_cast<uint32_t>(c.triggerOn)) {
        (start ? start : StartGlobalProfiler)();
        c.profiling = true;
    }
}

namespace config_detail {

// Reads into a local record, so the running configuration is not touched. The lines must be added
// without conditions and in a fixed order, because DescribeConfig pairs two of these lists by
// index.
std::vector<TConfigLine> Describe(const CHashIni& ini) {
    TZRAppConfig c;
    ReadConfigValues(ini, &c);
    std::vector<TConfigLine> lines;
    auto add = [&](const char* section, const char* key, std::string value) {
        // The last field tells whether the file names the key at all, apart from whether its value
        // differs from the default.
        lines.push_back(TConfigLine{section, key, std::move(value), ini.GetValue(section, key) != nullptr});
    };
    auto num = [](int64_t v) { return std::to_string(v); };
    // Turned back into the sense of the key: a shown splash screen is "NoSplash" 0.
    add("system", "NoSplash", c.splash ? "0" : "1");
    add("system", "NoException", num(c.noException));
    add("system", "FormationLog", num(c.formationLog));
    add("system", "VisibleDestLocks", num(c.visibleDestLocks));
    add("system", "NewPF", num(c.newPF));
    add("system", "ScriptCompileStats", c.scriptCompileStats);
    add("system", "MainMenu", num(c.mainMenu));
    add("system", "DebugKeys", num(c.debugKeys));
    add("system", "Console", num(c.console));
    add("system", "SinglepalyerMap", c.singleplayerMap);
    add("system", "InvalidTerrains", num(c.invalidTerrains));
    add("system", "AIEnabled", num(c.aiEnabled));
    add("system", "LogFile", c.logFile);
    add("system", "DefaultPlayerName", c.defaultPlayerName);
    add("system", "GlobalLogPath", c.globalLogPath);
    add("system", "ClickSelectDebug", num(c.clickSelectDebug));
    add("system", "DevPrompt", num(c.devPrompt));
    add("profile", "File", c.profileFile);
    std::string start;
    config_detail::Text(ini, "profile", "Start", &start);
    // Gives what takes effect rather than the raw text: "smart" only when that mode was accepted,
    // and the key's own text only when it read as a nonzero number.
    add("profile", "Start", c.smart ? "smart" : (c.profiling ? start : "0"));
    add("profile", "FrameTimeTriggerOn", num(c.triggerOn));
    add("profile", "FrameTimeTriggerOff", num(c.triggerOff));
    add("profile", "FrameTimeTriggerOffStreak", num(c.triggerOffStreak));

    // The sound manager's keys, with their defaults.
    int32_t sound = 1, music = 1, channels = 16, reverse = 0;
    config_detail::Int(ini, "SoundConfig", "Sound", &sound);
    config_detail::Int(ini, "SoundConfig", "Music", &music);
    config_detail::Int(ini, "SoundConfig", "ChannelsNumber", &channels);
    config_detail::Int(ini, "SoundConfig", "ReverseSpeakers", &reverse);
    // Held within 8 to 32, so a configured 4 is listed as 8 and 64 as 32.
    channels = channels < 8 ? 8 : (channels > 32 ? 32 : channels);
    add("SoundConfig", "Sound", num(sound));
    add("SoundConfig", "Music", num(music));
    add("SoundConfig", "ChannelsNumber", num(channels));
    add("SoundConfig", "ReverseSpeakers", num(reverse));

    // The lockstep transport's keys, as it reads them.
    TLockstepConfig net;
    net.ReadIni(ini);
    add("NetWork", "MinTickSize", num(net.minTickSize));
    add("NetWork", "MaxTickSize", num(net.maxTickSize));
    add("Network", "TransPort", num(net.transPort));
    add("Network", "DebugDumpTick", num(net.debugDumpTick));
    add("Network", "DelayPercent", num(net.delayPercent));
    add("Network", "LambdaPercent", num(net.lambdaPercent));
    add("Network", "BoundPercent", num(net.boundPercent));
    add("Network", "PrintNacks", num(net.printNacks));
    add("Network", "TickPercent", num(net.tickPercent));
    add("Network", "FWDebugEnable", num(net.fwDebugEnable));
    add("Network", "Log", num(net.log));
    return lines;
}

}  // namespace config_detail

// The defaults come from running the same description on an empty configuration, so no second
// table has to be kept in step. The texts are compared, so a key that is present but spells out
// the default value still counts as default.
std::vector<TConfigLine> DescribeConfig(const CHashIni& ini) {
    std::vector<TConfigLine> lines = config_detail::Describe(ini);
    const CHashIni empty(1, 1);
    const std::vector<TConfigLine> defaults = config_detail::Describe(empty);
    for (size_t i = 0; i < lines.size() && i < defaults.size(); ++i) lines[i].isDefault = lines[i].value == defaults[i].value;
    return lines;
}

// Sets neither mountAssets nor openLogFile; a caller that wants packs mounted or a log file opened
// must fill those in before passing the actions to ReadConfig.
TConfigActions ProgramConfigActions(void (*resetPlayArea)()) {
    TConfigActions a;
    a.mountSection = [](CHashIni* ini) { MountFromIni(ini, "mount"); };
    a.resetPlayArea = resetPlayArea;
    a.startProfiler = config_detail::StartGlobalProfiler;
    a.fatalMessage = PlatformMessageBox;
    // Warnings are raised before ReadConfig opens the configured log file, and each goes to
    // standard error as well as to the log.
    a.warning = [](const char* fileName, const char* text) {
        LogMessage("%s: %s", fileName, text);
        std::fprintf(stderr, "zr: %s: %s (INVALIDFORMAT)\n", fileName, text);
    };
    return a;
}
