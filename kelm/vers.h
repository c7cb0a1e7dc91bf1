// Version, host type and the operating-system glue: the start-up hook of this system, the host-type
// environment variables, the version variables and an overlap-safe memory move.
#pragma once

#include <cstddef>

namespace kelm {

void platform_startup();
void set_host_type_variables();
void set_version_variables();
void *move_bytes(void *destination, const void *source, std::size_t count);

}  // namespace kelm
