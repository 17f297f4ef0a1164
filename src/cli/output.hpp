// Printing helpers shared by the commands: the JSON writer and the two error
// envelopes, usage errors, and terminal-safe values.
#pragma once

#include <ostream>
#include <string>

#include "util/json.hpp"

namespace blandify::cli {

// One JSON document and a line break; 0 on success, 1 if writing failed.
int writeJSON(std::ostream& out, const Json& value);
// {"error": message, "type": "usage"}
int writeJSONUsageError(std::ostream& out, const std::string& message);
// {"error": message}
int writeJSONError(std::ostream& out, const std::string& message);

// JSON: the usage envelope on stdout (exit 2, or 1 if writing failed).
// Text: the message on stderr (exit 2).
int cliUsageError(std::ostream& out, std::ostream& err, bool json, const std::string& message);

// A failure of the whole command (not of one file). JSON: the error envelope
// on stdout. Text: the message on stderr. Exit 1 either way.
int cliFailure(std::ostream& out, std::ostream& err, bool json, const std::string& message);

void printCLIUsage(std::ostream& out);

// Metadata values are outside input: escape what could drive the terminal.
std::string safeText(const std::string& value);

}  // namespace blandify::cli
