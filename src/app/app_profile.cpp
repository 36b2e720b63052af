/*
 * Wraps the CProfiler singleton's life, creation before Start, and hands an empty file name on as
 * null.
 */
#include "app/app_profile.h"

#include "engine/core/profiler.h"

void StartUpProfiler(const TProfileSettings& settings) {
    CreateProfiler();
    if (settings.start) CProfiler::Get()->Start();
}

ErrName ShutDownProfiler(const TProfileSettings& settings) {
    return CProfiler::WriteReportAndDestroy(settings.file.empty() ? nullptr : settings.file.c_str());
}
