/*
 * Keeps the files database. TFilesBd owns a TPathsList of rom paths, each TPath owns its TFile
 * entries in a TFilesList (a vector plus a name index), and each TFile owns TRomFile entries.
 * Those rom files are looked up in the catalogue's TRomsBd and, when the paths list submits roms,
 * attached to the rom they match. A rom file keeps its name and extension as offsets into its
 * stored name and its CRC as a number; text that does not fit goes into a TApart made on first
 * need. Removed rom files, files and paths are detached from their roms at once and, inside a
 * command, kept in retired lists until the outermost command ends. Cache saves asked for inside a
 * cache batch wait for the batch's end and then run in path order.
 */
#include "filesdb/filesBd.h"
#include "filesdb/MatchMemo.h"
#include "filesdb/StoredNames.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "archive/DiskInfo.h"
#include "archive/FilesTools.h"
#include "archive/archivemanager.h"
#include "archive/Trash.h"
#include "archive/stringsTools.h"
#include "catalogue/RomsBd.h"
#include "filesdb/CacheFileUnit.h"
#include "filesdb/CrcPlugIn.h"
#include "filesdb/SignatureCalculator.h"
#include "filesdb/filesBdScan.h"
#include "platform/Finally.h"
#include "platform/RewriteBatch.h"
#include "platform/Text.h"
#include "platform/UiHooks.h"

namespace qm {

namespace {

// The folder of the running program, read from /proc/self/exe, with a trailing separator; "./"
// when the link cannot be read. It is the default CachePath of a paths list.
std::string ProgramFolder() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "./";
    return WithSlash(exe.parent_path().string());
}

}  // namespace

std::string FileExtension(std::string_view name) { return std::string(FileExtensionView(name)); }

// Examples: "dir/rom.BIN" gives ".BIN", while "a.b/rom" and "rom" give an empty view. The result
// views name, so name must outlive it.
std::string_view FileExtensionView(std::string_view name) {
    // From the end to the last dot; a separator met first means the last component has
    // no extension.
    for (size_t at = name.size(); at > 0; --at) {
        const char c = name[at - 1];
        if (c == '/' || c == '\\') return {};
        if (c == '.') return name.substr(at - 1);
    }
    return {};
}

// ---- TRomFile -----------------------------------------------------------------------

// A collection holds a rom file per rom it holds, hundreds of thousands of them.
static_assert(sizeof(void*) != 8 || sizeof(TRomFile) <= 104, "a rom file grew");

TRomFile::TRomFile(TFile* file) : File(file) {}

// Detaching here keeps a rom from holding a pointer to a freed rom file.
TRomFile::~TRomFile() { Detach(); }

// When the rom file stands for a clone rom, that clone rom's rom wins over Rom.
TRom* TRomFile::GetRom() const { return CloneRom != nullptr ? CloneRom->Rom : Rom; }

bool TRomFile::IsNoDump() const {
    const TRom* rom = GetRom();
    return rom != nullptr && (Crc() == kNoDumpCrc || rom->Kind == rkNoDump);
}

bool TRomFile::IsBadDump() const { return CloneRom != nullptr && CloneRom->GetCrcState() == csBadDump; }

int32_t TRomFile::GetDate() const {
    // A rom inside a zip or plain file carries that file's date; a member of a folder, or a rom
    // file with no file, keeps its own Date.
    if (File != nullptr && !File->IsFolder()) return File->Date;
    return Date;
}

TRomFile::TApart& TRomFile::Apart() {
    // A rom file pays for the rarely used texts only once one of them is set.
    if (!apart_) apart_ = std::make_unique<TApart>();
    return *apart_;
}

// An empty text allocates nothing; once the TApart exists, the field is overwritten, empty or not.
void TRomFile::SetApartText(std::string TApart::*field, std::string_view text) {
    if (apart_)
        (*apart_).*field = text;
    else if (!text.empty())
        Apart().*field = text;
}

const std::string& TRomFile::ApartText(std::string TApart::*field) const {
    static const std::string empty;
    // A static empty string lets a reference be returned when nothing was set apart.
    return apart_ ? (*apart_).*field : empty;
}

const std::string& TRomFile::SuggestedExtension() const { return ApartText(&TApart::suggestedExtension); }
const std::string& TRomFile::ErrorText() const { return ApartText(&TApart::errorText); }
const std::string& TRomFile::Comment() const { return ApartText(&TApart::comment); }
void TRomFile::SetSuggestedExtension(std::string_view text) { SetApartText(&TApart::suggestedExtension, text); }
void TRomFile::SetComment(std::string_view text) { SetApartText(&TApart::comment, text); }
void TRomFile::StoreErrorText(std::string_view text) { SetApartText(&TApart::errorText, text); }

std::string_view TRomFile::Name() const {
    if (nameApart_) return apart_->name;
    return std::string_view(storedName_).substr(nameAt_);
}

std::string_view TRomFile::Extension() const {
    if (extensionApart_) return apart_->extension;
    return std::string_view(storedName_).substr(extensionAt_);
}

void TRomFile::SetStoredName(std::string_view storedName) {
    const std::string_view name = LastNameOf(storedName);
    // Offsets are 16 bits wide; a longer stored name goes through SetNames, whose suffix test
    // fails for it, so name and extension are set apart.
    if (storedName.size() > UINT16_MAX) {
        SetNames(std::string(storedName), name, FileExtensionView(name));
        return;
    }
    // Name and extension end the stored name: two offsets, and the buffer kept.
    nameAt_ = static_cast<uint16_t>(storedName.size() - name.size());
    extensionAt_ = static_cast<uint16_t>(storedName.size() - FileExtensionView(name).size());
    nameApart_ = false;
    extensionApart_ = false;
    storedName_.assign(storedName);
}

void TRomFile::SetNames(std::string storedName, std::string_view name, std::string_view extension) {
    // Either may be a view of the stored name it replaces: both are settled before it goes.
    const auto endsWith = [&storedName](std::string_view part) {
        return storedName.size() <= UINT16_MAX && std::string_view(storedName).ends_with(part);
    };
    // A part that is not a suffix of the stored name is copied into the TApart; a suffix costs
    // only its offset, and its flag tells Name and Extension where to read.
    const bool nameApart = !endsWith(name);
    const bool extensionApart = !endsWith(extension);
    if (nameApart) Apart().name = name;
    if (extensionApart) Apart().extension = extension;
    nameAt_ = nameApart ? 0 : static_cast<uint16_t>(storedName.size() - name.size());
    extensionAt_ = extensionApart ? 0 : static_cast<uint16_t>(storedName.size() - extension.size());
    nameApart_ = nameApart;
    extensionApart_ = extensionApart;
    storedName_ = std::move(storedName);
}

std::string TRomFile::Crc() const {
    // A CRC that did not parse is kept as text; with no TApart it reads as empty.
    if (crcApart_) return apart_ ? apart_->crc : std::string();
    return TCrc::Format(crc_);
}

TCrc TRomFile::GetCrc() const {
    if (crcApart_) return TCrc::Parse(apart_ ? std::string_view(apart_->crc) : std::string_view());
    return TCrc(crc_);
}

uint64_t TRomFile::CrcDigest() const {
    if (!crcApart_) return crc_;
    // MatchDigest reads this: a numeric CRC gives its value, a textual one the hash of its text
    // with bit 32 flipped.
    return (uint64_t{1} << 32) ^ std::hash<std::string_view>{}(apart_ ? std::string_view(apart_->crc) : std::string_view());
}

void TRomFile::SetCrc(std::string_view crc) {
    // A CRC that parses as a lower-case value is stored as a number and any older text in the
    // TApart is cleared; anything else is stored as text.
    crcApart_ = !TCrc::ParseLowerValue(crc, crc_);
    if (crcApart_)
        Apart().crc = crc;
    else if (apart_)
        apart_->crc.clear();
}

void TRomFile::AttachTo(TRom* rom, std::string_view crc, int64_t size) {
    // Attaching is one-shot: a null rom, or a second call before Detach, does nothing.
    if (rom == nullptr || attachedRom_ != nullptr) return;
    rom->AttachFile(crc, size, this);
    attachedRom_ = rom;
    // The crc and size handed to AttachFile are remembered, with a size outside 0..UINT32_MAX or
    // an unparsed CRC going into the TApart, so Detach can hand DetachFile the same pair.
    attachedSizeApart_ = size < 0 || size > UINT32_MAX;
    attachedSize_ = attachedSizeApart_ ? 0 : static_cast<uint32_t>(size);
    if (attachedSizeApart_) Apart().attachedSize = size;
    attachedCrcApart_ = !TCrc::ParseLowerValue(crc, attachedCrc_);
    if (attachedCrcApart_) Apart().attachedCrc = crc;
}

void TRomFile::Detach() {
    if (attachedRom_ == nullptr) return;
    TRom* rom = attachedRom_;
    // The link is cleared before DetachFile runs, so the rom file counts as detached from then on.
    attachedRom_ = nullptr;
    const int64_t size = attachedSizeApart_ ? apart_->attachedSize : attachedSize_;
    if (attachedCrcApart_) {
        // The text moves out of the TApart, which is left empty.
        const std::string text = std::move(apart_->attachedCrc);
        apart_->attachedCrc.clear();
        rom->DetachFile(text, size, this);
        return;
    }
    rom->DetachFile(TCrc::Format(attachedCrc_), size, this);
}

void TRomFile::SetError(const std::string& text) {
    StoreErrorText(text);
    Status = rsError;
    ErrorFlag = false;
    // Only a rom file that stood for a rom makes its file match again, with this one now in error.
    const bool known = GetRom() != nullptr;
    Detach();
    if (known && File != nullptr) File->Match();
}

void TRomFile::SetErrorText(const std::string& text) {
    StoreErrorText(text);
    ErrorFlag = true;
    // Only a plain file shows the text as its own error; any other file's ErrorText is cleared.
    if (File != nullptr) File->ErrorText = File->IsPlain() ? text : std::string();
}

// Empty without a clone rom; with the plug-in's suggested extension, that extension is appended to
// the clone rom's name. Example under coDatabase: clone rom "Game.BIN" with a file extension
// ".bin" gives "Game.BIN"; with ".rom" it gives "Game.rom", then with the case option applied.
std::string TRomFile::GetCorrectName() const {
    if (CloneRom == nullptr) return {};
    const TFilesBd* bd = File != nullptr ? File->FilesBd() : nullptr;
    const TCaseOptions option = bd != nullptr ? bd->RomFileCaseOptions : coDontCare;
    if (bd != nullptr && bd->PlugInSuggestedExtension) return ApplyCaseOption(CloneRom->Name + SuggestedExtension(), option);
    // The datafile's spelling is the rule: its extension stays as written when the file
    // has that extension; another one is taken in lower case.
    if (option == coDatabase && SameText(FileExtension(CloneRom->Name), Extension())) return CloneRom->Name;
    return ApplyCaseOption(RemoveFileExt(CloneRom->Name) + LowerCase(Extension()), option);
}

void TRomFile::StandFor(TCloneRom* cloneRom, uint8_t status) {
    CloneRom = cloneRom;
    // A placeholder takes the clone rom's CRC in lower case and its rom's size, so cloneRom->Rom
    // must be set.
    SetCrc(LowerCase(cloneRom->Crc));
    Size = cloneRom->Rom->Size;
    Duplicated = false;
    Status = status;
}

std::unique_ptr<TRomFile> TRomFile::NewPlaceholder(TFile* file, TCloneRom* cloneRom, uint8_t status) {
    auto placeholder = std::make_unique<TRomFile>(file);
    // Stored name and name are both the clone rom's name, so name and extension are suffixes and
    // go into no TApart unless the name exceeds 16-bit offsets.
    placeholder->SetNames(std::string(cloneRom->Name), cloneRom->Name, FileExtensionView(cloneRom->Name));
    placeholder->StandFor(cloneRom, status);
    return placeholder;
}

void TRomFile::Log(const std::string& text) const {
    if (File != nullptr) File->Log(text);
}

// ---- TFile --------------------------------------------------------------------------

TFile::TFile(TPath* path, uint8_t kind) : RomFiles(this), Path(path), Kind(kind) {}

TFile::~TFile() = default;

TFilesBd* TFile::FilesBd() const { return Path != nullptr ? Path->FilesBd() : nullptr; }

TRomsBd* TFile::RomsBd() const {
    const TFilesBd* bd = FilesBd();
    return bd != nullptr ? bd->RomsBd() : nullptr;
}

void TFile::Log(const std::string& text) const {
    if (Path != nullptr) Path->Log(text);
}

// Looks up the set by the file's Name for a plain file and by ShortName otherwise, then the rom
// within it by name, CRC and size. A memo from the same file and roms database reuses the set, so
// all rom files of one file share one set lookup.
void TFile::Register(TRomFile* romFile, bool attach, std::string_view crc, std::string_view name, TSetMemo* memo) {
    // Detached first, since AttachTo does nothing while an old attachment stands.
    if (attach) romFile->Detach();
    romFile->Rom = nullptr;
    TRomsBd* romsBd = RomsBd();
    // Without a catalogue the rom file stays with no rom.
    if (romsBd == nullptr) return;
    TClone* clone;
    if (memo != nullptr && memo->file == this && memo->romsBd == romsBd) {
        clone = memo->clone;
    } else {
        clone = romsBd->FindSetForFile(IsPlain() ? Name : ShortName);
        if (memo != nullptr) *memo = TSetMemo{this, romsBd, clone};
    }
    TCloneRom* cloneRom = nullptr;
    TRom* rom = nullptr;
    // The lookup never registers by itself: the rom file records what it is attached to.
    romsBd->FindRomForFile(clone, name, crc, romFile->Size, false, cloneRom, rom, romFile);
    romFile->Rom = rom;
    if (attach) romFile->AttachTo(rom, crc, romFile->Size);
}

TRomFile* TFile::AddRomFile(std::string_view romName, std::string_view crc, int32_t date, int64_t size,
                            std::string_view suggestedExtension, TSetMemo* memo) {
    // Signatures arrive in either case from plug-ins and zips; the cache holds them in
    // lower case, so a fresh scan and a cached one must agree.
    std::string loweredCopy;
    std::string_view lowered = crc;
    // A copy is made only when some character changes in lower case.
    if (std::any_of(crc.begin(), crc.end(), [](char c) { return LowerChar(c) != c; }))
        lowered = loweredCopy = LowerCase(crc);
    // Only a placeholder needs them, and a file being scanned has none.
    TCrc value, complement;
    bool valueMade = false;
    TRomFile* romFile = nullptr;
    for (const auto& entry : RomFiles) {
        TRomFile* candidate = entry.romFile.get();
        if (!candidate->IsPlaceholder() || candidate->CloneRom == nullptr) continue;
        // Parsed once, at the first placeholder met; a file with none never parses the CRC.
        if (!std::exchange(valueMade, true)) {
            value = TCrc::Parse(lowered);
            complement = value.Complement();
        }
        const TCloneRom& cr = *candidate->CloneRom;
        // A placeholder is filled when the CRC, or its Complement, equals the clone rom's, or, for
        // a no-dump clone rom, when the names are equal.
        if (value.SameAs(cr.Crc) || (!complement.Empty() && complement.SameAs(cr.Crc)) ||
            (romName == cr.Name && cr.GetCrcState() == csNoDump)) {
            romFile = candidate;
            break;
        }
    }
    std::unique_ptr<TRomFile> created;
    if (romFile != nullptr) {
        // A bad dump or the real dump of a missing rom fills its slot; it keeps its place
        // in the list under the CRC it was added with.
        romFile->Status = rsOk;
    } else {
        created = std::make_unique<TRomFile>(this);
        romFile = created.get();
        romFile->Status = rsNotSettled;
    }
    romFile->Size = size;
    romFile->SetCrc(lowered);
    romFile->SetSuggestedExtension(suggestedExtension);
    romFile->SetStoredName(romName);
    romFile->Date = date;
    // A new one goes in under the CRC it was just given.
    if (created) RomFiles.AddUnderCrc(std::move(created));

    const TPathsList* paths = Path != nullptr ? Path->Owner() : nullptr;
    // Name() is the stored name's last part, as it was just set.
    Register(romFile, paths != nullptr && paths->SubmitRoms, lowered, romFile->Name(), memo);

    // Listeners hear of the rom file once it is registered.
    if (TFilesBd* bd = FilesBd(); bd != nullptr && bd->OnCreateRomFile) bd->OnCreateRomFile(romFile);
    return romFile;
}

void TFile::RemoveRomFileAt(int index) {
    // Through the files database the rom file is detached and, during a command, kept alive till
    // its end; with no database it is freed at once.
    std::unique_ptr<TRomFile> romFile = RomFiles.Extract(index);
    if (TFilesBd* bd = FilesBd())
        bd->Retire(std::move(romFile));
    else
        romFile.reset();
}

void TFile::DropRomFile(TRomFile* romFile) {
    // By identity: two entries of one name (a damaged zip) are two rom files.
    const int index = RomFiles.IndexOfObject(romFile);
    // An unknown rom file throws before any listener hears of it.
    if (index < 0) throw filesbd::EObjectNotFound(_("Object rom not found"));
    if (TFilesBd* bd = FilesBd(); bd != nullptr && bd->OnRemoveRomFile) bd->OnRemoveRomFile(romFile);
    // The index is taken again after the listener, so the removal follows the list as the listener
    // left it.
    RemoveRomFileAt(RomFiles.IndexOfObject(romFile));
}

void TFile::SetError(const std::string& text) {
    // After the text is set, each rom file goes through DropRomFile, so listeners hear of every
    // one.
    ErrorText = text;
    while (!RomFiles.Empty()) DropRomFile(RomFiles[0]);
}

// Only held rom files that are neither placeholders nor in error are registered afresh, each by
// the last part of its stored name, with one memo for the file.
void TFile::SubmitRomFiles(bool attach) {
    TSetMemo memo;
    for (const auto& entry : RomFiles.Held()) {
        TRomFile* romFile = entry.romFile.get();
        if (romFile->IsPlaceholder() || romFile->HasError()) continue;
        romFile->CloneRom = nullptr;
        romFile->Rom = nullptr;
        Register(romFile, attach, romFile->Crc(), LastNameOf(romFile->StoredName()), &memo);
    }
}

void TFile::DetachRomFiles() {
    for (const auto& entry : RomFiles.Held()) {
        TRomFile* romFile = entry.romFile.get();
        if (romFile->IsPlaceholder() || romFile->HasError()) continue;
        romFile->Detach();
    }
}

void TFile::ClearRomErrors() {
    const TPathsList* paths = Path != nullptr ? Path->Owner() : nullptr;
    const bool submit = paths != nullptr && paths->SubmitRoms;
    for (const auto& entry : RomFiles) {
        TRomFile* romFile = entry.romFile.get();
        // Rom files in error or only flagged are reset to rsNotSettled with no error text.
        if (!romFile->HasError() && !romFile->ErrorFlag) continue;
        // A flagged rom file was never withdrawn: AttachTo leaves it registered once.
        if (TRom* rom = romFile->GetRom(); rom != nullptr && submit) romFile->AttachTo(rom, rom->Crc, rom->Size);
        romFile->StoreErrorText({});
        romFile->Status = rsNotSettled;
        romFile->ErrorFlag = false;
    }
}

bool TFile::TestArchive() {
    TFilesBd* bd = FilesBd();
    TArchiveManager* manager = bd != nullptr ? bd->ArchiveManager() : nullptr;
    if (manager == nullptr || !manager->IsArchive(FullPath)) return false;

    // The manager's own listeners come back however the test ends.
    const TFinally restore([manager, onError = manager->OnError, onPoll = manager->OnPoll]() mutable {
        manager->OnError = std::move(onError);
        manager->OnPoll = std::move(onPoll);
    });
    manager->OnError = [this](const std::string& archiveName, const std::string& entryName,
                              const std::string& message) { OnArchiveEntryError(archiveName, entryName, message); };
    // Cancel is heard between the entries of a long test.
    if (TPathsList* paths = Path != nullptr ? Path->Owner() : nullptr)
        manager->OnPoll = [paths] { paths->CheckAbort(); };

    // Order: old errors cleared, the archive tested (its errors arrive through OnError), then the
    // file matched; the result is whether any error remains.
    ClearRomErrors();
    manager->TestArchive(FullPath);
    Match();
    return HasError() || HasRomErrors();
}

void TFile::OnArchiveEntryError(const std::string& /*archiveName*/, const std::string& entryName,
                                const std::string& message) {
    // An error with no entry name is the archive's: the file takes it and drops all its rom files.
    if (entryName.empty()) {
        SetError(message);
        return;
    }
    std::string name = entryName;
    // Entry names are compared with forward slashes, first against stored names, then against
    // names; an entry not found is ignored.
    std::replace(name.begin(), name.end(), '\\', '/');
    int index = RomFiles.IndexOfFileName(name, false);
    if (index < 0) index = RomFiles.FindByName(name, false);
    if (index >= 0) RomFiles[index]->SetError(message);
}

void TFile::UpdateDate() {
    const int32_t date = GetFileDosDateTime(FullPath);
    // -1 means the date could not be read; Date and the rom files' dates stay as they were.
    if (date == -1) return;
    Date = date;
    // A rewrite still waiting in its batch gets its change time when it takes the old
    // file's place: what is read before would describe neither file. (The file is not
    // freed before: a batch is open only inside a command, which keeps what it drops.)
    if (!IsFolder()) TRewriteBatch::WhenSettled(FullPath, [this] { ReadIdentity(); });
    for (const auto& entry : RomFiles.Held()) {
        TRomFile* romFile = entry.romFile.get();
        if (romFile->IsPlaceholder()) continue;
        if (IsFolder()) {
            // Each member of a folder takes the date of its own file; one that cannot be read gets
            // 0.
            const int32_t memberDate = GetFileDosDateTime(FullPath + romFile->StoredName());
            romFile->Date = memberDate == -1 ? 0 : memberDate;
        } else {
            romFile->Date = Date;
        }
    }
}

void TFile::ReadIdentity() {
    struct stat st;
    // A failed stat leaves Inode, ChangeTime and Size as they were.
    if (::stat(FullPath.c_str(), &st) != 0) return;
    Inode = static_cast<uint64_t>(st.st_ino);
    ChangeTime = ChangeTimeOf(st);
    // As a scan gives it: a zip's size is the file's, a plain file's that of its rom.
    if (IsZip()) Size = static_cast<int64_t>(st.st_size);
}

// Only held rom files that are not placeholders are counted, here and in the size below.
int TFile::GetRomFileCount() const {
    int count = 0;
    for (const auto& entry : RomFiles.Held())
        if (!entry.romFile->IsPlaceholder()) ++count;
    return count;
}

int64_t TFile::GetRomsSize() const {
    int64_t size = 0;
    for (const auto& entry : RomFiles.Held())
        if (!entry.romFile->IsPlaceholder()) size += entry.romFile->Size;
    return size;
}

// The counts and tests below read placeholders put off as they are: the views ask them
// of every file.
int TFile::GetMissingRomCount() const {
    const auto& held = RomFiles.Held();
    // Deferred placeholders are counted by status without being made, and added to the held ones.
    return RomFiles.DeferredCount(rsMissing) +
           static_cast<int>(std::count_if(held.begin(), held.end(),
                                          [](const auto& e) { return e.romFile->Status == rsMissing; }));
}

int TFile::GetAvailableElsewhereCount() const {
    const auto& held = RomFiles.Held();
    return RomFiles.DeferredCount(rsAvailableElsewhere) +
           static_cast<int>(std::count_if(held.begin(), held.end(),
                                          [](const auto& e) { return e.romFile->Status == rsAvailableElsewhere; }));
}

bool TFile::HasRomErrors() const {
    if (HasError()) return true;
    const auto& held = RomFiles.Held();
    return std::any_of(held.begin(), held.end(), [](const auto& e) { return e.romFile->HasError(); });
}

bool TFile::HasRomErrorFlags() const {
    const auto& held = RomFiles.Held();
    return std::any_of(held.begin(), held.end(), [](const auto& e) { return e.romFile->ErrorFlag; });
}

void TFile::ClearRomErrorFlags() {
    if (!HasRomErrorFlags()) return;
    for (const auto& entry : RomFiles.Held()) entry.romFile->ClearErrorFlag();
}

bool TFile::HasKnownRoms() const {
    // A placeholder put off stands for a rom of the catalogue.
    if (RomFiles.HasDeferred()) return true;
    const auto& held = RomFiles.Held();
    return std::any_of(held.begin(), held.end(), [](const auto& e) { return e.romFile->GetRom() != nullptr; });
}

bool TFile::HasBadRomNames() const {
    const auto& held = RomFiles.Held();
    return std::any_of(held.begin(), held.end(), [](const auto& e) { return e.romFile->HasBadName(); });
}

bool TFile::HasBadCaseRoms() const {
    const auto& held = RomFiles.Held();
    return std::any_of(held.begin(), held.end(), [](const auto& e) { return e.romFile->HasBadCase(); });
}

bool TFile::HasBadDumps() const {
    if (Clone != nullptr) return Clone->HasBadDumps();
    return Game != nullptr && Game->HasBadDumps();
}

// 0 without a clone or a catalogue; otherwise the number of roms listed for the clone's display
// name.
int TFile::GetGameRomCount() const {
    const TRomsBd* romsBd = RomsBd();
    if (Clone == nullptr || romsBd == nullptr) return 0;
    TCloneRomsList list;
    romsBd->ListGameRoms(Clone->GetDisplayName(), list);
    return static_cast<int>(list.Count());
}

bool TFile::IsUnknown() const {
    const TFilesBd* bd = FilesBd();
    // With split sets a file is known by its clone; otherwise by its game.
    if (bd != nullptr && bd->GetSplit()) return Clone == nullptr;
    return Game == nullptr;
}

TCaseOptions TFile::GoverningCaseOption() const {
    const TFilesBd* bd = FilesBd();
    if (bd == nullptr) return coDontCare;
    // A plain file follows the rom file case option, any other the file case option.
    return IsPlain() ? bd->RomFileCaseOptions : bd->FileCaseOptions;
}

// The name comes from the clone or game, with ".zip" for a zip; for a plain file, from the clone
// rom it holds. Example: a clone listing two roms, with the first rom file matching the second by
// CRC and size, gives that rom's name. With nothing found, the current Name stays.
std::string TFile::GetCorrectName() const {
    std::string name;
    if (!IsPlain()) {
        if (Clone != nullptr)
            name = Clone->GetDisplayName();
        else if (Game != nullptr)
            name = Game->Name;
        if (IsZip() && !name.empty()) name += ".zip";
    } else if (Clone != nullptr) {
        TCloneRomsList shown;
        Clone->ListRoms(shown, false);
        const TRomFile* first = RomFiles.Empty() ? nullptr : RomFiles[0];
        if (first != nullptr && shown.Count() == 1) {
            name = first->GetCorrectName();
        } else if (first != nullptr && shown.Count() > 1) {
            const TRom* rom = first->GetRom();
            for (const TCloneRom* cr : shown) {
                if (SameText(cr->Crc, first->Crc()) && rom != nullptr && cr->Rom->Size == rom->Size) {
                    name = cr->Name;
                    break;
                }
            }
        }
    } else if (Game != nullptr) {
        TCloneItems clones;
        Game->ListClones(clones);
        if (!clones.empty()) {
            TCloneRomsList shown;
            clones.front().second->ListRoms(shown, false);
            if (!shown.Empty()) name = shown[0]->Name;
        }
    }
    if (name.empty()) name = Name;
    // A plain file's name taken from its rom file's GetCorrectName already had a case option
    // applied there.
    if (!IsPlain()) name = ApplyCaseOption(name, GoverningCaseOption());
    return name;
}

bool TFile::HasBadName() const {
    const std::string correct = GetCorrectName();
    // Names differing only in case are no bad name; HasBadCase covers them.
    return !correct.empty() && !SameText(correct, Name);
}

bool TFile::HasBadCase() const {
    const std::string correct = GetCorrectName();
    // Example: correct "pacman.zip" against Name "Pacman.zip", under a case option other than
    // coDontCare, is a bad case; against "galaga.zip" it is a bad name instead.
    if (!correct.empty() && !SameText(correct, Name)) return false;
    return GoverningCaseOption() != coDontCare && correct != Name;
}

// ---- TFilesList ---------------------------------------------------------------------

TFile* TFilesList::Find(std::string_view name) const {
    // Looked up through the name index, not the vector.
    auto it = index_.find(name);
    return it == index_.end() ? nullptr : it->second;
}

int TFilesList::IndexOf(std::string_view name) const {
    const TFile* file = Find(name);
    return file == nullptr ? -1 : IndexOfObject(file);
}

// A linear scan, by identity rather than by name.
int TFilesList::IndexOfObject(const TFile* file) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == file) return static_cast<int>(i);
    return -1;
}

TFile* TFilesList::Add(std::unique_ptr<TFile> file) {
    TFile* raw = file.get();
    index_.emplace(raw->Name, raw);
    items_.push_back(std::move(file));
    return raw;
}

std::unique_ptr<TFile> TFilesList::Extract(int index) {
    auto it = items_.begin() + index;
    std::unique_ptr<TFile> file = std::move(*it);
    items_.erase(it);
    auto found = index_.find(file->Name);
    // The index entry under the file's name is removed only when it is this file's; otherwise the
    // index is searched by value for the entry pointing to it.
    if (found != index_.end() && found->second == file.get()) {
        index_.erase(found);
    } else {
        for (auto i = index_.begin(); i != index_.end(); ++i)
            if (i->second == file.get()) {
                index_.erase(i);
                break;
            }
    }
    return file;
}

// One pass closes the vector up in place: kept files keep their order, extracted ones come out in
// list order, and pointers not in the list are ignored.
std::vector<std::unique_ptr<TFile>> TFilesList::ExtractAll(const std::unordered_set<const TFile*>& files) {
    std::vector<std::unique_ptr<TFile>> out;
    if (files.empty()) return out;
    size_t kept = 0;
    for (std::unique_ptr<TFile>& item : items_) {
        if (files.count(item.get()) == 0) {
            items_[kept++] = std::move(item);
            continue;
        }
        auto found = index_.find(item->Name);
        // Only the index entry under the file's current name is removed.
        if (found != index_.end() && found->second == item.get()) index_.erase(found);
        out.push_back(std::move(item));
    }
    items_.resize(kept);
    return out;
}

void TFilesList::Rename(TFile* file, const std::string& newName) {
    auto found = index_.find(file->Name);
    // The old index entry goes only if it is this file's; the new name is indexed afterwards.
    if (found != index_.end() && found->second == file) index_.erase(found);
    file->Name = newName;
    index_.emplace(newName, file);
}

void TFilesList::Clear() {
    index_.clear();
    items_.clear();
}

// ---- TPath --------------------------------------------------------------------------

TPath::TPath(TPathsList* owner) : cacheFile_(std::make_unique<TCacheFile>()), owner_(owner) {}

TPath::~TPath() {
    // The folder may hold a trash folder again once this path no longer keeps it out.
    if (!path_.empty()) AllowTrashIn(path_);
}

TFilesBd* TPath::FilesBd() const { return owner_ != nullptr ? owner_->Owner : nullptr; }

void TPath::SetPath(const std::string& path) {
    // A rom path never holds a trash folder: what is trashed from it goes elsewhere.
    if (!path_.empty()) AllowTrashIn(path_);
    path_ = WithSlash(path);
    KeepTrashOutOf(path_);
}

void TPath::Log(const std::string& text) const {
    if (TFilesBd* bd = FilesBd()) bd->DoLog(text);
}

TFile* TPath::NewFile(const std::string& name, uint8_t kind, bool announce) {
    // A name already listed returns that file as it is, whatever kind is asked, and nothing is
    // announced.
    if (TFile* known = files_.Find(name)) return known;
    auto file = std::make_unique<TFile>(this, kind);
    file->Name = name;
    // A zip's short name drops its extension: "pacman.zip" gives "pacman".
    file->ShortName = kind == fkZip ? RemoveFileExt(name) : name;
    file->FullPath = path_ + name;
    // A folder's full path ends with a separator, so members' stored names can be appended to it.
    if (kind == fkFolder) file->FullPath = WithSlash(file->FullPath);
    TFile* raw = files_.Add(std::move(file));
    if (TFilesBd* bd = FilesBd(); announce && bd != nullptr && bd->OnCreateFile) bd->OnCreateFile(raw);
    return raw;
}

void TPath::DropFile(TFile* file) {
    Log("Delete file " + file->FullPath + " from bd");
    const int index = files_.IndexOfObject(file);
    // Checked before any listener runs, so an unknown file changes nothing.
    if (index < 0) throw filesbd::EObjectNotFound(_("Object file not found."));
    TFilesBd* bd = FilesBd();
    if (bd != nullptr && bd->OnRemoveFile) bd->OnRemoveFile(file);
    Retire(files_.Extract(index));
}

void TPath::DropFiles(const std::vector<TFile*>& files) {
    if (files.empty()) return;
    TFilesBd* bd = FilesBd();
    std::unordered_set<const TFile*> gone;
    gone.reserve(files.size());
    // Every listener hears of every removal before any file leaves the list; the list
    // is then closed up in one pass, whatever way this is left.
    const TFinally closeUp([&] {
        for (std::unique_ptr<TFile>& owned : files_.ExtractAll(gone)) Retire(std::move(owned));
    });
    for (TFile* file : files) {
        Log("Delete file " + file->FullPath + " from bd");
        // A file counts as listed when either the index or the vector holds it.
        if (files_.Find(file->Name) != file && files_.IndexOfObject(file) < 0)
            throw filesbd::EObjectNotFound(_("Object file not found."));
        if (bd != nullptr && bd->OnRemoveFile) bd->OnRemoveFile(file);
        gone.insert(file);
    }
}

void TPath::Retire(std::unique_ptr<TFile> owned) {
    if (TFilesBd* bd = FilesBd())
        bd->Retire(std::move(owned));
    else
        owned.reset();
}

void TPath::ClearFiles() {
    TFilesBd* bd = FilesBd();
    // From the end: each removal is then a constant step.
    while (!files_.Empty()) {
        TFile* file = files_[files_.Count() - 1];
        if (bd != nullptr && bd->OnRemoveFile) bd->OnRemoveFile(file);
        Retire(files_.Extract(files_.Count() - 1));
    }
    // Clear resets the index too; the cache file is then emptied.
    files_.Clear();
    cacheFile_->Clear();
}

void TPath::MatchFiles() {
    // One memo is shared by every file of the path.
    TFile::TMatchMemo memo;
    for (int i = 0; i < files_.Count(); ++i) files_[i]->Match(&memo);
}

void TPath::ClearRomErrorFlags() {
    for (const auto& file : files_) file->ClearRomErrorFlags();
}

void TPath::ReadDiskInfo() { cacheFile_->ReadDiskInfo(); }
bool TPath::IsVolumeAvailable() const { return cacheFile_->IsVolumeAvailable(); }
bool TPath::IsReadOnly() const { return cacheFile_->IsReadOnly(); }
int TPath::GetDriveType() const { return cacheFile_->GetDriveType(); }
std::string TPath::GetVolumeLabel() const { return cacheFile_->GetVolumeLabel(); }
std::string TPath::GetVolumeSerial() const { return cacheFile_->GetVolumeSerial(); }

// ---- TPathsList ---------------------------------------------------------------------

TPathsList::TPathsList(TFilesBd* owner) : CachePath(ProgramFolder()), Owner(owner) {}

TPathsList::~TPathsList() = default;

void TPathsList::TellCacheWriteFailure(const std::string& message) {
    if (cacheWriteTold_) return;
    cacheWriteTold_ = true;
    UiHooks().MessageDlg(message, TMsgDlgType::mtWarning, mbOK);
}

TPath* TPathsList::AddPath(const std::string& pathText, const std::string& serialText, const std::string& labelText) {
    // One folder is one rom path however it is spelled: its files are never listed twice.
    const std::string path = WithSlash(AbsolutePath(pathText));
    std::string serial = serialText;
    std::string label = labelText;
    if (serial.empty() || label.empty()) {
        const TDiskInfo disk(path);
        // A volume with no drive stops the path from being added.
        if (disk.DriveType() == dtNoDrive) throw filesbd::EDiskNotFound(Fmt(_("Disk %1 not available"), {disk.Disk()}));
        // Only what is missing is measured: an unlabelled volume keeps the serial it was
        // given, so an absent disk is still recognised by it.
        const std::string driveSerial = disk.SerialNumberStr();
        if (serial.empty()) {
            serial = driveSerial;
            if (label.empty()) label = disk.VolumeLabel();
        } else if (label.empty() && SameText(serial, driveSerial)) {
            label = disk.VolumeLabel();
        }
    }
    const std::string lowered = LowerCase(serial);
    const std::string real = RealFolder(path);
    // An existing path on the same real folder and serial, compared without case, is returned
    // instead of a second one.
    for (const auto& known : paths_)
        if (RealFolder(known->GetPath()) == real && SameText(known->GetVolumeSerial(), lowered)) return known.get();

    auto created = std::make_unique<TPath>(this);
    TCacheFile& cache = created->CacheFile();
    cache.CacheFolder = WithSlash(CachePath);
    // The cache is given the plug-in's bare file name when a plug-in is set.
    if (Owner != nullptr && Owner->SignatureCalculator() != nullptr &&
        Owner->SignatureCalculator()->CrcPlugIn() != nullptr)
        cache.PlugInName = ExtractFileNameAnySep(Owner->SignatureCalculator()->CrcPlugIn()->FileName());
    created->SetPath(path);
    cache.Open(path, serial, label);
    paths_.push_back(std::move(created));
    return paths_.back().get();
}

void TPathsList::RemovePath(TPath* path) {
    for (auto it = paths_.begin(); it != paths_.end(); ++it) {
        // A path not in the list is ignored; one removed without an Owner is freed when this scope
        // ends.
        if (it->get() != path) continue;
        std::unique_ptr<TPath> owned = std::move(*it);
        paths_.erase(it);
        if (Owner != nullptr)
            Owner->Retire(std::move(owned));
        return;
    }
}

int TPathsList::IndexOf(std::string_view pathText) const {
    for (size_t i = 0; i < paths_.size(); ++i)
        if (paths_[i]->GetPath() == pathText) return static_cast<int>(i);
    return -1;
}

void TPathsList::Clear() {
    while (!paths_.empty()) {
        std::unique_ptr<TPath> owned = std::move(paths_.back());
        paths_.pop_back();
        if (Owner != nullptr) Owner->Retire(std::move(owned));
    }
    // After the last path goes, the catalogue recalculates its status.
    if (Owner != nullptr && Owner->RomsBd() != nullptr) Owner->RomsBd()->RecalculateStatus();
}

void TPathsList::MatchAll() {
    for (const auto& path : paths_) path->MatchFiles();
}

void TPathsList::CheckAbort() {
    if (!Abort) return;
    // The flag is reset before throwing, so the next load is not stopped by it.
    Abort = false;
    throw filesbd::EAbortPathLoading();
}

// ---- TFilesBd -----------------------------------------------------------------------

TFilesBd::TFilesBd() : paths_(std::make_unique<TPathsList>(this)) {}

TFilesBd::~TFilesBd() {
    // Command depth is set to zero before the paths go; whatever the retired lists hold is freed
    // after.
    commandDepth_ = 0;
    paths_.reset();
    FreeRetired();
}

TPath* TFilesBd::AddPath(const std::string& path, const std::string& serial, const std::string& label) {
    return paths_->AddPath(path, serial, label);
}

void TFilesBd::ClearPaths() { paths_->Clear(); }

void TFilesBd::MatchAll() { paths_->MatchAll(); }

// Matches at most limit files across all paths, checking the abort flag before each one. Example:
// two paths of 10 files and limit 15 give total 15; matching stops after the fifth file of the
// second path, with progress 1/15 to 15/15. An abort returns Stopped with the flag reset.
TFilesBd::TMatchRun TFilesBd::MatchAllStepped(int64_t limit, bool stopOnAbort) {
    int64_t total = 0;
    for (int p = 0; p < paths_->Count(); ++p) total += paths_->GetPath(p)->Files().Count();
    total = std::min(total, limit);
    TMatchRun run;
    TFile::TMatchMemo memo;
    for (int p = 0; p < paths_->Count() && run.Matched < total; ++p) {
        const TFilesList& files = paths_->GetPath(p)->Files();
        for (int i = 0; i < files.Count() && run.Matched < total; ++i) {
            if (stopOnAbort && paths_->Abort) {
                paths_->Abort = false;
                run.Stopped = true;
                return run;
            }
            files[i]->Match(&memo);
            DoProgress(++run.Matched, total);
        }
    }
    return run;
}

bool TFilesBd::GetSplit() const { return romsBd_ != nullptr && romsBd_->Split; }

void TFilesBd::SetArchiveManager(TArchiveManager* manager) {
    archiveManager_ = manager;
    // A manager that already has a temp folder keeps it.
    if (manager != nullptr && manager->TempDir.empty() && !tempDir_.empty()) manager->SetTempDir(tempDir_);
}

void TFilesBd::SetTempDir(const std::string& value) {
    tempDir_ = value;
    if (archiveManager_ != nullptr) archiveManager_->SetTempDir(value);
}

void TFilesBd::SetCompressionLevel(int value) {
    // Levels outside 0..9 are ignored.
    if (value < 0 || value > 9) return;
    compressionLevel_ = value;
    if (archiveManager_ != nullptr) archiveManager_->SetCompressionLevel(value);
}

void TFilesBd::DoInfos(const std::string& text) { ReportInfos(OnInfos, text); }

void TFilesBd::DoLog(const std::string& text) {
    if (OnLog) OnLog(text);
}

void TFilesBd::DoProgress(int64_t position, int64_t total) {
    if (total == 0) {
        // Always raised, and not remembered as the last percentage.
        if (OnProgress) OnProgress(100);
        ProcessPendingMessages();
        return;
    }
    progress_.Report(OnProgress, position, total);
}

void TFilesBd::EndCommand() {
    // Nested commands count depth; only the outermost end calls OnCommandEnd and frees the retired
    // objects.
    if (commandDepth_ == 0 || --commandDepth_ > 0) return;
    // Runs from a scope's destructor, maybe while an exception unwinds: a failing
    // listener must not end the program, and the objects are freed either way.
    try {
        if (OnCommandEnd) OnCommandEnd();
    } catch (...) {
    }
    FreeRetired();
}

bool TFilesBd::DeferCacheSave(TPath* path) {
    // Outside a batch the answer is false and nothing is recorded; inside one, each path is
    // recorded once.
    if (cacheBatchDepth_ == 0) return false;
    if (std::find(unsavedPaths_.begin(), unsavedPaths_.end(), path) == unsavedPaths_.end())
        unsavedPaths_.push_back(path);
    return true;
}

void TFilesBd::EndCacheBatch() {
    if (cacheBatchDepth_ == 0 || --cacheBatchDepth_ > 0) return;
    std::vector<TPath*> unsaved;
    // The list is taken out before saving; with the depth already 0, a save asked for now is not
    // deferred again.
    unsaved.swap(unsavedPaths_);
    // In path order, and only paths still listed (a closed path has no cache to keep).
    for (int i = 0; i < paths_->Count(); ++i) {
        TPath* path = paths_->GetPath(i);
        if (std::find(unsaved.begin(), unsaved.end(), path) != unsaved.end()) path->SaveCache();
    }
}

void TFilesBd::Retire(std::unique_ptr<TRomFile> romFile) {
    if (!romFile) return;
    romFile->Detach();
    // Detached at once; during a command it waits in the retired list, otherwise it is freed on
    // return.
    if (InCommand())
        retiredRomFiles_.push_back(std::move(romFile));
}

void TFilesBd::Retire(std::unique_ptr<TFile> file) {
    if (!file) return;
    for (const auto& entry : file->RomFiles.Held()) entry.romFile->Detach();
    if (InCommand())
        retiredFiles_.push_back(std::move(file));
}

void TFilesBd::Retire(std::unique_ptr<TPath> path) {
    if (!path) return;
    // Every rom file of every file of the path is detached, since the whole path may be freed.
    for (const auto& file : path->Files())
        for (const auto& entry : file->RomFiles.Held()) entry.romFile->Detach();
    if (InCommand())
        retiredPaths_.push_back(std::move(path));
}

// Rom files first, then files, then paths.
void TFilesBd::FreeRetired() {
    retiredRomFiles_.clear();
    retiredFiles_.clear();
    retiredPaths_.clear();
}

}  // namespace qm
