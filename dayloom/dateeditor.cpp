// The date selector's fast paths.  de_monthdays fills the day cells of a month grid on a Tk
// canvas (cells tagged "Day" and "=N" by position, seven to a row, Sunday or Monday first);
// hilite_loop tells a script body, for each occurrence of a visible item in a date range, how
// its day is to be highlighted.  The canvas belongs to the script library.
#include "dateeditor.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "arrays.h"
#include "cal_tcl.h"
#include "calendar.h"
#include "calfile.h"
#include "collect.h"
#include "item.h"
#include "item_tcl.h"

namespace dayloom {

using HiliteList = Array<const char*, "HiliteList">;

namespace {

bool hilite_listed(const HiliteList& list, const char* name) {
    for (int i = 0; i < list.size(); i++) {
        if (std::strcmp(list[i], name) == 0) return true;
    }
    return false;
}

// Evaluates the canvas name followed directly by the rest of the command.
int canvas_eval(Tcl_Interp* interp, const char* canvas, const char* rest) {
    std::string command(canvas);
    command += rest;
    return Tcl_Eval(interp, command.c_str());
}

}  // namespace

FileSet_Tcl* calendar_of_command(Tcl_Interp* interp, const char* name) {
    Object* o = Object::find(interp, name);
    if (o == nullptr || std::strcmp(o->type(), "Calendar") != 0) {
        tcl_fail(interp, "illegal calendar");
        return nullptr;
    }
    return static_cast<FileSet_Tcl*>(o);
}

bool monday_first(FileSet_Tcl* object) {
    const char* v = object->main_file()->calendar()->get_option("MondayFirst");
    return v != nullptr && std::strcmp(v, "1") == 0;
}

int Cmd_DeMonthdays(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    if (argc != 4) return tcl_fail(interp, "illegal number of arguments");
    FileSet_Tcl* cal = calendar_of_command(interp, argv[1]);
    if (cal == nullptr) return TCL_ERROR;
    int day;
    if (Tcl_GetInt(interp, argv[3], &day) != TCL_OK) return TCL_ERROR;
    Date date(day);
    Date first(1, date.GetMonth(), date.GetYear());
    int w = first.GetWDay().value();
    if (monday_first(cal)) w = ((w + 5) % 7) + 1;
    int last = date.GetMonth().Size(date.GetYear()) + w - 1;
    // The canvas name is the caller's; it is joined as given, as the canvas command itself.
    std::string canvas(argv[2]);
    if (canvas_eval(interp, canvas.c_str(), " itemconfig Day -text {}") != TCL_OK) {
        return TCL_ERROR;
    }
    for (int p = w; p <= last; p++) {
        char rest[64];
        std::snprintf(rest, sizeof rest, " itemconfig =%d -text {%4d}", p, p - w + 1);
        if (canvas_eval(interp, canvas.c_str(), rest) != TCL_OK) return TCL_ERROR;
    }
    Tcl_ResetResult(interp);
    return TCL_OK;
}

int Cmd_HiliteLoop(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    if (argc != 8) return tcl_fail(interp, "illegal number of arguments");
    FileSet_Tcl* cal = calendar_of_command(interp, argv[1]);
    if (cal == nullptr) return TCL_ERROR;
    int count;
    const char** words;
    if (Tcl_SplitList(interp, argv[2], &count, &words) != TCL_OK) return TCL_ERROR;
    std::unique_ptr<const char*, void (*)(const char**)> owned(
        words, [](const char** w) { Tcl_Free(reinterpret_cast<char*>(w)); });
    HiliteList hilites;
    for (int i = 0; i < count; i++) hilites.append(words[i]);
    int start, finish;
    if (Tcl_GetInt(interp, argv[3], &start) != TCL_OK) return TCL_ERROR;
    if (Tcl_GetInt(interp, argv[4], &finish) != TCL_OK) return TCL_ERROR;
    std::string date_var(argv[5]), hilite_var(argv[6]), body(argv[7]);

    ItemList items;
    gather_all_items(cal, items);
    Occurrences occ;
    gather_occurrences(cal, items, occ, Date(start), Date(finish), false);

    // Everything a body might invalidate is copied first: the body may delete items, re-read
    // files or delete the calendar object itself.
    struct Visit {
        Item_Tcl* object;
        std::string handle;
        int date;
        std::string hilite;
    };
    std::vector<Visit> visits;
    Date today = Date::Today();
    for (int i = 0; i < occ.size(); i++) {
        std::string h(occ[i].item->item()->hilite());
        if (h == "never") continue;
        if (h == "expire") {
            if (occ[i].date < today) continue;
            h = "always";
        }
        if (!hilite_listed(hilites, h.c_str())) h = "always";
        visits.push_back({occ[i].item, occ[i].item->name(), int(occ[i].date.day_number()), h});
    }

    cal->hold();
    int code = TCL_OK;
    for (const Visit& v : visits) {
        if (cal->doomed()) break;
        Object* o = Object::find(interp, v.handle.c_str());
        if (o != v.object) continue;
        char buf[32];
        std::snprintf(buf, sizeof buf, "%d", v.date);
        if (Tcl_SetVar(interp, date_var.c_str(), buf, 0) == nullptr ||
            Tcl_SetVar(interp, hilite_var.c_str(), v.hilite.c_str(), 0) == nullptr) {
            code = tcl_fail(interp, "could not set loop variable");
            break;
        }
        int c = Tcl_Eval(interp, body.c_str());
        if (c == TCL_BREAK) break;
        if (c != TCL_OK && c != TCL_CONTINUE) {
            code = c;
            break;
        }
    }
    cal->unhold();
    if (code == TCL_OK) Tcl_ResetResult(interp);
    return code;
}

int register_dateeditor_commands(Tcl_Interp* interp) {
    Tcl_CreateCommand(interp, "de_monthdays", Cmd_DeMonthdays, nullptr, nullptr);
    Tcl_CreateCommand(interp, "hilite_loop", Cmd_HiliteLoop, nullptr, nullptr);
    return TCL_OK;
}

}  // namespace dayloom
