// fuzz_files.h -- real files for fuzz targets whose readers open their input by path.
//
// Each fuzz process gets its own folder below the system's temporary folder (removed at exit),
// mounted as the root of the file layer, so readers go through FileOpen, the mounts and the
// operating-system files exactly as the game does. Inputs are written into it by name.
#pragma once

#include "engine/files/file.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

// The folder is removed at exit by a handler registered after the folder's path was made, so the
// handler runs while the path still exists (static objects and exit handlers end in the reverse
// order of their making).
inline const std::filesystem::path& FuzzScratchFolder() {
    static const std::filesystem::path folder = [] {
        std::random_device rd;
        std::filesystem::path f =
            std::filesystem::temp_directory_path() / ("zr_fuzz_" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(f);
        return f;
    }();
    static const bool removedAtExit = [] {
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
        });
        return true;
    }();
    (void)removedAtExit;
    return folder;
}

// Fresh mounts with the scratch folder as their root ("" prefix).
inline void MountFuzzScratch() {
    InitMounts(kDefaultMountCapacity);
    MountOSFolder("", FuzzScratchFolder().string());
}

// Writes `size` bytes as the scratch file `name` ("/"-separated, folders made as needed).
inline void WriteFuzzFile(const std::string& name, const void* data, size_t size) {
    std::filesystem::path p = FuzzScratchFolder() / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}
inline void WriteFuzzFile(const std::string& name, const std::string& text) {
    WriteFuzzFile(name, text.data(), text.size());
}

// Removes a scratch file or folder (and what it holds).
inline void RemoveFuzzPath(const std::string& name) {
    std::error_code ec;
    std::filesystem::remove_all(FuzzScratchFolder() / name, ec);
}

// Reads the file (its first megabyte) through the file layer in odd-sized pieces, then a few
// positioned reads; answers how many bytes came back (the readers must neither crash nor loop).
inline uint64_t DrainFuzzFile(CFile& f) {
    std::vector<uint8_t> buf(4099);
    uint64_t total = 0;
    for (int i = 0; i < 256; ++i) {
        uint32_t got = 0;
        ErrName err = f.Read(buf.data(), static_cast<uint32_t>(buf.size()), &got);
        total += got;
        if (err || got == 0) break;
    }
    const uint32_t size = f.GetSize();
    const uint32_t at[] = {0, size / 3, size > 7 ? size - 7 : 0, size, size + 100};
    for (uint32_t pos : at) {
        uint32_t got = 0;
        f.ReadAt(buf.data(), pos, 64, &got);
        total += got;
    }
    return total;
}

// Splits an input into parts at each line that is exactly "=====" (the separator of inputs
// that carry several files).
inline std::vector<std::string> SplitFuzzParts(const uint8_t* data, size_t size) {
    std::vector<std::string> parts(1);
    std::string s(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    while (start <= s.size()) {
        size_t end = s.find("\n=====\n", start);
        if (end == std::string::npos) {
            parts.back() = s.substr(start);
            break;
        }
        parts.back() = s.substr(start, end - start);
        parts.emplace_back();
        start = end + 7;
    }
    return parts;
}
