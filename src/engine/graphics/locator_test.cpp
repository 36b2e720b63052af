/*
 * Runs SplitLocator over a table of texts, comparing the five parts as strings, and then checks by
 * pointer that folder and name lie next to each other in the original text.
 */
#include "engine/graphics/locator.h"

#include <gtest/gtest.h>

#include <string>

namespace {
// A part has no terminator of its own, so the length must be given. The marker keeps an absent
// part (null pointer) apart from a present but empty one, which would come out as "".
std::string Part(const TLocatorPart& p) { return p.text ? std::string(p.text, p.length) : std::string("<null>"); }
} // namespace

TEST(SplitLocator, Parts) {
    struct Case { const char* text; const char* scheme; const char* host; const char* folder; const char* name; const char* fragment; };
    const Case cases[] = {
        {"file:/maps/a.bmp#x", "file", "<null>", "/maps/", "a.bmp", "x"},
        {"http://host/dir/sub/n.txt", "http", "host", "/dir/sub/", "n.txt", "<null>"},
        {"//host/n", "<null>", "host", "/", "n", "<null>"},
        {"/abs/name", "<null>", "<null>", "/abs/", "name", "<null>"},
        {"dir/name.ini", "<null>", "<null>", "<null>", "dir/name.ini", "<null>"},
        {"a/b:c", "<null>", "<null>", "<null>", "a/b:c", "<null>"},
        {"file:name", "file", "<null>", "<null>", "name", "<null>"},
        {"x#a:b", "<null>", "<null>", "<null>", "x", "a:b"},
        {"", "<null>", "<null>", "<null>", "<null>", "<null>"},
    };
    for (const Case& c : cases) {
        TLocatorParts p;
        SplitLocator(&p, c.text);
        EXPECT_EQ(Part(p.scheme), c.scheme) << c.text;
        EXPECT_EQ(Part(p.host), c.host) << c.text;
        EXPECT_EQ(Part(p.folder), c.folder) << c.text;
        EXPECT_EQ(Part(p.name), c.name) << c.text;
        EXPECT_EQ(Part(p.fragment), c.fragment) << c.text;
    }
    // The folder pointer runs on through the name.
    TLocatorParts p;
    const char* text = "file:/d/n";
    SplitLocator(&p, text);
    // Compares addresses, not characters: a copied folder would pass the table above but fail
    // here.
    EXPECT_EQ(p.folder.text + p.folder.length, p.name.text);
}
