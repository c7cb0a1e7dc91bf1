// The operating-system glue of the shell: the start-up hook this system needs (none) and the
// memory move that the input reader, the editor and the allocator's resizing use.
#include "vn.os.h"

#include <cstring>

namespace vorn {

void platform_startup() {}

void *move_bytes(void *destination, const void *source, std::size_t count) {
    if (destination != source) std::memmove(destination, source, count);
    return destination;
}

}  // namespace vorn
