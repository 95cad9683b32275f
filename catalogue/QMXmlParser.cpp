#include "catalogue/QMXmlParser.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

#include "archive/stringsTools.h"
#include "platform/FileSystem.h"
#include "platform/QtText.h"
#include "platform/Text.h"

namespace qm {

namespace {

// The first thing in the file that cannot be read, with its line; what follows it is
// read all the same, so only the first one is told.
struct TFault {
    size_t line = 0;  // 0: none
    std::string what;
    void Note(size_t atLine, std::string text) {
        if (line != 0) return;
        line = atLine;
        what = std::move(text);
    }
};

struct TToken {
    enum TKind { kStart, kEnd, kText };
    TKind kind = kText;
    bool closed = false;  // a start tag ending in "/>"
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;  // values decoded
    size_t line = 0;
};

bool IsNameStart(unsigned char c) { return std::isalpha(c) || c == '_' || c == ':' || c >= 0x80; }
bool IsNameChar(unsigned char c) { return IsNameStart(c) || std::isdigit(c) || c == '-' || c == '.'; }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The character a reference at s[amp] ("&lt;", "&#233;", "&#x32;") stands for, and its
// length; nothing for anything else.
std::optional<std::pair<char32_t, size_t>> Reference(std::string_view s, size_t amp) {
    const size_t semi = s.find(';', amp);
    if (semi == std::string_view::npos || semi - amp > 12) return std::nullopt;
    const std::string_view body = s.substr(amp + 1, semi - amp - 1);
    const size_t length = semi - amp + 1;
    static const std::pair<std::string_view, char32_t> kNamed[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto& [name, c] : kNamed)
        if (body == name) return std::make_pair(c, length);
    if (body.size() < 2 || body[0] != '#') return std::nullopt;
    const bool hex = body[1] == 'x';
    const std::string_view digits = body.substr(hex ? 2 : 1);
    if (digits.empty()) return std::nullopt;
    char32_t c = 0;
    for (const char d : digits) {
        const int v = std::isdigit(static_cast<unsigned char>(d)) ? d - '0'
                      : hex && std::isxdigit(static_cast<unsigned char>(d))
                          ? std::tolower(static_cast<unsigned char>(d)) - 'a' + 10
                          : -1;
        if (v < 0) return std::nullopt;
        c = c * (hex ? 16 : 10) + static_cast<char32_t>(v);
        if (c > 0x10FFFF) return std::nullopt;
    }
    if (c == 0 || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    return std::make_pair(c, length);
}

// Hand-written files often hold a bare "&" in a url ("...?a=1&b=2"): whatever is no
// reference stays as it was written.
std::string DecodeValue(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '&') {
            if (const auto ref = Reference(raw, i)) {
                AppendUtf8(out, ref->first);
                i += ref->second - 1;
                continue;
            }
        }
        out += raw[i];
    }
    return out;
}

// Reads the file's tags one by one, forgiving what a strict XML reader refuses: a "<"
// or ">" inside a quoted value is part of the value. A tag that cannot be read (a value
// without quotes, a quote not closed on its line) is skipped and noted, and reading
// goes on after its "<", so one bad line costs that element only.
class TTagScanner {
public:
    TTagScanner(std::string_view text, TFault& fault) : text_(text), fault_(fault) {}

    bool Next(TToken& token) {
        while (pos_ < text_.size()) {
            if (text_[pos_] != '<') {
                size_t end = text_.find('<', pos_);
                if (end == std::string_view::npos) end = text_.size();
                const size_t start = pos_;
                pos_ = end;
                size_t solid = start;
                while (solid < end && IsBlank(text_[solid])) ++solid;
                if (solid == end) continue;
                token = TToken{};
                token.line = LineAt(solid);
                return true;
            }
            const size_t start = pos_;
            if (Skip("<!--", "-->") || Skip("<![CDATA[", "]]>") || Skip("<?", "?>")) continue;
            if (text_.compare(start, 2, "<!") == 0) {
                // A document type, with or without an internal subset in brackets.
                const size_t bracket = text_.find('[', start);
                const size_t close = text_.find('>', start);
                if (bracket != std::string_view::npos && bracket < close) {
                    const size_t end = text_.find("]>", bracket);
                    pos_ = end == std::string_view::npos ? Unclosed(start, _("a document type is not closed"))
                                                         : end + 2;
                } else {
                    pos_ = close == std::string_view::npos ? Unclosed(start, _("a document type is not closed"))
                                                           : close + 1;
                }
                continue;
            }
            if (ReadTag(token)) return true;
        }
        return false;
    }

    size_t LineAt(size_t pos) {
        // Positions asked for only grow, so the count goes on from the last one.
        if (pos < lineCountedTo_) {
            lineCountedTo_ = 0;
            line_ = 1;
        }
        line_ += static_cast<size_t>(std::count(text_.begin() + static_cast<std::ptrdiff_t>(lineCountedTo_),
                                                text_.begin() + static_cast<std::ptrdiff_t>(pos), '\n'));
        lineCountedTo_ = pos;
        return line_;
    }

private:
    // Passes over a construct from open to close; true when one starts here.
    bool Skip(std::string_view open, std::string_view close) {
        if (text_.compare(pos_, open.size(), open) != 0) return false;
        const size_t end = text_.find(close, pos_ + open.size());
        pos_ = end == std::string_view::npos ? Unclosed(pos_, Fmt(_("\"%1\" is not closed"), {std::string(open)}))
                                             : end + close.size();
        return true;
    }

    size_t Unclosed(size_t start, std::string what) {
        fault_.Note(LineAt(start), std::move(what));
        return text_.size();
    }

    void SkipBlanks(size_t& p) const {
        while (p < text_.size() && IsBlank(text_[p])) ++p;
    }

    std::string ReadName(size_t& p) const {
        const size_t from = p;
        while (p < text_.size() && IsNameChar(static_cast<unsigned char>(text_[p]))) ++p;
        return std::string(text_.substr(from, p - from));
    }

    // The tag at pos_; false when it cannot be read (noted, and pos_ moved past its "<").
    bool ReadTag(TToken& token) {
        const size_t start = pos_;
        token = TToken{};
        size_t p = start + 1;
        const bool end = p < text_.size() && text_[p] == '/';
        if (end) ++p;
        if (p >= text_.size() || !IsNameStart(static_cast<unsigned char>(text_[p])))
            return Refuse(start, _("a \"<\" starts no element"));
        token.kind = end ? TToken::kEnd : TToken::kStart;
        token.name = ReadName(p);
        token.line = LineAt(start);
        const std::string shown = (end ? "</" : "<") + token.name + ">";
        for (;;) {
            SkipBlanks(p);
            if (p >= text_.size()) {
                fault_.Note(token.line, Fmt(_("%1 is cut short by the end of the file"), {shown}));
                pos_ = text_.size();
                return false;
            }
            const char c = text_[p];
            if (c == '>') {
                pos_ = p + 1;
                return true;
            }
            if (!end && c == '/' && p + 1 < text_.size() && text_[p + 1] == '>') {
                token.closed = true;
                pos_ = p + 2;
                return true;
            }
            if (end || !IsNameStart(static_cast<unsigned char>(c)))
                return Refuse(start, Fmt(_("%1 holds something that is no attribute; it was skipped"), {shown}));
            std::string attribute = ReadName(p);
            SkipBlanks(p);
            if (p >= text_.size() || text_[p] != '=')
                return Refuse(start, Fmt(_("%1 has an attribute without a value; it was skipped"), {shown}));
            ++p;
            SkipBlanks(p);
            if (p >= text_.size() || (text_[p] != '"' && text_[p] != '\''))
                return Refuse(start, Fmt(_("a value in %1 is not in quotes; it was skipped"), {shown}));
            const char quote = text_[p];
            const size_t close = text_.find_first_of(quote == '"' ? "\"\n" : "'\n", p + 1);
            if (close == std::string_view::npos || text_[close] != quote)
                return Refuse(start, Fmt(_("a value in %1 has no closing quote on its line; it was skipped"), {shown}));
            token.attributes.emplace_back(std::move(attribute), DecodeValue(text_.substr(p + 1, close - p - 1)));
            p = close + 1;
        }
    }

    bool Refuse(size_t start, std::string what) {
        fault_.Note(LineAt(start), std::move(what));
        pos_ = start + 1;
        return false;
    }

    std::string_view text_;
    TFault& fault_;
    size_t pos_ = 0;
    size_t line_ = 1;
    size_t lineCountedTo_ = 0;
};

// The file as UTF-8: by its byte-order mark, else by the encoding its declaration
// names, else UTF-8 when it is valid UTF-8 and Latin-1 when not.
std::string DecodeFile(const std::string& bytes) {
    const QByteArray data(bytes.data(), static_cast<qsizetype>(bytes.size()));
    std::optional<QStringConverter::Encoding> encoding = QStringConverter::encodingForData(data);
    QString text;
    if (!encoding && bytes.compare(0, 5, "<?xml") == 0) {
        const std::string declaration = bytes.substr(0, bytes.find("?>"));
        const size_t at = LowerCase(declaration).find("encoding");
        const size_t quote = at == std::string::npos ? at : declaration.find_first_of("\"'", at);
        if (quote != std::string::npos) {
            const size_t close = declaration.find(declaration[quote], quote + 1);
            const std::string name =
                declaration.substr(quote + 1, close == std::string::npos ? close : close - quote - 1);
            QStringDecoder named(name.c_str());
            if (named.isValid()) {
                text = named(data);
                if (!named.hasError()) return FromQ(text);
            }
        }
    }
    if (encoding) {
        QStringDecoder decoder(*encoding);
        text = decoder(data);
    } else {
        text = ToQ(bytes);
    }
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    return FromQ(text);
}

// The value of the first attribute of that name, in any case.
const std::string* Attribute(const TToken& token, const char* name) {
    for (const auto& [key, value] : token.attributes)
        if (SameText(key, name)) return &value;
    return nullptr;
}

std::string AttributeText(const TToken& token, const char* name) {
    const std::string* value = Attribute(token, name);
    return value ? *value : std::string();
}

}  // namespace

void TQmXmlConfigParser::SetConfigXmlFileName(const std::string& fileName) {
    Infos.Clear();
    configXmlFileName_ = fileName;
    emulatorRefName_.clear();
}

void TQmXmlConfigParser::SetEmulatorRefName(const std::string& name) {
    Infos.Clear();
    emulatorRefName_ = name;
    Parse(LowerCase(name));
}

void TQmXmlConfigParser::Parse(const std::string& refName) {
    WebUpdates.Clear();
    TFileStat st;
    if (Fs().Stat(configXmlFileName_, st) != 0 || !st.exists || st.isDir)
        throw qmxmlparser::EFileNotFound("Config file " + configXmlFileName_ + " not found");
    std::string bytes;
    if (const int err = Fs().ReadFile(configXmlFileName_, bytes))
        throw qmxmlparser::EBadConfigFile(
            Fmt(_("Config file %1 cannot be read: %2"), {configXmlFileName_, SysErrorMessage(err)}));

    const std::string text = DecodeFile(bytes);
    TFault fault;
    TTagScanner scanner(text, fault);
    // The open elements, innermost last, with the line of each; the depths (1 = the
    // outermost) of the open root, emulator block and update block, 0 while none is.
    std::vector<std::pair<std::string, size_t>> open;
    size_t rootDepth = 0, blockDepth = 0, updateDepth = 0;
    std::string blockRefName;
    bool rootClosed = false;
    auto close = [&] {
        const size_t depth = open.size();
        if (depth == blockDepth) {
            blockDepth = 0;
            blockRefName.clear();
        }
        if (depth == updateDepth) updateDepth = 0;
        if (depth == rootDepth) rootClosed = true;  // what follows the root is not ours
        open.pop_back();
    };
    TToken token;
    while (!rootClosed && scanner.Next(token)) {
        if (token.kind == TToken::kText) {
            if (open.empty()) fault.Note(token.line, _("text stands outside every element"));
            continue;
        }
        if (token.kind == TToken::kEnd) {
            auto match = std::find_if(open.rbegin(), open.rend(),
                                      [&](const auto& element) { return SameText(element.first, token.name); });
            if (match == open.rend()) {
                fault.Note(token.line, Fmt(_("</%1> closes no open element"), {token.name}));
                continue;
            }
            // An end tag of an outer element closes the ones left open inside it.
            if (match != open.rbegin())
                fault.Note(open.back().second, Fmt(_("<%1> is not closed"), {open.back().first}));
            const size_t depth = static_cast<size_t>(open.rend() - match);
            while (!rootClosed && open.size() >= depth) close();
            continue;
        }
        open.emplace_back(token.name, token.line);
        const size_t depth = open.size();
        auto is = [&](const char* name) { return SameText(token.name, name); };
        if (rootDepth == 0) {
            if (is("quarmelleconfigfile")) rootDepth = depth;
        } else {
            if (blockDepth == 0 && is("datafile")) {
                blockDepth = depth;
                blockRefName.clear();
            }
            if (updateDepth == 0 && is("webupdate")) updateDepth = depth;
            if (blockDepth != 0 && !refName.empty()) {
                // The referencename may stand on the block or on any element of it
                // before its pages.
                if (const std::string* name = Attribute(token, "referencename")) blockRefName = *name;
                if (is("webgamepage") && SameText(blockRefName, refName)) {
                    std::string url = AttributeText(token, "url");
                    if (!url.empty()) Infos.Add(std::move(url), AttributeText(token, "caption"));
                }
            }
            if (updateDepth != 0) {
                std::string site = AttributeText(token, "sitename");
                std::string url = AttributeText(token, "url");
                if (!site.empty() && !url.empty()) WebUpdates.Add(std::move(site), std::move(url));
            }
        }
        if (token.closed) close();
    }
    if (!rootClosed && !open.empty())
        fault.Note(open.back().second, Fmt(_("<%1> is not closed"), {open.back().first}));
    if (fault.line != 0)
        throw qmxmlparser::EBadConfigFile(
            Fmt(_("Config file %1 is not valid (line %2): %3. Everything else in it was read."),
                {configXmlFileName_, std::to_string(fault.line), fault.what}));
}

}  // namespace qm
