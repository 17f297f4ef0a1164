/*
 * Writes the command line's JSON documents, error messages and usage text. The JSON error writers
 * build an object and go through writeJSON, whose result tells whether the stream accepted it. The
 * two command-level error functions choose between that envelope and a plain line on err, and
 * return the exit code for the caller to pass on.
 */
#include "cli/output.hpp"

#include "util/text.hpp"

namespace blandify::cli {

int writeJSON(std::ostream& out, const Json& value) {
    out << dumpJSON(value);
    // Flushing first brings a buffered write error to light before good() is asked; otherwise the
    // function could return 0 for output that never arrived.
    out.flush();
    return out.good() ? 0 : 1;
}

int writeJSONUsageError(std::ostream& out, const std::string& message) {
    Json o = Json::object();
    o["error"] = message;
    o["type"] = "usage";
    return writeJSON(out, o);
}

int writeJSONError(std::ostream& out, const std::string& message) {
    Json o = Json::object();
    o["error"] = message;
    return writeJSON(out, o);
}

int cliUsageError(std::ostream& out, std::ostream& err, bool json, const std::string& message) {
    // A failed write turns the usage code 2 into 1.
    if (json) return writeJSONUsageError(out, message) == 1 ? 1 : 2;
    err << message << "\n";
    return 2;
}

int cliFailure(std::ostream& out, std::ostream& err, bool json, const std::string& message) {
    if (json) {
        // The write result can be ignored because the exit code is 1 in any case.
        writeJSONError(out, message);
    } else {
        err << message << "\n";
    }
    return 1;
}

void printCLIUsage(std::ostream& out) {
    out << "Blandify - Clean metadata. Human files.\n"
           "Commands:\n"
           "  blandify inspect file.pptx [--json]\n"
           "  blandify normalize file.pptx --preset {morvantel|personal|privacy} [--name \"Your Name\"]\n"
           "                                  [--dry-run] [--output path] [--overwrite] [--json]\n"
           "  blandify clean file.pdf [--dry-run] [--json]\n"
           "  blandify batch ./folder --preset {morvantel|personal|privacy} [--name \"Your Name\"]\n"
           "                                   [--recursive] [--dry-run] [--output folder] [--overwrite] [--json]\n"
           "  blandify report file.pptx [--preset NAME] [--json]\n"
           "  blandify version\n"
           "\n"
           "Exit codes:\n"
           "  0  success\n"
           "  1  per-file failure or skipped (e.g. PDF in clean flow)\n"
           "  2  invalid usage\n";
}

std::string safeText(const std::string& value) { return escapeForTerminal(value); }

}  // namespace blandify::cli
