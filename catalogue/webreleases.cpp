/*
 * Fetches release lists from the configured sites and downloads datafiles over Qt's network stack,
 * each transfer run to its end inside Get by a local event loop. DownloadReleaseLists walks Sites,
 * fetches each list into a memory buffer, judges what came and parses it into Releases, then
 * rebuilds the ReleasesByName index on the way out. DownloadDatafile streams a record's file into
 * a private staging folder through THeadSink, judges its first bytes, runs the datafile check, and
 * only then puts it in place of the old file. current_ holds the transfer in progress, which Abort
 * and the destructor cancel, while stop_ and Aborted carry a cancellation from the proxy prompt or
 * the user back to the callers.
 */
#include "catalogue/webreleases.h"

#include <QAuthenticator>
#include <QBuffer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <algorithm>
#include <cctype>

#include "archive/FilesTools.h"
#include "archive/qmZip.h"
#include "archive/stringsTools.h"
#include "catalogue/DataFile.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "platform/UiHooks.h"

namespace qm {

namespace {

// The search resumes after the inserted text, so it is never rescanned: replacing " " with "%20"
// in "a b c" gives "a%20b%20c" in two steps.
void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
    for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) s.replace(p, from.size(), to);
}

std::string WithScheme(const std::string& url) {
    return url.find("://") == std::string::npos ? "http://" + url : url;
}

// The query is cut first, so a "/" inside it is not taken as a folder: "a/b/c.dat?x=1/2" gives
// "c.dat"; an address ending with "/" gives an empty name.
std::string DocumentName(const std::string& url) {
    std::string path = url;
    if (auto q = path.find('?'); q != std::string::npos) path.erase(q);
    const auto p = path.rfind('/');
    return p == std::string::npos ? path : path.substr(p + 1);
}

// Passes every byte on to the target and keeps the first few, so that what arrived can
// be judged before it takes the old file's place.
class THeadSink : public QIODevice {
public:
    // The sink opens itself write-only, so Get can write to it without the caller opening it.
    explicit THeadSink(QIODevice& target) : target_(target) { open(QIODevice::WriteOnly); }
    const std::string& Head() const { return head_; }
    int64_t Total() const { return total_; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    // A short write by the target fails the whole write with the target's error text, so the size
    // check in Get sees the mismatch and aborts. Head keeps only the first 4096 bytes: chunks of
    // 3000 and 3000 keep all of the first and 1096 of the second, while total_ counts all 6000.
    qint64 writeData(const char* data, qint64 size) override {
        const qint64 written = target_.write(data, size);
        if (written != size) {
            setErrorString(target_.errorString());
            return -1;
        }
        if (head_.size() < kHeadBytes)
            head_.append(data, static_cast<size_t>(std::min<qint64>(size, static_cast<qint64>(kHeadBytes - head_.size()))));
        total_ += size;
        return size;
    }

private:
    static constexpr size_t kHeadBytes = 4096;
    QIODevice& target_;
    std::string head_;
    int64_t total_ = 0;
};

// A starts-with test for the zip local file header, or for the end-of-central-directory record
// that opens an archive with no entries.
bool IsZip(const std::string& head) {
    return head.rfind("PK\x03\x04", 0) == 0 || head.rfind("PK\x05\x06", 0) == 0;
}

// The text after a byte-order mark and blanks, lower-cased.
std::string LoweredStart(const std::string& head) {
    // Skips a UTF-8 byte-order mark, then leading whitespace, before lowering the rest.
    size_t start = head.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    while (start < head.size() && std::isspace(static_cast<unsigned char>(head[start]))) ++start;
    return LowerCase(head.substr(start));
}

// A web page (an error or login page served with status 200): markup that names html,
// whatever comes first (an XML prolog, a comment, a doctype). Neither a datafile nor a
// release list ever begins with "<".
bool IsWebPage(const std::string& head) {
    // Only the head is searched: "<!doctype html>" is a page, while "<?xml ...>" with no "html" in
    // the first 4096 bytes is not.
    const std::string text = LoweredStart(head);
    return !text.empty() && text[0] == '<' && text.find("html") != std::string::npos;
}

// The first line that holds anything, for telling what came instead.
std::string FirstLine(const std::string& head) {
    // Each piece is trimmed; the result is empty when every line is blank.
    std::string line;
    for (const std::string& piece : TWebReleases::SplitLines(head)) {
        line = Trim(piece);
        if (!line.empty()) break;
    }
    return line;
}

// The datafile check unpacks the datafile entry into the temporary folder and reads it
// into memory, so an entry whose headers promise more than limit is refused before a
// byte of it is unpacked; the unzip layer never writes more of an entry than its
// headers say. A zip that cannot be listed is left to the check, which says why.
void RefuseOversizedEntries(const std::string& zip, const std::string& request, int64_t limit) {
    // Sizes come from the archive's headers, so the refusal happens before anything is unpacked.
    // Control characters in an entry's name become "?" so the message stays readable.
    TArchiveItems items;
    TQMZip::ListEntries(zip, items);
    for (const TArchiveItem& item : items) {
        if (item.Size <= limit) continue;
        std::string entry = item.GetFullName();
        for (char& c : entry)
            if (static_cast<unsigned char>(c) < 32) c = '?';
        throw webreleases::ECantDownloadFile(
            Fmt(_("The download from %1 was refused: %2 in it unpacks to %3, more than %4, the most a datafile "
                  "may take."),
                {request, entry, FormatSize(item.Size), FormatSize(limit)}));
    }
}

}  // namespace

// A record needs non-blank fields 1 and 2 and a non-blank ninth field, its address;
// ParseReleaseList drops the others.
bool TWebRecord::IsValid() const {
    return !Trim(Fields[1]).empty() && !Trim(Fields[2]).empty() && !Trim(RawField9).empty();
}

void TWebRecordList::Add(std::unique_ptr<TWebRecord> record) { records_.push_back(std::move(record)); }

// The proxy prompt is pre-filled with the last user and password, and what is entered is kept for
// later prompts and for ApplyProxy. A cancelled prompt sets stop_, which makes
// DownloadReleaseLists raise ESilentAbort after this site.
TWebReleases::TWebReleases() : http_(std::make_unique<QNetworkAccessManager>()) {
    QObject::connect(http_.get(), &QNetworkAccessManager::proxyAuthenticationRequired,
                     [this](const QNetworkProxy& proxy, QAuthenticator* authenticator) {
                         std::string user = proxyUser_;
                         std::string password = proxyPassword_;
                         const std::string line = Fmt(_("Connection to %1"), {proxy.hostName().toStdString()});
                         if (!UiHooks().LoginQuery(_("Proxy authentication"), line, user, password)) {
                             // Left empty, the request fails with the proxy's refusal.
                             stop_ = true;
                             return;
                         }
                         proxyUser_ = user;
                         proxyPassword_ = password;
                         authenticator->setUser(QString::fromStdString(user));
                         authenticator->setPassword(QString::fromStdString(password));
                     });
}

// current_ is set only while Get waits on its loop, so this cancels a transfer still running.
TWebReleases::~TWebReleases() {
    if (current_) current_->abort();
}

void TWebReleases::SetStatus(const std::string& text) {
    if (OnProgressText) OnProgressText(text);
}

void TWebReleases::SetProgress(int current, int total) {
    if (!OnProgressPosition) return;
    // Percent plus one, capped: 1 of 3 gives 34, 3 of 3 gives min(100, 101) = 100; a total of 0
    // gives 100.
    OnProgressPosition(total == 0 ? 100 : std::min(100, current * 100 / total + 1));
}

// Aborted is set before abort() so that Get can tell a user's cancel from a timeout, which end in
// the same OperationCanceledError.
void TWebReleases::Abort() {
    if (!current_) return;
    Aborted = true;
    SetStatus(_("Abort"));
    current_->abort();
}

// Called at every request, so a proxy changed between requests applies to the next one; an empty
// host sets NoProxy on the manager explicitly.
void TWebReleases::ApplyProxy() {
    if (proxyHost_.empty()) {
        http_->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        return;
    }
    QNetworkProxy proxy(Socks5 ? QNetworkProxy::Socks5Proxy : QNetworkProxy::HttpProxy,
                        QString::fromStdString(proxyHost_), static_cast<quint16>(proxyPort_),
                        QString::fromStdString(proxyUser_), QString::fromStdString(proxyPassword_));
    http_->setProxy(proxy);
}

// Resets Aborted, runs the request to its end in a nested event loop and sorts the outcome into
// ok, overLimit, error and httpStatus. Redirects are followed unless they go from https to http.
TWebReleases::TResult TWebReleases::Get(const std::string& url, QIODevice& sink, const std::string& documentName,
                                        int64_t maxBytes) {
    TResult result;
    Aborted = false;
    ApplyProxy();
    QNetworkRequest request(QUrl::fromEncoded(QByteArray::fromStdString(url), QUrl::TolerantMode));
    request.setTransferTimeout(TransferTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    SetStatus(_("Dns lookup"));
    QNetworkReply* reply = http_->get(request);
    current_ = reply;
    bool bodyStarted = false;
    int64_t received = 0;
    bool overLimit = false;
    std::string localError;
    auto statusOf = [reply] { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); };
    QObject::connect(reply, &QNetworkReply::socketStartedConnecting, [this] { SetStatus(_("Connection")); });
    QObject::connect(reply, &QNetworkReply::requestSent, [this] { SetStatus(_("Request datafile")); });
    // The handler captures locals by reference, which holds because the loop below runs before Get
    // returns. A non-2xx body is read and dropped. With maxBytes 1000, chunks of 600 and 600 bring
    // received to 1200 and the second chunk is never written; maxBytes 0 sets no limit.
    QObject::connect(reply, &QNetworkReply::readyRead, [&, reply] {
        const int status = statusOf();
        const QByteArray data = reply->readAll();
        if (status < 200 || status > 299) return;  // an error page is not the document
        if (!bodyStarted) {
            bodyStarted = true;
            SetStatus(Fmt(_("Loading datafile %1"), {documentName}));
        }
        received += data.size();
        if (maxBytes > 0 && received > maxBytes) {
            overLimit = true;
            reply->abort();
            return;
        }
        if (sink.write(data) != data.size()) {
            localError = sink.errorString().toStdString();
            reply->abort();
        }
    });
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply already finished would never emit finished again, so the loop is entered only while
    // it runs.
    if (!reply->isFinished()) loop.exec();
    current_ = nullptr;

    // The order of these checks matters: an abort for the limit or for a failed write also leaves
    // OperationCanceledError, so those causes are taken first. Seconds round up: a limit of 30500
    // ms is reported as 31.
    result.httpStatus = statusOf();
    if (overLimit) {
        result.overLimit = true;  // the caller names the limit in words of what it fetched
    } else if (!localError.empty()) {
        result.error = localError;
    } else if (reply->error() == QNetworkReply::OperationCanceledError && !Aborted) {
        // Nobody pressed Cancel: the transfer's own time limit stopped it.
        result.error = Fmt(_("%1 sent nothing for %2 seconds: the transfer timed out."),
                           {url, std::to_string((TransferTimeoutMs + 999) / 1000)});
    } else if (reply->error() == QNetworkReply::UnknownContentError && result.httpStatus >= 200 &&
               result.httpStatus <= 299 && reply->hasRawHeader("Content-Encoding")) {
        // The transfer's own words on a body that does not uncompress name no reason.
        const std::string encoding = reply->rawHeader("Content-Encoding").toStdString();
        result.error = Fmt(_("%1 said it sent its answer compressed as \"%2\", but what came is not %2 data: it "
                             "could not be uncompressed."),
                           {url, encoding});
        // Only the part of Qt's text after its first ": " is added, and only when it is not blank.
        const std::string detail = reply->errorString().toStdString();
        if (const auto colon = detail.find(": "); colon != std::string::npos && !Trim(detail.substr(colon + 2)).empty())
            result.error += " (" + Trim(detail.substr(colon + 2)) + ")";
    } else if (reply->error() != QNetworkReply::NoError) {
        result.error = reply->errorString().toStdString();
    } else if (result.httpStatus != 0 && (result.httpStatus < 200 || result.httpStatus > 299)) {
        result.error = std::to_string(result.httpStatus) + " " +
                       reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().toStdString();
    } else {
        result.ok = true;
    }
    // The reply is freed on a later pass of the event loop, after this call returns.
    reply->deleteLater();
    if (result.ok) SetStatus(_("Ready"));
    return result;
}

// Busy refuses a second run while this one waits in its nested loops. TFinish runs on return and
// on any exception, so the index is rebuilt from the records parsed up to there and Busy and the
// status are cleared either way.
void TWebReleases::DownloadReleaseLists() {
    if (Busy) return;
    Busy = true;
    // Both lists are emptied together, so that no index entry outlives its record.
    ReleasesByName.clear();
    Releases.ClearObj();
    stop_ = false;
    struct TFinish {
        TWebReleases& self;
        ~TFinish() {
            self.ReleasesByName.clear();
            for (size_t i = 0; i < self.Releases.Count(); ++i)
                self.ReleasesByName.emplace(self.Releases.Name(i), &self.Releases.GetItem(i));
            self.Busy = false;
            self.SetStatus("");
        }
    } finish{*this};

    for (size_t i = 0; i < Sites.size() && !stop_; ++i) {
        const std::string& site = Sites[i];
        // An entry is "name|address"; without "|" the whole entry is both name and address.
        const auto bar = site.find('|');
        const std::string name = bar == std::string::npos ? site : site.substr(0, bar);
        const std::string url = bar == std::string::npos ? site : site.substr(bar + 1);
        SetStatus(Fmt(_("Connecting to web site %1..."), {name}));
        QByteArray body;
        TResult r;
        // Only a 404 asks to retry: Yes fetches the same address again, No stops every remaining
        // site. Other failures leave the loop with their error.
        for (;;) {
            body.clear();  // a retried request starts afresh
            QBuffer buffer(&body);
            buffer.open(QIODevice::WriteOnly);
            r = Get(url, buffer, DocumentName(url), MaxListBytes);
            if (r.overLimit)
                r.error = Fmt(_("The release list was stopped: it passed %1, the most a release list may take."),
                              {FormatSize(MaxListBytes)});
            if (r.ok || stop_) break;
            if (Aborted) {
                stop_ = true;
                break;
            }
            if (r.httpStatus == 404) {
                const int answer = UiHooks().MessageDlg(url + "\n" + r.error + "\n" + _("Continue ?"),
                                                        TMsgDlgType::mtError, mbYes | mbNo);
                if (answer == mrYes) continue;
                stop_ = true;
            }
            break;
        }
        // A list that fails any of these judgments falls through to the error path below instead
        // of counting as a site done.
        if (r.ok) {
            // What is not a list (nothing, a web page served as one) says so, rather
            // than adding nothing in silence.
            const std::string bytes = body.toStdString();
            if (Trim(bytes).empty())
                r.error = _("The release list is empty.");
            else if (IsWebPage(bytes))
                r.error = _("The server sent a web page, not a release list.");
            else if (!ParseReleaseList(site, SplitLines(bytes), Releases))
                r.error = _("This is not a release list: it has no [info] and [datafiles] sections.");
            if (r.error.empty()) {
                SetProgress(static_cast<int>(i + 1), static_cast<int>(Sites.size()));
                continue;
            }
        }
        // When stop_ is set (proxy prompt cancelled, Abort, or No to a 404) the run ends with
        // ESilentAbort; otherwise the error is shown and the next site is tried.
        if (stop_) throw webreleases::ESilentAbort(r.error);
        UiHooks().MessageDlg(url + ":\n" + r.error, TMsgDlgType::mtError, mbOK);
    }
}

// CR, LF and CRLF each end a line: "a\r\nb\n\nc" gives "a", "b", "", "c", and a final line end
// adds no empty line.
std::vector<std::string> TWebReleases::SplitLines(const std::string& bytes) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r' && bytes[i] != '\n') continue;
        lines.push_back(bytes.substr(start, i - start));
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < bytes.size()) lines.push_back(bytes.substr(start));
    return lines;
}

// Returns false when there is no "[info]" line or no "[datafiles]" line after it. Section heads
// match whole lines, lower-cased but not trimmed. Invalid records are dropped without making the
// result false.
bool TWebReleases::ParseReleaseList(const std::string& siteEntry, const std::vector<std::string>& lines,
                                    TWebRecordList& list) {
    const auto bar = siteEntry.find('|');
    const std::string siteName = bar == std::string::npos ? siteEntry : siteEntry.substr(0, bar);
    const std::string siteUrl = WithScheme(bar == std::string::npos ? siteEntry : siteEntry.substr(bar + 1));

    size_t i = 0;
    while (i < lines.size() && LowerCase(lines[i]) != "[info]") ++i;
    if (i == lines.size()) return false;
    std::string romType, email;
    for (++i; i < lines.size() && LowerCase(lines[i]) != "[datafiles]"; ++i) {
        const auto eq = lines[i].find('=');
        if (eq == std::string::npos) continue;
        // Keys are compared lower-cased and trimmed; a later line with the same key replaces the
        // earlier value.
        const std::string key = LowerCase(Trim(std::string_view(lines[i]).substr(0, eq)));
        const std::string value = Trim(std::string_view(lines[i]).substr(eq + 1));
        if (key == "romtype") romType = value;
        else if (key == "email") email = value;
    }
    if (i == lines.size()) return false;

    for (++i; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (Trim(line).empty()) continue;
        auto record = std::make_unique<TWebRecord>();
        record->SiteName = siteName;
        record->SiteUrl = siteUrl;
        record->SiteEmail = email;
        record->RomType = romType;
        size_t pos = 0;
        std::string field9;
        // Once the last ";" is passed, pos becomes size plus one so the remaining fields stay
        // empty: "a;b" fills fields 0 and 1 and stops at field 2.
        for (size_t f = 0; f < 9; ++f) {
            if (pos > line.size()) break;
            const auto semi = line.find(';', pos);
            const size_t end = semi == std::string::npos ? line.size() : semi;
            const std::string field = Trim(std::string_view(line).substr(pos, end - pos));
            if (f < 8)
                record->Fields[f] = field;
            else
                field9 = field;
            pos = semi == std::string::npos ? line.size() + 1 : semi + 1;
        }
        // Whatever follows the ninth field (";;" at the end, fields a later list format
        // added) is no part of the address.
        record->RawField9 = field9;
        // RequestUrl keeps the escapes for the request, while Url has four of them decoded:
        // "dats/My%20Set%20%281%29.zip" shows as "dats/My Set (1).zip".
        if (!field9.empty()) {
            record->RequestUrl = WithScheme(field9);
            std::string decoded = record->RequestUrl;
            ReplaceAll(decoded, "%20", " ");
            ReplaceAll(decoded, "%28", "(");
            ReplaceAll(decoded, "%29", ")");
            ReplaceAll(decoded, "%23", "#");
            record->Url = decoded;
        }
        if (record->IsValid()) list.Add(std::move(record));
    }
    return true;
}

// The last "/"-separated token of the address, without its query, made a valid file name; an
// empty, "." or ".." result gives empty, so the target never names the folder itself.
std::string TWebReleases::LocalFileName(const std::string& url) {
    std::string name = GetLastToken(url, '/');
    if (auto q = name.find('?'); q != std::string::npos) name.erase(q);
    name = MakeValidFileName(name);
    if (name.empty() || name == "." || name == "..") return {};
    return name;
}

// Returns the path written, or an empty string while another transfer runs. The staging
// QTemporaryDir removes itself and its contents when it goes out of scope, on every throw as well.
std::string TWebReleases::DownloadDatafile(const TWebRecord& record) {
    if (current_) return {};  // one transfer at a time
    std::string dir = DownloadDir;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    TFileStat st;
    if (dir.empty() || Fs().Stat(dir, st) != 0 || !st.isDir)
        throw webreleases::ECantDownloadFile(Fmt(_("Folder %1 not found."), {DownloadDir}));
    const std::string name = LocalFileName(record.Url);
    if (name.empty())
        throw webreleases::ECantDownloadFile(Fmt(_("No file name in the address %1."), {record.Url}));
    const std::string target = dir + name;

    // What arrives is kept in a folder of the process's own, under the name it will
    // have, and read there as the datafile list will read it. Only what the reader
    // accepts goes beside the old file and then takes its place.
    const std::string temp = GetTempDirectory();
    QTemporaryDir staging(QString::fromStdString(temp + "download-XXXXXX"));
    if (!staging.isValid())
        throw webreleases::ECantDownloadFile(
            Fmt(_("Cannot create a temporary folder in %1: %2"), {temp, staging.errorString().toStdString()}));
    const std::string work = staging.path().toStdString() + "/" + name;
    QFile file(QString::fromStdString(work));
    if (!file.open(QIODevice::WriteOnly)) throw webreleases::ECantDownloadFile(file.errorString().toStdString());
    std::string request = record.RequestUrl.empty() ? WithScheme(record.Url) : record.RequestUrl;
    // Url holds decoded spaces, so they are escaped again before the request; the other decoded
    // characters are sent as they stand.
    ReplaceAll(request, " ", "%20");
    stop_ = false;
    THeadSink sink(file);
    const TResult r = Get(request, sink, name, MaxDownloadBytes);
    // Closed before the checks, so the datafile check reads the complete file.
    file.close();
    if (!r.ok) {
        // A cancel by the user clears Aborted for the next call and ends silently.
        if (Aborted) {
            Aborted = false;
            throw webreleases::ESilentAbort(r.error);
        }
        if (r.overLimit)
            throw webreleases::ECantDownloadFile(
                Fmt(_("The download from %1 was stopped: it passed %2, the most a datafile download may take."),
                    {request, FormatSize(MaxDownloadBytes)}));
        throw webreleases::ECantDownloadFile(r.error);
    }
    if (file.error() != QFileDevice::NoError) throw webreleases::ECantDownloadFile(file.errorString().toStdString());
    if (sink.Total() == 0) throw webreleases::ECantDownloadFile(Fmt(_("Nothing was received from %1."), {request}));
    if (IsWebPage(sink.Head()))
        throw webreleases::ECantDownloadFile(Fmt(_("The server sent a web page, not a datafile: %1"), {request}));
    // A ".zip" name also triggers the size check, so an archive whose first bytes are not a zip
    // signature still has its entries weighed.
    if (IsZip(sink.Head()) || EndsText(".zip", name)) RefuseOversizedEntries(work, request, MaxDatafileBytes);
    try {
        CheckDatafile(work, ArchiveManager);
    } catch (const std::exception& e) {
        std::string reason = e.what();
        // A body without the datafile's header says more by its own first line, quoted
        // only when it is text.
        if (dynamic_cast<const datafile::ENoDatafileVersion*>(&e) && !IsZip(sink.Head())) {
            const std::string first = FirstLine(sink.Head());
            std::string shown;
            reason += "\n" + (ShowableText(first, shown)
                                  ? Fmt(_("What came begins with %1."), {QuoteForMessage(first)})
                                  : Fmt(_("What came is %1 of binary data."), {FormatSize(sink.Total())}));
        }
        throw webreleases::ECantDownloadFile(Fmt(_("The server did not send a datafile: %1"), {request}) + "\n" +
                                             reason);
    }
    try {
        // A failed move is reported against the target's name; the old file is replaced only here,
        // after every check has passed.
        PutFileInPlace(work, target);
    } catch (const EFCantMove& e) {
        throw webreleases::ECantDownloadFile(target + ": " + e.Message());
    }
    return target;
}

}  // namespace qm
