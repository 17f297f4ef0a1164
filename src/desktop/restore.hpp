// Putting an original back from a backup this session made.
//
// A restore goes ahead only for a backup beside its original, named as
// backups are named (<name>.bak or <name>.bak-N), recorded by this session
// and still byte-identical, whose content inspects as a readable document.
// The bytes that were checked are the bytes written: the backup is read
// once. The original is replaced only by the final rename of a complete,
// flushed temporary file, so a failed restore leaves it untouched.
#pragma once

#include <string>
#include <string_view>

#include "desktop/session.hpp"
#include "util/error.hpp"

namespace blandify::desktop {

// Shape checks on cleaned paths, before anything is read.
Status validateRestorePair(const std::string& original, const std::string& backup);

// Inspects content as a file of the original's type (through a temporary
// beside the original, removed on every path).
Status validateRestoreContent(const std::string& original, std::string_view content);

Status RestoreBackup(const SessionRegisters& session, const std::string& original, const std::string& backup);

}  // namespace blandify::desktop
