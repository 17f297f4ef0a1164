#include "cli/commands.hpp"
#include "cli/flags.hpp"
#include "cli/output.hpp"
#include "cli/preview_print.hpp"
#include "engine/preview.hpp"
#include "engine/records_json.hpp"
#include "util/text.hpp"

namespace blandify::cli {

int cliReport(const Args& args, std::ostream& out, std::ostream& err) {
    const bool jsonRequested = cliJSONRequested(args);
    FlagSet flags("report");
    flags.addBool("json", false, "print JSON");
    flags.addString("preset", "morvantel", "preset to preview");
    flags.setOutput(jsonRequested ? nullptr : &err);
    auto ordered = cliFlagOrder(args, {"preset"});
    if (!ordered) return cliUsageError(out, err, jsonRequested, ordered.error().text());
    auto positional = flags.parse(*ordered);
    if (!positional) return cliUsageError(out, err, jsonRequested, positional.error().text());
    const bool json = flags.boolValue("json");
    if (positional->size() != 1) return cliUsageError(out, err, json, "report needs a file");
    const std::string& preset = flags.stringValue("preset");
    if (trimSpace(preset).empty()) return cliUsageError(out, err, json, "preset cannot be empty");
    if (auto unknown = presetValueError(preset)) return cliUsageError(out, err, json, *unknown);

    BatchRequest request;
    request.paths = *positional;
    request.preset = preset;
    auto previews = PreviewBatch(request);
    if (!previews) {
        err << previews.error().text() << "\n";
        return 1;
    }
    if (json) {
        if (writeJSON(out, toJson(*previews)) != 0) return 1;
    } else {
        printPreviewReports(out, *previews, "");
    }
    return previewsHaveProblems(*previews) ? 1 : 0;
}

}  // namespace blandify::cli
