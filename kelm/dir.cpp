// The start-up choice of the current directory. Only the first entry of the directory stack is
// kept so far: it gives `cwd` and PWD their values.
#include "dir.h"

#include <cerrno>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "func.h"
#include "kelm.h"
#include "print.h"
#include "set.h"
#include "const.h"

namespace kelm {

namespace {

bool same_directory(const char *a, const struct stat &here) {
    struct stat st;
    return a && *a && stat(a, &st) == 0 && st.st_dev == here.st_dev && st.st_ino == here.st_ino;
}

void make_current(const char *name) {
    set_var(STR_cwd, qstr_from_text(name), VAR_READWRITE);
    qchar *wide = qstr_from_text(name);
    put_env_var(STR_PWD, wide);
    std::free(wide);
}

}  // namespace

void dirstack_setup(const qchar *home) {
    char buffer[PATH_MAX];
    malloc_ptr<char> home_text(home && *home ? text_dup(narrow_qstr(home)) : nullptr);
    if (getcwd(buffer, sizeof buffer)) {
        struct stat here;
        const char *pwd = std::getenv("PWD");
        if (stat(buffer, &here) == 0 && same_directory(home_text.get(), here))
            make_current(home_text.get());
        else if (stat(buffer, &here) == 0 && pwd && pwd[0] == '/' && same_directory(pwd, here))
            make_current(pwd);
        else
            make_current(buffer);
        return;
    }
    print_formatted("kelm: %s\n", std::strerror(errno));
    const char *tries[] = {home_text.get(), "/"};
    for (const char *dir : tries) {
        if (!dir) continue;
        print_formatted("kelm: Trying to start from \"%s\"\n", dir);
        if (chdir(dir) == 0) {
            make_current(dir);
            return;
        }
    }
    flush_output();
    shell_exit(1);
}

}  // namespace kelm
