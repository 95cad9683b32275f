// The text reports: their lines built from the databases, written to the file the user picks.
#include "ui/commands/Reports.h"

#include <QDateTime>
#include <QDir>
#include <QLocale>
#include <algorithm>
#include <unordered_set>

#include "archive/stringsTools.h"
#include "catalogue/RomsBd.h"
#include "filesdb/filesBd.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "platform/UiHooks.h"
#include "ui/commands/SaveFilePrompt.h"

namespace qm {

namespace {

// A rom counts as found once at least one file has matched it; every other rom of a set the tree
// shows incomplete goes into both rom reports.
bool RomFound(const TCloneRom* cloneRom) { return cloneRom->Rom->MatchCount > 0; }

// Complete as the tree shows it (status 2, or 6 with a bad dump shown). A set whose
// needed list is empty (every rom comes from a parent) is no more complete than what
// it shows.
bool ShownComplete(const TClone* clone) {
    const int status = clone->GetStatus();
    return status == 2 || status == 6;
}

// Lists the display name of each report set whose shown completeness equals complete. The header
// counts the names kept against all report sets, e.g. 3 of 10 gives "You are missing 3 of 10 known
// <refName> ROMS". No matching set gives an empty list, which the Act methods take as nothing to
// save.
std::vector<std::string> GamesReport(const TRomsBd& roms, const TReportScope& scope, const std::string& refName,
                                     bool complete, const std::string& header) {
    const std::vector<TClone*> clones = ReportClones(roms, scope.ListedClones);
    std::vector<std::string> lines;
    for (const TClone* clone : clones)
        if (ShownComplete(clone) == complete) lines.push_back(clone->GetDisplayName());
    if (lines.empty()) return lines;
    std::string top = Fmt(header, {std::to_string(lines.size()), std::to_string(clones.size()), refName}) +
                      SubListSuffix(scope.SubListFileName, scope.AllExcept);
    // The header and a blank line go in front only after the walk, since the count is known only
    // then.
    lines.insert(lines.begin(), {std::move(top), std::string()});
    return lines;
}

// The missing roms of each listed set the tree shows incomplete, as its rom list shows
// them: the one walk both rom reports read, so that they never disagree.
template <typename OnSet, typename OnRom>
void ForEachMissingRom(const TRomsBd& roms, const TReportScope& scope, OnSet onSet, OnRom onRom) {
    TCloneRomsList shown;
    for (const TClone* clone : ReportClones(roms, scope.ListedClones)) {
        if (ShownComplete(clone)) continue;
        onSet(clone);
        clone->ListRoms(shown, false);
        for (const TCloneRom* cloneRom : shown)
            if (!RomFound(cloneRom)) onRom(cloneRom);
    }
}

}  // namespace

// The sub-list name loses its folder and extension. For example "lists/best.txt" with allExcept
// gives " (all except best)", and without it " (best)". With no sub-list the suffix is empty.
std::string SubListSuffix(const std::string& subListFileName, bool allExcept) {
    if (subListFileName.empty()) return {};
    const std::string name = RemoveFileExt(ExtractFileNameAnySep(subListFileName));
    return " (" + (allExcept ? Fmt(_("all except %1"), {name}) : name) + ")";
}

// With split sets each listed clone is reported as it is. Otherwise its parent clone stands for
// it, so several clones of one set give a single entry in the order of first appearance.
std::vector<TClone*> ReportClones(const TRomsBd& roms, const std::vector<TClone*>& listed) {
    std::vector<TClone*> clones;
    clones.reserve(listed.size());
    if (roms.Split) {
        for (TClone* clone : listed)
            if (clone != nullptr) clones.push_back(clone);
        return clones;
    }
    // Each set once, under its parent, where the first of its clones is listed: the
    // tree shows a set when any of its clones passes the sub-list.
    std::unordered_set<const TClone*> seen;
    for (const TClone* clone : listed) {
        // A null entry, or a clone whose game has no parent clone, adds nothing.
        TClone* parent = clone != nullptr ? clone->Game->GetParentClone() : nullptr;
        if (parent != nullptr && seen.insert(parent).second) clones.push_back(parent);
    }
    return clones;
}

std::vector<std::string> BuildMissingGamesReport(const TRomsBd& roms, const TReportScope& scope,
                                                 const std::string& refName) {
    return GamesReport(roms, scope, refName, false, _("You are missing %1 of %2 known %3 ROMS"));
}

std::vector<std::string> BuildHaveGamesReport(const TRomsBd& roms, const TReportScope& scope,
                                              const std::string& refName) {
    return GamesReport(roms, scope, refName, true, _("You have %1 of %2 known %3 games"));
}

std::vector<std::string> BuildMissingRomsReport(const TRomsBd& roms, const TReportScope& scope,
                                                const std::string& refName) {
    std::vector<std::string> lines;
    size_t romCount = 0;
    size_t gameCount = 0;
    // The set line goes before that set's rom lines, which keeps the roms grouped under the set
    // that needs them.
    ForEachMissingRom(
        roms, scope,
        [&](const TClone* clone) {
            std::string line = clone->GetDisplayName();
            if (!clone->HasFoundRoms()) line += " (" + _("all roms") + ")";
            lines.push_back(std::move(line));
            // gameCount counts every set the tree shows incomplete, even one that has no unfound
            // rom.
            ++gameCount;
        },
        [&](const TCloneRom* cloneRom) {
            lines.push_back("   " + cloneRom->Name + " (" + cloneRom->Crc + ")");
            ++romCount;
        });
    // With no missing rom the report is empty and ActMissRoms shows its message instead, even if
    // set lines were gathered.
    if (romCount == 0) return {};
    // For example, 12 missing roms in 3 sets, out of a scope of 5000 roms in 800 sets, give "You
    // are missing 12 roms (3 games) of 5000 known <refName> roms (800 games)".
    std::string top = Fmt(_("You are missing %1 roms (%2 games) of %3 known %4 roms (%5 games)"),
                          {std::to_string(romCount), std::to_string(gameCount), std::to_string(scope.RomCount),
                           refName, std::to_string(scope.CloneCount)}) +
                      SubListSuffix(scope.SubListFileName, scope.AllExcept);
    lines.insert(lines.begin(), {std::move(top), std::string()});
    return lines;
}

std::vector<std::string> BuildMissingCrcsReport(const TRomsBd& roms, const TReportScope& scope,
                                                const std::string& refName, const std::string& builtOn) {
    // The CRCs the missing-roms report shows, each once; a rom without a good dump or
    // without a known CRC has none to look for. The header counts the missing roms they
    // stand for, a CRC two sets need counted twice, as that report does.
    std::vector<std::string> crcs;
    ForEachMissingRom(
        roms, scope, [](const TClone*) {},
        [&](const TCloneRom* cloneRom) {
            const std::string crc = cloneRom->Crc;
            if (crc == kNoDumpCrc || TrimView(crc).empty()) return;
            crcs.push_back(crc);
        });
    // The count is taken before duplicates go. A CRC needed by two sets adds 2 to the header but
    // appears on one line.
    const size_t count = crcs.size();
    // unique removes only neighbouring equals, so the sort has to bring each CRC's copies together
    // first.
    std::sort(crcs.begin(), crcs.end(),
              [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
    crcs.erase(std::unique(crcs.begin(), crcs.end(),
                           [](const std::string& a, const std::string& b) { return SameText(a, b); }),
               crcs.end());
    std::vector<std::string> lines;
    lines.reserve(crcs.size() + 5);
    // Nothing checks for an empty list here, so this report always has its five heading lines,
    // even with no CRC under them.
    lines.push_back(_("Datafile ") + refName + SubListSuffix(scope.SubListFileName, scope.AllExcept));
    lines.push_back(_("You are missing ") + std::to_string(count) + _(" roms."));
    lines.push_back(_("Built by Quarmelle on ") + builtOn + ".");
    lines.emplace_back();
    lines.emplace_back("[crc]");
    for (std::string& crc : crcs) lines.push_back(std::move(crc));
    return lines;
}

// Each line ends with CR LF, the last line too. The reserve counts two extra bytes per line, so
// the text is built without growing.
std::string ReportFileText(const std::vector<std::string>& lines) {
    size_t size = 0;
    for (const std::string& line : lines) size += line.size() + 2;
    std::string text;
    text.reserve(size);
    for (const std::string& line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

// Only the first rom path on an available volume is tried. Its folder climbs one level at a time
// until it lies inside no rom path. For example, with rom path "/data/roms/" the folder becomes
// "/data/". If the climb reaches the root, the user's home folder is used instead.
std::string ReportInitialFolder(const TFilesBd& files) {
    // Beside the collection, never inside it: a report saved in a rom path would be an
    // unknown file of that path at its next scan, and a fix could set it aside.
    const TPathsList& paths = files.Paths();
    const auto insideRomPath = [&paths](const std::string& folder) {
        for (int i = 0; i < paths.Count(); ++i)
            if (folder.rfind(paths.GetPath(i)->GetPath(), 0) == 0) return true;
        return false;
    };
    for (int i = 0; i < paths.Count(); ++i) {
        const TPath* path = paths.GetPath(i);
        if (!path->IsVolumeAvailable()) continue;
        std::string folder = path->GetPath();
        // The folder minus its last "/" is handed to FolderOf, so each pass moves up one level. A
        // size of 1 means the root, where the climb stops.
        while (folder.size() > 1 && insideRomPath(folder))
            folder = FolderOf(std::string_view(folder).substr(0, folder.size() - 1));
        if (folder.size() > 1) return folder;
        break;
    }
    std::string home = QDir::homePath().toStdString();
    // Home gets a trailing "/" to match the rom-path folders, which end with one.
    if (home.empty() || home.back() != '/') home += '/';
    return home;
}

// ---- TReportWriter ------------------------------------------------------------------

TReportWriter::TReportWriter(const TRomsBd& roms, const TFilesBd& files, ISaveFilePrompt& prompt,
                             std::string refName)
    : roms_(roms), files_(files), prompt_(prompt), refName_(std::move(refName)) {
    // Now gives the current date and time in the system locale's short format. It is used only for
    // the CRC report's "Built by" line.
    Now = [] { return QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat).toStdString(); };
}

std::string TReportWriter::DefaultFileName(const std::string& suffix) const {
    // The datafile name is made valid as a file name and the report's suffix is appended, e.g.
    // "<name>miss.txt".
    return MakeValidFileName(refName_) + suffix;
}

// Returns false when the user cancels the prompt. A write failure throws with the system's message
// instead, so a true result means the file was written.
bool TReportWriter::Save(const std::vector<std::string>& lines, const std::string& suffix) {
    TSaveFileRequest request;
    request.Filter = _("Text files") + " (*.txt *.TXT)";
    request.InitialFolder = ReportInitialFolder(files_);
    request.DefaultSuffix = "txt";
    request.DefaultName = DefaultFileName(suffix);
    std::string fileName;
    if (!prompt_.PromptSaveFile(request, fileName)) return false;
    // A nonzero result from WriteFileAtomic is a system error code.
    if (const int err = Fs().WriteFileAtomic(fileName, ReportFileText(lines)))
        throw Exception(Fmt(_("Cannot write file %1: %2"), {fileName, SysErrorMessage(err)}));
    return true;
}

void TReportWriter::ActMiss(const TReportScope& scope) {
    const std::vector<std::string> lines = BuildMissingGamesReport(roms_, scope, refName_);
    if (lines.empty()) {
        UiHooks().MessageDlg(_("No games missing"), TMsgDlgType::mtInformation, mbOK);
        return;
    }
    if (Save(lines, "miss.txt")) UiHooks().MessageDlg(_("Files 'miss' saved."), TMsgDlgType::mtInformation, mbOK);
}

void TReportWriter::ActHave(const TReportScope& scope) {
    const std::vector<std::string> lines = BuildHaveGamesReport(roms_, scope, refName_);
    if (lines.empty()) {
        UiHooks().MessageDlg(_("No games available"), TMsgDlgType::mtInformation, mbOK);
        return;
    }
    if (Save(lines, "have.txt")) UiHooks().MessageDlg(_("Files 'have' saved."), TMsgDlgType::mtInformation, mbOK);
}

void TReportWriter::ActMissRoms(const TReportScope& scope) {
    const std::vector<std::string> lines = BuildMissingRomsReport(roms_, scope, refName_);
    if (lines.empty()) {
        UiHooks().MessageDlg(_("No games missing"), TMsgDlgType::mtInformation, mbOK);
        return;
    }
    // The missing-roms report saves to "missrom.txt" but confirms with the same 'miss' message as
    // the missing-games report.
    if (Save(lines, "missrom.txt"))
        UiHooks().MessageDlg(_("Files 'miss' saved."), TMsgDlgType::mtInformation, mbOK);
}

void TReportWriter::ActMissCrc(const TReportScope& scope) {
    // The CRC report is never empty, so it is always offered for saving. Without a Now function
    // the "Built by" line gets an empty date.
    const std::vector<std::string> lines = BuildMissingCrcsReport(roms_, scope, refName_, Now ? Now() : std::string());
    if (Save(lines, "misscrc.txt"))
        UiHooks().MessageDlg(_("Files 'miss' saved."), TMsgDlgType::mtInformation, mbOK);
}

}  // namespace qm
