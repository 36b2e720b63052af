// object_log.h -- where the object model's log lines go.
// Lines go to the global log as one message each (LogMessage: a new line, one blank, the text).
// Tests install a sink to read them.
#pragma once

using ObjectLogSink = void (*)(const char* line);

void ObjectLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Installs a sink (null: back to the log). Answers the previous sink.
ObjectLogSink SetObjectLogSink(ObjectLogSink sink);
