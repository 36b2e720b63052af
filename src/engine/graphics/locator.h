// locator.h -- splitting a resource locator into scheme, host, folder, name and fragment.
//
// "scheme:" is the text before a ":" that comes before any "/" or "#" (its length leaves the
// ":" out); "//host" follows the scheme directly or starts the text and runs to the next "/" or
// "#"; the folder exists only after a scheme or host, or when the text starts with "/", and runs
// through the last "/" before any "#"; the name runs from there to "#" or the end; the fragment
// follows "#". A text without scheme that does not start with "/" is all name.
// Every part points into the text (so the folder pointer runs on through the name); absent parts
// are null with length 0.
#pragma once

#include <cstddef>

struct TLocatorPart {
    const char* text = nullptr;
    size_t length = 0;
};

struct TLocatorParts {
    TLocatorPart scheme;
    TLocatorPart host;
    TLocatorPart folder;
    TLocatorPart name;
    TLocatorPart fragment;
};

void SplitLocator(TLocatorParts* out, const char* text);
