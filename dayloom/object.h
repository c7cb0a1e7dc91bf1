// Object handles of the Tcl command layer. Every calendar and item the scripts see is an Object
// that owns one Tcl command named by its handle; all of them share the command procedure
// obj_handle, which hands the call to the object's method. run_subcommand is the table-driven
// dispatcher the concrete classes use for their subcommands; tcl_fail and tcl_long_result set
// the results that every command of the layer gives.
#ifndef DAYLOOM_OBJECT_H
#define DAYLOOM_OBJECT_H

#include <memory>
#include <string>

#include <tcl.h>

namespace dayloom {

class Object {
public:
    // An object named "h<n>" with the next value of the process-wide handle counter.
    Object(Tcl_Interp* interp, const char* type);
    // An object under the given name; an existing command of that name is replaced.
    Object(Tcl_Interp* interp, const char* type, const char* name);
    // Deletes the object's command (when it still exists).
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // One invocation of the object's command: objv[0] is the handle, objv[1] the subcommand.
    virtual int method(int objc, Tcl_Obj* const objv[]);

    const char* type() const { return type_.c_str(); }
    const char* name() const { return name_.c_str(); }
    Tcl_Interp* tcl() const { return tcl_; }

    // The object bound to the command name, or null when there is no such command or it is not
    // an object's.
    static Object* find(Tcl_Interp* interp, const char* name);

    // Objects are owned by a process-wide registry: adopt() takes one over and returns it,
    // destroy() deletes an adopted object (and so its command).
    template <class T>
    static T* adopt(std::unique_ptr<T> object) {
        T* raw = object.get();
        adopt_object(std::unique_ptr<Object>(object.release()));
        return raw;
    }
    static void destroy(Object* object);

private:
    static void adopt_object(std::unique_ptr<Object> object);
    static void command_deleted(ClientData data);
    void create_command();

    std::string type_;
    std::string name_;
    Tcl_Interp* tcl_;
    Tcl_Command token_;
};

// The Tcl command procedure of every handle: hands the words to the object's method.
int obj_handle(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);

// One row of a subcommand table; a table ends with a row whose name is null. max -1 means no
// upper limit. A handler takes the words after the subcommand as strings; a row may give
// obj_handler instead, which takes them as Tcl objects (for calls made in tight loops).
struct subcommand_row {
    const char* name;
    int32_t min;
    int32_t max;
    int (*handler)(Object* object, Tcl_Interp* interp, int argc, const char* argv[]);
    int (*obj_handler)(Object* object, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) =
        nullptr;
};

// Dispatches objv[1] through the table with the words after it; the four failures are
// "invalid command", "unknown command", "not enough arguments" and "too many arguments".
int run_subcommand(const subcommand_row* table, Object* object, Tcl_Interp* interp, int objc,
                   Tcl_Obj* const objv[]);

// Results of the layer's commands. tcl_fail sets a fixed message (not copied) and returns
// TCL_ERROR; tcl_long_result sets the decimal value and returns TCL_OK.
int tcl_fail(Tcl_Interp* interp, const char* message);
int tcl_long_result(Tcl_Interp* interp, long value);

}  // namespace dayloom

#endif
