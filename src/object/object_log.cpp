/*
 * Formats a line and hands it to the installed sink, or to the global log while no sink is set.
 */
#include "object/object_log.h"

#include "engine/core/log.h"

#include <cstdarg>
#include <cstdio>

namespace {
ObjectLogSink g_Sink = nullptr;
}

void ObjectLog(const char* format, ...) {
    // Longer text is cut to 1023 characters and the terminator.
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (g_Sink)
        g_Sink(line);
    else
        LogMessage("%s", line);
}

ObjectLogSink SetObjectLogSink(ObjectLogSink sink) {
    ObjectLogSink old = g_Sink;
    g_Sink = sink;
    return old;
}
