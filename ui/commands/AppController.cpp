// The start-up, datafile switch and shut-down of the main window, without a widget.
#include "ui/commands/AppController.h"

#include "archive/DiskInfo.h"
#include "archive/FilesTools.h"
#include "archive/stringsTools.h"
#include "catalogue/DatUtil.h"
#include "catalogue/config.h"
#include "platform/FileSystem.h"
#include "platform/Finally.h"
#include "platform/Text.h"
#include "platform/UiHooks.h"

namespace qm {

namespace {

void Box(const std::string& text, TMsgDlgType type) { UiHooks().MessageDlg(text, type, mbOK); }

// Turns "roms" into "roms/" and leaves "roms/" or an empty path unchanged; rom paths are added,
// looked up and checked in this slashed form.
std::string SlashedUnlessEmpty(std::string path) {
    if (!path.empty() && path.back() != '/') path += '/';
    return path;
}

std::string FileNotFoundText() {
    return _("File Not Found.") + "\n" + _("No datafiles loaded. Choose a new file from the main window.");
}

}  // namespace

// Every component is created here but wired together only in Create, which needs Config; the files
// database already points at the rom database, and the default log handler writes to the log
// window only while Config exists.
TAppController::TAppController(IMainView& view)
    : view_(view),
      romsBd_(std::make_unique<TRomsBd>()),
      crcPlugIn_(std::make_unique<TCrcPlugIn>()),
      xmlConfigParser_(std::make_unique<TQmXmlConfigParser>()),
      archiveManager_(std::make_unique<TArchiveManager>()),
      signatureCalculator_(std::make_unique<TSignatureCalculator>()),
      filesBd_(std::make_unique<TFilesBd>()) {
    filesBd_->SetRomsBd(romsBd_.get());
    filesBd_->SetSubmitRoms(true);
    OnLog = [](const std::string& line) {
        if (Config) Config->SendToLogWindow(line);
    };
}

// The files database is released first, before the rom database and archive manager it holds
// pointers to; Config's pointers are cleared only when they still point at this controller's
// objects.
TAppController::~TAppController() {
    filesBd_.reset();
    if (Config) {
        if (Config->ArchiveManager == archiveManager_.get()) Config->ArchiveManager = nullptr;
        if (Config->RomsBd == romsBd_.get()) Config->RomsBd = nullptr;
    }
}

void TAppController::LogLine(const std::string& text) {
    if (OnLog) OnLog(text);
}

// False when Config does not exist.
bool TAppController::DatafileOpen() const { return Config && Config->DataFileOpen; }

// Both abort flags stay set after a cancel until this runs; without it the next load would stop at
// once.
void TAppController::ClearAbortFlags() {
    filesBd_->Paths().Abort = false;
    romsBd_->SetAbort(false);
}

void TAppController::ForgetDatafile() {
    // The previous datafile's profile must not stay in force: a rom path command would
    // store the (now empty) path list into its emulator's section.
    Config->CloseDataFile();
    Config->EmulatorSection.clear();
}

void TAppController::CancelLoading() {
    romsBd_->SetAbort(true);
    filesBd_->Paths().Abort = true;
    // A datafile being converted by datutil stops too.
    if (Config != nullptr && Config->DatUtil != nullptr) Config->DatUtil->Abort = true;
}

// Pending messages run after the text is set so that it is painted during a long operation.
void TAppController::DoInfos(const std::string& text) {
    view_.ProgressWaitString(text);
    ProcessPendingMessages();
}

void TAppController::DoProgress(int value) { view_.ProgressPosition(value); }

// One pair of handlers serves both databases: the splash screen's during start-up, this
// controller's DoInfos and DoProgress afterwards.
void TAppController::SetEvents(const TInfosEvent& infos, const TProgressEvent& progress) {
    romsBd_->OnInfos = infos;
    romsBd_->OnProgress = progress;
    filesBd_->OnInfos = infos;
    filesBd_->OnProgress = progress;
}

// Requires Config; Config gets the archive manager and rom database first, then the signature
// calculator, archive manager and files database all share the same private temporary folder.
void TAppController::Create(const std::string& helpFolder) {
    LogLine(std::string("Welcome to Quarmelle ") + kProgramVersion);
    Config->ArchiveManager = archiveManager_.get();
    Config->RomsBd = romsBd_.get();
    crcPlugIn_->SetPath(Config->GetPluginPath());
    crcPlugIn_->SetShippedPath(Config->ShippedFolder("plugin/"));
    xmlConfigParser_->SetConfigXmlFileName(Config->GetXmlPath() + "config.xml");
    if (helpFolder.empty()) Box(_("Help file not found !"), TMsgDlgType::mtError);
    // The beta notice is shown when the version text contains "beta" in any letter case.
    if (LowerCase(kProgramVersion).find("beta") != std::string::npos)
        Box(_("This release is a beta version and is available only for testing purpose. Backup your files."),
            TMsgDlgType::mtInformation);

    Config->ProgramVersion = kProgramVersion;
    // Every fixed work name lives in this process's own temporary folder.
    const std::string temp = Config->GetPrivateTempPath();
    signatureCalculator_->SetCrcPlugIn(crcPlugIn_.get());
    signatureCalculator_->SetArchiveManager(archiveManager_.get());
    signatureCalculator_->SetTempDir(temp);
    filesBd_->SetSignatureCalculator(signatureCalculator_.get());
    filesBd_->SetCachePath(Config->GetCachePath());
    filesBd_->SetCompressionLevel(Config->CompLevel());

    // The file creation, removal and rename callbacks are cleared; only log lines are forwarded.
    filesBd_->OnCreateFile = nullptr;
    filesBd_->OnCreateRomFile = nullptr;
    filesBd_->OnRemoveFile = nullptr;
    filesBd_->OnRemoveRomFile = nullptr;
    filesBd_->OnRenameFile = nullptr;
    filesBd_->OnLog = [this](const std::string& line) { LogLine(line); };
    romsBd_->OnLog = [this](const std::string& line) { LogLine(line); };

    archiveManager_->SetTempDir(temp);
    archiveManager_->SetCompressionLevel(Config->CompLevel());
    filesBd_->SetArchiveManager(archiveManager_.get());
    filesBd_->SetTempDir(temp);
    SetMergeBackupDir();
}

void TAppController::SetMergeBackupDir() {
    // A merge that could not place every rom leaves the rest here, below the archive
    // folder, where it survives a reboot (not in the temporary folder).
    filesBd_->MergeBackupDir = Config->GetArchivePath() + "merged/";
}

// Requires Config->Emulator; runs after each open, before the datafile is loaded, so that split,
// merge and name case rules apply to the load.
void TAppController::ApplyEmulatorSettings() {
    const TEmulator& emulator = *Config->Emulator;
    romsBd_->Split = emulator.Split();
    romsBd_->MergeRoms = emulator.Merge();
    filesBd_->FileCaseOptions = emulator.SetsCase();
    filesBd_->RomFileCaseOptions = emulator.RomsCase();
}

// An error that escapes the inner handlers shows a box with an Abort button and is rethrown to the
// caller; the window is then never shown.
void TAppController::LoadAtStartUp() {
    try {
        SetEvents(view_.SplashInfos(), view_.SplashProgress());
        LoadDatafilesList();

        bool loaded = true;  // false: steps up to the filters are skipped
        try {
            try {
                Config->Emulator->RomPaths().Clear();
                // The rom path list is emptied before the open.
                Config->OpenDataFile(Config->GetLastDataFile(), Config->GetLastZippedDataFile());
                crcPlugIn_->SetFileName(Config->DataFile->PlugIn);
            } catch (const EDataFileNotFound&) {
                Box(FileNotFoundText(), TMsgDlgType::mtError);
                loaded = false;
            } catch (const EBadDataFile& e) {
                Box(e.Message(), TMsgDlgType::mtError);
            } catch (const EDllNotFound&) {
                // A missing plug-in resets the datafile state and is rethrown, so it reaches the
                // outer handler and ends start-up.
                filesBd_->ClearPaths();
                view_.SelectDatafile(-1);
                currentDatafileName_.clear();
                filesBd_->Paths().Abort = false;
                Config->CloseDataFile();
                throw;
            } catch (const std::exception& e) {
                Box(Fmt(_("Error while loading datafile %1"), {Config->GetLastDataFile()}) + "\n" + FailureText(e),
                    TMsgDlgType::mtError);
                loaded = false;
            }
            if (loaded) {
                view_.SplashSetVersion(Config->DataFile->GetName());
                ApplyEmulatorSettings();
                const std::string temp = Config->GetPrivateTempPath();
                archiveManager_->SetTempDir(temp);
                archiveManager_->SetCompressionLevel(Config->CompLevel());
                filesBd_->SetTempDir(temp);
                filesBd_->SetPlugInSuggeredExtension(Config->Emulator->FixExtension());

                // The datafile is loaded before the rom paths, and files are matched before the
                // statuses are recalculated from them.
                LoadDatafile();
                view_.ApplySubList();
                view_.SetViewsMerged(Config->Emulator->Merge());

                LoadRomPaths();
                filesBd_->MatchAll();
                romsBd_->RecalculateStatus();

                view_.CheckFilterActions();
            }
        } catch (const EAbortOperation&) {
            Box(_("Operation aborted."), TMsgDlgType::mtWarning);
            ProcessPendingMessages(true);
            ClearAbortFlags();
        } catch (const Exception& e) {
            Box(e.Message(), TMsgDlgType::mtError);
        }
        // Filters apply whenever the open succeeded, even after an aborted load.
        if (loaded) view_.ApplyFilters();

        SetEmulatorRefName();
        view_.RebuildTree(true);
        view_.UpdateStatus();
        view_.BuildMenus();
        view_.LoadFormPositions();
        view_.UpdateActions();
        view_.FreeSplash();
        view_.ShowMainWindow();
        // The splash is gone, so progress and info texts now go to the main window.
        SetEvents([this](const std::string& text) { DoInfos(text); }, [this](int value) { DoProgress(value); });
    } catch (const std::exception& e) {
        UiHooks().MessageDlg(e.what(), TMsgDlgType::mtError, mbAbort);
        throw;
    }
}

// The parser is called first with an empty name, then with the datafile's reference name; fault
// keeps the message of the last call that failed.
void TAppController::SetEmulatorRefName() {
    // A config.xml with a part that cannot be read gives everything else; the user is
    // told where that part lies, once for each fault (not at every datafile change).
    std::string fault;
    const auto parse = [&](const std::string& name) {
        try {
            xmlConfigParser_->SetEmulatorRefName(name);
        } catch (const qmxmlparser::EBadConfigFile& e) {
            fault = e.Message();
        } catch (...) {
            // No config.xml: no game pages and no update sites, as the file is optional.
        }
    };
    parse("");
    // The game information pages of config.xml know every MAME build as "mame".
    const std::string refName = Config->DataFile->RefName;
    // For example a reference name "MameUI" lower-cases to "mameui", contains "mame", and is
    // passed as "mame"; any other name is passed unchanged.
    parse(LowerCase(refName).find("mame") != std::string::npos ? "mame" : refName);
    // configFaultShown_ also becomes empty after a clean load, so the same fault appearing again
    // later is shown again.
    if (!fault.empty() && fault != configFaultShown_) Box(fault, TMsgDlgType::mtWarning);
    configFaultShown_ = fault;
}

// Each entry is checked, loaded, or removed from the settings; the index advances only when the
// entry stays, and the pruned list is written back to the ini at the end.
void TAppController::LoadRomPaths() {
    // The scan of each rom path takes away the work files killed rewrites left there;
    // the backups and the cache files are written through work files too.
    SweepSiblingTemps(Config->GetArchivePath());
    SweepSiblingTemps(Config->GetCachePath());
    TRomPaths& paths = Config->Emulator->RomPaths();
    size_t index = 0;
    // For example with paths A, B, C and B missing: B is deleted at index 1, C moves to index 1
    // and is tried next.
    while (index < paths.Count()) {
        const TRomPath entry = paths.Items(index);
        // A refused path is removed before any attempt to load it.
        if (const std::string refusal = Config->RomPathRefusal(SlashedUnlessEmpty(entry.Path)); !refusal.empty()) {
            Box(refusal + "\n" + _("Path removed from the list."), TMsgDlgType::mtWarning);
            paths.Delete(index);
            continue;
        }
        try {
            if (AddRomPath(entry.Path, entry.VolumeName, entry.Serial) == nullptr) {
                Box(Fmt(_("Can't find rom directory %1. It is removed from the list."), {entry.Path}),
                    TMsgDlgType::mtWarning);
                paths.Delete(index);
                continue;  // the same index holds the next entry now
            }
        } catch (const EAbortOperation&) {
            // A cancelled path stays listed, empty; the user only skipped its loading.
            Box(_("Operation aborted, this path will be empty."), TMsgDlgType::mtError);
            // The files database stores the slashed form, so the lookup uses it too; a path it
            // never added is left alone.
            const int known = filesBd_->Paths().IndexOf(SlashedUnlessEmpty(entry.Path));
            if (known >= 0) filesBd_->Paths().GetPath(known)->ClearFiles();
            view_.SplashEnableSkip();
        } catch (const std::exception& e) {
            // Only a folder that is gone leaves the settings; any other failure (a cache
            // that cannot be written, a file that cannot be read) keeps the user's path.
            if (FolderExists(SlashedUnlessEmpty(entry.Path))) {
                Box(Fmt(_("Error loading %1."), {entry.Path}) + "\n" + e.what(), TMsgDlgType::mtWarning);
            } else {
                Box(Fmt(_("Error loading %1."), {entry.Path}) + "\n" + e.what() + "\n" +
                        _("Path removed from the list."),
                    TMsgDlgType::mtWarning);
                paths.Delete(index);
                continue;
            }
        }
        ++index;
    }
    paths.SaveToIni();
}

// Returns null when the files database gives no path for it; any exception first clears the abort
// flags, enables skipping on the splash and resets the progress, then is rethrown.
TPath* TAppController::AddRomPath(const std::string& path, const std::string& volumeName,
                                   const std::string& serial) {
    LogLine("Adding path " + path + "...");
    try {
        TPath* added = filesBd_->AddPath(SlashedUnlessEmpty(path), serial, volumeName);
        if (added == nullptr) return nullptr;
        added->Load(false);
        // The first path whose volume is available sets the disk the folder dialog starts on;
        // later paths leave it.
        if (folderDialogStart_.empty() && added->IsVolumeAvailable()) {
            TDiskInfo disk;
            disk.SetDisk(added->GetPath());
            folderDialogStart_ = disk.Disk();
        }
        LogLine("Path added.");
        return added;
    } catch (...) {
        ClearAbortFlags();
        view_.SplashEnableSkip();
        view_.ProgressReset();
        throw;
    }
}

// Names are compared in any letter case; when several items match, the last one stays selected.
void TAppController::SelectOpenDatafile() {
    const std::string name = Config->DataFile->GetName();
    for (size_t i = 0; i < datafileItems_.size(); ++i)
        if (SameText(datafileItems_[i].Text, name)) view_.SelectDatafile(static_cast<int>(i));
}

// Always ends with EAbortOperation after the paths, selection and open datafile are dropped;
// LoadDatafile's final block still runs on the way out.
void TAppController::AbortedDatafileLoading() {
    filesBd_->ClearPaths();
    view_.SelectDatafile(-1);
    currentDatafileName_.clear();
    filesBd_->Paths().Abort = false;
    view_.RebuildTree(false);
    Config->CloseDataFile();
    throw EAbortOperation(_("Operation aborted."));
}

// Every failure leaves as EAbortOperation, so callers catch a single type; the final block runs on
// success and failure alike.
void TAppController::LoadDatafile() {
    LogLine("Loading datafile " + Config->DataFile->FileName);
    // The name is taken from the box afterwards, so after an abort cleared the selection it
    // becomes empty.
    TFinally end([this] {
        currentDatafileName_ = view_.DatafileText();
        ClearAbortFlags();
        LogLine("Datafile loaded.");
    });
    try {
        // Column widths are saved only when a previous datafile was loaded, before the new one
        // replaces it.
        if (!currentDatafileName_.empty()) view_.SaveColumnWidths();
        romsBd_->SetDatafileName(Config->DataFile->FileName);
        romsBd_->LoadDatabase();
        romsBd_->DoInfos(_("Updating display..."));
        SelectOpenDatafile();
        view_.LoadColumnWidths(Config->DataFile->RefName);
    } catch (const romsbd::EAbortDataFileLoading&) {
        AbortedDatafileLoading();
    } catch (const datafile::EAbortDataFileLoading&) {
        // The reader's own abort class: Cancel pressed while the lines are read.
        AbortedDatafileLoading();
    } catch (const filesbd::EAbortPathLoading&) {
        // A path abort drops the paths but keeps the datafile open, unlike an abort of the
        // datafile itself.
        filesBd_->ClearPaths();
        ClearAbortFlags();
        view_.RebuildTree(false);
        throw EAbortOperation(_("Operation aborted."));
    } catch (const std::exception& e) {
        // Any other failure is shown here and converted, so the caller only reports the abort.
        Box(e.what(), TMsgDlgType::mtError);
        throw EAbortOperation(_("Operation aborted."));
    }
}

// The open datafile's name, when there is one, tells ListDatafiles which item to select.
void TAppController::LoadDatafilesList() {
    view_.ProgressWaitString(_("Loading datafiles list..."));
    TDatafileList list = ListDatafiles(Config->GetDatafilePath(), *archiveManager_,
                                       Config->DataFileOpen ? Config->DataFile->GetName() : std::string());
    datafileItems_ = std::move(list.Items);
    std::vector<std::string> texts;
    texts.reserve(datafileItems_.size());
    for (const TDatafileItem& item : datafileItems_) texts.push_back(item.Text);
    view_.SetDatafileItems(texts);
    view_.SelectDatafile(list.Selected);
    // Recording the selected text makes DatafilesComboChange ignore this initial selection.
    currentDatafileName_ = view_.DatafileText();
}

// Nothing happens for an empty text, the name already loaded (in any letter case) or a selection
// outside the list; the item is copied before anything is cleared.
void TAppController::DatafilesComboChange() {
    const std::string text = view_.DatafileText();
    const int selected = view_.SelectedDatafile();
    if (text.empty() || SameText(text, currentDatafileName_)) return;
    if (selected < 0 || static_cast<size_t>(selected) >= datafileItems_.size()) return;
    const TDatafileItem item = datafileItems_[static_cast<size_t>(selected)];

    // Set before pending messages run, so a second change event for the same text returns early.
    currentDatafileName_ = text;
    view_.ProgressPosition(0);
    DoInfos(_("Preparing datafile..."));
    view_.ProgressStart();
    TBusyCursor cursor;
    // Runs on every way out, including the early returns after a failed open.
    TFinally end([this] {
        view_.ProgressStop();
        ClearAbortFlags();
        view_.FocusTree();
    });
    ProcessPendingMessages(true);

    // Everything of the datafile loaded before goes, the files before the roms.
    Config->Emulator->RomPaths().Clear();
    view_.ClearTree();
    filesBd_->ClearPaths();
    romsBd_->Clear();
    view_.ResetSubListAndFilter();
    view_.UpdateStatus();
    folderDialogStart_.clear();
    ProcessPendingMessages(true);

    const std::string folder = Config->GetDatafilePath();
    // A datafile inside an archive is opened through its entry name; a plain file with none.
    auto open = [&] {
        DoInfos(_("Preparing datafile..."));
        if (item.InArchive())
            Config->OpenDataFile(folder + item.FileName, item.EntryName);
        else
            Config->OpenDataFile(folder + item.FileName, "");
    };
    // The plug-in is part of opening: a missing one is an error of the open.
    auto settings = [&] {
        crcPlugIn_->SetFileName(Config->DataFile->PlugIn);
        ApplyEmulatorSettings();
    };
    // Reports the failure and leaves no datafile: its profile forgotten, no selection, an empty
    // rom database and tree.
    auto failed = [&](const std::string& message) {
        Box(Fmt(_("Error while loading datafile %1"), {text}) + "\n" + message, TMsgDlgType::mtError);
        ForgetDatafile();
        view_.SelectDatafile(-1);
        currentDatafileName_.clear();
        romsBd_->Clear();
        view_.RebuildTree(true);
        view_.UpdateActions();
    };
    try {
        open();
        settings();
    } catch (const EDataFileNotFound&) {
        // The datafile is forgotten and the views cleared first; the box comes last.
        ForgetDatafile();
        romsBd_->Clear();
        ClearAbortFlags();
        view_.RebuildTree(false);
        // Nothing stays half-selected: the box shows no datafile, the commands that need
        // one are off, and choosing the file again once it is back loads it.
        view_.SelectDatafile(-1);
        currentDatafileName_.clear();
        view_.UpdateActions();
        Box(FileNotFoundText(), TMsgDlgType::mtError);
        return;
    } catch (const EBadDataFile& e) {
        // A bad datafile is reported but stays open: the settings are applied again and loading
        // goes on, unless that fails too.
        Box(e.Message(), TMsgDlgType::mtError);
        try {
            settings();
        } catch (const std::exception& e2) {
            failed(e2.what());
            return;
        }
    } catch (const std::exception& e) {
        failed(FailureText(e));
        return;
    }

    // An abort or error here is only reported; the refresh steps below still run, so the views
    // show whatever was loaded.
    try {
        LoadDatafile();
        LoadRomPaths();
    } catch (const EAbortOperation&) {
        Box(_("Operation aborted."), TMsgDlgType::mtWarning);
        ProcessPendingMessages(true);
        ClearAbortFlags();
    } catch (const std::exception& e) {
        Box(e.what(), TMsgDlgType::mtError);
    }

    // Statuses, matches, config pages, menus, filters and views are rebuilt for the new datafile,
    // then the scan window refreshes against it.
    romsBd_->RecalculateStatus();
    DoInfos(_("Updating display..."));
    filesBd_->MatchAll();
    SetEmulatorRefName();
    view_.BuildMenus();
    view_.SetViewsMerged(Config->Emulator->Merge());
    view_.CheckFilterActions();
    view_.ApplyFilters();
    view_.ApplySubList();
    view_.RebuildTree(false);
    view_.UpdateStatus();
    view_.UpdateActions();
    view_.RefreshScan();
    ProcessPendingMessages(true);
}

// Only writes a last log line.
void TAppController::Shutdown() { LogLine("Bye"); }

}  // namespace qm
