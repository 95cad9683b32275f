// A rom path's files saved to its cache file and read back from it: the files database's
// side of the cache, over the store (filesdb/CacheFileUnit.h) and the record codec.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "archive/stringsTools.h"
#include "filesdb/CacheFileUnit.h"
#include "filesdb/CrcPlugIn.h"
#include "filesdb/SignatureCalculator.h"
#include "filesdb/filesBd.h"
#include "filesdb/filesBdScan.h"
#include "platform/FileSystem.h"
#include "platform/Finally.h"
#include "platform/Text.h"
#include "platform/UiHooks.h"
#include "platform/Workers.h"

namespace qm {

namespace {

// Hands each record that a save of a file writes to take, in their order.
template <typename Take>
void ForEachRecordOf(const TFile& file, Take&& take) {
    TCacheRecordView r;
    r.kind = file.Kind;
    r.fileName = TCacheCodec::RecordName(file.Name);
    r.fileSize = file.Size;
    r.fileDate = file.Date;
    r.fileChangeTime = file.ChangeTime;
    r.fileInode = file.Inode;
    bool wroteRom = false;
    for (const auto& entry : file.RomFiles.Held()) {
        const TRomFile& rom = *entry.romFile;
        if (rom.IsPlaceholder()) continue;
        wroteRom = true;
        const std::string crc = rom.Crc();
        r.romName = rom.StoredName();
        r.crc = crc;
        r.extension = rom.SuggestedExtension();
        r.romSize = rom.Size;
        r.romDate = file.IsFolder() ? rom.Date : file.Date;
        r.errorText = rom.Status == rsError ? std::string_view(rom.ErrorText()) : std::string_view();
        r.comment = rom.Comment();
        take(r);
    }
    if (wroteRom) return;
    r.romName = {};
    r.crc = "n/a";
    r.extension = {};
    r.romSize = -1;
    r.romDate = 0;
    r.errorText = file.ErrorText;
    r.comment = {};
    take(r);
}

// The fingerprint of a path's records: each record hashed alone, the hashes folded a
// block of files at a time, and the blocks folded in their order. The reading folds
// the records as they come; a save hashes its blocks side by side.
class TFingerprint {
public:
    static constexpr size_t kFilesPerBlock = 256;

    // The records of another file follow.
    void BeginFile() {
        if (files_ > 0 && files_ % kFilesPerBlock == 0) EndBlock(block_);
        ++files_;
    }
    void AddRecord(const TCacheDigest& hash) { block_.Fold(hash); }
    // A whole block, folded apart.
    void EndBlock(const TCacheDigest& block) {
        total_.Fold(block);
        block_ = TCacheDigest();
    }
    TCacheDigest Total() const {
        TCacheDigest total = total_;
        if (files_ > 0) total.Fold(block_);  // the last block, whole or not
        return total;
    }

private:
    TCacheDigest total_, block_;
    size_t files_ = 0;
};

// The fingerprint of the records a save of the files would write; false when one of
// their CRCs is not in lower case (the save then makes and compares the text), or when
// it could not be made.
bool FingerprintOf(const TFilesList& files, TCacheDigest& digest) {
    constexpr size_t kBlock = TFingerprint::kFilesPerBlock;
    const size_t count = static_cast<size_t>(files.Count());
    const size_t blocks = (count + kBlock - 1) / kBlock;
    std::vector<TCacheDigest> folded(blocks);
    std::atomic<bool> usable{true};
    ForEachBlock(blocks, WorkerThreads(0, blocks, 4), [&](size_t block) {
        TCacheDigest& out = folded[block];
        bool lowerCrcs = true;
        for (size_t at = block * kBlock; at < std::min(count, (block + 1) * kBlock); ++at)
            ForEachRecordOf(*files[static_cast<int>(at)], [&](const TCacheRecordView& record) {
                lowerCrcs = lowerCrcs && std::none_of(record.crc.begin(), record.crc.end(),
                                                      [](char c) { return LowerChar(c) != c; });
                out.Fold(TCacheDigest::Of(record));
            });
        if (!lowerCrcs) usable = false;
    });
    if (!usable) return false;
    TFingerprint total;
    for (const TCacheDigest& block : folded) total.EndBlock(block);
    digest = total.Total();
    return true;
}

constexpr size_t kAllWritten = static_cast<size_t>(-1);

// The record lines of the files [from, to), each ended by CR LF, appended to out from
// its record first on; the lines are counted in lines. With fit, it stops before a record
// that might not fit the room out has, so that out never grows, and says how many records
// it wrote; kAllWritten when it wrote them all.
size_t AppendRecordLines(const TFilesList& files, size_t from, size_t to, size_t first, bool fit,
                         std::string& out, int& lines) {
    size_t record = 0;
    bool full = false;
    for (size_t at = from; at < to && !full; ++at)
        ForEachRecordOf(*files[static_cast<int>(at)], [&](const TCacheRecordView& r) {
            if (full) return;
            if (record < first) {
                ++record;
                return;
            }
            if (fit && out.size() + TCacheCodec::RecordLineBound(r) + 2 > out.capacity()) {
                full = true;
                return;
            }
            ++record;
            if (!TCacheCodec::AppendRecordLine(out, r)) return;
            out += "\r\n";
            ++lines;
        });
    return full ? record : kAllWritten;
}

// Adds the records of the files to the cache in their order. Those of a large path are
// made a block of files at a time on the pool, a window of blocks ahead of the one
// handed to the cache. A block's room is made here, on the calling thread: its work
// writes what fits, and what does not is written here when the block is taken, so that
// no worker grows a text in its own malloc arena.
void WriteRecords(const TFilesList& files, TCacheFile& cache) {
    constexpr size_t kBlock = TFingerprint::kFilesPerBlock;
    constexpr size_t kRoom = kBlock * 512;
    const size_t count = static_cast<size_t>(files.Count());
    const size_t blocks = (count + kBlock - 1) / kBlock;
    const size_t threads = blocks < 8 ? 1 : std::min<size_t>(4, WorkerThreads(0, blocks, 1));
    struct TSlot {
        std::string text;
        int lines = 0;
        size_t records = kAllWritten;  // those written, when the rest is the caller's
    };
    const auto rangeOf = [count](size_t block) {
        return std::pair(block * kBlock, std::min(count, (block + 1) * kBlock));
    };
    TOrderedMap<TSlot> map(
        threads, 4 * threads,
        [blocks](size_t block, TSlot& slot) {
            // A string's first capacity is its inner one, never 0: the room is asked for
            // whenever the slot has less.
            slot.text.clear();
            if (slot.text.capacity() < kRoom) slot.text.reserve(kRoom);
            slot.lines = 0;
            return block < blocks;
        },
        [&files, &rangeOf](size_t block, TSlot& slot) {
            const auto [from, to] = rangeOf(block);
            slot.records = AppendRecordLines(files, from, to, 0, true, slot.text, slot.lines);
        });
    for (size_t block = 0; TSlot* slot = map.Take(block); ++block) {
        if (slot->records != kAllWritten) {
            const auto [from, to] = rangeOf(block);
            AppendRecordLines(files, from, to, slot->records, false, slot->text, slot->lines);
        }
        cache.AddRecordLines(slot->text, slot->lines);
    }
}

}  // namespace

void TPath::SaveCache() {
    if (TFilesBd* bd = FilesBd(); bd != nullptr && bd->DeferCacheSave(this)) return;
    TCacheFile& cache = CacheFile();
    cache.Clear();
    // The header just written names the plug-in held before; the name is brought up to
    // date for the next save.
    if (TFilesBd* bd = FilesBd(); bd != nullptr && bd->SignatureCalculator() != nullptr &&
                                  bd->SignatureCalculator()->CrcPlugIn() != nullptr)
        cache.PlugInName = bd->SignatureCalculator()->CrcPlugIn()->FileName();
    // A path whose files are still what its cache file says (a load that found nothing
    // changed) has nothing to write: a fingerprint of its records tells so without
    // making the text. A CRC held in capitals would be written otherwise: that one is
    // made and compared.
    if (cache.HasLoaded()) {
        TCacheDigest digest;
        if (FingerprintOf(Files(), digest) && cache.SaveUnchanged(digest)) return;
    }
    WriteRecords(Files(), cache);
    cache.Save();
}

namespace {

// Lines counted as the reader cuts them (CR LF, CR or LF ends one; a last line may have
// no end), a block at a time.
class TLineCounter {
public:
    void Add(const char* data, size_t size) {
        if (size == 0) return;
        const char* const end = data + size;
        for (const char* p = data; (p = static_cast<const char*>(std::memchr(p, '\r', static_cast<size_t>(end - p))));
             ++p)
            ++lines_;
        // An LF ends a line of its own unless it ends a CR LF.
        for (const char* p = data; (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p))));
             ++p)
            if ((p == data ? last_ : p[-1]) != '\r') ++lines_;
        last_ = end[-1];
    }
    int64_t Lines() const { return lines_ + (last_ != 0 && last_ != '\r' && last_ != '\n' ? 1 : 0); }

private:
    int64_t lines_ = 0;
    char last_ = 0;  // the last byte counted; 0 before any
};

// One line of a batch, decoded as a record (header lines are decoded too, and not used).
struct TReadLine {
    std::string_view text;  // without its end
    bool crlf = false;
    bool parsed = false;
    bool canonical = false;
    TCacheRecordView fields;
    std::string_view name;  // the last component of the file name
    TCacheDigest hash;
};

// Whole lines of a cache file and their records, decoded on whichever thread takes the
// batch; the texts stay in the batch until it is filled again.
struct TReadBatch {
    std::unique_ptr<char[]> data;
    size_t capacity = 0, size = 0;
    std::vector<TReadLine> lines;
    size_t count = 0;     // lines decoded by the last call
    size_t decoded = 0;   // bytes decoded so far
    std::string arena;  // decoded texts that held escapes

    // Room for the decoding, made by the thread that fills the batch: memory taken on
    // the decoding threads would stay with them, out of reach of the files built after.
    void Prepare() {
        decoded = 0;
        arena.reserve(capacity);  // decoded texts are never longer than the batch
        // Records run to some hundred bytes; more lines than that take more room then.
        if (lines.size() < capacity / 80) lines.resize(capacity / 80);
    }

    // Decodes the lines from where the last call stopped, into the room there is (or
    // more with mayGrow): the decoding threads take none of their own.
    void Decode(bool mayGrow) {
        if (decoded == 0) arena.clear();
        count = 0;
        const char* p = data.get() + decoded;
        const char* const end = data.get() + size;
        const char* lf = nullptr;
        for (; p < end; decoded = static_cast<size_t>(p - data.get())) {
            if (count == lines.size()) {
                if (!mayGrow) break;
                lines.emplace_back();
            }
            if (lf == nullptr || lf < p) {
                lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
                if (lf == nullptr) lf = end;
            }
            TReadLine& line = lines[count++];
            const auto* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<size_t>(lf - p)));
            if (cr != nullptr) {
                line.text = std::string_view(p, static_cast<size_t>(cr - p));
                line.crlf = cr + 1 < end && cr[1] == '\n';
                p = cr + (line.crlf ? 2 : 1);
            } else {
                line.text = std::string_view(p, static_cast<size_t>(lf - p));
                line.crlf = false;
                p = lf + 1;
            }
            line.parsed = TCacheCodec::ParseView(line.text, line.fields, line.canonical, arena);
            line.name = TCacheCodec::RecordName(line.fields.fileName);
            if (line.parsed) line.hash = TCacheDigest::Of(line.fields);
        }
        if (p >= end) decoded = size;
    }
};

// Fills batches from a file in order, each ending with a line end (or at the end of the
// file): a CR at the end of what was read may be the first half of a CR LF, so a batch
// ends after its last LF, or after a CR that is known to stand alone.
class TBatchReader {
public:
    static constexpr size_t kBatch = size_t{64} << 10;

    explicit TBatchReader(int fd) : fd_(fd) {}

    // False when the file has nothing more, or on a read error (Error then tells it).
    bool Fill(TReadBatch& batch) {
        if (error_ != 0 || (eof_ && carry_.empty())) return false;
        Reserve(batch, std::max(kBatch, carry_.size() * 2));
        std::memcpy(batch.data.get(), carry_.data(), carry_.size());
        size_t size = carry_.size();
        carry_.clear();
        for (;;) {
            while (!eof_ && size < batch.capacity) {
                const ssize_t got = ::read(fd_, batch.data.get() + size, batch.capacity - size);
                if (got < 0 && errno == EINTR) continue;
                if (got < 0) {
                    error_ = errno;
                    return false;
                }
                eof_ = got == 0;
                size += static_cast<size_t>(got);
            }
            const size_t cut = eof_ ? size : Cut(batch.data.get(), size);
            if (cut > 0 || eof_) {
                carry_.assign(batch.data.get() + cut, size - cut);
                batch.size = cut;
                return cut > 0;
            }
            // A line longer than the batch: it grows until the line's end is in.
            Reserve(batch, batch.capacity * 2, size);
        }
    }
    int Error() const { return error_; }

private:
    static size_t Cut(const char* data, size_t size) {
        for (size_t at = size; at-- > 0;)
            if (data[at] == '\n') return at + 1;
        // No LF at all: the last CR but one at the very end stands alone.
        for (size_t at = size - 1; at-- > 0;)
            if (data[at] == '\r') return at + 1;
        return 0;
    }
    // Room for capacity bytes, keeping the first keep.
    static void Reserve(TReadBatch& batch, size_t capacity, size_t keep = 0) {
        if (batch.capacity >= capacity) return;
        auto data = std::make_unique_for_overwrite<char[]>(capacity);
        if (keep > 0) std::memcpy(data.get(), batch.data.get(), keep);
        batch.data = std::move(data);
        batch.capacity = capacity;
    }

    int fd_;
    std::string carry_;  // the bytes after the last batch's cut
    bool eof_ = false;
    int error_ = 0;
};

// The reading of one cache file into the files list of its rom path, in the file's
// order. The records of a large cache are decoded on the pool, a few batches ahead of
// the files built from them here.
class TCacheLoader {
public:
    TCacheLoader(TPath& path, std::string cacheName)
        : path_(path), bd_(path.FilesBd()), cacheName_(std::move(cacheName)) {}

    // Reads the cache file open as fd. Nothing is lost when it cannot be read: the scan
    // that follows reads from disk whatever the cache did not give.
    void Run(int fd);
    // The last file read, when the cache holds fewer files than its folder had entries
    // (a cache cut right after one of its records looks so); empty otherwise.
    std::string UnsureFile() const;

private:
    void CannotRead(int err) const {
        path_.Log(Fmt(_("Cannot read %1: %2"), {cacheName_, SysErrorMessage(err)}));
    }
    // The threads that decode a cache file of fd's size besides the reading one.
    size_t DecodingThreads(int fd) const;
    // The progress counts lines: they are counted first, in a pass that keeps nothing.
    bool CountLines(int fd);
    void TakeLine(const TReadLine& line);
    void TakeHeaderLine(int index, const TReadLine& line);
    // One damaged record costs a fresh reading of its file, never the whole path.
    void TakeDamaged(int index, const TReadLine& line);
    // Whether a save of what is read would write this very text again, and the
    // fingerprint of its records that lets the save see so.
    void Fingerprint(int index, const TReadLine& line);
    void TakeRecord(const TReadLine& line);
    void CheckAbort();
    // A file that lost a record is left for the scan to read whole.
    void DropDamaged();

    TPath& path_;
    TFilesBd* bd_;
    std::string cacheName_;
    int lineCount_ = 0;
    int index_ = 0;             // of the next line
    bool asSaved_ = false;
    std::string header_;        // the first lines, with their ends
    TFingerprint digest_;
    std::unordered_set<std::string> damaged_;
    std::string lastName_;      // the file of the last record taken
    TFile* lastFile_ = nullptr;  // its entry, once looked up
    TFile::TSetMemo setMemo_;   // the set of the file being filled, looked up once
    // The entries the folder held when the cache was saved, and the files read: a cache
    // that holds fewer files was cut short, maybe inside the records of the last one.
    int64_t entriesSaved_ = -1;
    int64_t filesRead_ = 0;
};

size_t TCacheLoader::DecodingThreads(int fd) const {
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_size <= TCacheFile::kLargeFile) return 0;
    const size_t wanted = WorkerThreads(bd_ != nullptr ? bd_->ScanThreads : 0, SIZE_MAX, 1);
    return std::min<size_t>(wanted - 1, 3);
}

bool TCacheLoader::CountLines(int fd) {
    TLineCounter counter;
    constexpr size_t kBlock = size_t{1} << 20;
    const auto block = std::make_unique_for_overwrite<char[]>(kBlock);
    for (;;) {
        const ssize_t got = ::read(fd, block.get(), kBlock);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            CannotRead(errno);
            return false;
        }
        if (got == 0) break;
        counter.Add(block.get(), static_cast<size_t>(got));
    }
    lineCount_ = static_cast<int>(counter.Lines());
    if (::lseek(fd, 0, SEEK_SET) < 0) {
        CannotRead(errno);
        return false;
    }
    return true;
}

void TCacheLoader::Run(int fd) {
    const size_t threads = DecodingThreads(fd);
    if (!CountLines(fd)) return;
    asSaved_ = lineCount_ >= TCacheFile::kHeaderLines;
    const std::string& path = path_.GetPath();
    if (bd_ != nullptr) bd_->DoInfos(Fmt(_("Loading %1"), {path.size() > 45 ? StrLastChars(path, 42) : path}));

    TBatchReader reader(fd);
    TOrderedMap<TReadBatch> batches(
        threads + 1, 2 * threads + 2,
        [&reader](size_t, TReadBatch& batch) {
            if (!reader.Fill(batch)) return false;
            batch.Prepare();
            return true;
        },
        [](size_t, TReadBatch& batch) { batch.Decode(false); });
    for (size_t at = 0; TReadBatch* batch = batches.Take(at); ++at) {
        for (;;) {
            for (size_t line = 0; line < batch->count; ++line) TakeLine(batch->lines[line]);
            if (batch->decoded >= batch->size) break;
            // The lines past the room the decoding thread had are decoded here.
            batch->Decode(true);
        }
    }
    if (reader.Error() != 0) {
        // Cut short: the file being read may miss some of its roms.
        CannotRead(reader.Error());
        if (!lastName_.empty()) damaged_.insert(lastName_);
        asSaved_ = false;
    }
    DropDamaged();
    if (asSaved_) path_.CacheFile().NoteLoaded(header_, digest_.Total());
}

std::string TCacheLoader::UnsureFile() const {
    return filesRead_ < entriesSaved_ && damaged_.count(lastName_) == 0 ? lastName_ : std::string();
}

void TCacheLoader::TakeLine(const TReadLine& line) {
    const int index = index_++;
    asSaved_ = asSaved_ && line.crlf;
    if (index < TCacheFile::kHeaderLines) return TakeHeaderLine(index, line);
    CheckAbort();
    if (bd_ != nullptr) bd_->DoProgress(index - TCacheFile::kHeaderLines, lineCount_ - TCacheFile::kHeaderLines - 1);
    if (!line.parsed) return TakeDamaged(index, line);
    Fingerprint(index, line);
    TakeRecord(line);
}

void TCacheLoader::TakeHeaderLine(int index, const TReadLine& line) {
    header_.append(line.text).append("\r\n");
    if (index == TCacheFile::kHeaderLines - 2 && !TryStrToInt64(line.text, entriesSaved_)) entriesSaved_ = -1;
}

void TCacheLoader::CheckAbort() {
    try {
        if (path_.Owner() != nullptr) path_.Owner()->CheckAbort();
    } catch (const qm::EAbortOperation&) {
        // The records of one file follow each other: the file being read may miss some
        // of its roms, and a later scan would keep it as it is.
        if (!lastName_.empty()) damaged_.insert(lastName_);
        DropDamaged();
        throw;
    }
}

void TCacheLoader::TakeDamaged(int index, const TReadLine& line) {
    asSaved_ = false;
    std::string problem;
    TCacheRecord again;
    TCacheCodec::ParseRecord(line.text, again, problem);
    path_.Log(Fmt(_("Cache file %1, line %2 skipped: %3"), {cacheName_, std::to_string(index + 1), problem}));
    if (line.fields.fileName.empty()) return;
    const std::string name(line.name);
    damaged_.insert(name);
    // A record cut inside its name (a crash or a full disk while the cache was written)
    // may be one of the file whose records came just before: that file goes too, rather
    // than stay half known.
    if (lastName_.compare(0, name.size(), name) == 0) damaged_.insert(lastName_);
}

void TCacheLoader::Fingerprint(int index, const TReadLine& line) {
    if (!asSaved_) return;
    asSaved_ = line.canonical;
    // A file's records follow each other, as a save writes them.
    if (index == TCacheFile::kHeaderLines || line.name != lastName_) digest_.BeginFile();
    digest_.AddRecord(line.hash);
}

void TCacheLoader::TakeRecord(const TReadLine& line) {
    const TCacheRecordView& record = line.fields;
    // The records of a file follow each other: its entry is looked up once.
    if (filesRead_ == 0 || line.name != lastName_) ++filesRead_;
    if (lastFile_ == nullptr || line.name != lastName_) {
        lastName_.assign(line.name);
        lastFile_ = nullptr;
    }
    const auto file = [&] {
        // NewFile gives the entry already listed, if any.
        if (lastFile_ == nullptr) lastFile_ = path_.NewFile(lastName_, static_cast<uint8_t>(record.kind), false);
        return lastFile_;
    };
    if (!record.errorText.empty() && record.romName.empty()) {
        // A file that could not be read: listed with its error, which makes the scan that
        // follows read it again (or drop it when it is gone).
        TFile* unread = file();
        unread->Size = record.fileSize;
        unread->Date = record.fileDate;
        unread->SetErrorText(std::string(record.errorText));
        unread->Inode = record.fileInode;
        unread->ChangeTime = record.fileChangeTime;
        return;
    }
    if (!record.romName.empty() && (record.romName.back() == '/' || record.romName.back() == '\\')) return;
    // As AddEntry: no CRC adds nothing, no rom name only the file.
    if (record.crc.empty()) return;
    TFile* holder = file();
    if (record.romName.empty()) return;
    TRomFile* romFile =
        holder->AddRomFile(record.romName, record.crc, record.romDate, record.romSize, record.extension, &setMemo_);
    romFile->SetComment(record.comment);
    romFile->File->Date = record.fileDate;
    romFile->File->Size = record.fileSize;
    romFile->File->Inode = record.fileInode;
    romFile->File->ChangeTime = record.fileChangeTime;
    if (!record.errorText.empty()) romFile->SetError(std::string(record.errorText));
}

void TCacheLoader::DropDamaged() {
    for (const std::string& name : damaged_) {
        const int at = path_.Files().IndexOf(name);
        if (at < 0) continue;
        std::unique_ptr<TFile> file = path_.Files().Extract(at);
        if (bd_ != nullptr) bd_->Retire(std::move(file));
    }
    damaged_.clear();
}

}  // namespace

void TPath::LoadFromCache() {
    const TCacheFile& cache = CacheFile();
    if (!cache.CacheFileExists()) throw filesbd::EFileNotFound(_("Cache file not found"));
    const std::string cacheName = cache.GetCacheFileName();
    int fd = -1;
    if (const int err = Fs().Open(cacheName, O_RDONLY | O_CLOEXEC, 0, fd)) {
        Log(Fmt(_("Cannot read %1: %2"), {cacheName, SysErrorMessage(err)}));
        return;
    }
    const TFinally closeFile([fd] { ::close(fd); });
    TCacheLoader loader(*this, cacheName);
    loader.Run(fd);
    // A cut at a line end leaves every record whole: only the counts tell that the last
    // file may have lost some of its roms. Entries the scan leaves out count too, so the
    // scan, which lists them, decides.
    unsureFile_ = loader.UnsureFile();
}

namespace {

// The folder of a large cache, listed on the pool while the cache is read, for the scan
// that follows; nullptr for a small cache or a scan of one thread.
std::unique_ptr<TEarlyListing> ListWhileReading(const TPath& path) {
    const TFilesBd* bd = path.FilesBd();
    const int threads = bd != nullptr ? bd->ScanThreads : 1;
    TFileStat cache;
    if (WorkerThreads(threads, SIZE_MAX, 1) < 2 || Fs().Stat(path.CacheFile().GetCacheFileName(), cache) != 0 ||
        cache.size <= TCacheFile::kLargeFile)
        return nullptr;
    return std::make_unique<TEarlyListing>(path.GetPath(), path.CacheFile().GetEntryCount(), threads);
}

}  // namespace

void TPath::Load(bool rebuild) {
    if (rebuild) {
        ReadDiskInfo();
        while (!IsVolumeAvailable()) {
            const int answer = UiHooks().MessageDlg(Fmt(_("Insert disk '%1'."), {GetVolumeLabel()}),
                                                    TMsgDlgType::mtWarning, mbOK | mbCancel);
            if (answer != mrOk) return;
            ReadDiskInfo();
        }
    }
    if (files_.Empty() && cacheFile_->CacheFileExists()) {
        std::unique_ptr<TEarlyListing> early = ListWhileReading(*this);
        LoadFromCache();
        if (early) early->NoteFilesLoaded(files_.Count());
        early_ = std::move(early);
    }
    Scan(rebuild);
    // The path is loaded whether or not its cache can be kept: an unwritable cache
    // only costs a full reading next time.
    try {
        SaveCache();
    } catch (const cachefile::EFileError& e) {
        Log(e.Message());
        if (owner_ != nullptr) owner_->TellCacheWriteFailure(e.Message());
    }
}

TRomFile* TPath::AddEntry(const std::string& fileName, const std::string& romName, const std::string& crc,
                          const std::string& extension, int64_t romSize, uint8_t kind, int32_t romDate) {
    if (crc.empty()) return nullptr;
    const std::string_view name = TCacheCodec::RecordName(fileName);
    TFile* file = Files().Find(name);
    if (file == nullptr) file = NewFile(std::string(name), kind, false);
    if (romName.empty()) return nullptr;
    // AddRomFile lower-cases the signature itself.
    return file->AddRomFile(romName, crc, romDate, romSize, extension);
}

}  // namespace qm
