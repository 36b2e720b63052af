// zbins.h -- the depth-bin definition of the map view: start depths in ascending order, each
// with a sort flag, read from "data/zbins.xml".
//
// The file holds "zbin" elements (name compared without case) with the integer attributes
// "startz" and "sort" (any value other than 0 sorts). An element without either attribute, or
// whose "startz" is -1 or no number, is skipped; other elements and attributes are ignored. A
// file that cannot be read or parsed gives one bin (start 0, sorting); a file without any valid
// element gives no bins (the view then keeps one bin of its own, see map_view.h).
#pragma once

#include <cstdint>
#include <vector>

class CXMLReader;
struct TXMLElement;

struct TZBinDef {
    std::vector<int32_t> starts;  // ascending
    std::vector<int32_t> sorts;   // 0 or 1, one per start

    // Inserts before the first start that is not less than `start` (so a later element with
    // an equal start goes before the earlier one).
    void Insert(int32_t start, int32_t sort);
};

constexpr char kZBinsFile[] = "data/zbins.xml";

// Adds the pair of one "zbin" element to the definition (other elements: nothing).
void ReadZBinElement(TZBinDef* def, const TXMLElement* element);
// Parses the file through the mounted file service; the single default bin when it fails.
TZBinDef LoadZBins(const char* path = kZBinsFile);
// The same over bytes in memory (tests, tools).
TZBinDef LoadZBinsFromBuffer(const char* data, size_t size);
