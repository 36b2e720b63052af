/*
 * Passes a help topic request to the installed opener and remembers the last named topic; a null
 * topic leaves that memory unchanged and reaches the opener as null.
 */
#include "ingame/help_topic.h"

#include "engine/core/log.h"

namespace {

THelpTopicOpener g_Opener = nullptr;
std::string g_Last;

}  // namespace

ErrName ShowHelpTopic(const char* topic) {
    if (topic) g_Last = topic;
    if (g_Opener) return g_Opener(topic);
    LogMessage("help topic '%s' (no help window)", g_Last.c_str());
    return nullptr;
}

void SetHelpTopicOpener(THelpTopicOpener opener) { g_Opener = opener; }

const std::string& LastHelpTopic() { return g_Last; }

void ResetHelpTopic() {
    g_Opener = nullptr;
    g_Last.clear();
}
