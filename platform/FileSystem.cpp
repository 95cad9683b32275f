/*
 * Implements the file-system seam. A process-wide pointer picks the IFileSystem in force, which is
 * the real one unless another is installed, and the real implementation wraps POSIX calls so that
 * each returns 0 or an errno. Rewrites go through hidden work files created with mkstemp beside
 * their target. Each work file is written, flushed, renamed over the target, and then its folder
 * is flushed; sweeps recognise such files that their maker left behind and delete them. The faulty
 * file system wraps any other one: it counts changing calls so it can fail a chosen one, and it
 * forces open failures, full disks, free space and read-only answers. In this file every fsync
 * passes through SyncFd, which counts it.
 */
#include "platform/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <string_view>
#include <atomic>
#include <cstdlib>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qm {

namespace {

TRealFileSystem g_real;
// Points at g_real from static initialisation on, so Fs() has a target before any SetFileSystem
// call.
IFileSystem* g_fs = &g_real;

// Splits at the last slash: "a/b/c" gives "a/b", "/x" gives "/", and "x" gives ".".
std::string FolderOf(const std::string& path) {
    const auto p = path.find_last_of('/');
    if (p == std::string::npos) return ".";
    if (p == 0) return "/";
    return path.substr(0, p);
}

// Text after the last slash, so a path ending in "/" gives "".
std::string NameOf(const std::string& path) {
    const auto p = path.find_last_of('/');
    return p == std::string::npos ? path : path.substr(p + 1);
}

// Loops because write may take only part of the buffer; EINTR retries, and any other failure
// returns its errno with the rest unwritten.
int WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

// Opens the folder itself so that its entries, such as a rename just made, can be flushed; only a
// failed open is reported.
int FsyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    SyncFd(fd);  // some file systems refuse fsync on folders; the data is safe anyway
    ::close(fd);
    return 0;
}

// Copies the bytes of from into the open file out and flushes it.
int CopyInto(const std::string& from, int out) {
    // Reads in 64 KiB pieces and stops at the first read or write error. The input is closed here,
    // but out stays open for the caller to close.
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return errno;
    char buffer[1 << 16];
    int err = 0;
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        if (n == 0) break;
        if ((err = WriteAll(out, buffer, static_cast<size_t>(n))) != 0) break;
    }
    ::close(in);
    // The flush happens only once every byte went through, so a failed copy costs no fsync.
    if (err == 0 && SyncFd(out) != 0) err = errno;
    return err;
}

}  // namespace

IFileSystem& Fs() { return *g_fs; }

// A null argument falls back to g_real, which keeps the reference Fs() returns valid.
void SetFileSystem(IFileSystem* fs) { g_fs = fs ? fs : &g_real; }

std::string SysErrorMessage(int err) {
    char buffer[256];
    // GNU strerror_r returns the text, which may or may not live in buffer.
    const char* text = strerror_r(err, buffer, sizeof buffer);
    return text ? text : "Unknown error";
}

// Only a path that is itself a symbolic link is resolved. realpath then follows the whole chain
// and gives an absolute path, so "l" pointing at "a/f" can come back as "/home/u/a/f".
std::string FileBehindLinks(const std::string& path) {
    struct stat link;
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
    char* real = ::realpath(path.c_str(), nullptr);
    // A dangling link, or any other realpath failure, returns the path unchanged.
    if (real == nullptr) return path;
    std::string target = real;
    ::free(real);
    return target;
}

namespace {

// Every work-file name carries this mark, which is what IsSiblingTemp looks for.
constexpr std::string_view kTempMark = ".qmtmp-";
constexpr time_t kHour = 60 * 60;
constexpr time_t kDay = 24 * kHour;

// Plain ASCII tests, independent of the locale that isalnum would consult.
bool IsAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool AllOf(std::string_view text, bool (*good)(char)) {
    // Empty text counts as a failure, so an empty part never passes as a number or a host.
    return !text.empty() && std::all_of(text.begin(), text.end(), good);
}

// This machine's name as a part of a file name: letters and digits kept, anything else
// as "_", so that no "-" of its own mixes it up with the parts around it. Made once: a
// name changed while running only makes this process's work files look like another
// machine's, which are kept.
const std::string& HostPart() {
    static const std::string part = [] {
        // The buffer is zeroed and one byte is held back, so the name stays terminated even if
        // gethostname truncates it.
        char name[256] = {};
        if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return std::string("localhost");
        std::string out(name);
        // A host such as "web-01.local" becomes "web_01_local", capped at 64 characters.
        if (out.size() > 64) out.resize(64);
        for (char& c : out)
            if (!IsAlnum(c)) c = '_';
        return out;
    }();
    return part;
}

}  // namespace

std::string SiblingTempPattern(const std::string& folder, const std::string& name) {
    // For folder "/d", name "a.txt", host "box" and pid 42 this gives
    // "/d/.a.txt.qmtmp-box-42-XXXXXX". An empty name gives "/d/..qmtmp-box-42-XXXXXX", which still
    // starts with "." and holds the mark.
    return folder + "/." + name + std::string(kTempMark) + HostPart() + "-" + std::to_string(::getpid()) + "-XXXXXX";
}

bool IsSiblingTemp(const std::string& name) {
    // Only a cheap test on the name; SiblingTempLeftOver makes the strict checks.
    return !name.empty() && name[0] == '.' && name.find(kTempMark) != std::string::npos;
}

bool SiblingTempLeftOver(const std::string& path) {
    const std::string name = NameOf(path);
    if (!IsSiblingTemp(name)) return false;
    // What follows the mark: "HOST-PID-XXXXXX", or from earlier versions "PID-XXXXXX"
    // and "XXXXXX". Any other name is not one the program made, and stays.
    std::vector<std::string_view> parts;
    // rfind takes the last mark, so a target name that itself contains the mark still parses from
    // the mark added after it. For example, "box-42-Ab12Cd" splits into "box", "42" and "Ab12Cd".
    std::string_view rest = std::string_view(name).substr(name.rfind(kTempMark) + kTempMark.size());
    for (size_t dash; (dash = rest.find('-')) != std::string_view::npos; rest.remove_prefix(dash + 1))
        parts.push_back(rest.substr(0, dash));
    parts.push_back(rest);
    // At most three parts, and the last must be six letters or digits, the length of the six X's
    // that mkstemp fills.
    if (parts.size() > 3 || parts.back().size() != 6 || !AllOf(parts.back(), IsAlnum)) return false;
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const auto isHostChar = [](char c) { return c == '_' || IsAlnum(c); };
    // The process part must be all digits and at most nine of them, which keeps strtol's result in
    // range.
    if (parts.size() >= 2 && (!AllOf(parts[parts.size() - 2], isDigit) || parts[parts.size() - 2].size() > 9))
        return false;
    // Only letters, digits and "_", the characters HostPart can produce.
    if (parts.size() == 3 && !AllOf(parts[0], isHostChar)) return false;

    struct stat st;
    // lstat, so a link or a folder never qualifies; only regular files are deleted.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // A modification time in the future makes this negative, so such a file never passes an age
    // limit.
    const time_t idle = std::time(nullptr) - st.st_mtime;
    // kill with signal 0 sends nothing and only probes. ESRCH means no such process; EPERM means
    // it exists under another user, so the file stays. Zero, negative and this process's own
    // number never count as gone.
    const auto processGone = [&] {
        const long pid = std::strtol(std::string(parts[parts.size() - 2]).c_str(), nullptr, 10);
        if (pid <= 0 || pid == ::getpid()) return false;
        return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
    };
    // On this machine the process decides and age does not matter; another machine's file must be
    // idle for more than 86400 seconds.
    if (parts.size() == 3) return parts[0] == HostPart() ? processGone() : idle > kDay;
    // A name without a machine may be another machine's, running an earlier version:
    // its process number is only trusted once nobody has written the file for an hour.
    if (parts.size() == 2) return processGone() && idle > kHour;
    // A file with no process and no machine part is judged by age alone.
    return idle > kDay;
}

void SweepSiblingTemps(const std::string& folder, int subfolderDepth) {
    // Returns silently when the folder cannot be opened, so an unreadable subfolder is just
    // skipped.
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    std::vector<std::string> subfolders;
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        const std::string path = base + e->d_name;
        if (IsSiblingTemp(e->d_name)) {
            // The unlink result is ignored: a file that vanished meanwhile, or cannot be removed,
            // simply stays.
            if (SiblingTempLeftOver(path)) ::unlink(path.c_str());
            continue;
        }
        struct stat st;
        // Work files are never descended into, and lstat keeps links to folders out.
        if (subfolderDepth > 0 && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) subfolders.push_back(path);
    }
    ::closedir(dir);
    // Recursion starts after closedir, so only one directory handle is open at a time. With depth
    // 1 the folder and its direct subfolders are swept.
    for (const std::string& sub : subfolders) SweepSiblingTemps(sub, subfolderDepth - 1);
}

int CreateSiblingTemp(const std::string& path, std::string& tempName, unsigned mode) {
    std::string pattern = SiblingTempPattern(FolderOf(path), NameOf(path));
    // mkstemp rewrites the X's in place, so it gets a writable, NUL-terminated copy of the
    // pattern.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    // mkstemp creates the file with O_EXCL and mode 0600.
    int fd = ::mkstemp(buf.data());
    if (fd < 0 && errno == ENAMETOOLONG) {
        // The name leaves no room: a work file under no name of its own, still known as
        // one to the sweeps that clear leftovers.
        pattern = SiblingTempPattern(FolderOf(path), "");
        buf.assign(pattern.begin(), pattern.end());
        buf.push_back('\0');
        fd = ::mkstemp(buf.data());
    }
    if (fd < 0) return errno;
    // fchmod is not reduced by the umask, so the mode applies as given.
    if (mode != 0600) ::fchmod(fd, static_cast<mode_t>(mode));
    ::close(fd);
    // tempName is set only on success; on failure the caller's string is left untouched.
    tempName.assign(buf.data());
    return 0;
}

// Walks prefixes ending before each "/": "/a/b/c" tries "/a", then "/a/b", then "/a/b/c". Every
// step goes through Fs(), so a wrapping file system can fail any of them.
int MakeDirs(const std::string& path) {
    if (path.empty()) return 0;
    std::string current;
    size_t pos = 0;
    while (pos != std::string::npos) {
        const size_t next = path.find('/', pos + 1);
        current = path.substr(0, next);
        pos = next;
        // Skips the root, which is never created.
        if (current.empty() || current == "/") continue;
        TFileStat st;
        // A failed Stat leaves st at its defaults, so the folder is treated as missing and MakeDir
        // decides.
        Fs().Stat(current, st);
        if (st.exists) {
            if (!st.isDir) return ENOTDIR;
            continue;
        }
        const int err = Fs().MakeDir(current);
        // EEXIST is accepted because another process may create the folder between the Stat and
        // the MakeDir.
        if (err != 0 && err != EEXIST) return err;
    }
    return 0;
}

int TRealFileSystem::Stat(const std::string& path, TFileStat& out) {
    // Reset first so that a failure leaves exists false. stat follows links, so a link describes
    // its target.
    out = TFileStat{};
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return errno;
    out.exists = true;
    out.isDir = S_ISDIR(st.st_mode);
    out.size = static_cast<int64_t>(st.st_size);
    out.mtime = static_cast<int64_t>(st.st_mtime);
    out.mode = st.st_mode;
    return 0;
}

int TRealFileSystem::ListDir(const std::string& path, std::vector<TDirEntry>& out) {
    out.clear();
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return errno;
    const std::string base = path.empty() || path.back() == '/' ? path : path + "/";
    while (dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        TDirEntry entry;
        entry.name = e->d_name;
        struct stat st;
        // Each entry is stat-ed through links. A failure such as a dangling link leaves isDir
        // false and size -1.
        if (::stat((base + entry.name).c_str(), &st) == 0) {
            entry.isDir = S_ISDIR(st.st_mode);
            entry.size = static_cast<int64_t>(st.st_size);
            entry.mtime = static_cast<int64_t>(st.st_mtime);
        }
        out.push_back(std::move(entry));
    }
    ::closedir(dir);
    std::sort(out.begin(), out.end(), [](const TDirEntry& a, const TDirEntry& b) { return a.name < b.name; });
    return 0;
}

int TRealFileSystem::ReadFile(const std::string& path, std::string& out) {
    out.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat st;
    // The size is only a reservation hint; reading goes on to end of file whatever the file does
    // meanwhile.
    if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            // On a read error out may hold the bytes read so far.
            const int err = errno;
            ::close(fd);
            return err;
        }
        if (n == 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return 0;
}

int TRealFileSystem::RenameNoReplace(const std::string& from, const std::string& to) {
    if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    int err = errno;
    // EINVAL (the flag is unsupported), ENOSYS (the call is missing) and EXDEV lead to fallbacks.
    // Anything else, EEXIST included, is final.
    if (err != EINVAL && err != ENOSYS && err != EXDEV) return err;
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0) return errno;
    if (err != EXDEV) {
        if (!S_ISDIR(st.st_mode)) {
            // link() fails on an existing target, which is the guarantee we want.
            if (::link(from.c_str(), to.c_str()) == 0) {
                ::unlink(from.c_str());
                return 0;
            }
            err = errno;
            if (err == EEXIST) return err;
            // EXDEV, EPERM and EOPNOTSUPP mean no hard link can be made here, so the copy below is
            // tried.
            if (err != EXDEV && err != EPERM && err != EOPNOTSUPP) return err;
        } else {
            struct stat target;
            // Checked first because rename would replace an existing empty folder.
            if (::lstat(to.c_str(), &target) == 0) return EEXIST;
            if (::rename(from.c_str(), to.c_str()) == 0) return 0;
            err = errno;
            if (err != EXDEV) return err;
        }
    }
    if (S_ISDIR(st.st_mode)) return EXDEV;  // folders are not copied across volumes here
    // Across file systems: an exclusive copy, flushed, then the source goes.
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0) return errno;
    err = CopyInto(from, out);
    if (err == 0) {
        // A moved file keeps its dates: scans compare them with the cache.
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(out, times);
    }
    // A close error counts as a failure, since a write error may first show there.
    if (::close(out) != 0 && err == 0) err = errno;
    if (err != 0) {
        ::unlink(to.c_str());
        return err;
    }
    if (::unlink(from.c_str()) != 0) return errno;
    return 0;
}

int TRealFileSystem::ReplaceWith(const std::string& temporary, const std::string& target) {
    // The rename replaces the target in one step; the folder flush then makes the rename survive a
    // crash, and its own failure is not reported.
    if (::rename(temporary.c_str(), target.c_str()) != 0) return errno;
    FsyncFolder(FolderOf(target));
    return 0;
}

// With three moves where the second fails, results ends as {0, err}; the third is never tried.
void IFileSystem::ReplaceEach(const std::vector<std::pair<std::string, std::string>>& moves,
                              std::vector<int>& results) {
    results.clear();
    for (const auto& [temporary, target] : moves) {
        results.push_back(ReplaceWith(temporary, target));
        if (results.back() != 0) break;
    }
}

// Uses plain renames and collects each distinct target folder once. Those folders are flushed at
// the end, after a failure too, for the moves that succeeded.
void TRealFileSystem::ReplaceEach(const std::vector<std::pair<std::string, std::string>>& moves,
                                  std::vector<int>& results) {
    results.clear();
    std::vector<std::string> folders;
    for (const auto& [temporary, target] : moves) {
        results.push_back(::rename(temporary.c_str(), target.c_str()) == 0 ? 0 : errno);
        if (results.back() != 0) break;
        std::string folder = FolderOf(target);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(std::move(folder));
    }
    for (const std::string& folder : folders) FsyncFolder(folder);
}

int TRealFileSystem::Unlink(const std::string& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

// The 0777 is reduced by the process umask.
int TRealFileSystem::MakeDir(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno; }

int TRealFileSystem::RemoveDir(const std::string& path) { return ::rmdir(path.c_str()) == 0 ? 0 : errno; }

namespace {

// The temporary file of a rewrite, beside its target, with the target's permissions.
class TRealAtomicWriter final : public IAtomicWriter {
public:
    explicit TRealAtomicWriter(std::string target) : target_(std::move(target)) {}
    // Removes the temporary file of a writer that was never committed.
    ~TRealAtomicWriter() override { Drop(); }

    // The temporary file is made at 0600 and reopened by name for writing. Its mode then becomes
    // the target's permission bits, following links, or 0644 when the target does not exist yet.
    int Open() {
        if (int err = CreateSiblingTemp(target_, temp_)) return err;
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd_ < 0) {
            const int err = errno;
            Drop();
            return err;
        }
        struct stat old;
        ::fchmod(fd_, ::stat(target_.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644);
        return 0;
    }

    int Write(std::string_view data) override {
        // After a failure or a commit fd_ is -1, so further calls get EBADF.
        if (fd_ < 0) return EBADF;
        const int err = WriteAll(fd_, data.data(), data.size());
        if (err != 0) Drop();
        return err;
    }

    int Commit() override {
        if (fd_ < 0) return EBADF;
        // The data is flushed before the rename, so the target never names an unflushed file.
        int err = SyncFd(fd_) != 0 ? errno : 0;
        if (::close(fd_) != 0 && err == 0) err = errno;
        fd_ = -1;
        if (err == 0 && ::rename(temp_.c_str(), target_.c_str()) != 0) err = errno;
        if (err != 0) {
            Drop();
            return err;
        }
        // temp_ is cleared before anything else can fail, so Drop never unlinks the name that now
        // holds the target.
        temp_.clear();
        FsyncFolder(FolderOf(target_));
        return 0;
    }

private:
    // Safe to call repeatedly: each step checks whether there is anything left to release.
    void Drop() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        if (!temp_.empty()) ::unlink(temp_.c_str());
        temp_.clear();
    }

    std::string target_;
    std::string temp_;
    int fd_ = -1;
};

// For file systems that only know whole writes.
class TCollectingWriter final : public IAtomicWriter {
public:
    TCollectingWriter(IFileSystem& fs, std::string target) : fs_(fs), target_(std::move(target)) {}
    // Holds the whole content in memory; a piece can never fail here, and the file system is
    // touched once, at Commit.
    int Write(std::string_view data) override {
        data_ += data;
        return 0;
    }
    int Commit() override { return fs_.WriteFileAtomic(target_, data_); }

private:
    IFileSystem& fs_;
    std::string target_;
    std::string data_;
};

// Passes the pieces on until limit bytes went through, then fails them.
class TFaultyWriter final : public IAtomicWriter {
public:
    // With limit 10, writes of 6 and then 6 give: the first passes (6 written), the second would
    // reach 12 and fails. Every later Write and the Commit then return err.
    TFaultyWriter(std::unique_ptr<IAtomicWriter> inner, int64_t limit, int err)
        : inner_(std::move(inner)), limit_(limit), err_(err) {}
    int Write(std::string_view data) override {
        if (failed_ || (limit_ >= 0 && written_ + static_cast<int64_t>(data.size()) > limit_)) {
            failed_ = true;
            inner_.reset();  // what a full disk leaves: no temporary file, the target as it was
            return err_;
        }
        written_ += static_cast<int64_t>(data.size());
        return inner_->Write(data);
    }
    // After a failure inner_ is null and is not touched.
    int Commit() override { return failed_ ? err_ : inner_->Commit(); }

private:
    std::unique_ptr<IAtomicWriter> inner_;
    int64_t limit_;
    int err_;
    int64_t written_ = 0;
    bool failed_ = false;
};

}  // namespace

int IFileSystem::OpenAtomicWriter(const std::string& path, std::unique_ptr<IAtomicWriter>& writer) {
    // Always 0: nothing is opened until Commit.
    writer = std::make_unique<TCollectingWriter>(*this, path);
    return 0;
}

int TRealFileSystem::OpenAtomicWriter(const std::string& path, std::unique_ptr<IAtomicWriter>& writer) {
    // Cleared first, so on failure the caller holds no writer; the half-opened writer removes its
    // own temporary file when destroyed.
    writer.reset();
    auto opened = std::make_unique<TRealAtomicWriter>(path);
    if (int err = opened->Open()) return err;
    writer = std::move(opened);
    return 0;
}

int TRealFileSystem::WriteFileAtomic(const std::string& path, const std::string& data) {
    std::unique_ptr<IAtomicWriter> writer;
    if (int err = OpenAtomicWriter(path, writer)) return err;
    // On a failed Write the writer goes out of scope here, which removes its temporary file.
    if (int err = writer->Write(data)) return err;
    return writer->Commit();
}

int TRealFileSystem::CopyFile(const std::string& from, const std::string& to, bool overwrite) {
    struct stat st;
    if (::stat(from.c_str(), &st) != 0) return errno;
    // A quick EEXIST when the target is already there; without overwrite, the RenameNoReplace
    // below enforces the rule even if the target appears meanwhile.
    if (!overwrite && ::access(to.c_str(), F_OK) == 0) return EEXIST;
    std::string temp;
    if (int err = CreateSiblingTemp(to, temp)) return err;
    const int out = ::open(temp.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (out < 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return err;
    }
    ::fchmod(out, st.st_mode & 07777);
    int err = CopyInto(from, out);
    if (::close(out) != 0 && err == 0) err = errno;
    if (err == 0) {
        if (overwrite) {
            if (::rename(temp.c_str(), to.c_str()) != 0) err = errno;
        } else {
            // The temporary file sits in the target's folder, so this takes the same-volume path.
            err = RenameNoReplace(temp, to);
        }
    }
    if (err != 0) {
        ::unlink(temp.c_str());
        return err;
    }
    return 0;
}

int64_t TRealFileSystem::FreeSpace(const std::string& path) {
    // The path may not exist yet: ask its nearest existing folder.
    std::string probe = path.empty() ? "." : path;
    struct statvfs vfs;
    while (::statvfs(probe.c_str(), &vfs) != 0) {
        if (probe == "/" || probe == ".") return -1;
        while (probe.size() > 1 && probe.back() == '/') probe.pop_back();
        probe = FolderOf(probe);
    }
    // Blocks available to unprivileged users multiplied by the fragment size.
    return static_cast<int64_t>(vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize);
}

// A read-only mount answers first. Otherwise write permission on the folder decides: the path
// itself if it is a folder or does not exist, else its parent. A path that does not exist is
// therefore reported read-only.
bool TRealFileSystem::IsReadOnly(const std::string& path) {
    struct statvfs vfs;
    if (::statvfs(path.c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY)) return true;
    struct stat st;
    std::string folder = path;
    if (::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) folder = FolderOf(path);
    return ::access(folder.c_str(), W_OK) != 0;
}

int IFileSystem::Open(const std::string& path, int flags, unsigned mode, int& fd) {
    // Goes straight to open(2), past any wrapper.
    fd = ::open(path.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode));
    return fd < 0 ? errno : 0;
}

int TFaultyFileSystem::Open(const std::string& path, int flags, unsigned mode, int& fd) {
    // A byte-prefix match, so the prefix "/a/b" also matches "/a/bc".
    const auto under = [&path](const std::string& prefix) { return path.compare(0, prefix.size(), prefix) == 0; };
    for (const auto& [prefix, err] : failOpens)
        if (under(prefix)) return err;
    // Only opens for writing or read-write are redirected; /dev/full fails every write with
    // ENOSPC.
    if ((flags & O_ACCMODE) != O_RDONLY)
        for (const std::string& prefix : fullPaths)
            if (under(prefix)) {
                // The file is made as asked; what is written to it goes to the full device.
                if (const int err = inner_.Open(path, flags, mode, fd); err != 0) return err;
                ::close(fd);
                return inner_.Open("/dev/full", O_RDWR, 0, fd);
            }
    return inner_.Open(path, flags, mode, fd);
}

bool TFaultyFileSystem::Fail() {
    // Every changing call is counted, even while failAt is 0. With failAt 3, only the third call
    // fails; when sticky, the third and all later ones fail.
    ++changingCalls;
    if (failAt <= 0) return false;
    return sticky ? changingCalls >= failAt : changingCalls == failAt;
}

int TFaultyFileSystem::RenameNoReplace(const std::string& from, const std::string& to) {
    // A failing call returns before the inner file system is touched, so nothing changes on disk.
    return Fail() ? failErrno : inner_.RenameNoReplace(from, to);
}
int TFaultyFileSystem::ReplaceWith(const std::string& temporary, const std::string& target) {
    return Fail() ? failErrno : inner_.ReplaceWith(temporary, target);
}
int TFaultyFileSystem::Unlink(const std::string& path) { return Fail() ? failErrno : inner_.Unlink(path); }
int TFaultyFileSystem::MakeDir(const std::string& path) { return Fail() ? failErrno : inner_.MakeDir(path); }
int TFaultyFileSystem::RemoveDir(const std::string& path) { return Fail() ? failErrno : inner_.RemoveDir(path); }
int TFaultyFileSystem::WriteFileAtomic(const std::string& path, const std::string& data) {
    return Fail() ? failErrno : inner_.WriteFileAtomic(path, data);
}
int TFaultyFileSystem::OpenAtomicWriter(const std::string& path, std::unique_ptr<IAtomicWriter>& writer) {
    writer.reset();
    // Opening the writer is one changing call; the bytes written later fail only through
    // failWritesAfter.
    if (Fail()) return failErrno;
    std::unique_ptr<IAtomicWriter> inner;
    if (int err = inner_.OpenAtomicWriter(path, inner)) return err;
    writer = std::make_unique<TFaultyWriter>(std::move(inner), failWritesAfter, failErrno);
    return 0;
}
int TFaultyFileSystem::CopyFile(const std::string& from, const std::string& to, bool overwrite) {
    return Fail() ? failErrno : inner_.CopyFile(from, to, overwrite);
}
int64_t TFaultyFileSystem::FreeSpace(const std::string& path) {
    // -2 is the sentinel because -1 is itself a valid answer, meaning unknown.
    return forcedFreeSpace != -2 ? forcedFreeSpace : inner_.FreeSpace(path);
}
bool TFaultyFileSystem::IsReadOnly(const std::string& path) {
    for (const auto& prefix : readOnlyPaths)
        if (path.compare(0, prefix.size(), prefix) == 0) return true;
    return inner_.IsReadOnly(path);
}

// The previous file system is saved before the new one is installed. Restoring it on destruction
// means nested scopes must end in reverse order.
TScopedFileSystem::TScopedFileSystem(IFileSystem& fs) : previous_(&Fs()) { SetFileSystem(&fs); }
TScopedFileSystem::~TScopedFileSystem() { SetFileSystem(previous_); }

namespace {
// Only a counter with no ordering against other data, so relaxed operations suffice.
std::atomic<int64_t> syncCount{0};
}  // namespace

int SyncFd(int fd) {
    // Counted before the call, so failed flushes count too.
    syncCount.fetch_add(1, std::memory_order_relaxed);
    return ::fsync(fd);
}

int64_t SyncCount() { return syncCount.load(std::memory_order_relaxed); }

}  // namespace qm
