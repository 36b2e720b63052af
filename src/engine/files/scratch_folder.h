// scratch_folder.h -- a private OS folder mounted under the empty prefix, for tests.
//
// The constructor makes a new folder below the system's temporary folder, resets the mount
// registry and the file opener, and mounts the folder under "" (the capacity is the default). The
// destructor resets the registry again and removes the folder with everything in it.
#pragma once

#include <string>

class CScratchFolder {
public:
    CScratchFolder();
    ~CScratchFolder();
    CScratchFolder(const CScratchFolder&) = delete;
    CScratchFolder& operator=(const CScratchFolder&) = delete;

    // The folder's OS path (absolute, "/"-separated).
    const std::string& Path() const { return m_Path; }
    // Writes `bytes` to the OS path Path()/relPath as given (exact case, "/" only), making the
    // folders on the way. Answers false on failure.
    bool WriteFile(const std::string& relPath, const std::string& bytes) const;
    // The bytes of Path()/relPath, or an empty text when it cannot be read.
    std::string ReadFile(const std::string& relPath) const;
    bool MakeFolder(const std::string& relPath) const;

private:
    std::string m_Path;
};
