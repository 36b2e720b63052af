// help_topic.h -- the entry point by which the interface opens a topic in the help window.
//
// The help window itself belongs to the menus; until they install their opener, the request is
// written to the log and remembered (the last topic asked for), so that the interface's callers
// work the same either way.
#pragma once

#include "engine/core/errors.h"

#include <string>

using THelpTopicOpener = ErrName (*)(const char* topic);

// Opens the topic (null: the last topic); the opener's error name, or null.
ErrName ShowHelpTopic(const char* topic);
void SetHelpTopicOpener(THelpTopicOpener opener);
// The last topic asked for (tests and tools).
const std::string& LastHelpTopic();
void ResetHelpTopic();
