// Reading XML documents from files: the file-layer half of the reader.
#include "engine/core/failure_note.h"
#include "engine/files/content_report.h"
#include "engine/files/mounts.h"
#include "engine/files/xml_reader.h"

ErrName CXMLReader::ParseStream(CFile* file, size_t chunkSize) {
    if (!file) return ERR_BADPARAMS;
    return ParseChunks(chunkSize, [file](char* buffer, size_t size, size_t* count, bool* last) -> ErrName {
        uint32_t got = 0;
        ErrName err = file->Read(buffer, static_cast<uint32_t>(size), &got);
        *count = got;
        if (err == ERR_EOF) {
            *last = true;
            return nullptr;
        }
        return err;
    });
}

ErrName CXMLReader::ParseFile(const char* fileName, size_t chunkSize) {
    if (!fileName) return ERR_BADPARAMS;
    ErrName err = nullptr;
    std::unique_ptr<CFile> file = FileOpen(fileName, FILE_READ | FILE_SHARE_READ, &err);
    // Files read through the game's own mounts are named by the folders behind them.
    const std::string shown = ShownContentPath(fileName);
    if (!file) {
        NoteFailure("%.300s", shown.c_str());
        return err ? err : ERR_FILE;
    }
    ClearFailureNote();
    const ErrName parseErr = ParseStream(file.get(), chunkSize);
    // A syntax error's note has the line; the file goes in front of it.
    if (parseErr && FailureNote().empty()) NoteFailure("%.300s", shown.c_str());
    else if (parseErr) NoteFailure("%.300s: %.200s", shown.c_str(), FailureNote().c_str());
    return parseErr;
}
