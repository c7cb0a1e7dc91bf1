// The operating-system glue: the machine this shell is built for (the host-type names), the
// start-up hook of this system, and an overlap-safe memory move.
#pragma once

#include <cstddef>

namespace vorn {

// The host-type names put into the environment at start-up.
constexpr const char *HOST_TYPE = "i386-linux";
constexpr const char *HOST_VENDOR = "intel";
constexpr const char *HOST_OS_TYPE = "linux";
constexpr const char *HOST_MACHINE_TYPE = "i386";

// The system-specific start-up hook; it does nothing on this system.
void platform_startup();
// Copies count bytes between areas that may overlap; returns destination.
void *move_bytes(void *destination, const void *source, std::size_t count);

}  // namespace vorn
