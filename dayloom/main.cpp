// Entry point of the calendar. The option scan decides whether Tk runs on a display and whether
// a script file is to be run, then hands over to the Tk or Tcl main with prepare_interp, which
// registers the calendar's commands, evaluates the embedded texts and the start-up script and
// starts the script library's application.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <tcl.h>
#include <tk.h>

#include "bitmaps.h"
#include "cal_tcl.h"
#include "date_tcl.h"
#include "dateeditor.h"
#include "display.h"
#include "doc.h"
#include "item_tcl.h"
#include "psheader.h"
#include "startup_script.h"

namespace dayloom {
namespace {

bool display_mode = false;
bool script_mode = false;

// The calendar does not recover from a failed allocation.
void out_of_memory() {
    fputs("dayloom: out of memory\n", stderr);
    _Exit(255);
}

int init_commands(Tcl_Interp* interp) {
    if (display_mode && define_bitmaps(interp) != TCL_OK) return TCL_ERROR;
    if (eval_lines(interp, psheader_lines) != TCL_OK) return TCL_ERROR;
    if (eval_lines(interp, guide_lines) != TCL_OK) return TCL_ERROR;
    if (Tcl_Eval(interp, "rename time tcl_time") != TCL_OK) return TCL_ERROR;

    if (register_calendar_commands(interp) != TCL_OK) return TCL_ERROR;
    Tcl_CreateCommand(interp, "notice", Cmd_Notice, nullptr, nullptr);
    Tcl_CreateCommand(interp, "appointment", Cmd_Appointment, nullptr, nullptr);
    Tcl_CreateCommand(interp, "date", Cmd_Date, nullptr, nullptr);
    Tcl_CreateCommand(interp, "time", Cmd_Time, nullptr, nullptr);
    if (register_dateeditor_commands(interp) != TCL_OK) return TCL_ERROR;

    if (eval_lines(interp, startup_script_lines) != TCL_OK) return TCL_ERROR;
    return Tcl_Eval(interp, "dayloom_init") == TCL_ERROR ? TCL_ERROR : TCL_OK;
}

int prepare_interp(Tcl_Interp* interp) {
    if (Tcl_Init(interp) != TCL_OK) return TCL_ERROR;
    if (display_mode && Tk_Init(interp) != TCL_OK) return TCL_ERROR;
    if (init_commands(interp) != TCL_OK) return TCL_ERROR;
    if (script_mode) return TCL_OK;
    if (display_mode) return run_display_mode(interp);
    return Tcl_Eval(interp, "dayloom_no_tk_script");
}

}  // namespace
}  // namespace dayloom

int main(int argc, char* argv[]) {
    using namespace dayloom;
    std::set_new_handler(out_of_memory);
    // A file-size limit reached while saving is a failed write the save can recover from,
    // not the end of the program half-way through rewriting a calendar file.
    std::signal(SIGXFSZ, SIG_IGN);

    display_mode = getenv("DISPLAY") != nullptr;
    script_mode = false;
    for (int i = 1; i < argc; i++) {
        const char* word = argv[i];
        if (strcmp(word, "-display") == 0)
            display_mode = true;
        else if (strcmp(word, "-list") == 0 || strcmp(word, "-show") == 0 ||
                 strcmp(word, "-print") == 0 || strcmp(word, "-nodisplay") == 0)
            display_mode = false;
        else if (strcmp(word, "-f") == 0 || strcmp(word, "-file") == 0)
            script_mode = true;
    }

    int kept = 1;
    for (int i = 1; i < argc; i++)
        if (strcmp(argv[i], "-nodisplay") != 0) argv[kept++] = argv[i];
    argc = kept;
    argv[argc] = nullptr;

    // Without a display the Tcl main takes the word after -f as its script file.
    if (!display_mode && script_mode) {
        for (int i = 1; i <= argc - 2; i++) {
            if (strcmp(argv[i], "-f") == 0 || strcmp(argv[i], "-file") == 0) {
                for (int j = i; j < argc; j++) argv[j] = argv[j + 1];
                argc--;
                break;
            }
        }
    }

    if (display_mode)
        Tk_Main(argc, argv, prepare_interp);
    else
        Tcl_Main(argc, argv, prepare_interp);
    return 0;
}
