#include "filesdb/CacheFileUnit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <memory>

#include "archive/FilesTools.h"
#include "archive/stringsTools.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

namespace qm {

namespace {

// "quarmelle<digits>.dat": the only names this program gives its cache files.
bool IsCacheFileName(std::string_view name) {
    static constexpr std::string_view prefix = "quarmelle", suffix = ".dat";
    if (name.size() <= prefix.size() + suffix.size()) return false;
    if (name.substr(0, prefix.size()) != prefix || name.substr(name.size() - suffix.size()) != suffix) return false;
    for (char c : name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()))
        if (c < '0' || c > '9') return false;
    return true;
}

// "2.50", "1.0": what the first line of a cache file of any version looks like.
bool IsVersionText(std::string_view text) {
    const size_t dot = text.find('.');
    if (dot == 0 || dot == std::string_view::npos || dot + 1 == text.size()) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (i != dot && (text[i] < '0' || text[i] > '9')) return false;
    return true;
}

int64_t TimeKey(int year, int month, int day, int hour, int minute, int second) {
    return ((((static_cast<int64_t>(year) * 100 + month) * 100 + day) * 100 + hour) * 100 + minute) * 100 + second;
}

}  // namespace

std::string TCacheFile::FormatHeaderTime(int64_t unixSeconds) {
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm local{};
    if (!::localtime_r(&t, &local)) return "1980-01-01 00:00:00";
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

bool TCacheFile::ParseHeaderTime(std::string_view text, int64_t& key) {
    static constexpr std::string_view shape = "dddd-dd-dd dd:dd:dd";
    bool iso = text.size() == shape.size();
    for (size_t i = 0; iso && i < shape.size(); ++i)
        iso = shape[i] == 'd' ? (text[i] >= '0' && text[i] <= '9') : text[i] == shape[i];
    if (iso) {
        const auto num = [&](size_t at, size_t n) {
            int v = 0;
            for (size_t i = at; i < at + n; ++i) v = v * 10 + (text[i] - '0');
            return v;
        };
        const int month = num(5, 2), day = num(8, 2), hour = num(11, 2), minute = num(14, 2), second = num(17, 2);
        if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return false;
        key = TimeKey(num(0, 4), month, day, hour, minute, second);
        return true;
    }
    // A header in the locale's own date and time text (short date, long time).
    const QString value = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    const QLocale locale = QLocale::system();
    for (const auto timeFormat : {QLocale::LongFormat, QLocale::ShortFormat}) {
        const QString format = locale.dateFormat(QLocale::ShortFormat) + ' ' + locale.timeFormat(timeFormat);
        const QDateTime when = locale.toDateTime(value, format);
        if (when.isValid()) {
            key = TimeKey(when.date().year(), when.date().month(), when.date().day(), when.time().hour(),
                          when.time().minute(), when.time().second());
            return true;
        }
    }
    return false;
}

bool TCacheFile::ReadHeader(const std::string& fileName, TCacheHeader& header) {
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // Only the head is read: a cache of a large path runs to tens of megabytes.
    std::string head;
    std::vector<std::string_view> lines;
    bool complete = false;
    char buffer[8192];
    while (head.size() < (1u << 20)) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            complete = got == 0;
            break;
        }
        head.append(buffer, static_cast<size_t>(got));
        SplitLines(head, lines);
        if (lines.size() > static_cast<size_t>(kHeaderLines)) {
            complete = true;
            break;
        }
    }
    ::close(fd);
    if (!complete) return false;
    SplitLines(head, lines);
    if (lines.size() < static_cast<size_t>(kHeaderLines)) return false;
    header.version = std::string(lines[0]);
    header.label = TCacheCodec::Unescape(lines[1]);
    header.serial = std::string(lines[2]);
    header.time = std::string(lines[3]);
    header.pathWithoutDrive = TCacheCodec::Unescape(lines[4]);
    header.entryCount = std::string(lines[5]);
    header.plugInName = TCacheCodec::Unescape(lines[6]);
    return true;
}

// ---- The cache of one path ----------------------------------------------------------

void TCacheFile::SetPath(const std::string& path) { path_ = WithSlash(path); }

bool TCacheFile::CacheFileExists() const {
    TFileStat st;
    return !cacheFileName_.empty() && Fs().Stat(cacheFileName_, st) == 0 && st.exists && !st.isDir;
}

void TCacheFile::ReadDiskInfo() {
    const TDiskInfo info(path_);
    const std::string driveSerial = LowerCase(info.SerialNumberStr());
    driveType_ = info.DriveType();
    if (serial_.empty()) {
        serial_ = driveSerial;
        volumeAvailable_ = true;
    } else {
        volumeAvailable_ = SameText(serial_, driveSerial);
    }
    if (volumeAvailable_) {
        label_ = info.VolumeLabel();
        diskSize_ = info.DiskSize();
        diskFree_ = info.DiskFree();
        readOnly_ = IsReadOnlyPath(path_);
    } else {
        diskSize_ = -1;
        diskFree_ = -1;
        readOnly_ = true;
    }
}

bool TCacheFile::CheckVolume() {
    if (serial_.empty()) return volumeAvailable_;
    const TDiskInfo info(path_);
    const bool there = SameText(serial_, LowerCase(info.SerialNumberStr()));
    if (there && !volumeAvailable_) {
        ReadDiskInfo();
    } else if (!there && volumeAvailable_) {
        volumeAvailable_ = false;
        diskSize_ = -1;
        diskFree_ = -1;
        readOnly_ = true;
    }
    return volumeAvailable_;
}

bool TCacheFile::Open(const std::string& path, const std::string& serial, const std::string& label) {
    path_ = WithSlash(path);
    serial_ = LowerCase(serial);
    ReadDiskInfo();
    if (volumeAvailable_) {
        TFileStat st;
        if (Fs().Stat(path_, st) != 0 || !st.exists || !st.isDir) throw cachefile::EPathNotFound(_("Path not found."));
    }
    FindCacheFile();
    if (cacheFileName_.empty() && serial.empty() && !volumeAvailable_)
        throw cachefile::EVolumeNotAvailable(_("Volume not available."));
    label_ = label;
    return !cacheFileName_.empty();
}

std::string TCacheFile::FindCacheFile() {
    cacheFileName_.clear();
    std::vector<TDirEntry> entries;
    if (CacheFolder.empty()) return cacheFileName_;
    const std::string folder = WithSlash(CacheFolder);
    if (Fs().ListDir(folder, entries) != 0) return cacheFileName_;
    const std::string pathWithoutDrive = PathWithoutDrive(path_);
    // An absent volume has no mount point, so the folder's place on it is not known: a
    // cache then matches when its folder is a trailing part of the path, the longest
    // such folder first, and nothing is deleted while the volume cannot be checked.
    const bool absent = !volumeAvailable_;
    int64_t bestTime = 0;
    size_t bestLength = 0;
    bool chosen = false;
    for (const TDirEntry& entry : entries) {
        if (entry.isDir || !IsCacheFileName(entry.name)) continue;
        const std::string fileName = folder + entry.name;
        TCacheHeader header;
        // A file that cannot be read is left alone rather than making the path fail.
        if (!ReadHeader(fileName, header)) continue;
        if (header.version != kVersion) {
            if (IsVersionText(header.version)) Fs().Unlink(fileName);
            continue;
        }
        const std::string& folderOnVolume = header.pathWithoutDrive;
        const bool samePath = folderOnVolume == pathWithoutDrive ||
                              (absent && !folderOnVolume.empty() && folderOnVolume[0] == '/' &&
                               path_.size() >= folderOnVolume.size() &&
                               path_.compare(path_.size() - folderOnVolume.size(), std::string::npos, folderOnVolume) == 0);
        if (!SameText(header.serial, serial_) || !samePath || !SameText(header.plugInName, PlugInName)) continue;
        int64_t time = 0, count = 0;
        if (!ParseHeaderTime(header.time, time) || !TryStrToInt64(header.entryCount, count) || count < INT_MIN ||
            count > INT_MAX)
            continue;
        if (absent) {
            if (chosen && (folderOnVolume.size() < bestLength ||
                           (folderOnVolume.size() == bestLength && time <= bestTime)))
                continue;
        } else {
            if (chosen && time <= bestTime) {
                Fs().Unlink(fileName);
                continue;
            }
            if (chosen) Fs().Unlink(cacheFileName_);
        }
        chosen = true;
        cacheFileName_ = fileName;
        bestTime = time;
        bestLength = folderOnVolume.size();
        label_ = header.label;
        entryCount_ = static_cast<int>(count);
    }
    return cacheFileName_;
}

void TCacheFile::AddLine(std::string_view line) {
    text_ += line;
    text_ += "\r\n";
    ++lineCount_;
}

void TCacheFile::Clear() {
    stream_.reset();  // a save left unfinished writes nothing
    saved_ = false;
    text_.clear();
    text_.reserve(kPieceSize + kPieceSize / 8);
    lineCount_ = 0;
    entryCount_ = CountEntries();
    AddLine(kVersion);
    AddLine(TCacheCodec::Escape(label_));
    AddLine(serial_);
    AddLine(FormatHeaderTime(std::time(nullptr)));
    AddLine(TCacheCodec::Escape(PathWithoutDrive(path_)));
    AddLine(std::to_string(entryCount_));
    AddLine(TCacheCodec::Escape(PlugInName));
}

void TCacheFile::AddRecord(const TCacheRecordView& record) {
    if (record.kind != kCacheKindFile && record.kind != kCacheKindFolder && record.kind != kCacheKindZip) return;
    if (lineCount_ < kHeaderLines || saved_) Clear();
    TCacheRecordView named = record;
    named.fileName = TCacheCodec::RecordName(record.fileName);
    if (TCacheCodec::AppendRecordLine(text_, named)) {
        text_ += "\r\n";
        ++lineCount_;
        FlushFull();
    }
}

void TCacheFile::AddRecordLines(std::string_view text, int lines) {
    if (lineCount_ < kHeaderLines || saved_) Clear();
    text_ += text;
    lineCount_ += lines;
    FlushFull();
}

namespace {

// Where the line of the save time starts and ends (before its line end) in a cache text;
// false when the text has no whole header up to it.
bool TimeLineOf(std::string_view text, size_t& from, size_t& to) {
    from = 0;
    for (int line = 0; line < 3; ++line) {
        const size_t end = text.find("\r\n", from);
        if (end == std::string_view::npos) return false;
        from = end + 2;
    }
    to = text.find("\r\n", from);
    return to != std::string_view::npos;
}

bool OlderThan(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Reads size bytes at offset, short only at the end of the file; -1 on an error.
ssize_t ReadAt(int fd, char* data, size_t size, int64_t offset) {
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, data + got, size - got, static_cast<off_t>(offset) + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

}  // namespace

// A save in progress. A rescan that found nothing changed would only give the file a new
// save time, so each piece is first compared with the same range of the file on disk;
// the new file is begun at the first difference, from the header just made and the
// matching bytes of the old file, and a text that matches to its end writes nothing.
struct TCacheFile::TSaveStream {
    std::string target;
    int old = -1;               // the file on disk while everything so far matches it
    int64_t done = 0;           // bytes of the text handed over so far
    size_t timeFrom = 0, timeTo = 0;  // the save-time line, which may read otherwise
    std::string head;           // the new text up to the end of that line
    std::string block;          // a piece of the old file
    std::unique_ptr<IAtomicWriter> writer;
    int error = 0;

    ~TSaveStream() { CloseOld(); }

    void CloseOld() {
        if (old >= 0) ::close(old);
        old = -1;
    }

    // Whether the old file holds piece at offset done, but for the time line, which must
    // keep its length and stay one line.
    bool Matches(std::string_view piece) {
        block.resize(piece.size());
        if (ReadAt(old, block.data(), piece.size(), done) != static_cast<ssize_t>(piece.size())) return false;
        const size_t at = static_cast<size_t>(done);
        for (size_t i = 0; i < piece.size();) {
            const size_t abs = at + i;
            const size_t stop = abs < timeFrom ? std::min(piece.size(), timeFrom - at)
                                : abs < timeTo ? std::min(piece.size(), timeTo - at)
                                               : piece.size();
            const char* held = block.data() + i;
            if (abs >= timeFrom && abs < timeTo) {
                if (std::any_of(held, held + (stop - i), [](char c) { return c == '\r' || c == '\n'; })) return false;
            } else if (std::memcmp(piece.data() + i, held, stop - i) != 0) {
                return false;
            }
            i = stop;
        }
        return true;
    }

    // Opens the new file and writes into it what matched so far: the new header, then
    // the old file's bytes after it.
    void BeginWriting() {
        if ((error = Fs().OpenAtomicWriter(target, writer)) != 0) return;
        if (done > 0) {
            Write(head);
            for (int64_t at = static_cast<int64_t>(head.size()); error == 0 && at < done;) {
                block.resize(static_cast<size_t>(std::min<int64_t>(kPieceSize, done - at)));
                if (ReadAt(old, block.data(), block.size(), at) != static_cast<ssize_t>(block.size())) {
                    error = EIO;  // the old file shrank under us: its bytes are not there to take
                    break;
                }
                Write(block);
                at += static_cast<int64_t>(block.size());
            }
        }
        CloseOld();
        std::string().swap(block);
    }

    void Write(std::string_view data) {
        if (error == 0 && (error = writer->Write(data)) != 0) writer.reset();
    }

    void Take(std::string_view piece) {
        if (error != 0) return;
        if (done == 0) {
            if (TimeLineOf(piece, timeFrom, timeTo))
                head.assign(piece.substr(0, timeTo));
            else
                CloseOld();
        }
        if (old >= 0 && !Matches(piece)) BeginWriting();
        if (old < 0 && error == 0) {
            if (!writer) BeginWriting();
            Write(piece);
        }
        done += static_cast<int64_t>(piece.size());
    }

    // True when the old file was the whole text but for its time: it stays.
    bool Unchanged() {
        if (old < 0) return false;
        char extra;
        if (ReadAt(old, &extra, 1, done) == 0) return true;
        BeginWriting();
        return false;
    }
};


void TCacheFile::Flush() {
    // An absent volume keeps its cache as it is.
    if (!volumeAvailable_ || saved_) {
        text_.clear();
        return;
    }
    if (!stream_) {
        if (cacheFileName_.empty()) {
            for (int n = 0;; ++n) {
                const std::string candidate = WithSlash(CacheFolder) + "quarmelle" + std::to_string(n) + ".dat";
                TFileStat st;
                if (Fs().Stat(candidate, st) != 0 || !st.exists) {
                    cacheFileName_ = candidate;
                    break;
                }
            }
        }
        stream_ = std::make_unique<TSaveStream>();
        stream_->target = cacheFileName_;
        // A cache older than its folder tells the next start that the folder changed
        // (and makes it scan again): that one is written anew, time and all.
        struct stat cache, folder;
        if (::stat(cacheFileName_.c_str(), &cache) == 0 && S_ISREG(cache.st_mode) &&
            ::stat(path_.c_str(), &folder) == 0 && !OlderThan(cache.st_mtim, folder.st_mtim))
            if (Fs().Open(cacheFileName_, O_RDONLY | O_CLOEXEC, 0, stream_->old) != 0) stream_->old = -1;
    }
    stream_->Take(text_);
    text_.clear();
}

void TCacheFile::Save() {
    if (!volumeAvailable_ || lineCount_ < kHeaderLines || saved_) return;
    loaded_.reset();  // whatever comes of it, the file may no longer be the one read
    Flush();
    std::unique_ptr<TSaveStream> stream = std::move(stream_);
    saved_ = true;
    // The piece buffer goes too: a path's lines are not needed again before its next save.
    std::string().swap(text_);
    int err = stream->error;
    if (err == 0 && !stream->Unchanged()) err = stream->error != 0 ? stream->error : stream->writer->Commit();
    if (err != 0)
        throw cachefile::EFileError(Fmt(_("Cannot write %1: %2"), {cacheFileName_, SysErrorMessage(err)}));
}

namespace {

struct TFileTimes {
    uint64_t inode = 0;
    int64_t size = 0, mtimeSec = 0, mtimeNsec = 0, ctimeSec = 0, ctimeNsec = 0;
    bool operator==(const TFileTimes&) const = default;
};

TFileTimes TimesOf(const struct stat& st) {
    return {static_cast<uint64_t>(st.st_ino), static_cast<int64_t>(st.st_size), st.st_mtim.tv_sec,
            st.st_mtim.tv_nsec, st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
}

}  // namespace

struct TCacheFile::TLoaded {
    std::string fileName;
    std::string header;
    TCacheDigest records;
    TFileTimes times;
};

void TCacheFile::NoteLoaded(std::string_view headerText, const TCacheDigest& records) {
    loaded_.reset();
    struct stat st;
    if (cacheFileName_.empty() || ::stat(cacheFileName_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    loaded_ = std::make_unique<TLoaded>(TLoaded{cacheFileName_, std::string(headerText), records, TimesOf(st)});
}

bool TCacheFile::SaveUnchanged(const TCacheDigest& records) {
    if (!loaded_ || !volumeAvailable_ || saved_ || lineCount_ != kHeaderLines || stream_ ||
        cacheFileName_ != loaded_->fileName || !(records == loaded_->records))
        return false;
    // The header just made (text_ holds nothing else yet) against the one read: equal
    // but for the save time, which keeps its length, as a save compares them.
    const std::string& old = loaded_->header;
    size_t from = 0, to = 0;
    if (text_.size() != old.size() || !TimeLineOf(text_, from, to) ||
        text_.compare(0, from, old, 0, from) != 0 || text_.compare(to, std::string::npos, old, to) != 0 ||
        std::any_of(old.begin() + static_cast<std::ptrdiff_t>(from), old.begin() + static_cast<std::ptrdiff_t>(to),
                    [](char c) { return c == '\r' || c == '\n'; }))
        return false;
    // The file is still the one read, and (as every save asks) not older than its folder.
    struct stat cache, folder;
    if (::stat(cacheFileName_.c_str(), &cache) != 0 || !S_ISREG(cache.st_mode) ||
        !(TimesOf(cache) == loaded_->times) ||
        ::stat(path_.c_str(), &folder) != 0 || OlderThan(cache.st_mtim, folder.st_mtim))
        return false;
    saved_ = true;
    std::string().swap(text_);
    return true;
}

TCacheFile::TCacheFile() = default;
TCacheFile::~TCacheFile() = default;

struct TCacheFile::TCounted {
    std::string path;
    TFileTimes folder;
    int count = 0;
};

int TCacheFile::CountEntries() {
    // A load counts the folder's entries twice (the scan and the save each begin a new
    // header): a folder whose times are those it had at the last count, and had already
    // had for some seconds then, holds what it held.
    struct stat folder;
    const bool measured = ::stat(path_.c_str(), &folder) == 0 && S_ISDIR(folder.st_mode);
    if (measured && counted_ && counted_->path == path_ && counted_->folder == TimesOf(folder)) return counted_->count;
    counted_.reset();
    const int count = CountDirEntries(path_);
    // (A change within the resolution of the folder's times would not show in them.)
    if (measured && std::time(nullptr) - folder.st_mtim.tv_sec >= 2 && std::time(nullptr) - folder.st_ctim.tv_sec >= 2)
        counted_ = std::make_unique<TCounted>(TCounted{path_, TimesOf(folder), count});
    return count;
}

}  // namespace qm
