/*
 * Fixes glibc's large-block threshold at 128 KiB so freed blocks return to the system; other C
 * libraries skip this.
 */
#include "platform/memory_return.h"

#include "common/logging.h"

#include <malloc.h>

namespace halvane::platform {

void returnLargeBlocksWhenFreed()
{
#if defined(__GLIBC__)
    constexpr int ownPagesFrom = 128 * 1024;
    if (mallopt(M_MMAP_THRESHOLD, ownPagesFrom) != 1)
        qCWarning(lcApp) << "the C library kept its own threshold for large blocks";
#endif
}

} // namespace halvane::platform
