/*
 * The datafile manager dialog. Its local tab lists the datafiles of the datafile folder and can
 * refresh, add, delete or import them from MAME. Its web tab downloads release lists from the
 * update sites and fetches the checked releases. Every action, button and tab change passes
 * through Run, which either hands the command to RunCommand or blocks re-entry and turns
 * exceptions into an error box. The constructor installs default hooks (file pickers, dialog
 * runner, site list, datutil, web page opener) that the program around it may replace. One
 * progress window is shared: its Cancel normally aborts the web releases and points at datutil
 * only while a MAME import runs.
 */
#include "ui/datafilefrm.h"

#include <QAction>
#include <QApplication>
#include <QHideEvent>
#include <QShowEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "archive/FilesTools.h"
#include "archive/archivemanager.h"
#include "archive/stringsTools.h"
#include "catalogue/DatUtil.h"
#include "catalogue/config.h"
#include "catalogue/webreleases.h"
#include "platform/Finally.h"
#include "platform/Text.h"
#include "platform/UiHooks.h"
#include "ui/commands/DatafileFolder.h"
#include "ui/DatafileModels.h"
#include "ui/commands/MameDatBuilder.h"
#include "ui/MameDatDlg.h"
#include "ui/ProgressFrm.h"
#include "ui/commands/ReleaseView.h"
#include "ui/QtUiHooks.h"
#include "ui/commands/TextConv.h"

namespace qm {

using ui::FromQ;
using ui::ToQ;

std::string SiteHomePage(const std::string& listUrl) {
    const std::string url = AddHttpPrefix(listUrl);
    const size_t scheme = url.find("://");
    const size_t slash = url.find('/', scheme + 3);
    return slash == std::string::npos ? url + "/" : url.substr(0, slash + 1);
}

// Splits at the last colon, and only when 1 to 5 digits follow it. "proxy:8080" gives host "proxy"
// and port 8080. "proxy:", "proxy:80a" and "proxy:123456" keep the whole text as host with port 0,
// which is also the result for an empty server.
void SplitProxy(const std::string& server, std::string& host, int& port) {
    host = server;
    port = 0;
    const size_t colon = server.rfind(':');
    if (colon == std::string::npos || colon + 1 == server.size()) return;
    const std::string digits = server.substr(colon + 1);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        digits.size() > 5)
        return;
    host = server.substr(0, colon);
    port = std::stoi(digits);
}

TDatafileForm::TDatafileForm(TArchiveManager* archives, QWidget* parent)
    : QDialog(parent), archives_(archives) {
    setWindowTitle(ToQ(_("Datafile manager")));
    setMinimumSize(467, 270);
    resize(560, 360);

    pageControl_ = new QTabWidget(this);
    tabLocal_ = new QWidget;
    tabWeb_ = new QWidget;
    pageControl_->addTab(tabLocal_, ToQ(_("&Local datafiles")));
    pageControl_->addTab(tabWeb_, ToQ(_("&Web datafiles")));
    statusBar_ = new QStatusBar(this);
    statusBar_->setSizeGripEnabled(false);

    // ---- Local tab ----
    localModel_ = new TLocalDatafileModel(this);
    localModel_->SetCaption(ToQ(_("Datafile name")));
    localModel_->SetIcon(QApplication::style()->standardIcon(QStyle::SP_FileIcon));
    localTree_ = new TSearchTreeView(tabLocal_);
    localTree_->setModel(localModel_);
    localTree_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    localTree_->setSortingEnabled(true);
    localTree_->sortByColumn(0, Qt::AscendingOrder);

    actRefresh_ = new QAction(ToQ(_("&Refresh")), this);
    actRefresh_->setShortcut(QKeySequence(Qt::Key_F5));
    actAdd_ = new QAction(ToQ(_("&Add...")), this);
    actMameImport_ = new QAction(ToQ(_("&Mame import...")), this);
    actDeleteFile_ = new QAction(ToQ(_("&Delete")), this);
    actDeleteFile_->setShortcut(QKeySequence(Qt::Key_Delete));
    actDeleteFile_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // The local actions hang on the tab, so their shortcuts work while it is shown. Delete hangs
    // on the tree with a widget-with-children context, so the Delete key removes files only when
    // the tree has focus, not while typing elsewhere.
    for (QAction* a : {actRefresh_, actAdd_, actMameImport_}) tabLocal_->addAction(a);
    localTree_->addAction(actDeleteFile_);
    // Each handler is wrapped in Run, so a second trigger during a running command is dropped and
    // errors show as a box.
    connect(actRefresh_, &QAction::triggered, this, [this] { Run([this] { ActRefreshExecute(); }); });
    connect(actAdd_, &QAction::triggered, this, [this] { Run([this] { ActAddExecute(); }); });
    connect(actMameImport_, &QAction::triggered, this, [this] { Run([this] { ActMameImportExecute(); }); });
    connect(actDeleteFile_, &QAction::triggered, this, [this] { Run([this] { ActDeleteFileExecute(); }); });

    auto* localButtons = new QVBoxLayout;
    for (QAction* a : {actRefresh_, actAdd_, actMameImport_, actDeleteFile_}) {
        auto* button = new QPushButton(a->text(), tabLocal_);
        // Without auto-default, a focused button does not become the default, so Enter does not
        // click it.
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, a, &QAction::trigger);
        localButtons->addWidget(button);
    }
    localButtons->addStretch(1);
    auto* localClose = new QPushButton(ToQ(_("&Close")), tabLocal_);
    localClose->setAutoDefault(false);
    connect(localClose, &QPushButton::clicked, this, &QDialog::close);
    localButtons->addWidget(localClose);
    auto* localLayout = new QHBoxLayout(tabLocal_);
    localLayout->addWidget(localTree_, 1);
    localLayout->addLayout(localButtons);

    // ---- Web tab ----
    releaseModel_ = new TReleaseModel(this);
    releaseTree_ = new TSearchTreeView(tabWeb_);
    releaseTree_->setModel(releaseModel_);
    releaseTree_->setItemDelegate(new TGridDelegate(releaseTree_));
    releaseTree_->setSelectionBehavior(QAbstractItemView::SelectRows);
    releaseTree_->setSortingEnabled(true);
    releaseTree_->sortByColumn(rcName, Qt::AscendingOrder);
    releaseTree_->header()->setStretchLastSection(true);
    folderCombo_ = new QComboBox(tabWeb_);
    folderCombo_->setMinimumWidth(140);
    refreshBtn_ = new QPushButton(ToQ(_("&Refresh")), tabWeb_);
    downloadBtn_ = new QPushButton(ToQ(_("&Download")), tabWeb_);
    auto* webClose = new QPushButton(ToQ(_("&Close")), tabWeb_);
    for (QPushButton* b : {refreshBtn_, downloadBtn_, webClose}) b->setAutoDefault(false);
    connect(folderCombo_, &QComboBox::activated, this, [this] { Run([this] { FolderComboClick(); }); });
    connect(refreshBtn_, &QPushButton::clicked, this, [this] { Run([this] { RefreshBtnClick(); }); });
    connect(downloadBtn_, &QPushButton::clicked, this, [this] { Run([this] { DownloadBtnClick(); }); });
    connect(webClose, &QPushButton::clicked, this, &QDialog::close);
    auto* webBar = new QHBoxLayout;
    webBar->addWidget(folderCombo_);
    webBar->addStretch(1);
    webBar->addWidget(refreshBtn_);
    webBar->addWidget(downloadBtn_);
    webBar->addWidget(webClose);
    auto* webLayout = new QVBoxLayout(tabWeb_);
    webLayout->addWidget(releaseTree_, 1);
    webLayout->addLayout(webBar);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 0);
    layout->addWidget(pageControl_, 1);
    layout->addWidget(statusBar_);
    connect(pageControl_, &QTabWidget::currentChanged, this,
            [this](int index) { Run([this, index] { PageControl1Change(index); }); });

    // ---- Progress window and web releases ----
    progressFrm_ = std::make_unique<TProgressFrm>();
    progressFrm_->SetTitle(_("Please wait..."));
    progressFrm_->SetWaitString(_("Processing..."));
    progressFrm_->SetCancelMessage(_("Cancelling. Please wait..."));
    progressFrm_->SetShowCancelButton(true);
    progressFrm_->SetShowProgressBar(true);
    progressFrm_->SetMin(0);
    progressFrm_->SetMax(100);

    webReleases_ = std::make_unique<TWebReleases>();
    // With no Config the web releases keep their own list file, download folder and proxy.
    if (Config) {
        webReleases_->ListFileName = Config->GetHomePath() + "quarmelle.inf";
        webReleases_->DownloadDir = Config->GetDatafilePath();
        std::string host;
        int port = 0;
        SplitProxy(Config->GetProxyServer(), host, port);
        webReleases_->SetProxy(host);
        webReleases_->SetProxyPort(port);
    }
    // The web releases report into the shared progress window; its Cancel aborts them until a MAME
    // import replaces it for a while.
    webReleases_->OnProgressText = [this](const std::string& text) { progressFrm_->SetWaitString(text); };
    webReleases_->OnProgressPosition = [this](int position) { progressFrm_->SetPosition(position); };
    progressFrm_->SetOnCancel([this] { webReleases_->Abort(); });

    mameDatFrm_ = new TMameDatFrm(this);

    // ---- Defaults of what the program around provides ----
    ChooseDatafiles = [this] {
        std::vector<std::string> files;
        const QStringList names = QFileDialog::getOpenFileNames(
            this, ToQ(_("Select one or more datafiles.")), {}, ToQ(_("Quarmelle datafiles (*.zip *.dat)")));
        for (const QString& name : names) files.push_back(FromQ(name));
        return files;
    };
    ChooseMameExe = [this] {
        return FromQ(QFileDialog::getOpenFileName(this, ToQ(_("Select a mame program.")), QStringLiteral("/usr/games"),
                                                  ToQ(_("All files (*)"))));
    };
    RunMameDialog = [](TMameDatFrm& dialog) { return dialog.exec() == QDialog::Accepted; };
    UpdateSites = [] {
        TQmXmlConfigParser parser;
        parser.SetConfigXmlFileName((Config ? Config->GetXmlPath() : std::string()) + "config.xml");
        // A faulty config file still yields the sites parsed before the fault, since WebUpdates is
        // read after the catch.
        try {
            parser.Parse("");
        } catch (const qmxmlparser::EBadConfigFile&) {
            // The main window has told of the fault; every site that could be read is offered.
        }
        return parser.WebUpdates;
    };
    DatUtil = []() -> TDatUtil* { return Config ? Config->DatUtil.get() : nullptr; };
    OpenWebPage = [](const std::string& url) { OpenWithDesktop(url); };
}

TDatafileForm::~TDatafileForm() = default;

// Precedence: the manager given to the constructor, then the one of Config, and else one owned by
// the form. The owned one is made on first need, once, with the temp directory set.
TArchiveManager& TDatafileForm::Archives() {
    if (archives_) return *archives_;
    if (Config && Config->ArchiveManager) return *Config->ArchiveManager;
    if (!ownArchives_) {
        ownArchives_ = std::make_unique<TArchiveManager>();
        ownArchives_->SetTempDir(GetTempDirectory());
    }
    return *ownArchives_;
}

std::string TDatafileForm::DatafileFolder() const { return Config ? Config->GetDatafilePath() : std::string(); }

// With RunCommand set, only the silent abort is swallowed here; other exceptions go to RunCommand
// and busy_ is not consulted. Otherwise a call while busy_ is set is ignored, for example a click
// delivered while the progress window pumps events.
void TDatafileForm::Run(const std::function<void()>& command) {
    if (RunCommand) {
        RunCommand([&command] {
            try {
                command();
            } catch (const webreleases::ESilentAbort&) {
            }
        });
        return;
    }
    if (busy_) return;
    busy_ = true;
    try {
        command();
    } catch (const webreleases::ESilentAbort&) {
    } catch (const std::exception& e) {
        // The error is shown, and busy_ is still cleared below, so later commands run again.
        UiHooks().MessageDlg(e.what(), TMsgDlgType::mtError, mbOK);
    }
    busy_ = false;
}

void TDatafileForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous shows, such as restoring from minimised, keep the list and tab as they are; only
    // a show by the program refills.
    if (event->spontaneous()) return;
    Run([this] {
        FillLocalTree();
        pageControl_->setCurrentWidget(tabLocal_);
    });
}

void TDatafileForm::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    // Escape and the window's own close button hide the window as well as Close does.
    if (!event->spontaneous() && OnClosed) OnClosed();
}

void TDatafileForm::FillLocalTree() {
    TBusyCursor busy;
    localModel_->SetRows(ListLocalDatafiles(DatafileFolder(), Archives()));
    // Sorts again by the header's current direction, so new rows match what the header shows.
    localModel_->sort(0, localTree_->header()->sortIndicatorOrder());
}

void TDatafileForm::ActDeleteFileExecute() {
    const QModelIndexList selected = localTree_->selectionModel()->selectedRows();
    if (selected.isEmpty()) return;
    if (UiHooks().MessageDlg(_("Delete selected datafile(s) ?"), TMsgDlgType::mtWarning, mbYes | mbNo) != mrYes)
        return;
    // Rows are sorted, so files are deleted, and recorded in removed, in ascending row order.
    std::vector<size_t> rows;
    for (const QModelIndex& index : selected) rows.push_back(static_cast<size_t>(index.row()));
    std::sort(rows.begin(), rows.end());
    std::vector<TLocalDatafile> all = localModel_->Rows();
    std::vector<size_t> removed;
    // The destructor runs when the method leaves, including when DeleteLocalDatafile throws. If
    // rows 1 and 3 of five are selected and row 3 fails, removed is {1}: four rows stay,
    // OnDatafilesChanged fires, and the exception then reaches Run.
    struct TRefill {
        TDatafileForm& form;
        std::vector<TLocalDatafile>& all;
        std::vector<size_t>& removed;
        ~TRefill() {
            // The rows that are gone leave the list, also when a later one failed.
            const int next = RowAfterRemoval(all.size(), removed);
            std::vector<TLocalDatafile> left;
            for (size_t i = 0; i < all.size(); ++i)
                if (std::find(removed.begin(), removed.end(), i) == removed.end()) left.push_back(all[i]);
            form.localModel_->SetRows(std::move(left));
            form.localModel_->sort(0, form.localTree_->header()->sortIndicatorOrder());
            if (next >= 0) {
                const QModelIndex index = form.localModel_->index(next, 0);
                form.localTree_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
            }
            if (!removed.empty() && form.OnDatafilesChanged) form.OnDatafilesChanged();
        }
    } refill{*this, all, removed};
    TBusyCursor busy;
    for (const size_t row : rows) {
        DeleteLocalDatafile(all[row], Archives());
        // A row is recorded only after its file was deleted, so a failed one stays in the list.
        removed.push_back(row);
    }
}

void TDatafileForm::ActAddExecute() {
    const std::vector<std::string> files = ChooseDatafiles ? ChooseDatafiles() : std::vector<std::string>{};
    if (files.empty()) return;
    const int added = AddDatafiles(files, DatafileFolder());
    // The tree is refilled even when nothing was added, but the change event fires only for added
    // files.
    FillLocalTree();
    if (added > 0 && OnDatafilesChanged) OnDatafilesChanged();
}

void TDatafileForm::ActMameImportExecute() {
    const std::string exe = ChooseMameExe ? ChooseMameExe() : std::string();
    if (exe.empty()) return;
    TDatUtil* datUtil = DatUtil ? DatUtil() : nullptr;
    // Without a datutil from the hook the import ends silently, before the dialog is shown.
    if (!datUtil) return;
    datUtil->MameExe = exe;
    mameDatFrm_->SetExeFile(exe);
    // The folder is read when the dialog asks, not now.
    mameDatFrm_->DestinationFolder = [this] { return DatafileFolder(); };
    if (!RunMameDialog || !RunMameDialog(*mameDatFrm_)) return;
    {
        // The emulator and datutil can run for minutes: Cancel stops the one running.
        progressFrm_->SetOnCancel([datUtil] { datUtil->Abort = true; });
        progressFrm_->SetWaitString(_("Creating dat..."));
        progressFrm_->Start(this);
        TFinally end([this] {
            progressFrm_->Stop();
            progressFrm_->SetOnCancel([this] { webReleases_->Abort(); });
        });
        BuildMameDatafile(*datUtil, mameDatFrm_->Request(), DatafileFolder(), Config ? Config->ProgramVersion : "",
                          MameDatafileVersionToday(),
                          [this](const std::string& text) { statusBar_->showMessage(ToQ(text)); });
    }
    // Reached only when the build returned, since an exception skips it.
    if (OnDatafilesChanged) OnDatafilesChanged();
}

void TDatafileForm::PageControl1Change(int index) {
    // The web list is fetched on the first switch to the web tab while webListPending_ is set.
    // Later switches keep the list until Refresh is clicked.
    if (pageControl_->widget(index) != tabWeb_ || !webListPending_) return;
    webListPending_ = false;
    RefreshBtnClick();
}

void TDatafileForm::ClearWebList() {
    folderCombo_->clear();
    releaseModel_->Clear();
}

void TDatafileForm::RefreshBtnClick() {
    progressFrm_->Start(this);
    try {
        releaseModel_->Clear();
        // Sites are emptied before the hook runs, so a failing UpdateSites leaves no stale sites
        // behind.
        webReleases_->Sites.clear();
        const TQmWebUpdates sites = UpdateSites ? UpdateSites() : TQmWebUpdates{};
        webReleases_->Sites = ReleaseSiteEntries(sites);
        webReleases_->DownloadReleaseLists();
        FillFolderCombo();
        FillReleaseTree();
    } catch (const webreleases::ESilentAbort&) {
        // Cancel and errors both leave an empty folder combo and tree rather than a half-filled
        // list.
        ClearWebList();
    } catch (const std::exception& e) {
        UiHooks().MessageDlg(e.what(), TMsgDlgType::mtError, mbOK);
        ClearWebList();
    }
    progressFrm_->Stop();
}

void TDatafileForm::FillFolderCombo() {
    // The previous choice is remembered by text, so it can be selected again among the new
    // folders.
    const QString kept = folderCombo_->currentText();
    const std::vector<std::string> folders = ReleaseFolders(webReleases_->Releases);
    folderCombo_->clear();
    for (const std::string& folder : folders) folderCombo_->addItem(ToQ(folder));
    std::vector<std::string> shown;
    // The texts are read back from the combo, so both sides of the comparison went through the
    // same QString conversion.
    for (int i = 0; i < folderCombo_->count(); ++i) shown.push_back(FromQ(folderCombo_->itemText(i)));
    folderCombo_->setCurrentIndex(KeptFolderIndex(shown, FromQ(kept)));
}

void TDatafileForm::FillReleaseTree() {
    // With no releases the tree is emptied and the folder filter is not consulted.
    if (webReleases_->Releases.Count() == 0) {
        releaseModel_->Clear();
        return;
    }
    releaseModel_->SetRows(ReleaseRowsOf(webReleases_->Releases, FromQ(folderCombo_->currentText())));
    releaseTree_->resizeColumnToContents(rcName);
}

void TDatafileForm::DownloadBtnClick() {
    const std::vector<const TWebRecord*> records = releaseModel_->CheckedRecords();
    if (records.empty()) {
        UiHooks().MessageDlg(_("Check datafiles you want to download."), TMsgDlgType::mtInformation, mbOK);
        return;
    }
    // Declared after Start, so on every exit, including a throw from DownloadReleases, the
    // progress window stops and both lists refill. Refill errors are shown rather than thrown from
    // the destructor, and OnDatafilesChanged fires even when nothing was fetched.
    struct TFinish {
        TDatafileForm& form;
        ~TFinish() {
            form.progressFrm_->Stop();
            try {
                form.FillReleaseTree();
                form.FillLocalTree();
            } catch (const std::exception& e) {
                UiHooks().MessageDlg(e.what(), TMsgDlgType::mtError, mbOK);
            }
            if (form.OnDatafilesChanged) form.OnDatafilesChanged();
        }
    };
    TBusyCursor busy;
    progressFrm_->Start(this);
    TFinish finish{*this};
    // The home page of the site of the first checked record opens once in the form's lifetime, on
    // the first download.
    if (!siteShown_) {
        siteShown_ = true;
        if (OpenWebPage) OpenWebPage(SiteHomePage(records.front()->SiteUrl));
    }
    // One progress step per record, so with three checked records the bar runs 0 to 3.
    progressFrm_->SetMax(static_cast<int>(records.size()));
    progressFrm_->SetPosition(0);
    webReleases_->DownloadDir = DatafileFolder();
    // Archives() returns a manager that outlives the call: external, from Config, or owned by the
    // form.
    webReleases_->ArchiveManager = &Archives();
    DownloadReleases(*webReleases_, records,
                     {[this](const std::string& text) { progressFrm_->SetWaitString(text); },
                      [this] { progressFrm_->StepIt(); }, [this] { return progressFrm_->Cancelled(); }});
}

}  // namespace qm
