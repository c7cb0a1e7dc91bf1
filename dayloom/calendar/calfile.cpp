// Calendar files on disk: loading, staleness, access and the crash-safe save.  A plain file, or
// the target of a symbolic link, is replaced atomically: the new text goes to a temporary file
// in the same directory as the file, created exclusively with the final mode, synced, and
// renamed over the file after the old contents were hard-linked to the "~" backup; the
// directory is synced after the rename.  A file with further hard links is rewritten in place
// so that the links survive, and only once a complete backup copy is on disk; should the
// rewrite fail, the copy is put back.  No backup is ever made from a file that no longer loads,
// so a damaged file never replaces a good backup.
#include "calfile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "textreader.h"

namespace dayloom {

const char* last_file_error = "no error";

namespace {

std::unique_ptr<char[]> copy_of(const std::string& s) {
    return duplicate_string(s.c_str());
}

// Closes a descriptor when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes now and reports the close's result.
    int close() {
        int r = ::close(fd_);
        fd_ = -1;
        return r;
    }

private:
    int fd_;
};

// Writes all of n bytes, retrying after signals; false on any failure.
bool write_all(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= size_t(w);
    }
    return true;
}

// Copies the file "from" into the open descriptor; false when reading or writing fails.
bool copy_into(const char* from, int to) {
    Fd in(::open(from, O_RDONLY));
    if (in.get() < 0) return false;
    char buf[1024];
    for (;;) {
        ssize_t r = ::read(in.get(), buf, sizeof buf);
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (r == 0) return true;
        if (!write_all(to, buf, size_t(r))) return false;
    }
}

// How far a backup copy got: not begun (no file could be made), cut short, or complete.
enum CopyResult { COPY_NOT_OPENED, COPY_FAILED, COPY_DONE };

// Fills the open descriptor out (the file at path) with a copy of from, gives it the mode and
// syncs it; a copy that is not complete on disk is removed again.
CopyResult finish_copy(const char* from, Fd& out, const char* path, int mode) {
    bool ok = copy_into(from, out.get()) && ::fchmod(out.get(), mode_t(mode)) == 0 &&
              ::fsync(out.get()) == 0;
    if (out.close() != 0) ok = false;
    if (ok) return COPY_DONE;
    ::unlink(path);
    return COPY_FAILED;
}

// Copies from into a file created afresh under to (an old entry of that name, a planted
// link included, is removed first), with the given mode.
CopyResult backup_copy_to(const char* from, const char* to, int mode) {
    ::unlink(to);
    Fd out(::open(to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600));
    if (out.get() < 0) return COPY_NOT_OPENED;
    return finish_copy(from, out, to, mode);
}

// The last resort of a backup copy: a file of its own in /tmp whose name nobody can guess
// beforehand, so that no other user can plant a file or link there.  Its name goes to used.
CopyResult backup_copy_to_tmp(const char* from, int mode, std::string& used) {
    const char* user = user_name();
    if (user == nullptr) return COPY_NOT_OPENED;
    std::string templ = std::string("/tmp/dayloom_") + user + "~XXXXXX";
    std::unique_ptr<char[]> path = copy_of(templ);
    Fd out(::mkstemp(path.get()));
    if (out.get() < 0) return COPY_NOT_OPENED;
    used = path.get();
    return finish_copy(from, out, path.get(), mode);
}

// Rewrites path in place with the contents of from (a backup copy); true when that worked.
bool put_back(const char* from, const char* path) {
    Fd out(::open(path, O_WRONLY | O_TRUNC));
    if (out.get() < 0) return false;
    bool ok = copy_into(from, out.get()) && ::fsync(out.get()) == 0;
    return out.close() == 0 && ok;
}

// The directory part of a path, with its slash ("./" when it has none).
std::string directory_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

// Syncs the directory so that a rename within it survives a crash.
void sync_dir(const char* dir) {
    Fd d(::open(dir, O_RDONLY | O_DIRECTORY));
    if (d.get() >= 0) ::fsync(d.get());
}

}  // namespace

CalFile::CalFile(int forced_readonly, const char* name)
    : forced_readonly_(forced_readonly),
      calendar_(std::make_unique<Calendar>()),
      modified_(0),
      mtime_valid_(0) {
    name_ = duplicate_string(name);
    std::string n(name);
    backup_name_ = copy_of(n + "~");
    std::string dir = directory_of(n);
    dir_ = copy_of(dir);
    temp_name_ = copy_of(dir + "dayloom" + std::to_string(::getpid()) + "~");
    if (forced_readonly_) calendar_->set_readonly(1);
}

CalFile::~CalFile() = default;

void CalFile::check_access() {
    calendar_->set_readonly(forced_readonly_);
    if (::access(name_.get(), W_OK) < 0 &&
        (errno == EACCES || errno == ETXTBSY || errno == EROFS)) {
        calendar_->set_readonly(1);
    }
}

void CalFile::note_mtime() {
    struct stat st;
    if (::stat(name_.get(), &st) == 0) {
        mtime_ = Time(long(st.st_mtim.tv_sec), long(st.st_mtim.tv_nsec / 1000));
        mtime_valid_ = 1;
        note_loaded(st);
    } else {
        mtime_valid_ = 0;
        loaded_known_ = false;
    }
}

void CalFile::note_loaded(const struct stat& st) {
    loaded_known_ = true;
    loaded_ino_ = st.st_ino;
    loaded_size_ = st.st_size;
    loaded_mtime_ = st.st_mtim;
}

bool CalFile::still_loads(const char* path) const {
    struct stat st;
    if (::stat(path, &st) != 0) return false;
    // The file as last read or written here is known to load; anything else is read again.
    if (loaded_known_ && st.st_ino == loaded_ino_ && st.st_size == loaded_size_ &&
        st.st_mtim.tv_sec == loaded_mtime_.tv_sec && st.st_mtim.tv_nsec == loaded_mtime_.tv_nsec)
        return true;
    const char* keep = last_read_error;
    TextReader reader(path);
    Calendar probe;
    bool loads = probe.read(&reader);
    last_read_error = keep;
    return loads;
}

std::unique_ptr<Calendar> CalFile::read() {
    // The time is taken before reading, so a change made meanwhile shows up as staleness.
    struct stat st;
    int known = 0;
    Time when;
    bool missing = false;
    if (::stat(name_.get(), &st) == 0) {
        known = 1;
        when = Time(long(st.st_mtim.tv_sec), long(st.st_mtim.tv_nsec / 1000));
    } else if (errno == ENOENT) {
        missing = true;
    }
    auto fresh = std::make_unique<Calendar>();
    loaded_known_ = false;
    if (!missing) {
        TextReader reader(name_.get());
        if (!fresh->read(&reader)) {
            last_file_error = last_read_error;
            return nullptr;
        }
    }
    if (known) note_loaded(st);
    std::unique_ptr<Calendar> old = std::move(calendar_);
    calendar_ = std::move(fresh);
    check_access();
    modified_ = 0;
    mtime_ = when;
    mtime_valid_ = known;
    return old;
}

bool CalFile::reread() {
    return read() != nullptr;
}

bool CalFile::is_stale() {
    check_access();
    struct stat st;
    if (::stat(name_.get(), &st) != 0) return mtime_valid_ != 0;
    if (!mtime_valid_) return true;
    Time now(long(st.st_mtim.tv_sec), long(st.st_mtim.tv_nsec / 1000));
    return now.seconds() != mtime_.seconds();
}

// Writes the calendar to path.  With exclusive the file must not exist yet and is created with
// mode (exactly, whatever the umask); otherwise it is opened, created or truncated as it is.
// Tells apart a file that could not be opened from one whose writing failed.
CalFile::WriteResult CalFile::write_to(const char* path, int mode, bool exclusive) {
    int flags = O_WRONLY | O_CREAT | (exclusive ? O_EXCL | O_NOFOLLOW : O_TRUNC);
    int fd = ::open(path, flags, exclusive ? mode_t(mode) : mode_t(0666));
    if (fd < 0) {
        last_file_error = "could not open file for writing calendar";
        return WRITE_NOT_OPENED;
    }
    if (exclusive && ::fchmod(fd, mode_t(mode)) != 0) {
        last_file_error = strerror(errno);
        ::close(fd);
        return WRITE_FAILED;
    }
    FILE* out = ::fdopen(fd, "w");
    if (out == nullptr) {
        ::close(fd);
        last_file_error = "could not open file for writing calendar";
        return WRITE_NOT_OPENED;
    }
    calendar_->write(out);
    bool ok = std::fflush(out) == 0 && !std::ferror(out) && ::fsync(fd) == 0;
    if (std::fclose(out) != 0) ok = false;
    if (!ok) {
        last_file_error = "error writing calendar file";
        return WRITE_FAILED;
    }
    return WRITE_OK;
}

// A complete copy of path, on disk, before path is rewritten in place: beside the file under
// the "~" name, else in the home directory, else under an unguessable name in /tmp.  The copy's
// name goes to used; false (last_file_error set) when no copy could be completed.
bool CalFile::make_backup(const char* path, int mode, std::string& used) {
    static std::string home_backup;
    static bool home_known = false;
    if (!home_known) {
        home_known = true;
        if (const char* home = std::getenv("HOME")) home_backup = std::string(home) + "/dayloombak~";
    }
    CopyResult r = backup_copy_to(path, backup_name_.get(), mode);
    bool any_opened = r != COPY_NOT_OPENED;
    used = backup_name_.get();
    if (r != COPY_DONE && !home_backup.empty()) {
        r = backup_copy_to(path, home_backup.c_str(), mode);
        any_opened = any_opened || r != COPY_NOT_OPENED;
        used = home_backup;
    }
    if (r != COPY_DONE) {
        r = backup_copy_to_tmp(path, mode, used);
        any_opened = any_opened || r != COPY_NOT_OPENED;
    }
    if (r == COPY_DONE) return true;
    last_file_error = any_opened ? "error writing calendar file"
                                 : "could not open file for writing calendar";
    return false;
}

// Finds what a save writes: the name itself, or the file a symbolic link leads to.  False with
// last_file_error set when the file cannot be examined; a missing file is not an error.
bool CalFile::examine(SaveTarget& target) const {
    struct stat st;
    target.path = name_.get();
    target.is_link = false;
    int r = ::lstat(name_.get(), &st);
    if (r == 0 && S_ISLNK(st.st_mode)) {
        target.is_link = true;
        r = ::stat(name_.get(), &st);
        if (r == 0) {
            char resolved[PATH_MAX];
            if (::realpath(name_.get(), resolved) == nullptr) {
                last_file_error = strerror(errno);
                return false;
            }
            target.path = resolved;
        }
    }
    if (r != 0) {
        if (errno != ENOENT) {
            last_file_error = strerror(errno);
            return false;
        }
        target.exists = false;
        return true;
    }
    target.exists = true;
    target.mode = int(st.st_mode & 07777);
    target.links = st.st_nlink;
    return true;
}

// The in-place rewrite keeps the file's other names and identity.  It goes ahead only with the
// old contents complete in a backup (unless they no longer load, when there is nothing to
// keep); a rewrite cut short by a full disk or a size limit gets the old contents back.
bool CalFile::save_in_place(const SaveTarget& target) {
    std::string backup;
    if (still_loads(target.path.c_str()) && !make_backup(target.path.c_str(), target.mode, backup))
        return false;
    if (write_to(target.path.c_str(), target.mode, false) == WRITE_OK) return true;
    if (!backup.empty()) (void)put_back(backup.c_str(), target.path.c_str());
    return false;
}

// The atomic replacement through a temporary file beside the file (beside a link's target, so
// the rename stays within one directory and the link stays a link).
bool CalFile::save_by_rename(const SaveTarget& target) {
    std::string dir = target.is_link ? directory_of(target.path) : std::string(dir_.get());
    std::string temp = target.is_link ? dir + "dayloom" + std::to_string(::getpid()) + "~"
                                      : std::string(temp_name_.get());
    // A stale temporary file of an earlier crash (or anything planted under its name) goes
    // first; the new one is created exclusively.
    ::unlink(temp.c_str());
    WriteResult w = write_to(temp.c_str(), target.mode, true);
    // No temporary file possible there (an unwritable directory, say): rewrite in place.
    if (w == WRITE_NOT_OPENED) return save_in_place(target);
    if (w == WRITE_FAILED) {
        // The old file is untouched; a full disk must not turn into a truncated one.
        ::unlink(temp.c_str());
        return false;
    }
    if (still_loads(target.path.c_str())) {
        ::unlink(backup_name_.get());
        // A link's target may lie on another file system than the backup name: copy it then.
        if (::link(target.path.c_str(), backup_name_.get()) != 0 && target.is_link)
            (void)backup_copy_to(target.path.c_str(), backup_name_.get(), target.mode);
    }
    if (::rename(temp.c_str(), target.path.c_str()) != 0) {
        last_file_error = strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    sync_dir(dir.c_str());
    return true;
}

bool CalFile::save() {
    if (calendar_->readonly()) {
        last_file_error = "permission denied";
        return false;
    }
    SaveTarget target;
    if (!examine(target)) return false;
    bool saved;
    if (!target.exists)
        saved = write_to(name_.get(), 0666, false) == WRITE_OK;
    else if (target.links > 1)
        saved = save_in_place(target);
    else
        saved = save_by_rename(target);
    if (!saved) {
        // Whatever is on disk now is checked again before it may become a backup.
        loaded_known_ = false;
        return false;
    }
    modified_ = 0;
    note_mtime();
    return true;
}

}  // namespace dayloom
