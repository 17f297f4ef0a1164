// Error values for every operation that can fail.
//
// An Error carries one message and an optional wrapped cause. Its text is the
// message followed by ": " and the cause's text, so context added on the way
// up reads like a path to the fault:
//
//   Error e = wrap("open Office package", Error{"zip: not a valid zip file"});
//   e.text() == "open Office package: zip: not a valid zip file"
//
// Friendly advice elsewhere is chosen by words in these texts, so messages are
// fixed strings, never reworded in passing. No exception crosses our API:
// fallible calls return Result<T> (std::expected) or Status (optional Error).
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace blandify {

struct Error {
    std::string message;
    std::shared_ptr<const Error> cause;

    Error() = default;
    explicit Error(std::string msg) : message(std::move(msg)) {}
    Error(std::string msg, Error inner)
        : message(std::move(msg)), cause(std::make_shared<const Error>(std::move(inner))) {}

    // The full text: message, then ": " and the cause's text when wrapped.
    std::string text() const {
        if (!cause) return message;
        if (message.empty()) return cause->text();
        return message + ": " + cause->text();
    }

    // The innermost error, e.g. to test what the platform reported.
    const Error& root() const { return cause ? cause->root() : *this; }
};

// "context: <cause>".
inline Error wrap(std::string context, Error cause) { return Error(std::move(context), std::move(cause)); }

template <typename T>
using Result = std::expected<T, Error>;

// Absent on success; the error otherwise.
using Status = std::optional<Error>;

inline std::unexpected<Error> fail(Error e) { return std::unexpected<Error>(std::move(e)); }
inline std::unexpected<Error> fail(std::string message) { return std::unexpected<Error>(Error(std::move(message))); }

}  // namespace blandify
