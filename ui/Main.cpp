/*
 * Builds and wires the main window and acts as the IMainView the controller calls back into. The
 * constructor creates the dispatcher, progress window, controller, actions and the two views.
 * FormCreate, run once the settings exist, gives the controller its help folder and creates the
 * datafile manager, skin, icons and scan window before starting the load. Commands from actions,
 * the datafile box and the name box go through dispatcher_, whose Run reports whether the command
 * started. Every quit path ends in ActQuitExecute: a close while busy only cancels loading and
 * sets quitPending_, which the dispatcher's idle hook turns into the real quit. Both views share
 * shownGames_, shownClones_ and flagList_, which the window owns.
 */
#include "ui/Main.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "catalogue/config.h"
#include "platform/Text.h"
#include "platform/UiHooks.h"
#include "filesdb/RomFileStatus.h"
#include "ui/About.h"
#include "ui/commands/HelpPages.h"
#include "ui/ProgressFrm.h"
#include "ui/SkinLoader.h"
#include "ui/SplashFrm.h"
#include "ui/QtUiHooks.h"
#include "ui/commands/TextConv.h"
#include "ui/WindowPlace.h"
#include "ui/commands/OptionsModel.h"
#include "ui/ViewActionStates.h"
#include "ui/commands/FileCommands.h"
#include "ui/ListSelection.h"
#include "ui/MainStatusBar.h"
#include "ui/ScanFrm.h"
#include "ui/SubListMenu.h"
#include "ui/NameFilterBox.h"
#include "ui/commands/FixPipeline.h"
#include "ui/GameInfoMenu.h"
#include "ui/datafilefrm.h"
#include "ui/optionsfrm.h"
#include "ui/skin.h"
#include "ui/views/QMVirtualListView.h"
#include "ui/views/QMVirtualTreeView.h"

namespace qm {

namespace {

// The settings key of the tool bars' layout, in the program's own section.
constexpr const char* kToolBarsKey = "ToolBars";

}  // namespace

TMainFrm::TMainFrm(TSplashForm* splash)
    : splash_(splash),
      dispatcher_(std::make_unique<TActionDispatcher>()),
      progressFrm_(std::make_unique<TProgressFrm>()),
      flagList_(DefaultFlagList()),
      toolsIconsList_(DefaultToolsIconsList()) {
    setObjectName("MainFrm");
    setWindowTitle("Quarmelle");
    // The controller is built in the body, after dispatcher_ and progressFrm_, and takes the
    // window as its view. The lambdas below only reach controller_ when they fire, by which time
    // it exists.
    controller_ = std::make_unique<TAppController>(*this);
    progressFrm_->SetOnCancel([this] { controller_->ProgressFrmCancel(); });
    if (splash_) splash_->OnSkip = [this] { controller_->CancelLoading(); };
    dispatcher_->OnBeforeCommand = [this] { statusBar()->clearMessage(); };
    // Completes a quit that closeEvent deferred because a command was running. ActQuitExecute
    // clears quitPending_, so this fires only once.
    dispatcher_->OnIdle = [this] {
        if (quitPending_) ActQuitExecute();
    };
    OpenUrl = [](const std::string& url) { OpenWithDesktop(url); };

    savePrompt_ = std::make_unique<TQtSaveFilePrompt>(this);
    // CreateActions builds actions_, whose pop-up menus CreateViews connects to the views. The
    // lambdas made in both only read vTreeView_ and vListView_ when they fire, after CreateViews
    // has set them.
    CreateActions();
    CreateViews();
    ConnectCommands();
    skinForm_ = std::make_unique<TSkinForm>();
    resize(900, 600);
}

TMainFrm::~TMainFrm() {
    // FormDestroy is guarded by destroyed_, so it does nothing if it has already run. It saves
    // column widths and tool bars and shuts down the controller only while Config is set.
    FormDestroy();
    // The views hold pointers into the databases the controller frees.
    if (vTreeView_) vTreeView_->Clear();
    if (vListView_) vListView_->Clear();
    // The datafile manager uses the controller's archive manager: it goes first, and
    // its close no longer reaches this window.
    if (datafileForm_) {
        datafileForm_->OnClosed = nullptr;
        datafileForm_->OnDatafilesChanged = nullptr;
        delete datafileForm_;
        datafileForm_ = nullptr;
    }
    // splash_ is already null once FreeSplash has run, so the splash is never deleted twice.
    if (splash_) delete splash_;
}

void TMainFrm::CreateActions() {
    using enum TActionId;
    actAbout_ = new QAction(ui::ToQ(_("&About")), this);
    actAbout_->setObjectName("About2");
    dispatcher_->Connect(actAbout_, [this] { About2Click(); });
    actContents_ = new QAction(ui::ToQ(_("&Content")), this);
    actContents_->setObjectName("Content1");
    actContents_->setShortcut(QKeySequence::HelpContents);
    dispatcher_->Connect(actContents_, [this] { ShowHelp(kHelpContents); });

    datafilesCombo_ = new QComboBox;
    datafilesCombo_->setObjectName("DatafilesCombo");
    datafilesCombo_->setMinimumContentsLength(24);
    datafilesCombo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // Only a choice of the user loads a datafile: activated is not emitted for
    // selections made from code. A choice while busy is dropped and the box shows the
    // loaded datafile again.
    connect(datafilesCombo_, &QComboBox::activated, this, [this](int) {
        // Run returns false when the dispatcher refuses the command, and the box is then put back
        // on the loaded datafile.
        const bool ran = dispatcher_->Run([this] { controller_->DatafilesComboChange(); });
        if (!ran) {
            const std::string current = controller_->CurrentDatafileName();
            // Keeps the last item that matches ignoring case. With items "A", "b", "B" and current
            // "b" the index ends at 2. With no match it stays -1, which leaves the box with no
            // selection.
            int index = -1;
            const auto& items = controller_->DatafileItems();
            for (size_t i = 0; i < items.size(); ++i)
                if (SameText(items[i].Text, current)) index = static_cast<int>(i);
            SelectDatafile(index);
        }
    });

    actions_ = std::make_unique<TMainActions>(this);
    actions_->Build(this, datafilesCombo_, actContents_, actAbout_);
    // SetOptionsForm enables it only when it is handed a non-null dialog.
    A(ActConfiguration)->setEnabled(false);  // until the dialog exists

    dispatcher_->Connect(A(ActQuit), [this] { ActQuitExecute(); });
    dispatcher_->Connect(A(ActScan), [this] { ActScanExecute(); });
    dispatcher_->Connect(A(ActConfiguration), [this] { ActOptionsExecute(); });
    // Not a command itself: showing the manager fills its list through the dispatcher.
    connect(A(ActDatafileManager), &QAction::triggered, this, [this] {
        // Before FormCreate the manager does not exist yet, and while busy the click is ignored.
        if (!datafileForm_ || dispatcher_->Busy()) return;
        datafileForm_->show();
        datafileForm_->raise();
    });
    for (TActionId id : {ActTVGood, ActTVBadName, ActTVIncomplete, ActTVUnknown, ActTVMissing})
        dispatcher_->Connect(A(id), [this, id] {
            if (TVFilterClick(*actions_, id, *Config, *vTreeView_)) RebuildTree(true);
        });
    for (TActionId id : {ActDBPlayable, ActDBMissing, ActDBIncomplete, ActDBClones, ActDBSets})
        dispatcher_->Connect(A(id), [this, id] {
            if (!DBFilterClick(*actions_, id, *Config, *vTreeView_)) return;
            RebuildTree(true);
            UpdateStatusCounters();
            ShowDatabaseInfo();
        });
    dispatcher_->Connect(A(ActSelectMain), [this] { vListView_->SelectMainSets(); });
    dispatcher_->Connect(A(ActSelectClones), [this] { vListView_->SelectClones(); });
    dispatcher_->Connect(A(ActSelectNgdk), [this] { vListView_->SelectNoGoodDump(); });
    dispatcher_->Connect(A(ActSelectAll), [this] { SelectAllRows(*vListView_); });
    dispatcher_->Connect(A(ActInvertSelection), [this] { InvertSelection(*vListView_); });

    subLists_ = std::make_unique<TSubListMenu>(*actions_);
    // Sub-list actions created later, when the menu is built from the folder, are routed through
    // the dispatcher as they appear.
    subLists_->OnNewAction = [this](QAction* action) {
        dispatcher_->Connect(action, [this, action] { SubListItemClick(action); });
    };
    for (TActionId id : {ActAll, ActAllExcept})
        dispatcher_->Connect(A(id), [this, action = A(id)] { SubListItemClick(action); });

    nameBox_ = new TNameFilterBox(actions_->NameFilterBox(), actions_->GoButton(), this);
    // The name box's commands share the dispatcher's busy rule, and the result of Run is handed
    // back to it.
    nameBox_->RunCommand = [this](const std::function<void()>& command) { return dispatcher_->Run(command); };
    nameBox_->OnApply = [this](const std::string& pattern) {
        // Both views take the same pattern before the tree is rebuilt from it.
        vTreeView_->RegularExpression = pattern;
        vListView_->RegularExpression = pattern;
        RebuildTree(true);
    };
}

QAction* TMainFrm::A(TActionId id) const { return actions_->Action(id); }

QAction* TMainFrm::ActQuit() const { return A(TActionId::ActQuit); }
QAction* TMainFrm::ActDatafileManager() const { return A(TActionId::ActDatafileManager); }
QAction* TMainFrm::ActOptions() const { return A(TActionId::ActConfiguration); }
QMenu* TMainFrm::GamePropertiesMenu() const { return actions_->GamePropertiesMenu(); }

void TMainFrm::SubListItemClick(QAction* action) {
    // Holds the busy cursor for the whole call. Click updates the menu, the applied file is stored
    // in the settings, and ApplySubList recomputes the shown sets before the tree is rebuilt and
    // the status refreshed.
    TBusyCursor cursor;
    subLists_->Click(action);
    Config->SubListFileName = subLists_->AppliedFile();
    ApplySubList();
    RebuildTree(true);
    UpdateStatusCounters();
    ShowDatabaseInfo();
}

void TMainFrm::CreateViews() {
    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->setObjectName("Splitter1");
    vTreeView_ = new TQMVirtualTreeView;
    vTreeView_->setObjectName("VTreeView");
    vListView_ = new TQMVirtualListView;
    vListView_->setObjectName("VListView");
    // The status bar owns the two status-line labels that the loop below places under each view.
    status_ = std::make_unique<TMainStatusBar>(statusBar(), splitter_);
    // Each view with its own status line below it.
    for (auto [view, line] : {std::pair<QWidget*, QLabel*>{vTreeView_, status_->TreeViewStatus()},
                              std::pair<QWidget*, QLabel*>{vListView_, status_->ListViewStatus()}}) {
        auto* pane = new QWidget;
        auto* layout = new QVBoxLayout(pane);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(2);
        layout->addWidget(view, 1);
        layout->addWidget(line);
        // A long status text is cut, never a reason for the pane to widen.
        line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        splitter_->addWidget(pane);
    }
    // When the window grows, the list pane takes twice the extra width of the tree pane. 300/600
    // is only the starting split until LoadFormPositions and ShowMainWindow apply a saved one.
    splitter_->setStretchFactor(0, 1);
    splitter_->setStretchFactor(1, 2);
    splitter_->setSizes({300, 600});
    setCentralWidget(splitter_);
    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(vTreeView_), static_cast<QAbstractItemView*>(vListView_)})
        view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(vTreeView_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (dispatcher_->Busy()) return;
        // The tree's pop-up menu first refreshes the action states from the current selection. The
        // list's pop-up menu uses them as they are.
        UpdateActions();
        actions_->PopupMenuTV()->popup(vTreeView_->viewport()->mapToGlobal(at));
    });
    connect(vListView_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (dispatcher_->Busy()) return;
        actions_->PopupMenuLV()->popup(vListView_->viewport()->mapToGlobal(at));
    });
    // Both views read every clone under its own name (split on) and merge roms as the
    // profile says (SetViewsMerged), whatever mode the rom database is in meanwhile.
    for (TChildCollector* view : {static_cast<TChildCollector*>(vTreeView_), static_cast<TChildCollector*>(vListView_)}) {
        view->SplitMergeMode = smManual;
        view->Split = true;
        view->Merged = false;
    }
    vTreeView_->SetImages(&flagList_, true);
    vListView_->SetImages(&flagList_, false);
    // Both views point at the same two sets, which ApplySubList refills in place, so neither view
    // needs to be told when they change.
    vTreeView_->ShownGames = &shownGames_;
    vTreeView_->ShownClones = &shownClones_;
    vListView_->ShownGames = &shownGames_;
    vListView_->ShownClones = &shownClones_;
    vTreeView_->SetQmVirtualListView(vListView_);
}

void TMainFrm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The glyphs come from flagList_, which the skin fills in FormCreate, so they are set again on
    // each show.
    status_->SetGlyphs(flagList_);
    UpdateStatus();
}

void TMainFrm::FormCreate() {
    // An empty result makes ShowHelp report a missing help file instead of opening a page.
    helpFolder_ = FindHelpFolder(Config->GetHomePath() + "help/", Config->ShippedFolder("help/"));
    controller_->Create(helpFolder_);
    WireViews();
    RestoreToolBars();
    // Created only after controller_->Create, because the form takes the controller's archive
    // manager.
    datafileForm_ = new TDatafileForm(&controller_->ArchiveManager(), this);
    datafileForm_->setWindowFlag(Qt::Window);
    datafileForm_->RunCommand = [this](const std::function<void()>& command) { return dispatcher_->Run(command); };
    ConnectHelpKey(datafileForm_, kHelpDatafileManager);
    // What the manager changed in the datafile folder shows in the datafile box.
    auto refresh = [this] { dispatcher_->Run([this] { controller_->LoadDatafilesList(); }); };
    datafileForm_->OnClosed = refresh;
    datafileForm_->OnDatafilesChanged = refresh;
    skinForm_->SkinPath = Config->GetSkinPath();
    skinForm_->Target.FlagList = &flagList_;
    skinForm_->Target.ToolsIconsList = &toolsIconsList_;
    skinForm_->Target.SetMainMenuImages = [this](bool withImages) { actions_->SetMainMenuImages(this, withImages); };
    // ApplySkin fills flagList_ and toolsIconsList_ through the Target pointers, so the action
    // images and options icons below must come after it.
    skinForm_->ApplySkin();
    actions_->SetImages(toolsIconsList_, flagList_);
    MakeOptionsIcons();
    // The scan window is built from the controller's databases, so it too must wait until after
    // Create.
    scanFrm_ = std::make_unique<TScanFrm>(controller_->RomsBd(), controller_->SignatureCalculator(),
                                          controller_->ArchiveManager(), controller_->FilesBd(), dispatcher_.get());
    scanFrm_->SetImages(&flagList_);
    scanFrm_->OnRebuildMainTree = [this] { RebuildTree(true); };
    scanFrm_->OnUpdateMainStatus = [this] {
        UpdateStatus();
        UpdateActions();
    };
    scanFrm_->OnLog = [this](const std::string& line) { controller_->LogLine(line); };
    scanFrm_->OnHelp = [this](int context) { ShowHelp(context); };
    UpdateStatus();
    // The load comes last, once every callback it may reach is wired.
    controller_->LoadAtStartUp();
}

void TMainFrm::FormDestroy() {
    if (destroyed_) return;
    destroyed_ = true;
    // Without settings, neither the layout is saved nor the controller shut down.
    if (!Config) return;
    SaveColumnWidths();
    SaveToolBars();
    controller_->Shutdown();
}

void TMainFrm::SaveToolBars() {
    // QMainWindow::saveState covers the tool bars' and docks' layout, stored as base64 text.
    Config->WriteString(Config->Section, kToolBarsKey, saveState().toBase64().toStdString());
}

void TMainFrm::RestoreToolBars() {
    const std::string state = Config->ReadString(Config->Section, kToolBarsKey, "");
    // An empty value, as on a first run, keeps the default layout.
    if (!state.empty()) restoreState(QByteArray::fromBase64(QByteArray::fromStdString(state)));
}

void TMainFrm::ActQuitExecute() {
    quitPending_ = false;
    // Positions are saved only on the first pass. The close() below re-enters closeEvent, which
    // sees quitting_ and accepts.
    if (!quitting_) {
        TWidgetPlace main(this);
        TSplitterPlace split(splitter_);
        TWidgetPlace dat(datafileForm_);
        TWidgetPlace scan(scanFrm_.get());
        // A collapsed pane (or a window never laid out) keeps the width saved before.
        Config->SaveFormPositions(&main, split.Collapsed() ? nullptr : &split, datafileForm_ ? &dat : nullptr,
                                  scanFrm_ ? &scan : nullptr);
        quitting_ = true;
    }
    close();
    // Ends the event loop, which closing the window alone might not do while other top-level
    // windows are open.
    QCoreApplication::quit();
}

void TMainFrm::closeEvent(QCloseEvent* event) {
    if (quitting_) {
        event->accept();
        return;
    }
    if (dispatcher_->Busy()) {
        // A close that arrives while an operation processes messages stops the
        // operation; the program ends once it has wound down.
        event->ignore();
        controller_->CancelLoading();
        quitPending_ = true;
        return;
    }
    // The event is refused because ActQuitExecute saves the positions and closes the window again
    // itself.
    event->ignore();
    ActQuitExecute();
}

void TMainFrm::ShowHelp(int context) {
    if (helpFolder_.empty()) {
        UiHooks().MessageDlg(_("Help file not found !"), TMsgDlgType::mtError, mbOK);
        return;
    }
    // The page URL is recorded in lastHelpUrl_ even when no OpenUrl is set.
    lastHelpUrl_ = QUrl::fromLocalFile(ui::ToQ(helpFolder_ + HelpPageName(context))).toString().toStdString();
    if (OpenUrl) OpenUrl(lastHelpUrl_);
}

void TMainFrm::SetOptionsForm(TFrmOptions* options) {
    frmOptions_ = options;
    // Passing null disables the Preferences action and leaves the dialog's help key and icons
    // untouched.
    ActOptions()->setEnabled(options != nullptr);
    if (!options) return;
    ConnectHelpKey(options, kHelpPreferences);
    options->SetIcons(&optionsIcons_);
}

void TMainFrm::MakeOptionsIcons() {
    // The preferences' four sections, in the skin's pictures: the archive folder (where
    // removed roms move to), the temporary folder (cleared), the compression (a zip) and
    // the set structure (the games database).
    optionsIcons_.Clear();
    optionsIcons_.Add(toolsIconsList_.At(8));
    optionsIcons_.Add(toolsIconsList_.At(11));
    optionsIcons_.Add(flagList_.At(kImageZipOffset + kImageGood));
    optionsIcons_.Add(flagList_.At(24));
}

void TMainFrm::ConnectHelpKey(QWidget* window, int context) {
    // The shortcut is a child of the window, so it is deleted with it. With WindowShortcut it
    // fires only while that window is active.
    auto* key = new QShortcut(QKeySequence::HelpContents, window);
    key->setContext(Qt::WindowShortcut);
    connect(key, &QShortcut::activated, this, [this, context] { ShowHelp(context); });
}

void TMainFrm::ActOptionsExecute() {
    if (!frmOptions_) return;
    frmOptions_->FilesBd = &controller_->FilesBd();
    TOptionsTargets targets;
    targets.RomsBd = &controller_->RomsBd();
    targets.FilesBd = &controller_->FilesBd();
    targets.ArchiveManager = &controller_->ArchiveManager();
    targets.OnMergedChanged = [this](bool merged) { SetViewsMerged(merged); };
    targets.OnStatusBar = [this] { UpdateStatus(); };
    targets.OnRefresh = [this] {
        RefreshScan();
        RebuildTree(true);
        UpdateStatus();
    };
    targets.OnProgressStart = [this](const std::string& text, bool cancel) { ProgressStartFor(text, cancel); };
    targets.OnProgressStop = [this] { progressFrm_->Stop(); };
    // The merge backup folder is set again only when the dialog reports that its choice was
    // applied.
    if (ActConfigurationExecute(*frmOptions_, targets)) controller_->SetMergeBackupDir();
}

void TMainFrm::About2Click() {
    if (!aboutFrm_) return;
    aboutFrm_->Config = Config;
    aboutFrm_->PlugIn = &controller_->CrcPlugIn();
    // Runs modally, so the about window is shown again on each click, not created anew.
    aboutFrm_->exec();
}

// ---- IMainView ------------------------------------------------------------------

void TMainFrm::SetDatafileItems(const std::vector<std::string>& texts) {
    // The blocker keeps the refill from emitting index changes. Ending at -1 leaves no datafile
    // shown until SelectDatafile picks one.
    QSignalBlocker block(datafilesCombo_);
    datafilesCombo_->clear();
    for (const std::string& text : texts) datafilesCombo_->addItem(ui::ToQ(text));
    datafilesCombo_->setCurrentIndex(-1);
}

void TMainFrm::SelectDatafile(int index) {
    QSignalBlocker block(datafilesCombo_);
    datafilesCombo_->setCurrentIndex(index);
}

int TMainFrm::SelectedDatafile() const { return datafilesCombo_->currentIndex(); }

std::string TMainFrm::DatafileText() const {
    const int index = datafilesCombo_->currentIndex();
    const auto& items = controller_->DatafileItems();
    // Without a selection, index -1, or with an index past the controller's list, the text is
    // empty.
    if (index < 0 || static_cast<size_t>(index) >= items.size()) return {};
    return items[static_cast<size_t>(index)].Text;
}

void TMainFrm::ProgressStart() { progressFrm_->Start(this); }
void TMainFrm::ProgressStop() { progressFrm_->Stop(); }
void TMainFrm::ProgressReset() { progressFrm_->Reset(); }
void TMainFrm::ProgressPosition(int value) { progressFrm_->SetPosition(value); }
void TMainFrm::ProgressWaitString(const std::string& text) { progressFrm_->SetWaitString(text); }

TInfosEvent TMainFrm::SplashInfos() {
    // The returned closure can outlive the splash, which FreeSplash deletes. QPointer turns null
    // when the window is destroyed, so later calls do nothing.
    QPointer<TSplashForm> splash(splash_);
    return [splash](const std::string& text) {
        if (splash) splash->SetInfoText(text);
    };
}

TProgressEvent TMainFrm::SplashProgress() {
    QPointer<TSplashForm> splash(splash_);
    return [splash](int value) {
        if (splash) splash->SetProgress(value);
    };
}

void TMainFrm::SplashSetVersion(const std::string& text) {
    if (splash_) splash_->SetVersionText(text);
}

void TMainFrm::SplashEnableSkip() {
    if (splash_) splash_->EnableSkip();
}

void TMainFrm::FreeSplash() {
    // Deleting a null pointer does nothing, so a second call is harmless.
    delete splash_;
    splash_ = nullptr;
}

void TMainFrm::ClearTree() {
    vListView_->Clear();
    vTreeView_->Clear();
    // The catalogue is about to go: the scan window lets go of it too.
    if (scanFrm_) scanFrm_->ForgetCatalogue();
}

void TMainFrm::RebuildTree(bool keepFocus) {
    // Uses keepFocus in two places, in the tree's own rebuild and in the check below. Only when it
    // is true and a row is still selected does the selection stay. Otherwise, as on a first load
    // with keepFocus false, the games root is selected and expanded.
    vTreeView_->Rebuild(keepFocus);
    // Every rebuild counts the games root again (a name filter, a fix, a refresh): the
    // status bar shows what it counted.
    UpdateStatusCounters();
    ShowDatabaseInfo();
    if (keepFocus && vTreeView_->FirstSelected().isValid()) return;
    vTreeView_->SetSelectedString(TQMVirtualTreeView::GamesRootText());
    const QModelIndex root = vTreeView_->FirstSelected();
    if (root.isValid()) vTreeView_->expand(root);
}

void TMainFrm::FocusTree() {
    // During start-up, before ShowMainWindow, the window is hidden and focus is left alone.
    if (isVisible()) vTreeView_->setFocus();
}

void TMainFrm::SetViewsMerged(bool merged) {
    vTreeView_->Merged = merged;
    vListView_->Merged = merged;
}

void TMainFrm::ResetSubListAndFilter() {
    // Brings back the state of a fresh datafile: no sub-list in the menu or settings, shown sets
    // recomputed from that, and an empty name filter.
    subLists_->Reset();
    Config->SubListFileName.clear();
    ApplySubList();
    nameBox_->Reset();
}

void TMainFrm::ApplySubList() {
    // Uses the emulator's split setting and the menu's names and All-except choice, then has the
    // tree count its roms again.
    qm::ApplySubList(&controller_->RomsBd(), Config->Emulator->Split(), subLists_->Names(), subLists_->AllExcept(),
                     shownGames_, shownClones_);
    vTreeView_->ResetRomCount();
}

void TMainFrm::CheckFilterActions() { qm::CheckFilterActions(*actions_, *Config); }

void TMainFrm::ApplyFilters() { qm::ApplyFilters(*actions_, *Config, *vTreeView_); }

void TMainFrm::BuildMenus() {
    // The sub-lists: a list that vanished from the folder is no longer applied.
    if (subLists_->Build(Config->GetSubListPath())) {
        Config->SubListFileName = subLists_->AppliedFile();
        ApplySubList();
        RebuildTree(true);
        UpdateStatusCounters();
        ShowDatabaseInfo();
    }
    QMenu& pages = *actions_->GamePropertiesMenu();
    QAction* gameInfo = A(TActionId::ActGameInfo);
    const TGameInfoMenu model = BuildGameInfoMenuModel(Config->DataFileOpen, controller_->XmlConfigParser().Infos,
                                                       Config->GetGameUrl());
    FillGameInfoMenu(pages, gameInfo, model, [this](int index) {
        TGamePages(controller_->XmlConfigParser().Infos).PickPage(*Config, index);
    });
    // The command itself heads its drop-down, above the pages.
    QAction* first = pages.actions().isEmpty() ? nullptr : pages.actions().first();
    pages.insertAction(first, gameInfo);
    if (first) pages.insertSeparator(first);
}

void TMainFrm::UpdateStatus() {
    UpdateStatusBar();
    UpdateStatusCounters();
    ShowDatabaseInfo();
}

void TMainFrm::UpdateStatusBar() { status_->SetTexts(StatusBarTexts(*vListView_, Config->Emulator.get())); }
void TMainFrm::UpdateStatusCounters() { status_->SetCounters(StatusCounterTexts(*vTreeView_)); }
void TMainFrm::ShowDatabaseInfo() { status_->SetDatabaseInfo(DatabaseInfoText(*vTreeView_)); }

void TMainFrm::VTreeViewChange(bool fromTree) {
    // The views are emptied once more as the window goes, maybe after the settings.
    if (!Config) return;
    // The datafile is passed only while one is open.
    const TDataFile* dataFile = Config->DataFileOpen ? Config->DataFile.get() : nullptr;
    status_->SetItemText(
        ItemStatusText(ItemTextSourceOf(fromTree, *vTreeView_, *vListView_, dataFile, Config->Emulator->Split())));
    UpdateStatusBar();
    UpdateActions();
}

void TMainFrm::UpdateActions() {
    // A selected datafile (combo index 0 or more) is one of the inputs to the action states.
    ApplyActionStates(*actions_, ComputeActionStates(SelectionOfViews(datafilesCombo_->currentIndex() >= 0,
                                                                      vTreeView_, vListView_)));
}

void TMainFrm::RefreshScan() {
    if (scanFrm_) scanFrm_->RefreshScan();
}

void TMainFrm::ActScanExecute() {
    if (!scanFrm_) return;
    scanFrm_->show();
    scanFrm_->raise();
    scanFrm_->activateWindow();
}

void TMainFrm::SaveColumnWidths() {
    // The widths are saved only when the list has a column section, which LoadColumnWidths sets
    // for the loaded datafile.
    if (!vListView_->ColumnSection().empty()) vListView_->SaveColumnWidths();
}

void TMainFrm::LoadColumnWidths(const std::string& refName) { vListView_->LoadColumnWidths(refName); }

void TMainFrm::LoadFormPositions() {
    TWidgetPlace main(this);
    // A splitter has no width of its own before the window is laid out: the pane width
    // is kept here and given to it once the window is shown.
    TSplitPosition split;
    TWidgetPlace dat(datafileForm_);
    Config->LoadFormPositions(&main, &split, datafileForm_ ? &dat : nullptr);
    // The width waits in splitRestore_ until ShowMainWindow.
    splitRestore_ = split.Position();
}

void TMainFrm::ShowMainWindow() {
    setWindowTitle(ui::ToQ(std::string("Quarmelle ") + kProgramVersion));
    show();
    // Applied after show() so the splitter has a size. 0 means no saved width, and resetting it
    // stops a later show from applying it again.
    if (splitRestore_ > 0) TSplitterPlace(splitter_).SetPosition(splitRestore_);
    splitRestore_ = 0;
    vTreeView_->setFocus();
}

}  // namespace qm
