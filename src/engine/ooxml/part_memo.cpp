#include "engine/ooxml/part_memo.hpp"

namespace blandify {

Result<std::string> memoizedPartAnswer(const ZipArchive& archive, const ZipEntry& entry, std::string_view question,
                                       const std::function<Result<std::string>()>& judge) {
    ZipMemo* memo = archive.memo();
    if (!memo || entry.uncompressedSize < partMemoMinimum) return judge();
    Result<ZipContentKey> key = archive.contentKey(entry);
    if (!key) return judge();  // the judge meets the same fault and words it its own way
    if (auto kept = memo->answer(*key, question)) return std::move(*kept);
    Result<std::string> answer = judge();
    if (!answer) return answer;
    memo->keepAnswer(*key, question, *answer);
    return answer;
}

}  // namespace blandify
