// Calendar objects of the Tcl layer: the `calendar` command and the subcommands of a
// FileSet_Tcl.  One object holds the main calendar file and every file it includes, makes an
// item object for each of their items, and runs script bodies over items and occurrences.
// Scripts run from here (loop bodies, triggers) may delete items, re-read files or delete the
// calendar object itself: item objects are re-checked by handle before each body, and the
// calendar object is kept alive until the outermost call that runs a script has returned.
#include "cal_tcl.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <sys/stat.h>
#include <cstring>
#include <string>
#include <vector>

#include "calendar.h"
#include "calfile.h"
#include "collect.h"
#include "item.h"
#include "item_tcl.h"
#include "textreader.h"

namespace dayloom {

namespace {

int set_bool(Tcl_Interp* interp, bool value) {
    Tcl_SetResult(interp, const_cast<char*>(value ? "1" : "0"), TCL_STATIC);
    return TCL_OK;
}

FileSet_Tcl* self(Object* object) {
    return static_cast<FileSet_Tcl*>(object);
}

// The item object named by a handle, or null.
Item_Tcl* find_item(Tcl_Interp* interp, const char* handle) {
    Object* o = Object::find(interp, handle);
    if (o == nullptr || std::strcmp(o->type(), "Item") != 0) return nullptr;
    return static_cast<Item_Tcl*>(o);
}

// The file named by an optional argument: argc words, the file in argv[0] when present.
CalFile* optional_file(FileSet_Tcl* fs, int argc, const char* argv[]) {
    return fs->find_file(argc > 0 ? argv[0] : nullptr);
}

// Item objects captured by handle, so that a body that deletes one leaves no dangling pointer:
// handles are never reused, so a live object under the same handle is the same object.
class LiveItems {
public:
    LiveItems(Tcl_Interp* interp, const ItemList& list) : interp_(interp) {
        for (int i = 0; i < list.size(); i++) {
            objects_.push_back(list[i]);
            names_.emplace_back(list[i]->name());
        }
    }
    // The items still alive, in the original order.
    ItemList current() const {
        ItemList out;
        for (size_t i = 0; i < objects_.size(); i++) {
            if (alive(objects_[i], names_[i])) out.append(objects_[i]);
        }
        return out;
    }

private:
    bool alive(Item_Tcl* object, const std::string& name) const {
        return find_item(interp_, name.c_str()) == object;
    }
    Tcl_Interp* interp_;
    std::vector<Item_Tcl*> objects_;
    std::vector<std::string> names_;
};

// Whether two names reach the same file: equal names, or one existing file under two names.
bool same_file(const char* a, const char* b) {
    if (std::strcmp(a, b) == 0) return true;
    struct stat sa, sb;
    return ::stat(a, &sa) == 0 && ::stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Keeps a calendar object from being destroyed while a script it runs is on the stack.
class Hold {
public:
    explicit Hold(FileSet_Tcl* fs) : fs_(fs) { fs_->hold(); }
    ~Hold() { fs_->unhold(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    FileSet_Tcl* fs_;
};

// Runs the body for each occurrence.  TCL_OK after a complete run, TCL_BREAK when the body
// broke out (the caller decides what that ends), any other code of the body as it is.
int run_occurrences(FileSet_Tcl* fs, Tcl_Interp* interp, const Occurrences& occurrences,
                    const char* item_var, const char* date_var, const char* body) {
    std::vector<std::string> names;
    for (int i = 0; i < occurrences.size(); i++) names.emplace_back(occurrences[i].item->name());
    for (int i = 0; i < occurrences.size(); i++) {
        if (fs->doomed()) break;
        const Occurrence& o = occurrences[i];
        // An earlier body may have deleted this item.
        if (find_item(interp, names[size_t(i)].c_str()) != o.item) continue;
        if (Tcl_SetVar(interp, item_var, names[size_t(i)].c_str(), 0) == nullptr) {
            return tcl_fail(interp, "could not set loop variable");
        }
        if (date_var != nullptr) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%d", int(o.date.day_number()));
            if (Tcl_SetVar(interp, date_var, buf, 0) == nullptr) {
                return tcl_fail(interp, "could not set loop variable");
            }
        }
        int code = Tcl_Eval(interp, body);
        if (code == TCL_BREAK) return TCL_BREAK;
        if (code != TCL_OK && code != TCL_CONTINUE) return code;
    }
    return TCL_OK;
}

int finish_loop(Tcl_Interp* interp, int code) {
    if (code == TCL_OK || code == TCL_BREAK) {
        Tcl_ResetResult(interp);
        return TCL_OK;
    }
    return code;
}

// Tells the trigger scripts of a change and leaves the empty result of a finished subcommand.
// fire_trigger copies the handle before any script runs, so a script may delete the item.
int announce(Tcl_Interp* interp, const char* event, const char* handle) {
    fire_trigger(interp, event, handle);
    Tcl_ResetResult(interp);
    return TCL_OK;
}

// The item selection at the front of the words; consumed tells how many words it took.
int parse_item_selection(FileSet_Tcl* fs, Tcl_Interp* interp, int argc, const char* argv[],
                         ItemList& list, int& consumed) {
    consumed = 0;
    if (argc >= 1 && std::strcmp(argv[0], "-all") == 0) {
        gather_all_items(fs, list);
        consumed = 1;
        return TCL_OK;
    }
    if (argc >= 2 && std::strcmp(argv[0], "-calendar") == 0) {
        CalFile* f = fs->find_file(argv[1]);
        if (f == nullptr) return tcl_fail(interp, "no such calendar");
        gather_calendar_items(fs, f->calendar(), list);
        consumed = 2;
        return TCL_OK;
    }
    if (argc >= 2 && std::strcmp(argv[0], "-items") == 0) {
        int n;
        const char** words;
        if (Tcl_SplitList(interp, argv[1], &n, &words) != TCL_OK) {
            return tcl_fail(interp, "invalid item list");
        }
        int before = list.size();
        for (int i = 0; i < n; i++) {
            Item_Tcl* item = find_item(interp, words[i]);
            if (item == nullptr) {
                list.remove(list.size() - before);
                Tcl_Free(reinterpret_cast<char*>(words));
                return tcl_fail(interp, "no such item");
            }
            list.append(item);
        }
        Tcl_Free(reinterpret_cast<char*>(words));
        consumed = 2;
        return TCL_OK;
    }
    gather_all_items(fs, list);
    return TCL_OK;
}

// The item selection followed by exactly wanted words; argc and argv are left on those words.
int parse_selection_and_words(FileSet_Tcl* fs, Tcl_Interp* interp, int& argc, const char**& argv,
                              ItemList& list, int wanted) {
    int used;
    if (parse_item_selection(fs, interp, argc, argv, list, used) != TCL_OK) return TCL_ERROR;
    argc -= used;
    argv += used;
    if (argc < wanted) return tcl_fail(interp, "not enough arguments");
    if (argc > wanted) return tcl_fail(interp, "too many arguments");
    return TCL_OK;
}

// The file of a leading "-calendar name" (taken only when at least min_after words follow it),
// else the main file; argc and argv are left after it.  Null, with the error set, for an unknown
// name.
CalFile* leading_calendar(FileSet_Tcl* fs, Tcl_Interp* interp, int& argc, const char**& argv,
                          int min_after) {
    if (argc < 2 + min_after || std::strcmp(argv[0], "-calendar") != 0) return fs->main_file();
    CalFile* f = fs->find_file(argv[1]);
    if (f == nullptr) {
        tcl_fail(interp, "no such calendar");
        return nullptr;
    }
    argc -= 2;
    argv += 2;
    return f;
}

// ---- subcommands ----

int sub_delete(Object* object, Tcl_Interp* interp, int, const char*[]) {
    self(object)->request_delete();
    // The handle goes at once even when the object itself must wait for a loop to end; the
    // name is checked to be still ours, as a later command may have taken it over.
    if (Object::find(interp, object->name()) == object) Tcl_DeleteCommand(interp, object->name());
    Tcl_ResetResult(interp);
    return TCL_OK;
}

int sub_main(Object* object, Tcl_Interp* interp, int, const char*[]) {
    Tcl_SetResult(interp, const_cast<char*>(self(object)->main_file()->name()), TCL_VOLATILE);
    return TCL_OK;
}

int sub_include(Object* object, Tcl_Interp* interp, int, const char* argv[]) {
    FileSet_Tcl* fs = self(object);
    CalFile* main = fs->main_file();
    if (main->calendar()->readonly()) return tcl_fail(interp, "permission denied");
    // A file already open is not loaded a second time: its items would get two objects.
    if (fs->is_open(argv[0])) return tcl_fail(interp, "calendar already open");
    auto file = std::make_unique<CalFile>(0, argv[0]);
    if (!file->reread()) return tcl_fail(interp, last_file_error);
    fs->make_item_objects(file.get());
    main->calendar()->include(argv[0]);
    fs->add_include(std::move(file));
    main->mark_modified();
    return announce(interp, "flush", nullptr);
}

int sub_exclude(Object* object, Tcl_Interp* interp, int, const char* argv[]) {
    FileSet_Tcl* fs = self(object);
    CalFile* main = fs->main_file();
    if (main->calendar()->readonly()) return tcl_fail(interp, "permission denied");
    int index = fs->include_index(argv[0]);
    if (index < 0) return tcl_fail(interp, "no such calendar");
    if (fs->includes()[index]->modified()) return tcl_fail(interp, "cannot exclude dirty calendar");
    std::string name(argv[0]);
    fs->drop_include(index);
    main->calendar()->exclude(name.c_str());
    main->mark_modified();
    return announce(interp, "flush", nullptr);
}

int sub_forincludes(Object* object, Tcl_Interp* interp, int, const char* argv[]) {
    FileSet_Tcl* fs = self(object);
    Hold hold(fs);
    std::string var(argv[0]), body(argv[1]);
    // The body may include or exclude files: the list is looked at afresh every turn.
    for (int i = 0; i < fs->includes().size() && !fs->doomed(); i++) {
        std::string name(fs->includes()[i]->name());
        if (Tcl_SetVar(interp, var.c_str(), name.c_str(), 0) == nullptr) {
            return tcl_fail(interp, "could not set loop variable");
        }
        int code = Tcl_Eval(interp, body.c_str());
        if (code == TCL_BREAK) break;
        if (code != TCL_OK && code != TCL_CONTINUE) return code;
    }
    Tcl_ResetResult(interp);
    return TCL_OK;
}

int sub_add(Object* object, Tcl_Interp* interp, int argc, const char* argv[]) {
    FileSet_Tcl* fs = self(object);
    Item_Tcl* item = find_item(interp, argv[0]);
    if (item == nullptr) return tcl_fail(interp, "no such item");
    CalFile* target = optional_file(fs, argc - 1, argv + 1);
    if (target == nullptr) return tcl_fail(interp, "no such calendar");
    CalFile* was = item->file();
    if ((was != nullptr && was->calendar()->readonly()) || target->calendar()->readonly()) {
        return tcl_fail(interp, "permission denied");
    }
    if (was != nullptr) {
        was->calendar()->remove(item->item());
        was->mark_modified();
    }
    item->set_file(target);
    target->calendar()->add(item->item());
    target->mark_modified();
    return announce(interp, was != nullptr ? "change" : "add", item->name());
}

int sub_remove(Object*, Tcl_Interp* interp, int, const char* argv[]) {
    Item_Tcl* item = find_item(interp, argv[0]);
    if (item == nullptr) return tcl_fail(interp, "no such item");
    CalFile* file = item->file();
    if (file == nullptr) return tcl_fail(interp, "no such calendar");
    if (file->calendar()->readonly()) return tcl_fail(interp, "permission denied");
    item->set_file(nullptr);
    file->calendar()->remove(item->item());
    file->mark_modified();
    return announce(interp, "delete", item->name());
}

int sub_hide(Object* object, Tcl_Interp* interp, int, const char* argv[]) {
    FileSet_Tcl* fs = self(object);
    Item_Tcl* item = find_item(interp, argv[0]);
    if (item == nullptr) return tcl_fail(interp, "no such item");
    CalFile* file = item->file();
    if (file == nullptr) return tcl_fail(interp, "no such calendar");
    CalFile* main = fs->main_file();
    if (main->calendar()->readonly()) return tcl_fail(interp, "permission denied");
    main->calendar()->hide(item->item()->uid());
    main->mark_modified();
    // The uid must reach the item's own file, or the hiding would match nothing after a reload.
    if (!item->item()->uid_persistent() && !file->calendar()->readonly()) file->mark_modified();
    return announce(interp, "delete", item->name());
}

int sub_readonly(Object* object, Tcl_Interp* interp, int argc, const char* argv[]) {
    CalFile* f = optional_file(self(object), argc, argv);
    if (f == nullptr) return tcl_fail(interp, "no such calendar");
    return set_bool(interp, f->calendar()->readonly() != 0);
}

int sub_dirty(Object* object, Tcl_Interp* interp, int argc, const char* argv[]) {
    CalFile* f = optional_file(self(object), argc, argv);
    if (f == nullptr) return tcl_fail(interp, "no such calendar");
    return set_bool(interp, f->modified() != 0);
}

int sub_stale(Object* object, Tcl_Interp* interp, int argc, const char* argv[]) {
    CalFile* f = optional_file(self(object), argc, argv);
    if (f == nullptr) return tcl_fail(interp, "no such calendar");
    return set_bool(interp, f->is_stale());
}

int sub_save(Object* object, Tcl_Interp* interp, int argc, const char* argv[]) {
    FileSet_Tcl* fs = self(object);
    CalFile* f = optional_file(fs, argc, argv);
    if (f == nullptr) return tcl_fail(interp, "no such calendar");
    if (f == fs->main_file()) fs->purge_hidden();
    if (!f->save()) return tcl_fail(interp, last_file_error);
    Tcl_ResetResult(interp);
    return TCL_OK;
}

int sub_reread(Object* object, Tcl_Interp* interp, int argc, const char* argv[]) {
    FileSet_Tcl* fs = self(object);
    CalFile* f = optional_file(fs, argc, argv);
    if (f == nullptr) return tcl_fail(interp, "no such calendar");
    std::unique_ptr<Calendar> old = f->read();
    if (old == nullptr) return tcl_fail(interp, last_file_error);
    fs->drop_item_objects(old.get());
    fs->make_item_objects(f);
    old.reset();
    if (f == fs->main_file()) {
        fs->clear_errors();
        fs->reload_includes();
    }
    return announce(interp, "flush", nullptr);
}

int query_or_listing(Object* object, Tcl_Interp* interp, int argc, const char* argv[],
                     bool listing) {
    FileSet_Tcl* fs = self(object);
    ItemList items;
    if (parse_selection_and_words(fs, interp, argc, argv, items, 5) != TCL_OK) return TCL_ERROR;
    int start, finish;
    if (Tcl_GetInt(interp, argv[0], &start) != TCL_OK) return tcl_fail(interp, "illegal start date");
    if (Tcl_GetInt(interp, argv[1], &finish) != TCL_OK) {
        return tcl_fail(interp, "illegal finish date");
    }
    Occurrences occ;
    gather_occurrences(fs, items, occ, Date(start), Date(finish), listing);
    order_occurrences(occ);
    Hold hold(fs);
    return finish_loop(interp, run_occurrences(fs, interp, occ, argv[2], argv[3], argv[4]));
}

int sub_query(Object* object, Tcl_Interp* interp, int argc, const char* argv[]) {
    return query_or_listing(object, interp, argc, argv, false);
}

int sub_listing(Object* object, Tcl_Interp* interp, int argc, const char* argv[]) {
    return query_or_listing(object, interp, argc, argv, true);
}

// One occurrence per item at its first date, ordered.
void first_occurrences(const ItemList& items, Occurrences& occ) {
    occ.clear();
    for (int i = 0; i < items.size(); i++) {
        Date d;
        if (items[i]->item()->first(d)) {
            Occurrence o;
            o.item = items[i];
            o.date = d;
            occ.append(o);
        }
    }
    order_occurrences(occ);
}

int sub_loop(Object* object, Tcl_Interp* interp, int argc, const char* argv[]) {
    FileSet_Tcl* fs = self(object);
    ItemList items;
    if (parse_selection_and_words(fs, interp, argc, argv, items, 2) != TCL_OK) return TCL_ERROR;
    Occurrences occ;
    first_occurrences(items, occ);
    Hold hold(fs);
    return finish_loop(interp, run_occurrences(fs, interp, occ, argv[0], nullptr, argv[1]));
}

int sub_incalendar(Object* object, Tcl_Interp* interp, int, const char* argv[]) {
    FileSet_Tcl* fs = self(object);
    CalFile* f = fs->find_file(argv[0]);
    if (f == nullptr) return tcl_fail(interp, "no such calendar");
    ItemList items;
    gather_calendar_items(fs, f->calendar(), items);
    Occurrences occ;
    first_occurrences(items, occ);
    Hold hold(fs);
    return finish_loop(interp, run_occurrences(fs, interp, occ, argv[1], nullptr, argv[2]));
}

int sub_option(Object* object, Tcl_Interp* interp, int argc, const char* argv[]) {
    CalFile* f = leading_calendar(self(object), interp, argc, argv, 1);
    if (f == nullptr) return TCL_ERROR;
    if (argc > 2) return tcl_fail(interp, "too many arguments");
    Calendar* cal = f->calendar();
    if (argc == 1) {
        const char* v = cal->get_option(argv[0]);
        if (v == nullptr) return tcl_fail(interp, "unknown calendar option");
        Tcl_SetResult(interp, const_cast<char*>(v), TCL_VOLATILE);
        return TCL_OK;
    }
    if (cal->readonly()) return tcl_fail(interp, "permission denied");
    cal->set_option(argv[0], argv[1]);
    f->mark_modified();
    Tcl_ResetResult(interp);
    return TCL_OK;
}

int sub_delete_option(Object* object, Tcl_Interp* interp, int argc, const char* argv[]) {
    CalFile* f = leading_calendar(self(object), interp, argc, argv, 0);
    if (f == nullptr) return TCL_ERROR;
    if (argc > 1) return tcl_fail(interp, "too many arguments");
    if (argc < 1) return tcl_fail(interp, "not enough arguments");
    Calendar* cal = f->calendar();
    if (cal->readonly()) return tcl_fail(interp, "permission denied");
    if (cal->get_option(argv[0]) == nullptr) return tcl_fail(interp, "unknown calendar option");
    cal->delete_option(argv[0]);
    f->mark_modified();
    Tcl_ResetResult(interp);
    return TCL_OK;
}

// Index of the start item's entry in a day's ordered occurrences, or -1.
int entry_of(const Occurrences& occ, Item_Tcl* item) {
    for (int i = 0; i < occ.size(); i++) {
        if (occ[i].item == item) return i;
    }
    return -1;
}

Occurrences slice(const Occurrences& occ, int from, int to) {
    Occurrences out;
    for (int i = from; i < to; i++) out.append(occ[i]);
    return out;
}

// A window length that has doubled past every supported range stays there.
int doubled(int len) {
    return len >= (1 << 20) ? len : len * 2;
}

int loop_direction(Object* object, Tcl_Interp* interp, int argc, const char* argv[],
                   bool forward) {
    FileSet_Tcl* fs = self(object);
    ItemList selected;
    if (parse_selection_and_words(fs, interp, argc, argv, selected, 5) != TCL_OK) return TCL_ERROR;
    Item_Tcl* start_item = nullptr;
    if (argv[0][0] != '\0') {
        start_item = find_item(interp, argv[0]);
        if (start_item == nullptr) return tcl_fail(interp, "no such item");
    }
    int day;
    if (Tcl_GetInt(interp, argv[1], &day) != TCL_OK) return tcl_fail(interp, "illegal start date");
    std::string item_var(argv[2]), date_var(argv[3]), body(argv[4]);
    LiveItems live(interp, selected);
    Hold hold(fs);
    Date date(day);
    Occurrences occ;
    int code;
    if (start_item != nullptr) {
        gather_occurrences(fs, live.current(), occ, date, date, false);
        order_occurrences(occ);
        int at = entry_of(occ, start_item);
        Occurrences part;
        if (forward) {
            if (at >= 0) part = slice(occ, at + 1, occ.size());
        } else {
            part = slice(occ, 0, at >= 0 ? at : occ.size());
            reverse_occurrences(part);
        }
        code = run_occurrences(fs, interp, part, item_var.c_str(), date_var.c_str(), body.c_str());
        if (code != TCL_OK) return finish_loop(interp, code);
        int64_t next = int64_t(day) + (forward ? 1 : -1);
        date = Date(int32_t(std::clamp<int64_t>(next, INT32_MIN, INT32_MAX)));
    }
    // Days outside the supported range hold no occurrences; starting the windows at its edge
    // keeps the day arithmetic from overflowing.
    if (forward && date < Date::First()) date = Date::First();
    if (!forward && date > Date::Last()) date = Date::Last();
    // A break ends the whole iteration, not only the current window.
    int len = 1;
    while ((forward ? date <= Date::Last() : date >= Date::First()) && !fs->doomed()) {
        // The window runs from date len days on in the loop's direction, cut at the range edge.
        Date begin = date, end = date;
        if (forward) {
            end = date + (len - 1);
            if (end > Date::Last()) end = Date::Last();
        } else {
            begin = date - (len - 1);
            if (begin < Date::First()) begin = Date::First();
        }
        gather_occurrences(fs, live.current(), occ, begin, end, false);
        order_occurrences(occ);
        if (!forward) reverse_occurrences(occ);
        code = run_occurrences(fs, interp, occ, item_var.c_str(), date_var.c_str(), body.c_str());
        if (code != TCL_OK) return finish_loop(interp, code);
        if (occ.size() == 0) len = doubled(len);
        date = forward ? end + 1 : begin - 1;
    }
    Tcl_ResetResult(interp);
    return TCL_OK;
}

int sub_loop_forward(Object* object, Tcl_Interp* interp, int argc, const char* argv[]) {
    return loop_direction(object, interp, argc, argv, true);
}

int sub_loop_backward(Object* object, Tcl_Interp* interp, int argc, const char* argv[]) {
    return loop_direction(object, interp, argc, argv, false);
}

const subcommand_row calendar_subcommands[] = {
    {"delete", 0, 0, sub_delete},
    {"main", 0, 0, sub_main},
    {"include", 1, 1, sub_include},
    {"exclude", 1, 1, sub_exclude},
    {"forincludes", 2, 2, sub_forincludes},
    {"add", 1, 2, sub_add},
    {"remove", 1, 1, sub_remove},
    {"hide", 1, 1, sub_hide},
    {"readonly", 0, 1, sub_readonly},
    {"dirty", 0, 1, sub_dirty},
    {"stale", 0, 1, sub_stale},
    {"save", 0, 1, sub_save},
    {"reread", 0, 1, sub_reread},
    {"query", 5, 7, sub_query},
    {"listing", 5, 7, sub_listing},
    {"loop", 2, 4, sub_loop},
    {"incalendar", 3, 3, sub_incalendar},
    {"option", 1, 4, sub_option},
    {"delete_option", 1, 3, sub_delete_option},
    {"loop_forward", 5, 7, sub_loop_forward},
    {"loop_backward", 5, 7, sub_loop_backward},
    {nullptr, 0, 0, nullptr},
};

int Cmd_Calendar(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    if (argc != 3) return tcl_fail(interp, "invalid arguments to calendar");
    auto object = std::make_unique<FileSet_Tcl>(interp, argv[1], argv[2]);
    if (object->has_errors()) {
        std::string errors(object->error_text());
        object.reset();
        Tcl_SetResult(interp, const_cast<char*>(errors.c_str()), TCL_VOLATILE);
        return TCL_ERROR;
    }
    Object::adopt(std::move(object));
    Tcl_ResetResult(interp);
    return TCL_OK;
}

}  // namespace

FileSet_Tcl::FileSet_Tcl(Tcl_Interp* interp, const char* name, const char* file)
    : Object(interp, "Calendar", name),
      main_file_(std::make_unique<CalFile>(0, file)),
      has_errors_(false),
      error_text_(1000),
      busy_(0),
      doomed_(false) {
    terminate(&error_text_);
    if (main_file_->reread()) {
        make_item_objects(main_file_.get());
        reload_includes();
    } else {
        add_error(file, last_file_error);
    }
}

FileSet_Tcl::~FileSet_Tcl() {
    for (int i = 0; i < includes_.size(); i++) {
        if (includes_[i] == nullptr) continue;
        drop_item_objects(includes_[i]->calendar());
        release_file(includes_[i]);
    }
    includes_.clear();
    drop_item_objects(main_file_->calendar());
}

int FileSet_Tcl::method(int objc, Tcl_Obj* const objv[]) {
    hold();
    int code = run_subcommand(calendar_subcommands, this, tcl(), objc, objv);
    unhold();  // may destroy this object
    return code;
}

void FileSet_Tcl::unhold() {
    if (--busy_ == 0 && doomed_) Object::destroy(this);
}

CalFile* FileSet_Tcl::find_file(const char* name) const {
    if (name == nullptr || std::strcmp(name, main_file_->name()) == 0) return main_file_.get();
    for (int i = 0; i < includes_.size(); i++) {
        if (includes_[i] != nullptr && std::strcmp(includes_[i]->name(), name) == 0) {
            return includes_[i];
        }
    }
    return nullptr;
}

bool FileSet_Tcl::is_open(const char* name) const {
    if (same_file(name, main_file_->name())) return true;
    for (int i = 0; i < includes_.size(); i++) {
        if (includes_[i] != nullptr && same_file(name, includes_[i]->name())) return true;
    }
    return false;
}

int FileSet_Tcl::include_index(const char* name) const {
    for (int i = 0; i < includes_.size(); i++) {
        if (includes_[i] != nullptr && std::strcmp(includes_[i]->name(), name) == 0) return i;
    }
    return -1;
}

void FileSet_Tcl::add_include(std::unique_ptr<CalFile> file) {
    includes_.append(file.release());
}

void FileSet_Tcl::drop_include(int index) {
    CalFile* f = includes_[index];
    drop_item_objects(f->calendar());
    release_file(f);
    for (int j = index + 1; j < includes_.size(); j++) includes_[j - 1] = includes_[j];
    includes_.remove(1);
}

void FileSet_Tcl::add_error(const char* file, const char* message) {
    has_errors_ = true;
    strip_terminator(&error_text_);
    append_string(&error_text_, file);
    append_string(&error_text_, ": ");
    append_string(&error_text_, message);
    append_string(&error_text_, "\n");
    terminate(&error_text_);
}

void FileSet_Tcl::clear_errors() {
    has_errors_ = false;
    error_text_.clear();
    terminate(&error_text_);
}

void FileSet_Tcl::release_file(CalFile* file) {
    std::unique_ptr<CalFile> owned(file);
}

void FileSet_Tcl::make_item_objects(CalFile* file) {
    Calendar* cal = file->calendar();
    for (int i = 0; i < cal->item_count(); i++) Item_Tcl::create(tcl(), cal->item(i), file);
}

void FileSet_Tcl::drop_item_objects(Calendar* calendar) {
    for (int i = 0; i < calendar->item_count(); i++) {
        Item_Tcl* object = Item_Tcl::find(calendar->item(i));
        if (object != nullptr) Object::destroy(object);
    }
}

void FileSet_Tcl::reload_includes() {
    Calendar* cal = main_file_->calendar();
    FileList fresh;
    for (int i = 0; i < cal->include_count(); i++) {
        const char* name = cal->included(i);
        // The main file among its own includes, or a file named twice (perhaps under two
        // names), stays loaded once.
        if (same_file(name, main_file_->name())) continue;
        bool twice = false;
        for (int j = 0; j < fresh.size(); j++) {
            if (same_file(fresh[j]->name(), name)) twice = true;
        }
        if (twice) continue;
        CalFile* file = nullptr;
        int old = include_index(name);
        if (old >= 0) {
            file = includes_[old];
            includes_[old] = nullptr;
        } else {
            auto created = std::make_unique<CalFile>(0, name);
            if (!created->reread()) add_error(name, last_file_error);
            file = created.release();
            make_item_objects(file);
        }
        fresh.append(file);
    }
    for (int i = 0; i < includes_.size(); i++) {
        CalFile* f = includes_[i];
        if (f == nullptr) continue;
        if (f->modified() && !f->save()) add_error(f->name(), last_file_error);
        drop_item_objects(f->calendar());
        release_file(f);
    }
    includes_ = fresh;
}

void FileSet_Tcl::purge_hidden() {
    UidSet all;
    std::vector<std::string> uids;
    auto collect = [&](Calendar* c) {
        for (int i = 0; i < c->item_count(); i++) uids.emplace_back(c->item(i)->uid());
    };
    for (int i = 0; i < includes_.size(); i++) {
        if (includes_[i] != nullptr) collect(includes_[i]->calendar());
    }
    collect(main_file_->calendar());
    for (const std::string& u : uids) all.insert(u.c_str());
    main_file_->calendar()->restrict_hidden(all);
    main_file_->mark_modified();
}

void fire_trigger(Tcl_Interp* interp, const char* event, const char* handle) {
    charArray command;
    append_string(&command, "trigger fire ");
    append_string(&command, event);
    if (handle != nullptr) {
        append_string(&command, " ");
        append_string(&command, handle);
    }
    terminate(&command);
    if (Tcl_Eval(interp, command.as_pointer()) == TCL_ERROR) {
        std::fprintf(stderr, "dayloom: trigger error: %s\n", Tcl_GetStringResult(interp));
    }
}

int register_calendar_commands(Tcl_Interp* interp) {
    Tcl_CreateCommand(interp, "calendar", Cmd_Calendar, nullptr, nullptr);
    return TCL_OK;
}

}  // namespace dayloom
