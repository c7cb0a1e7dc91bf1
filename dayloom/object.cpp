// Object handles and the subcommand dispatcher. Each object keeps the token of its Tcl command
// and deletes the command through it; when a script removes the command first, the delete
// callback forgets the token so the object never touches a dead command.
#include "object.h"

#include <cassert>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace dayloom {

namespace {

int handle_counter = 0;

// Owner of every adopted object. At process exit the interpreter may already be gone, so the
// objects still alive then are left to the end of the process rather than destroyed.
struct object_registry {
    std::unordered_map<Object*, std::unique_ptr<Object>> objects;
    ~object_registry() {
        for (auto& entry : objects) (void)entry.second.release();
    }
};

object_registry& registry() {
    static object_registry r;
    return r;
}

std::string automatic_name() {
    handle_counter++;
    char buf[32];
    snprintf(buf, sizeof buf, "h%d", handle_counter);
    return buf;
}

}  // namespace

Object::Object(Tcl_Interp* interp, const char* type)
    : type_(type), name_(automatic_name()), tcl_(interp), token_(nullptr) {
    create_command();
}

Object::Object(Tcl_Interp* interp, const char* type, const char* name)
    : type_(type), name_(name), tcl_(interp), token_(nullptr) {
    create_command();
}

void Object::create_command() {
    token_ = Tcl_CreateObjCommand(tcl_, name_.c_str(), obj_handle, this, command_deleted);
}

void Object::command_deleted(ClientData data) { static_cast<Object*>(data)->token_ = nullptr; }

Object::~Object() {
    if (token_ != nullptr) {
        Tcl_Command token = token_;
        token_ = nullptr;
        Tcl_DeleteCommandFromToken(tcl_, token);
    }
}

int Object::method(int, Tcl_Obj* const[]) {
    return tcl_fail(tcl_, "Object has no methods");
}

Object* Object::find(Tcl_Interp* interp, const char* name) {
    Tcl_CmdInfo info;
    if (!Tcl_GetCommandInfo(interp, name, &info)) return nullptr;
    if (!info.isNativeObjectProc || info.objProc != obj_handle) return nullptr;
    return static_cast<Object*>(info.objClientData);
}

void Object::adopt_object(std::unique_ptr<Object> object) {
    Object* raw = object.get();
    registry().objects[raw] = std::move(object);
}

void Object::destroy(Object* object) {
    auto& objects = registry().objects;
    auto it = objects.find(object);
    assert(it != objects.end());
    std::unique_ptr<Object> owned = std::move(it->second);
    objects.erase(it);
}

int obj_handle(ClientData data, Tcl_Interp* tcl, int objc, Tcl_Obj* const objv[]) {
    Object* object = static_cast<Object*>(data);
    assert(object->tcl() == tcl);
    return object->method(objc, objv);
}

namespace {

// Words of a call up to this many are passed to a string handler in an array on the stack.
constexpr int STACK_WORDS = 16;

// Calls a row's string handler with the words as strings; they stay alive, with their string
// forms, for the whole call.
int call_with_strings(const subcommand_row* row, Object* object, Tcl_Interp* interp, int objc,
                      Tcl_Obj* const objv[]) {
    const char* stack_words[STACK_WORDS + 1];
    std::vector<const char*> heap_words;
    const char** argv = stack_words;
    if (objc > STACK_WORDS) {
        heap_words.resize(size_t(objc) + 1);
        argv = heap_words.data();
    }
    for (int i = 0; i < objc; i++) argv[i] = Tcl_GetString(objv[i]);
    argv[objc] = nullptr;
    return row->handler(object, interp, objc, argv);
}

}  // namespace

int run_subcommand(const subcommand_row* table, Object* object, Tcl_Interp* interp, int objc,
                   Tcl_Obj* const objv[]) {
    if (objc < 2) {
        return tcl_fail(interp, "invalid command");
    }
    // Exact names only; the row found is remembered in the word itself for the next call.
    int index;
    if (Tcl_GetIndexFromObjStruct(nullptr, objv[1], table, int(sizeof(subcommand_row)), "",
                                  TCL_EXACT, &index) != TCL_OK) {
        return tcl_fail(interp, "unknown command");
    }
    const subcommand_row* row = table + index;
    int n = objc - 2;
    if (n < row->min) {
        return tcl_fail(interp, "not enough arguments");
    }
    if (row->max >= 0 && n > row->max) {
        return tcl_fail(interp, "too many arguments");
    }
    if (row->obj_handler != nullptr) return row->obj_handler(object, interp, n, objv + 2);
    return call_with_strings(row, object, interp, n, objv + 2);
}

int tcl_fail(Tcl_Interp* interp, const char* message) {
    Tcl_SetResult(interp, const_cast<char*>(message), TCL_STATIC);
    return TCL_ERROR;
}

int tcl_long_result(Tcl_Interp* interp, long value) {
    // An integer object: its text, when asked for, is the decimal value.
    Tcl_SetObjResult(interp, Tcl_NewLongObj(value));
    return TCL_OK;
}

}  // namespace dayloom
