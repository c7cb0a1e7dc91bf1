// A calendar file on disk: loads it into a Calendar, tells whether it changed behind the
// program's back or may not be written, and saves it so that a crash or a full disk never
// leaves a half-written file in place of the old one, keeping the previous contents as the
// "~" backup.  No lock is taken; concurrent writers show up through the modification time.
#ifndef DAYLOOM_CALENDAR_CALFILE_H
#define DAYLOOM_CALENDAR_CALFILE_H

#include <sys/stat.h>

#include <ctime>
#include <memory>
#include <string>

#include "calendar.h"
#include "dates.h"

namespace dayloom {

// Message of the most recent load or save failure ("no error" at start).
extern const char* last_file_error;

class CalFile {
public:
    // Builds the names and an empty calendar; does not touch the file.
    CalFile(int forced_readonly, const char* name);
    ~CalFile();
    CalFile(const CalFile&) = delete;
    CalFile& operator=(const CalFile&) = delete;

    // Loads the file into a new calendar and installs it.  Returns the previous calendar, which
    // the caller now owns, or null on failure (last_file_error set, the current one kept).
    std::unique_ptr<Calendar> read();
    // read() and drop the previous calendar; true on success.
    bool reread();
    // Writes the calendar to the file; true on success, else last_file_error says why.
    bool save();
    // Whether the file changed, appeared or vanished since it was last read or written;
    // refreshes the read-only state too.
    bool is_stale();
    void mark_modified() { modified_ = 1; }

    Calendar* calendar() const { return calendar_.get(); }
    int modified() const { return modified_; }
    const char* name() const { return name_.get(); }
    const char* backup_name() const { return backup_name_.get(); }
    const char* temp_name() const { return temp_name_.get(); }
    const char* dir() const { return dir_.get(); }

private:
    enum WriteResult { WRITE_OK, WRITE_NOT_OPENED, WRITE_FAILED };
    // What a save writes: the name, or a symbolic link's target.
    struct SaveTarget {
        std::string path;
        bool is_link = false;
        bool exists = false;
        int mode = 0;
        nlink_t links = 0;
    };
    void check_access();
    WriteResult write_to(const char* path, int mode, bool exclusive);
    bool examine(SaveTarget& target) const;
    bool save_in_place(const SaveTarget& target);
    bool save_by_rename(const SaveTarget& target);
    bool make_backup(const char* path, int mode, std::string& used);
    // Whether the file at path holds a calendar that loads (so may become a backup).
    bool still_loads(const char* path) const;
    void note_mtime();
    void note_loaded(const struct stat& st);

    int forced_readonly_;
    std::unique_ptr<char[]> name_;
    std::unique_ptr<char[]> backup_name_;
    std::unique_ptr<char[]> temp_name_;
    std::unique_ptr<char[]> dir_;
    std::unique_ptr<Calendar> calendar_;
    int modified_;
    Time mtime_;
    int mtime_valid_;
    // The file as it was last read or written by this object, known to load.
    bool loaded_known_ = false;
    ino_t loaded_ino_ = 0;
    off_t loaded_size_ = 0;
    struct timespec loaded_mtime_ = {};
};

}  // namespace dayloom

#endif
