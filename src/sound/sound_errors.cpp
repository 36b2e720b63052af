/*
 * Defines the sound module's error names and a table that lists them for enumeration.
 */
#include "sound/sound_errors.h"

const char ERR_SOUNDFAIL[] = "SOUNDFAIL";
const char ERR_AUDIO_NODEVICE[] = "AUDIO_NODEVICE";
const char ERR_AUDIO_NOTINIT[] = "AUDIO_NOTINIT";
const char ERR_AUDIO_BADWAVE[] = "AUDIO_BADWAVE";
const char ERR_AUDIO_DECODEFAIL[] = "AUDIO_DECODEFAIL";
const char ERR_AUDIO_NOROOM[] = "AUDIO_NOROOM";
const char ERR_UNKNOWNSOUNDFILEEXT[] = "UNKNOWNSOUNDFILEEXT";
const char ERR_INVALIDSOUND[] = "INVALIDSOUND";

// A name added above must be entered here too, or tools that walk the table miss it; the count
// below follows from the table's size.
const char* const kSoundErrorNames[] = {ERR_SOUNDFAIL,      ERR_AUDIO_NODEVICE,   ERR_AUDIO_NOTINIT,
                                        ERR_AUDIO_BADWAVE,  ERR_AUDIO_DECODEFAIL, ERR_AUDIO_NOROOM,
                                        ERR_UNKNOWNSOUNDFILEEXT, ERR_INVALIDSOUND};
const int kSoundErrorCount = static_cast<int>(sizeof kSoundErrorNames / sizeof kSoundErrorNames[0]);
