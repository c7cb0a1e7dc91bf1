// Version and host type: the environment variables that name the machine the shell was built
// for, and the version variables.
#include "vn.vers.h"

#include "sh.func.h"
#include "sh.print.h"
#include "sh.set.h"
#include "vn.const.h"

namespace vorn {

namespace {
constexpr int VERSION_MAJOR = 6, VERSION_MINOR = 6, VERSION_PATCH = 0;
const char *const VERSION_ORIGIN = "Suite";
const char *const VERSION_DATE = "1995-05-13";
}  // namespace

// Call this before set_version_variables, which reads VENDOR, OSTYPE and MACHTYPE back from the
// environment instead of using the built-in constants.
void set_host_type_variables() {
    put_env_var(STR_HOSTTYPE, widen_str(HOST_TYPE));
    put_env_var(STR_VENDOR, widen_str(HOST_VENDOR));
    put_env_var(STR_OSTYPE, widen_str(HOST_OS_TYPE));
    put_env_var(STR_MACHTYPE, widen_str(HOST_MACHINE_TYPE));
}

void set_version_variables() {
    // Stands in for any of the three variables that env_value returns as null, so %S is not handed
    // a null pointer.
    static const qchar unknown[] = {'u', 'n', 'k', 'n', 'o', 'w', 'n', 0};
    const qchar *machine = env_value(STR_MACHTYPE);
    const qchar *vendor = env_value(STR_VENDOR);
    const qchar *os = env_value(STR_OSTYPE);
    char text[1024];
    // %S takes a qchar string and %s a plain one. %.2d pads to two digits, so 6, 6, 0 prints as
    // 6.06.00. Each option after the first brings its own comma, so empty slots leave no gap and
    // the list reads 8b,dl,al.
    format_to_buffer(text, sizeof text,
                     "vorn %d.%.2d.%.2d (%s) %s (%S-%S-%S) options %s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s",
                     VERSION_MAJOR, VERSION_MINOR, VERSION_PATCH, VERSION_ORIGIN, VERSION_DATE,
                     machine ? machine : unknown, vendor ? vendor : unknown, os ? os : unknown, "8b", "", "", "",
                     ",dl", ",al", "", "", "", "", "", "", "", "", "", "");
    set_var(STR_version, qstr_from_text(text), VAR_READWRITE);
    // The buffer can be reused because qstr_from_text has already made a separate heap string.
    format_to_buffer(text, sizeof text, "%d.%.2d.%.2d", VERSION_MAJOR, VERSION_MINOR, VERSION_PATCH);
    set_var(STR_vorn, qstr_from_text(text), VAR_READWRITE);
}

}  // namespace vorn
