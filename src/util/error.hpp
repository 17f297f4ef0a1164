// Error values for every operation that can fail.
//
// An Error carries one message, the path of the file it concerns (if any)
// and an optional wrapped cause. Its text is the message, the path after a
// space, then ": " and the cause's text, so context added on the way up
// reads like a path to the fault:
//
//   Error e = wrap("open Office package", Error{"zip: not a valid zip file"});
//   e.text() == "open Office package: zip: not a valid zip file"
//   atPath("open", "a.docx", Error("permission denied")).text() == "open a.docx: permission denied"
//
// Friendly advice elsewhere is chosen by words in these texts (without their
// paths), so messages are fixed strings, never reworded in passing, and a
// file name is kept in the path, never in a message. No exception crosses
// our API: fallible calls return Result<T> (std::expected) or Status
// (optional Error).
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace blandify {

struct Error {
    std::string message;  // the operation or the reason
    std::string path;     // the file concerned, rendered after the message
    std::shared_ptr<const Error> cause;

    Error() = default;
    explicit Error(std::string msg) : message(std::move(msg)) {}
    Error(std::string msg, Error inner)
        : message(std::move(msg)), cause(std::make_shared<const Error>(std::move(inner))) {}

    // The full text: message and path, then ": " and the cause's text when
    // wrapped.
    std::string text() const {
        std::string head = message;
        if (!path.empty()) head += (head.empty() ? "" : " ") + path;
        if (!cause) return head;
        if (head.empty()) return cause->text();
        return head + ": " + cause->text();
    }

    // The text without any path: what advice may be chosen from, since a
    // file or folder name ("encrypted-backups/a.pdf") is not a reason.
    std::string textWithoutPaths() const {
        if (!cause) return message;
        if (message.empty()) return cause->textWithoutPaths();
        return message + ": " + cause->textWithoutPaths();
    }

    // The innermost error, e.g. to test what the platform reported.
    const Error& root() const { return cause ? cause->root() : *this; }
};

// "context: <cause>".
inline Error wrap(std::string context, Error cause) { return Error(std::move(context), std::move(cause)); }

// "<operation> <path>: <cause>", with the path kept apart from the words.
inline Error atPath(std::string operation, std::string path, Error cause) {
    Error e(std::move(operation), std::move(cause));
    e.path = std::move(path);
    return e;
}

// err with every path that equals from (not empty), at any depth, replaced
// by to: a fault in a temporary file is reported under the name the user
// knows.
inline Error renamePath(const Error& err, const std::string& from, const std::string& to) {
    Error e = err;
    if (!from.empty() && e.path == from) e.path = to;
    if (e.cause) e.cause = std::make_shared<const Error>(renamePath(*e.cause, from, to));
    return e;
}

// A value or the error that prevented it. Dropping one unread is a compile
// warning: a failure nobody looked at is a failure reported as success.
template <typename T>
class [[nodiscard]] Result : public std::expected<T, Error> {
public:
    using std::expected<T, Error>::expected;
    Result(std::expected<T, Error> other) : std::expected<T, Error>(std::move(other)) {}
};

// Absent on success; the error otherwise. Like Result, it must be looked at.
class [[nodiscard]] Status : public std::optional<Error> {
public:
    using std::optional<Error>::optional;
    Status(std::optional<Error> other) : std::optional<Error>(std::move(other)) {}
};

inline std::unexpected<Error> fail(Error e) { return std::unexpected<Error>(std::move(e)); }
inline std::unexpected<Error> fail(std::string message) { return std::unexpected<Error>(Error(std::move(message))); }

}  // namespace blandify
