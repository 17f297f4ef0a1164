// Temporary files beside their targets, and publishing them safely.
//
// A temporary name is ".<name>.blandify-<random>.tmp" in the target's folder,
// so a rename into place never crosses file systems and leftovers are easy to
// recognise. That name is about 25 bytes longer than the target's; where the
// file system refuses it as too long, the short ".blandify-<10 digits>.tmp"
// serves instead, so a target whose own name fits never fails for its
// temporary (any refusal of the usual name but a taken one earns a try of
// the short one). Every temporary this process creates is registered until it is
// published or removed, so an interrupt can remove exactly what is in flight.
//
//   auto tmp = createTemporaryBeside("out/report.docx", 0644);  // fd + name
//   ... write, then syncAndClose ...
//   publishNoReplace(tmp->path, "out/report.docx");  // fails if the name exists
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "util/error.hpp"
#include "util/files.hpp"

namespace blandify {

struct TemporaryFile {
    std::string path;
    FileDescriptor fd;
};

// ".<base of target>.blandify-<random decimal>.tmp" in the target's folder.
std::string temporaryNameFor(const std::string& target);

// ".blandify-<random, 10 decimal digits>.tmp" in the target's folder: 24
// bytes whatever the target's name.
std::string shortTemporaryNameFor(const std::string& target);

// Creates a fresh temporary beside target exclusively, retrying on a name
// collision, and with the short name when the file system finds the usual
// one too long; registers it. Errors name the target, which is the name the
// user knows: "open <target>: <reason>".
Result<TemporaryFile> createTemporaryBeside(const std::string& target, mode_t mode);

// The same with the file name (no folder) chosen by name: name(false)
// first, name(true) once the file system has refused a name as too long.
// For temporaries named after their purpose (a restore's, say).
Result<TemporaryFile> createTemporaryBeside(const std::string& target, mode_t mode,
                                            const std::function<std::string(bool shortName)>& name);

// A random decimal number, for the varying part of temporary names.
std::string randomNamePart();

// Moves temp to final without ever replacing an existing final name.
// On success the temporary is unregistered. Errors name final only
// ("rename <final>: file exists").
Status publishNoReplace(const std::string& temp, const std::string& final);

// Renames temp over final (replacing it), for originals in overwrite mode.
// Errors name final only ("rename <final>: <reason>").
Status replaceWith(const std::string& temp, const std::string& final);

// Removes a temporary this process created and unregisters it.
void removeTemporary(const std::string& temp);

void registerTemporary(const std::string& path);
void unregisterTemporary(const std::string& path);
// A snapshot of the registered paths.
std::vector<std::string> registeredTemporaries();

// Creates path exclusively, for a writer re-creating a reserved (and still
// registered) temporary name. Like every creation here it is refused ("open
// <path>: interrupted") once stopTemporaries was called, so the clean-up
// cannot miss a file that a worker thread makes after it looked.
Result<FileDescriptor> createInFlight(const std::string& path, mode_t mode);

// For the interrupt clean-up: stops every further creation of temporaries
// and returns the registered paths, which are then all there are.
std::vector<std::string> stopTemporaries();

// Whether a name looks like one of our temporaries: contains ".blandify-" and
// ends with ".tmp".
bool isTemporaryName(const std::string& name);

// Removes a temporary on every way out of a scope unless released (once it
// was published or renamed into place).
class TemporaryGuard {
public:
    explicit TemporaryGuard(std::string path) : path_(std::move(path)) {}
    ~TemporaryGuard() {
        if (!path_.empty()) removeTemporary(path_);
    }
    TemporaryGuard(const TemporaryGuard&) = delete;
    TemporaryGuard& operator=(const TemporaryGuard&) = delete;
    void release() {
        unregisterTemporary(path_);
        path_.clear();
    }

private:
    std::string path_;
};

}  // namespace blandify
