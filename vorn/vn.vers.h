// Version and host type: the host-type environment variables and the version variables set at
// start-up. The system glue beside them is in vn.os.h.
#pragma once

#include "vn.os.h"

namespace vorn {

// HOSTTYPE, VENDOR, OSTYPE and MACHTYPE in the environment (not shell variables).
void set_host_type_variables();
// The shell variables version and vorn, read-write.
void set_version_variables();

}  // namespace vorn
