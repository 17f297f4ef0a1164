#include "engine/ooxml/part_memo.hpp"

#include <algorithm>
#include <deque>
#include <mutex>

namespace blandify {

namespace {

struct Answer {
    ZipContentKey key;
    std::string question;
    std::string answer;
};

// A handful of large parts per file is all a run ever revisits.
constexpr std::size_t answerLimit = 64;

std::mutex memoMutex;
std::deque<Answer>& answers() {
    static std::deque<Answer> kept;
    return kept;
}

}  // namespace

Result<std::string> memoizedPartAnswer(const ZipArchive& archive, const ZipEntry& entry, std::string_view question,
                                       const std::function<Result<std::string>()>& judge) {
    if (entry.uncompressedSize < partMemoMinimum) return judge();
    Result<ZipContentKey> key = archive.contentKey(entry);
    if (!key) return judge();  // the judge meets the same fault and words it its own way
    {
        std::lock_guard lock(memoMutex);
        auto& kept = answers();
        auto it = std::ranges::find_if(kept, [&](const Answer& a) { return a.key == *key && a.question == question; });
        if (it != kept.end()) return it->answer;
    }
    Result<std::string> answer = judge();
    if (!answer) return answer;
    std::lock_guard lock(memoMutex);
    auto& kept = answers();
    if (kept.size() >= answerLimit) kept.pop_front();
    kept.push_back({std::move(*key), std::string(question), *answer});
    return answer;
}

void forgetPartAnswers() {
    std::lock_guard lock(memoMutex);
    answers().clear();
}

}  // namespace blandify
