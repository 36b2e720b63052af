// object_log.h -- where the object model's log lines go.
// The game's log is installed as the sink at start-up; until then (and in tests that install
// nothing) lines only pass through the debug trace. Each call is one message; the sink adds the
// line break that the log puts before every message.
#pragma once

using ObjectLogSink = void (*)(const char* line);

void ObjectLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Installs a sink (null: back to the debug trace). Answers the previous sink.
ObjectLogSink SetObjectLogSink(ObjectLogSink sink);
