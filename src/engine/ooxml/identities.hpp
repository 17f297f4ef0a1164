// Identity that an Office package carries outside its property parts: local
// paths that may name a user account (the folder a workbook was saved in,
// Word's attached template, links to local files) and names of people
// (tracked-change authors, lists of reviewers and comment authors, Excel's
// custom views). Found so that a result names what stays; the privacy
// preset's removal of what can go without changing the document is here too.
//
// Guarantees:
// - The findings only read: each part is tokenized as a stream (bounded like
//   every other scan, partStreamLimit), and only the parts that can hold such
//   identity are read at all. A part that cannot be read is named as such.
// - Every value a warning shows is escaped for the terminal and cut when long
//   (displayValue), and a warning lists at most a few names: no warning grows
//   with its input.
// - The removals leave every byte they do not take out as it was, and take
//   out only elements that the schemas make optional and that neither show
//   nor compute anything.
//
//   IdentityFindings findings;
//   for (const ZipEntry& e : archive.entries()) findings.add(PackagePart(archive, e));
//   findings.warnings();
//   // {"Workbook save location at the local path \"C:\\Users\\Ana\\Documents\\\" remains and
//   //   names the user account \"Ana\" (xl/workbook.xml)."}
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ooxml/package_part.hpp"
#include "engine/ooxml/part_survey.hpp"
#include "util/error.hpp"

namespace blandify {

// An absolute path on a local or network file system, as a target or an
// attribute writes it, and the user account it names.
struct LocalPath {
    // The path with file: URL syntax and percent-escapes undone
    // ("file:///C:/Users/Ana%20E/a.docx" -> "C:/Users/Ana E/a.docx";
    // "file://server/share/a" -> "\\server\share\a").
    std::string path;
    // The folder name after Users, home or Documents and Settings ("Ana E"),
    // or "" when the path names no user folder.
    std::string user;
};

// The local path a target means: a Windows drive path (C:\ or C:/), a UNC
// path (\\server\share or //server/share), an absolute POSIX path (/Users,
// /home, any other), each also as a file: URL and percent-encoded. None for
// a relative path, a web address or any other URI scheme.
std::optional<LocalPath> localPathOf(std::string_view target);

// Local paths and names of people found part by part.
class IdentityFindings {
public:
    // Reads part when its name says it can hold identity: relationships
    // parts, xl/workbook.xml, Word's story and people parts, PowerPoint's
    // comment authors, Excel's persons. A part that is not well-formed or
    // cannot be read is no error: it gets a warning of its own, so that the
    // other findings (and the residual warnings around them) still reach the
    // user. Errors: "Office package part <name> is too large" above
    // partStreamLimit.
    Status add(const PackagePart& part);

    // One sentence per kind of finding, paths first, then people, in a fixed
    // order of kinds.
    std::vector<std::string> warnings() const;

    // Where one kind of finding was made.
    struct Found {
        std::set<std::string> seen;       // every distinct value, up to a bound
        std::vector<std::string> values;  // the first few distinct values, in order found
        std::set<std::string> seenUsers;  // paths only: the user accounts they name
        std::vector<std::string> users;   // the first few of them, in order found
        std::vector<std::string> parts;   // distinct, in archive order
    };

private:
    std::map<int, Found> found_;
};

// The privacy removals of one XML part, by name (case ignored):
// xl/workbook.xml loses Excel's saved-in folder (an mc:AlternateContent that
// holds nothing but x15ac:absPath) and its custom views
// (customWorkbookViews); a worksheet or chartsheet loses its custom views
// (customSheetViews); a Word settings part loses w:attachedTemplate. Any
// other part, or one without these, is returned unchanged.
// The reading of a part that IdentityFindings::add makes, as a question for
// the shared markup read (part_survey); null for a part it does not read.
std::unique_ptr<MarkupQuestion> identityQuestion(std::string_view partName);

std::string removeIdentityMarkup(std::string_view name, std::string_view data);

// The privacy removal of a relationships part: the relationships of a Word
// settings part (word/_rels/settings.xml.rels and the glossary's) lose those
// of type attachedTemplate, whose element removeIdentityMarkup takes out.
// Any other part is returned unchanged.
std::string removeIdentityRelationships(std::string_view relsName, std::string_view data);

}  // namespace blandify
