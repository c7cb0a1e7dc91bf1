// Calendar files on disk: loading, staleness, access and the crash-safe save.  A plain file is
// replaced atomically: the new text goes to a temporary file in the same directory, created
// exclusively with the final mode, synced, and renamed over the name after the old contents
// were hard-linked to the "~" backup; the directory is synced after the rename.  A symbolic
// link or a file with further hard links is rewritten in place after a backup copy, so that
// links and the file's identity survive.
#include "calfile.h"

#include <cerrno>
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

// Copies from into a file created afresh under to (an old entry of that name, a planted
// link included, is removed first), with the given mode; true when the copy is complete.
bool backup_copy_to(const char* from, const char* to, int mode) {
    ::unlink(to);
    Fd out(::open(to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600));
    if (out.get() < 0) return false;
    bool ok = copy_into(from, out.get()) && ::fchmod(out.get(), mode_t(mode)) == 0;
    if (out.close() != 0) ok = false;
    if (!ok) ::unlink(to);
    return ok;
}

// The last resort of a backup copy: a file of its own in /tmp whose name nobody can guess
// beforehand, so that no other user can plant a file or link there.
bool backup_copy_to_tmp(const char* from, int mode) {
    const char* user = user_name();
    if (user == nullptr) return false;
    std::string templ = std::string("/tmp/dayloom_") + user + "~XXXXXX";
    std::unique_ptr<char[]> path = copy_of(templ);
    Fd out(::mkstemp(path.get()));
    if (out.get() < 0) return false;
    bool ok = copy_into(from, out.get()) && ::fchmod(out.get(), mode_t(mode)) == 0;
    if (out.close() != 0) ok = false;
    if (!ok) ::unlink(path.get());
    return ok;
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
    size_t slash = n.rfind('/');
    std::string dir = slash == std::string::npos ? std::string("./") : n.substr(0, slash + 1);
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
    } else {
        mtime_valid_ = 0;
    }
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
    if (!missing) {
        TextReader reader(name_.get());
        if (!fresh->read(&reader)) {
            last_file_error = last_read_error;
            return nullptr;
        }
    }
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

// A copy of the current file before it is rewritten in place: beside it under the "~" name,
// else in the home directory, else under an unguessable name in /tmp.  True when one worked.
bool CalFile::make_backup(int mode) {
    static std::string home_backup;
    static bool home_known = false;
    if (backup_copy_to(name_.get(), backup_name_.get(), mode)) return true;
    if (!home_known) {
        home_known = true;
        if (const char* home = std::getenv("HOME")) home_backup = std::string(home) + "/dayloombak~";
    }
    if (!home_backup.empty() && backup_copy_to(name_.get(), home_backup.c_str(), mode)) return true;
    return backup_copy_to_tmp(name_.get(), mode);
}

bool CalFile::save() {
    if (calendar_->readonly()) {
        last_file_error = "permission denied";
        return false;
    }
    struct stat st;
    bool is_link = false;
    int r = ::lstat(name_.get(), &st);
    if (r == 0 && S_ISLNK(st.st_mode)) {
        is_link = true;
        r = ::stat(name_.get(), &st);
    }
    if (r != 0) {
        if (errno != ENOENT) {
            last_file_error = strerror(errno);
            return false;
        }
        if (write_to(name_.get(), 0666, false) != WRITE_OK) return false;
    } else {
        int mode = int(st.st_mode & 07777);
        if (is_link || st.st_nlink > 1) {
            // In place keeps the links and the file's identity; a missing backup does not
            // stop the save.
            (void)make_backup(mode);
            if (write_to(name_.get(), mode, false) != WRITE_OK) return false;
        } else {
            // A stale temporary file of an earlier crash (or anything planted under its name)
            // goes first; the new one is created exclusively.
            ::unlink(temp_name_.get());
            WriteResult w = write_to(temp_name_.get(), mode, true);
            if (w == WRITE_NOT_OPENED) {
                // No temporary file possible here (an unwritable directory, say): rewrite in
                // place, but only with the old contents safe in a backup.
                if (!make_backup(mode)) {
                    last_file_error = "could not open file for writing calendar";
                    return false;
                }
                if (write_to(name_.get(), mode, false) != WRITE_OK) return false;
            } else if (w == WRITE_FAILED) {
                // The old file is untouched; a full disk must not turn into a truncated one.
                ::unlink(temp_name_.get());
                return false;
            } else {
                ::unlink(backup_name_.get());
                (void)::link(name_.get(), backup_name_.get());
                if (::rename(temp_name_.get(), name_.get()) != 0) {
                    last_file_error = strerror(errno);
                    ::unlink(temp_name_.get());
                    return false;
                }
                sync_dir(dir_.get());
            }
        }
    }
    modified_ = 0;
    note_mtime();
    return true;
}

}  // namespace dayloom
