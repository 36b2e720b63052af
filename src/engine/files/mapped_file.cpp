/*
 * Resolves a name through a local COSFileService, maps the resolved path read-only and hands back
 * an object whose destructor unmaps the bytes.
 */
#include "engine/files/mapped_file.h"

#include "engine/files/os_files.h"
#include "platform/os_file.h"

#include <cstdint>

namespace {

class COSMappedFile : public CMappedFile {
public:
    COSMappedFile(const void* data, uint64_t size) : m_pData(data), m_Size(size) {}
    ~COSMappedFile() override { os::UnmapFile(m_pData, m_Size); }
    const void* GetData() const override { return m_pData; }
    size_t GetSize() const override { return static_cast<size_t>(m_Size); }

private:
    const void* m_pData;
    uint64_t m_Size;
};

} // namespace

std::unique_ptr<CMappedFile> OpenMappedFile(const char* name, const std::string& root) {
    COSFileService names(root);
    std::string path;
    bool exists = false;
    // Resolve answers an error name on failure, so a non-null answer and a file that does not
    // exist both end here.
    if (names.Resolve(name, false, &path, &exists) || !exists) return nullptr;
    const void* data = nullptr;
    uint64_t size = 0;
    if (os::MapFileReadOnly(path, &data, &size) || !data) return nullptr;
    return std::make_unique<COSMappedFile>(data, size);
}
