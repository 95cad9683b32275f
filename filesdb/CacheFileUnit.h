#pragma once
// The cache file store of one rom path: which cache file is the path's (found, chosen,
// the others deleted), and its saving, which writes nothing when the text would not
// change. What the records hold and how a line spells them is filesdb/CacheRecord.h.
//
// A cache file is "<cache folder>quarmelle<N>.dat", lines ended by CR LF. Seven header
// lines: "2.50", the volume label, the volume serial, the time of writing
// ("yyyy-MM-dd HH:mm:ss", local time), the path relative to its mount point (with "/" at
// both ends), the number of entries of the rom folder, the plug-in file name. Then one
// record line per rom. Header texts are escaped as record texts are.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "archive/DiskInfo.h"
#include "filesdb/CacheRecord.h"
#include "platform/Exception.h"

namespace qm {

namespace cachefile {
// The volume is there but the rom folder is not.
QM_DECLARE_EXCEPTION(EPathNotFound, Exception);
// No cache file, no serial given and the volume is absent.
QM_DECLARE_EXCEPTION(EVolumeNotAvailable, Exception);
// The cache file could not be written.
QM_DECLARE_EXCEPTION(EFileError, Exception);
}  // namespace cachefile

// The seven header lines, decoded.
struct TCacheHeader {
    std::string version;
    std::string label;
    std::string serial;
    std::string time;
    std::string pathWithoutDrive;
    std::string entryCount;
    std::string plugInName;
};

class TCacheFile {
public:
    static constexpr const char* kVersion = "2.50";
    static constexpr int kHeaderLines = 7;
    // A cache file larger than this is read on the pool's threads, and its folder is
    // listed meanwhile.
    static constexpr int64_t kLargeFile = int64_t{128} << 10;

    TCacheFile();
    ~TCacheFile();
    TCacheFile(const TCacheFile&) = delete;
    TCacheFile& operator=(const TCacheFile&) = delete;

    // Binds the cache to a rom path (absolute) and looks for its cache file: path gets a
    // trailing "/", serial is taken in lower case, the volume is read, and the newest
    // matching cache file of the cache folder is chosen. Raises
    // cachefile::EPathNotFound "Path not found." when the volume is there but the folder
    // is not, cachefile::EVolumeNotAvailable "Volume not available." when no cache file
    // was found, no serial was given and the volume is absent. The label becomes the
    // given one. True when a cache file was found.
    bool Open(const std::string& path, const std::string& serial, const std::string& label);

    // Empties the lines and writes a new header (the entry count is recounted now).
    void Clear();

    // Appends one record (a header first when there is none). The file name is reduced
    // to its last component; the CRC is taken in lower case; a kind other than 0, 1, 2
    // adds nothing.
    void AddRecord(const TCacheRecordView& record);
    // Appends record lines made elsewhere, each ended by CR LF, as AddRecord would have
    // added them one by one.
    void AddRecordLines(std::string_view text, int lines);

    // Writes the lines to the cache file, only when the volume is available and the
    // header is there. The file is replaced atomically: a failure keeps the old one and
    // raises cachefile::EFileError. The first save without a known name takes the
    // smallest free "quarmelle<N>.dat"; later saves reuse that name. A file that holds
    // these lines already, but for its save time, and is not older than the folder is
    // left as it is. The lines go out in pieces while they are added, so a save ends
    // them: a record added after it starts a new header.
    void Save();

    // The cache file was just read and every record of it was canonical: records is
    // their fingerprint, headerText its first seven lines with their line ends. A later
    // save that would write the same text can tell so without making it.
    void NoteLoaded(std::string_view headerText, const TCacheDigest& records);
    // Called after Clear, before any record is added: when the records about to be
    // written are those read (records), the header matches the one read but for its
    // save time, and the file is still the one read and not older than its folder, the
    // save is done as Save would do it for an unchanged text (nothing is written).
    // False otherwise: the records are to be added and saved as usual.
    bool SaveUnchanged(const TCacheDigest& records);
    bool HasLoaded() const { return loaded_ != nullptr; }

    // Chooses the newest cache file of the cache folder whose serial (ignoring case),
    // path without drive (exactly) and plug-in name (ignoring case) are this path's;
    // other matching ones are deleted, as are caches of another format version. Only
    // files named "quarmelle<digits>.dat" with a version number on their first line are
    // ever deleted. While the volume is absent its mount point is unknown: a cache whose
    // folder is a trailing part of the path matches (the longest folder, then the newest
    // wins) and nothing is deleted. Sets and returns the cache file name (empty when none
    // matched), and takes the label and entry count of the chosen header.
    std::string FindCacheFile();

    // Reads the volume of the path again: with a serial stored, the volume is available
    // when its serial matches; without one it is available and gives its serial.
    void ReadDiskInfo();
    // Whether the recorded volume is still the one at the path: measured again, but
    // the label and sizes last read stay unless the volume has just come back.
    bool CheckVolume();

    // ---- Members ----
    // Folder of the cache files (a missing trailing "/" is supplied) and the file name
    // of the plug-in whose signatures the cache holds; both set by the paths list when
    // it creates the rom path.
    std::string CacheFolder;
    std::string PlugInName;

    const std::string& GetPath() const { return path_; }
    void SetPath(const std::string& path);
    // The cache file found or chosen; empty while none is known.
    const std::string& GetCacheFileName() const { return cacheFileName_; }
    // A cache file is known and is there on disk.
    bool CacheFileExists() const;
    const std::string& GetVolumeSerial() const { return serial_; }
    const std::string& GetVolumeLabel() const { return label_; }
    // Entries of the rom folder, from the chosen header or counted at the last Clear.
    int GetEntryCount() const { return entryCount_; }
    bool IsVolumeAvailable() const { return volumeAvailable_; }
    bool IsReadOnly() const { return readOnly_; }
    // A TDriveType value.
    int GetDriveType() const { return driveType_; }
    // -1 when the volume is absent; 0 before the first reading.
    int64_t GetDiskSize() const { return diskSize_; }
    int64_t GetDiskFree() const { return diskFree_; }

    // ---- Lines ----
    int Count() const { return lineCount_; }

    // ---- Header ----
    // The header time of now, and its reading back as a number that sorts as the times
    // do (yyyymmddhhmmss). The header of another locale's date text is read too, as
    // long as the system's locale can parse it. False when the text is no time.
    static std::string FormatHeaderTime(int64_t unixSeconds);
    static bool ParseHeaderTime(std::string_view text, int64_t& key);

    // Reads the first seven lines of a cache file; false when the file cannot be read
    // or holds fewer lines.
    static bool ReadHeader(const std::string& fileName, TCacheHeader& header);

private:
    struct TSaveStream;
    struct TLoaded;
    struct TCounted;

    // The entries of the rom folder, counted now.
    int CountEntries();

    void AddLine(std::string_view line);
    // Hands the lines added so far over to the save in progress, once they fill a piece.
    void FlushFull() {
        if (text_.size() >= kPieceSize) Flush();
    }
    void Flush();

    // A collection's cache has hundreds of thousands of lines, written at every load:
    // they are held a piece at a time, each with its line end, and go out as it fills.
    static constexpr size_t kPieceSize = size_t{1} << 20;
    std::string text_;
    std::unique_ptr<TSaveStream> stream_;
    // What the last reading of the cache file found, while it may still stand for it.
    std::unique_ptr<TLoaded> loaded_;
    std::unique_ptr<TCounted> counted_;  // the last count, and the folder it was made of
    bool saved_ = false;  // the lines are written; more of them start a new file
    int lineCount_ = 0;
    std::string path_;
    std::string cacheFileName_;
    std::string serial_;
    std::string label_;
    int entryCount_ = 0;
    bool volumeAvailable_ = false;
    bool readOnly_ = false;
    int64_t diskSize_ = 0;
    int64_t diskFree_ = 0;
    TDriveType driveType_ = dtUnknown;
};

}  // namespace qm
