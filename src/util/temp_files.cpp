#include "util/temp_files.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

#include "util/paths.hpp"

namespace blandify {
namespace {

std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}

std::set<std::string>& registry() {
    static std::set<std::string> r;
    return r;
}

// Set once the run is stopping; guarded by registryMutex.
bool& stopping() {
    static bool s = false;
    return s;
}

// Creates and registers under the registry's lock, so that the interrupt
// clean-up either sees the new file or has stopped it from being made.
Result<FileDescriptor> createRegistered(const std::string& path, mode_t mode) {
    std::lock_guard lock(registryMutex());
    if (stopping()) return fail(atPath("open", path, Error("interrupted")));
    auto fd = createExclusive(path, mode);
    if (fd) registry().insert(path);
    return fd;
}

std::uint32_t randomNumber() {
    unsigned char bytes[4];
    std::uint32_t v = 0;
    if (randomBytes(bytes)) {
        std::memcpy(&v, bytes, sizeof v);
        return v;
    }
    // The source only fails before the pool is ready; the clock and a
    // counter still make the exclusive creation's retries rare.
    static std::atomic<std::uint32_t> counter = 0;
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    return static_cast<std::uint32_t>(now) * 2654435761u ^ ++counter;
}

}  // namespace

std::string temporaryNameFor(const std::string& target) {
    return joinPath(dirName(target), "." + baseName(target) + ".blandify-" + std::to_string(randomNumber()) + ".tmp");
}

std::string shortTemporaryNameFor(const std::string& target) {
    char digits[11];
    std::snprintf(digits, sizeof digits, "%010u", static_cast<unsigned>(randomNumber()));
    return joinPath(dirName(target), std::string(".blandify-") + digits + ".tmp");
}

Result<TemporaryFile> createTemporaryBeside(const std::string& target, mode_t mode) {
    return createTemporaryBeside(target, mode, [&](bool shortName) {
        return baseName(shortName ? shortTemporaryNameFor(target) : temporaryNameFor(target));
    });
}

std::string randomNamePart() { return std::to_string(randomNumber()); }

Result<TemporaryFile> createTemporaryBeside(const std::string& target, mode_t mode,
                                            const std::function<std::string(bool shortName)>& name) {
    bool shortName = false;
    for (int attempt = 0;; ++attempt) {
        const std::string path = joinPath(dirName(target), name(shortName));
        auto fd = createRegistered(path, mode);
        if (fd) return TemporaryFile{path, std::move(*fd)};
        // The limit is the file system's (255 bytes on most, fewer on some),
        // so it is learnt from the refusal rather than assumed. Not every
        // system names that refusal (wine reports a Linux file system's as
        // a missing file), so any refusal but a taken name earns one try
        // with the short name, whose own error is then the one reported.
        if (!shortName && !hasReason(fd.error(), EEXIST)) {
            shortName = true;
            continue;
        }
        if (attempt >= 16 || !hasReason(fd.error(), EEXIST)) return fail(renamePath(fd.error(), path, target));
    }
}

Status publishNoReplace(const std::string& temp, const std::string& final) {
    if (auto err = moveNoReplace(temp, final)) return err;
    unregisterTemporary(temp);
    return std::nullopt;
}

Status replaceWith(const std::string& temp, const std::string& final) {
    if (auto err = moveReplace(temp, final)) return err;
    unregisterTemporary(temp);
    return std::nullopt;
}

void removeTemporary(const std::string& temp) {
    static_cast<void>(removeFile(temp));
    unregisterTemporary(temp);
}

void registerTemporary(const std::string& path) {
    std::lock_guard lock(registryMutex());
    registry().insert(path);
}

void unregisterTemporary(const std::string& path) {
    std::lock_guard lock(registryMutex());
    registry().erase(path);
}

std::vector<std::string> registeredTemporaries() {
    std::lock_guard lock(registryMutex());
    return {registry().begin(), registry().end()};
}

Result<FileDescriptor> createInFlight(const std::string& path, mode_t mode) {
    std::lock_guard lock(registryMutex());
    if (stopping()) return fail(atPath("open", path, Error("interrupted")));
    return createExclusive(path, mode);
}

std::vector<std::string> stopTemporaries() {
    std::lock_guard lock(registryMutex());
    stopping() = true;
    return {registry().begin(), registry().end()};
}

bool isTemporaryName(const std::string& name) {
    return name.find(".blandify-") != std::string::npos && name.ends_with(".tmp");
}

}  // namespace blandify
