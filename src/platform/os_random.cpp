/*
 * Fills the buffer from getrandom, going on behind a short read or an interrupted call; a size of
 * 0 succeeds at once.
 */
#include "platform/os_random.h"

#include <cerrno>
#include <sys/random.h>

bool PlatformRandomBytes(void* buffer, size_t size) {
    auto* out = static_cast<unsigned char*>(buffer);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = getrandom(out + done, size - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}
