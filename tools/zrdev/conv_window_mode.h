// conv_window_mode.h -- zrdev conv run's window mode (cmd_conv_window.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TConvWindowMode {
    bool window = false;
    int32_t moves = 0;                 // moves made by themselves
    long frames = 0;                   // > 0: stop after this many frames
    const char* screenshot = nullptr;  // the window's picture after the moves
};

// Shows the conversation NAME in its window on the loaded map; answers the exit code.
int RunConvWindow(const std::string& name, const std::vector<int32_t>& choices, const TConvWindowMode& mode);
