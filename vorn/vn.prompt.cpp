// Prompt expansion, as far as the core needs it before the interactive layer exists: "%#" gives
// the prompt character of the user (">" or, for the super-user, "#"), "%%" a percent sign and
// "%R" the keyword of the continuation prompt (or nothing); other text is shown as it stands.
#include "vn.prompt.h"

#include <unistd.h>

#include "sh.h"
#include "sh.print.h"

namespace vorn {

qchar prompt_char_user = '>';
qchar prompt_char_root = '#';
const qchar *prompt_r_text = nullptr;

void print_prompt(const qchar *text) {
    for (const qchar *p = text; p && *p; ++p) {
        if ((*p & CHAR_MASK) == '%' && p[1]) {
            qchar next = p[1] & CHAR_MASK;
            if (next == '#') {
                emit_char(effective_uid == 0 ? prompt_char_root : prompt_char_user);
                ++p;
                continue;
            }
            if (next == '%') {
                emit_char('%');
                ++p;
                continue;
            }
            if (next == 'R') {
                for (const qchar *r = prompt_r_text; r && *r; ++r) emit_char(*r & CHAR_MASK);
                ++p;
                continue;
            }
        }
        emit_char(*p & CHAR_MASK);
    }
}

}  // namespace vorn
