/*
 * Finds names of people and local file paths in Office parts, turns them into warnings, and cuts
 * out some of the markup that carries them. A part's name decides what is looked for; its XML
 * tokens then yield findings that are packed into one string, which IdentityFindings::add unpacks
 * and merges across parts by kind. Warnings are built from that merged state, so they cover just
 * the parts added before the call. Removal is separate and works on raw bytes: it locates element
 * spans and returns a copy of the text without them, leaving the rest untouched.
 */
#include "engine/ooxml/identities.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <set>
#include <span>

#include <fmt/format.h>

#include "engine/ooxml/entries.hpp"
#include "engine/ooxml/markup.hpp"
#include "engine/ooxml/package_check.hpp"
#include "engine/ooxml/xml.hpp"
#include "util/text.hpp"

namespace blandify {

namespace {

constexpr auto npos = std::string_view::npos;

// Strict documents use these namespaces in place of the transitional ones, so both forms have to
// be accepted when elements are matched.
constexpr std::string_view nsWordprocessingMLStrict = "http://purl.oclc.org/ooxml/wordprocessingml/main";
constexpr std::string_view nsSpreadsheetMLStrict = "http://purl.oclc.org/ooxml/spreadsheetml/main";
constexpr std::string_view nsSpreadsheetAbsPath = "http://schemas.microsoft.com/office/spreadsheetml/2010/11/ac";

// Longest shown values, in characters: a path keeps its start, where the
// user folder is.
constexpr std::size_t shownPathLength = 120;
constexpr std::size_t shownNameLength = 60;
// Names listed in one warning; the rest are counted.
constexpr std::size_t shownNames = 5;
// Distinct values told apart per kind of finding; a hostile part with more
// is counted only as far as this.
constexpr std::size_t distinctValueLimit = 10000;

// The kinds of finding, in the order their warnings come.
enum Kind : int {
    // The order carries meaning: isPathKind treats everything up to OtherLink as a path, so a new
    // path kind belongs before it and a new people kind after it. The number is also written into
    // each finding record.
    SavedFolder,
    AttachedTemplate,
    ExternalWorkbook,
    OleLink,
    LinkedImage,
    LinkedMedia,
    MailMerge,
    Hyperlink,
    OtherLink,
    TrackedChanges,
    WordPeople,
    CommentAuthors,
    ExcelPersons,
    CustomViews,
    // Parts the scan could not read: whatever they hold stays unnamed.
    Unreadable,
};

constexpr bool isPathKind(int kind) { return kind <= OtherLink; }

constexpr std::string_view pathKindPhrase(int kind) {
    switch (kind) {
        case SavedFolder: return "Workbook save location at the local path";
        case AttachedTemplate: return "Attached template at the local path";
        case ExternalWorkbook: return "External workbook link to the local path";
        case OleLink: return "OLE object link to the local path";
        case LinkedImage: return "Linked image at the local path";
        case LinkedMedia: return "Linked media at the local path";
        case MailMerge: return "Mail merge data source at the local path";
        case Hyperlink: return "Hyperlink to the local path";
        default: return "Link to the local path";
    }
}

// The kind of an external relationship by the last segment of its type.
int linkKind(std::string_view type) {
    // A type ending in "/relationships/oleObject" gives "oleobject". Only the last segment counts,
    // so transitional and Strict type URIs lead to the same kind; a type without a slash is
    // compared whole.
    auto slash = type.rfind('/');
    const std::string last = asciiLower(slash == npos ? type : type.substr(slash + 1));
    if (last == "attachedtemplate") return AttachedTemplate;
    if (last.starts_with("externallinkpath") || last == "xlexternallinkpath" || last == "xlpathmissing")
        return ExternalWorkbook;
    if (last == "oleobject") return OleLink;
    if (last == "image") return LinkedImage;
    if (last == "audio" || last == "video" || last == "media") return LinkedMedia;
    if (last.starts_with("mailmerge")) return MailMerge;
    if (last == "hyperlink") return Hyperlink;
    return OtherLink;
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

bool isDrivePath(std::string_view p) {
    // A separator must follow the colon, so "C:/a" passes while "C:" and "C:a" do not.
    return p.size() >= 3 && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':' &&
           isSeparator(p[2]);
}

// \\server\share or //server/share: two separators, then a host name.
bool isNetworkPath(std::string_view p) {
    // The third character must not be a separator, so "///a" has no host and is not a network
    // path.
    return p.size() > 2 && isSeparator(p[0]) && isSeparator(p[1]) && !isSeparator(p[2]);
}

// A file: URL's path in local form: "file:///C:/a" -> "C:/a",
// "file://localhost/Users/a" -> "/Users/a", "file://server/share" ->
// "\\server\share". Escapes are still in place.
std::string fileURLPath(std::string_view rest) {
    if (!rest.starts_with("//")) return std::string(rest);  // file:/home/a
    rest.remove_prefix(2);
    auto slash = rest.find_first_of("/\\");
    // Without a slash, the length is npos and the whole rest becomes the host, with an empty path.
    const auto host = rest.substr(0, slash);
    auto path = slash == npos ? std::string_view() : rest.substr(slash);
    // A real host makes this a network share, written with backslashes throughout; an empty host
    // or localhost means this machine and is dropped.
    if (!host.empty() && asciiLower(host) != "localhost") {
        std::string unc = "\\\\" + std::string(host) + std::string(path);
        std::replace(unc.begin(), unc.end(), '/', '\\');
        return unc;
    }
    if (path.size() > 1 && isDrivePath(path.substr(1))) path.remove_prefix(1);  // "/C:/a"
    return std::string(path);
}

// The folder name after the first Users, home or Documents and Settings
// folder of the path.
std::string userFolderOf(std::string_view path) {
    // "C:\\Users\\me\\a.docx" splits into "C:", "Users", "me" and "a.docx"; "Users" is a known
    // root, so the result is "me". The returned name keeps its original case, since only the
    // comparisons are lower-cased.
    std::vector<std::string_view> segments;
    std::size_t start = 0;
    // The index runs one past the last character so that the final segment is closed as well.
    // Doubled separators produce no empty segments.
    for (std::size_t i = 0; i <= path.size(); ++i)
        if (i == path.size() || isSeparator(path[i])) {
            if (i > start) segments.push_back(path.substr(start, i - start));
            start = i + 1;
        }
    static constexpr std::array<std::string_view, 3> userRoots = {"users", "home", "documents and settings"};
    static constexpr std::array<std::string_view, 5> shared = {"public", "shared", "default", "all users",
                                                               "default user"};
    // The last segment is not tried as a root because no folder name follows it.
    for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
        if (std::ranges::find(userRoots, asciiLower(segments[i])) == userRoots.end()) continue;
        // A shared folder names no person, and the search ends here without trying a later root in
        // the same path.
        if (std::ranges::find(shared, asciiLower(segments[i + 1])) != shared.end()) return "";
        return std::string(segments[i + 1]);
    }
    return "";
}

// A part's findings as the memo keeps them: kind, unit separator, value,
// record separator.
constexpr char unitSeparator = '\x1f';
// Ends every record, including the last, which the splitting loop in IdentityFindings::add depends
// on. XML 1.0 allows neither control character, so values from well-formed parts cannot break the
// format.
constexpr char recordSeparator = '\x1e';

// Collects one part's findings, each distinct (kind, value) once.
class PartFindings {
public:
    void add(int kind, std::string_view value) {
        // An absent attribute arrives as an empty value and is dropped here, so callers need not
        // test for it. Once the limit is reached, further findings are ignored without an error.
        if (value.empty() || seen_.size() >= distinctValueLimit) return;
        std::string record = std::to_string(kind);
        record += unitSeparator;
        record += value;
        if (!seen_.insert(record).second) return;
        text_ += record;
        text_ += recordSeparator;
    }
    const std::string& text() const { return text_; }

private:
    // The set exists to reject duplicates; the text beside it keeps the findings in the order they
    // were first met.
    std::set<std::string> seen_;
    std::string text_;
};

// The numeric value becomes part of the question text, so different readings of the same bytes ask
// different questions.
enum class Reads { Nothing, Relationships, Workbook, WordStory, WordPeople, PresentationAuthors, ExcelPersons };

Reads readsOf(std::string_view name) {
    // Names are matched without regard to case. The order of the tests matters for
    // "word/people.xml", which would also satisfy the general Word rule below and be scanned for
    // tracked changes instead.
    const std::string lower = toLower(name);
    if (lower.ends_with(".rels")) return Reads::Relationships;
    if (lower == "xl/workbook.xml") return Reads::Workbook;
    if (lower == "word/people.xml") return Reads::WordPeople;
    if (lower == "ppt/commentauthors.xml" || lower == "ppt/authors.xml") return Reads::PresentationAuthors;
    if (lower.starts_with("xl/persons/") && lower.ends_with(".xml")) return Reads::ExcelPersons;
    // Comments carry their authors too, but are reported as comments.
    if (lower.starts_with("word/") && lower.ends_with(".xml") && !lower.starts_with("word/comments"))
        return Reads::WordStory;
    return Reads::Nothing;
}

bool isWordNamespace(std::string_view ns) { return ns == nsWordprocessingML || ns == nsWordprocessingMLStrict; }

bool isSpreadsheetNamespace(std::string_view ns) { return ns == nsSpreadsheetML || ns == nsSpreadsheetMLStrict; }

// The attribute named local in the element's own namespace.
std::string_view ownAttribute(const XmlToken& t, std::string_view local) {
    // Comparing namespaces and not prefixes finds w:author on a w:ins element whatever prefix the
    // document binds, and passes over an author attribute from another vocabulary.
    for (const XmlAttribute& a : t.attributes)
        if (a.local == local && a.space == t.space) return a.value;
    return {};
}

void readToken(Reads reads, const XmlToken& t, PartFindings& out) {
    switch (reads) {
        case Reads::Relationships:
            // The external test must stay: an internal target such as "/word/document.xml" starts
            // with a slash and would look like a local path. The raw target is stored, still
            // escaped, and is decoded again when the warning is made.
            if (t.local == "Relationship" &&
                asciiLower(trimSpace(t.attribute("TargetMode"))) == "external" &&
                localPathOf(t.attribute("Target")))
                out.add(linkKind(t.attribute("Type")), t.attribute("Target"));
            break;
        case Reads::Workbook:
            // The saved folder is recorded without a path test, so its value may be a web address;
            // pathWarning allows for that.
            if (t.space == nsSpreadsheetAbsPath && t.local == "absPath") out.add(SavedFolder, t.attribute("url"));
            if (isSpreadsheetNamespace(t.space) && t.local == "customWorkbookView")
                out.add(CustomViews, t.attribute("name"));
            break;
        // Elements without an author give an empty value, which the collector drops, so no list of
        // revision element names is needed.
        case Reads::WordStory:
            // Every revision element (insertions, deletions, moves, format
            // and table changes) says who made it.
            if (isWordNamespace(t.space)) out.add(TrackedChanges, ownAttribute(t, "author"));
            break;
        case Reads::WordPeople:
            if (t.local == "person") out.add(WordPeople, t.attribute("author"));
            break;
        case Reads::PresentationAuthors:
            // The two element names belong to the older and the newer comment formats, which keep
            // their authors in different parts.
            if (t.local == "cmAuthor" || t.local == "author") out.add(CommentAuthors, t.attribute("name"));
            break;
        case Reads::ExcelPersons:
            if (t.local == "person") out.add(ExcelPersons, t.attribute("displayName"));
            break;
        case Reads::Nothing: break;
    }
}

// Serves one part only: findings build up token by token and are handed out as a single string, so
// a fresh object is needed for each part.
class IdentityQuestion final : public MarkupQuestion {
public:
    explicit IdentityQuestion(Reads reads) : reads_(reads) {}
    // The reading depends on the part's name, not only on its content.
    std::string question() const override { return fmt::format("names and paths {}", static_cast<int>(reads_)); }
    bool take(const XmlToken& t) override {
        readToken(reads_, t, findings_);
        return false;
    }
    std::string answer() const override { return findings_.text(); }
    Error failure(const PackagePart& part, Error cause) const override {
        return wrap(fmt::format("scan {} for names and paths", part.name()), std::move(cause));
    }

private:
    Reads reads_;
    PartFindings findings_;
};

// The list holds at most the names kept for display, while count is the number of distinct ones
// seen. Three names with count 3 read "a, b and c"; five names with count 8 read "a, b, c, d, e
// and 3 more".
std::string joinNames(std::span<const std::string> names, std::size_t count, bool quoted) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // "and" joins the last name only when nothing is left over, since otherwise the closing
        // "and N more" supplies it.
        if (i > 0) out += i + 1 == names.size() && count == names.size() ? " and " : ", ";
        const std::string shown = displayValue(names[i], shownNameLength);
        out += quoted ? "\"" + shown + "\"" : shown;
    }
    if (count > names.size()) out += fmt::format(" and {} more", count - names.size());
    return out;
}

std::string whereFound(const IdentityFindings::Found& f) {
    // Needs at least one part, which IdentityFindings::add ensures by recording the part as soon
    // as it creates a finding.
    std::string out = f.parts.front();
    if (f.parts.size() == 2) out += " and 1 more part";
    if (f.parts.size() > 2) out += fmt::format(" and {} more parts", f.parts.size() - 1);
    return out;
}

std::string pathWarning(int kind, const IdentityFindings::Found& f) {
    // The stored value is the raw target, so it is decoded here for display. A value that is no
    // local path, such as a saved folder given as a web address, is shown as it stands.
    const auto path = localPathOf(f.values.front());
    std::string text = fmt::format("{} \"{}\" remains", pathKindPhrase(kind),
                                   displayValue(path ? path->path : f.values.front(), shownPathLength));
    // The seen set is counted here because the values list stops at shownNames. With 8 distinct
    // paths one is shown and "7 more like it" follows.
    if (f.seen.size() == 2) text += ", with 1 more like it";
    if (f.seen.size() > 2) text += fmt::format(", with {} more like it", f.seen.size() - 1);
    if (!f.users.empty()) {
        text += f.seenUsers.size() == 1 ? ", naming the user account " : ", naming the user accounts ";
        text += joinNames(f.users, f.seenUsers.size(), true);
    }
    return text + " (" + whereFound(f) + ").";
}

std::string peopleWarning(int kind, const IdentityFindings::Found& f) {
    // Unreadable has parts but no values, so the names stay empty and its sentence uses only the
    // location.
    const std::string names = f.values.empty() ? "" : joinNames(f.values, f.seen.size(), kind == CustomViews);
    const std::string where = whereFound(f);
    switch (kind) {
        case TrackedChanges: return fmt::format("Tracked changes by {} remain ({}).", names, where);
        case WordPeople: return fmt::format("Word's list of reviewers names {} ({}).", names, where);
        case CommentAuthors: return fmt::format("PowerPoint's list of comment authors names {} ({}).", names, where);
        case ExcelPersons:
            return fmt::format("Excel's list of people in threaded comments names {} ({}).", names, where);
        case Unreadable:
            return fmt::format("Blandify could not read {} to look for names of people and local paths.", where);
        default:
            return fmt::format("Excel custom view{} {} {} ({}).", f.seen.size() == 1 ? "" : "s", names,
                               f.seen.size() == 1 ? "remains" : "remain", where);
    }
}

template <typename T>
void appendDistinct(std::vector<T>& list, const T& value) {
    // A linear search keeps the list in order of first appearance, which decides the part that a
    // warning names.
    if (std::ranges::find(list, value) == list.end()) list.push_back(value);
}

// The pattern is compiled on the first call and shared afterwards. The optional prefix lets it
// match "mc:AlternateContent" as well as the bare name.
const RE2& alternateContentPattern() {
    static const auto re = bytePattern("<(?:[A-Za-z0-9_.-]+:)?AlternateContent\\b");
    return *re;
}

// Matches the containers and not the single views inside them, so the wrapper is removed along
// with its content.
const RE2& customViewsPattern() {
    static const auto re = bytePattern("<(?:[A-Za-z0-9_.-]+:)?(?:customWorkbookViews|customSheetViews)\\b");
    return *re;
}

const RE2& attachedTemplatePattern() {
    static const auto re = bytePattern("<(?:[A-Za-z0-9_.-]+:)?attachedTemplate\\b");
    return *re;
}

// The word boundary keeps the enclosing "<Relationships" from matching, which would otherwise take
// the root element for an entry.
const RE2& relationshipPattern() {
    static const auto re = bytePattern("<Relationship\\b");
    return *re;
}

// True when data[begin, end) holds only tags of the given local names and
// white space between them: no text, comment or instruction.
bool holdsOnly(std::string_view data, std::size_t begin, std::size_t end,
               std::initializer_list<std::string_view> locals) {
    for (std::size_t i = begin; i < end;) {
        if (isXmlSpace(data[i])) {
            ++i;
            continue;
        }
        // The bound is tested first so that the character after '<' is never read from beyond the
        // range.
        if (data[i] != '<' || i + 1 >= end || data[i + 1] == '!' || data[i + 1] == '?') return false;
        const bool closing = data[i + 1] == '/';
        // The name is read from one character past the given position, so a closing tag passes the
        // position of its slash. For "</mc:Choice>" the name has 9 characters and the search for
        // the tag's end starts at i + 11.
        const auto qname = elementNameAt(data, closing ? i + 1 : i);
        if (std::ranges::find(locals, localName(qname)) == locals.end()) return false;
        const auto after = tagEnd(data, i + (closing ? 2 : 1) + qname.size());
        // A tag that never closes or runs past the range counts as foreign content, so the wrapper
        // is kept.
        if (after == npos || after > end) return false;
        i = after;
    }
    return true;
}

// The spans of the elements that a match of opener starts in text, each up
// to its own end tag, that judge accepts.
std::vector<ElementSpan> elementSpans(const RE2& opener, std::string_view data,
                                      const std::function<bool(std::size_t, std::size_t)>& judge) {
    std::vector<ElementSpan> spans;
    MarkupCursor cursor(data);
    for (const Match& m : findAll(opener, data)) {
        // A match inside an element already accepted is covered by that span; adding it again
        // would make the spans overlap.
        if (!spans.empty() && m.begin < spans.back().end) continue;
        // Opener text can also occur where it is no markup, for example inside a comment, and must
        // not start a removal there.
        if (cursor.at(m.begin) != MarkupCursor::Where::Text) continue;
        const auto qname = elementNameAt(data, m.begin);
        const auto startEnd = tagEnd(data, m.begin + 1 + qname.size());
        // If this start tag has no end, the rest of the data cannot be divided into elements
        // reliably, so the search stops with the spans found so far.
        if (startEnd == npos) break;
        // tagEnd gives the position after '>', so for "<a/>" the character two back is the slash
        // and the element ends with its own start tag.
        const auto end = data[startEnd - 2] == '/' ? startEnd : matchingEnd(data, qname, startEnd);
        // A rejected element adds no span, so a matching element nested inside it is still judged
        // on its own.
        if (end == npos || !judge(m.begin, end)) continue;
        spans.push_back({m.begin, startEnd, end});
    }
    return spans;
}

std::string removeFromWorkbook(std::string_view data) {
    // Excel writes the folder it saved to as
    // <mc:AlternateContent><mc:Choice Requires="x15"><x15ac:absPath url="..."/></mc:Choice></mc:AlternateContent>
    // and writes it anew on every save; only a wrapper that holds nothing
    // else goes.
    auto savedFolder = elementSpans(alternateContentPattern(), data, [&](std::size_t begin, std::size_t end) {
        // The name list alone would also accept a wrapper holding only an empty Choice, so absPath
        // must be present as well.
        return holdsOnly(data, begin, end, {"AlternateContent", "Choice", "absPath"}) &&
               data.substr(begin, end - begin).find("absPath") != npos;
    });
    std::string out = withoutSpans(data, savedFolder);
    // The second search runs on the shortened text, because spans hold offsets that are valid only
    // for the string they were found in.
    return withoutSpans(out, elementSpans(customViewsPattern(), out, [](std::size_t, std::size_t) { return true; }));
}

// Expects a lower-cased name. The ending also covers "word/glossary/settings.xml" and
// "word/websettings.xml".
bool isWordSettings(std::string_view lower) { return lower.starts_with("word/") && lower.ends_with("settings.xml"); }

bool isSheetPart(std::string_view lower) {
    return (lower.starts_with("xl/worksheets/") || lower.starts_with("xl/chartsheets/")) && lower.ends_with(".xml");
}

}  // namespace

std::optional<LocalPath> localPathOf(std::string_view target) {
    std::string_view text = trimSpace(target);
    std::string path;
    if (asciiLower(text.substr(0, 5)) == "file:") path = percentDecode(fileURLPath(text.substr(5)));
    else if (text.find(':') == npos || isDrivePath(percentDecode(text))) path = percentDecode(text);
    else return std::nullopt;  // a web address or another scheme
    // A relative target such as "media/a.png" shows nothing about the machine it came from and is
    // not a local path.
    if (!isDrivePath(path) && !isNetworkPath(path) && !path.starts_with('/')) return std::nullopt;
    return LocalPath{path, userFolderOf(path)};
}

Status IdentityFindings::add(const PackagePart& part) {
    const Reads reads = readsOf(part.name());
    // A part with nothing to look for is a success, so callers can pass every part of a package.
    if (reads == Reads::Nothing) return std::nullopt;
    if (part.size() > partStreamLimit) return partTooLarge(part.name());
    IdentityQuestion asked(reads);
    auto answer = answerMarkupQuestion(part, asked);
    const std::string name(part.name());
    if (!answer) {
        // The other findings still stand; this part is named as unchecked.
        appendDistinct(found_[Unreadable].parts, name);
        // Returning success lets the scan go on to the next part; the unread one appears in its
        // own warning.
        return std::nullopt;
    }
    std::string_view records = *answer;
    // Each pass cuts one record off the front. The views point into answer, which must therefore
    // outlive the loop.
    for (auto end = records.find(recordSeparator); end != npos; end = records.find(recordSeparator)) {
        const auto record = records.substr(0, end);
        records.remove_prefix(end + 1);
        const auto unit = record.find(unitSeparator);
        // The digits were written by PartFindings from a Kind, so the conversion back yields a
        // valid map key.
        const int kind = std::stoi(std::string(record.substr(0, unit)));
        const std::string value(record.substr(unit + 1));
        Found& f = found_[kind];
        // The part is recorded before the duplicate test, so a value already known from another
        // part still adds this one to the location count.
        appendDistinct(f.parts, name);
        if (f.seen.size() >= distinctValueLimit || !f.seen.insert(value).second) continue;
        // Only the first few values are kept for display, while the set goes on counting.
        if (f.values.size() < shownNames) f.values.push_back(value);
        if (!isPathKind(kind)) continue;
        auto path = localPathOf(value);
        if (!path || path->user.empty() || f.seenUsers.size() >= distinctValueLimit) continue;
        // Several paths can lead to the same user, so accounts are counted separately from paths.
        if (f.seenUsers.insert(path->user).second && f.users.size() < shownNames) f.users.push_back(path->user);
    }
    return std::nullopt;
}

std::vector<std::string> IdentityFindings::warnings() const {
    std::vector<std::string> out;
    // Each kind gives one warning however many parts it was found in. A kind enters the map only
    // with a part, and with a value too unless it is Unreadable, so the text builders can take the
    // first item directly.
    for (const auto& [kind, f] : found_) out.push_back(isPathKind(kind) ? pathWarning(kind, f) : peopleWarning(kind, f));
    return out;
}

std::unique_ptr<MarkupQuestion> identityQuestion(std::string_view partName) {
    // The same mapping as in IdentityFindings::add gives the same question for the same name; null
    // means the part holds nothing to ask about.
    const Reads reads = readsOf(partName);
    if (reads == Reads::Nothing) return nullptr;
    return std::make_unique<IdentityQuestion>(reads);
}

std::string removeIdentityMarkup(std::string_view name, std::string_view data) {
    const std::string lower = toLower(name);
    if (lower == "xl/workbook.xml") return removeFromWorkbook(data);
    if (isSheetPart(lower))
        return withoutSpans(data, elementSpans(customViewsPattern(), data, [](std::size_t, std::size_t) { return true; }));
    // The element points to its template through a relationship id, so it has to go together with
    // the entry dropped by removeIdentityRelationships; removing only that entry would leave the
    // id pointing nowhere.
    if (isWordSettings(lower))
        return withoutSpans(data, emptyElements(attachedTemplatePattern(), data, [](std::string_view) { return true; }));
    return std::string(data);
}

std::string removeIdentityRelationships(std::string_view relsName, std::string_view data) {
    const std::string lower = toLower(relsName);
    // Limited to relationships of Word settings parts, including one in a subfolder such as
    // "word/glossary/_rels/settings.xml.rels". Any other part comes back as an unchanged copy.
    if (!lower.starts_with("word/") || !lower.ends_with("_rels/settings.xml.rels")) return std::string(data);
    return withoutSpans(data, emptyElements(relationshipPattern(), data, [](std::string_view tag) {
        // An entry without a Type is kept. Testing only the ending accepts both the transitional
        // and the Strict form of the type URI.
        auto type = attributeValue(tag, "Type");
        return type && asciiLower(*type).ends_with("/attachedtemplate");
    }));
}

}  // namespace blandify
