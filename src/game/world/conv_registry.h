// conv_registry.h -- which file holds which conversation.
//
// The map makes two registries, the global one from "CurrentGame/conversations" and the local
// one from "CurrentMap/conversations" (held by the world); a running conversation looks in the
// local one first. A registry only maps names to files: a conversation is read from its file
// each time it runs.
//
// Loading scans a folder (sorted as the file layer lists it, so every computer scans alike) and
// reads the `conversation` element of every file whose name ends in ".conv.xml" (any case).
// Names are case-sensitive. A nameless conversation or a name already registered is logged and
// skipped, with the rest of that file; the first file of a name wins. Problems with single files
// are only logged; Load fails only when the listing itself fails in another way than by running
// out of entries.
#pragma once

#include "engine/core/errors.h"
#include "engine/files/xml_reader.h"

#include <map>
#include <string>

class CZRConvRegistry : public CXMLElementHandler {
public:
    ErrName Load(const char* folder);
    // The file registered for the name, or the empty text.
    std::string FindPath(const std::string& name) const;
    // Name -> file path, in ascending byte order of the names.
    const std::map<std::string, std::string>& GetEntries() const { return m_Entries; }

    void BeginElement(CXMLReader* reader, TXMLElement* element) override;
    void EndElement(CXMLReader* reader, TXMLElement* element) override;

private:
    std::map<std::string, std::string> m_Entries;
    std::string m_CurrentFile;
    bool m_SkipFile = false;  // the file named a conversation badly: its further elements are ignored
};
