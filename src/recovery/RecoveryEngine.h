#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "recovery/PartReport.h"
#include "recovery/RecoveryLimits.h"
#include "salvage/ImportSet.h"

namespace glimwick::recovery {

// Document recovery for one input: finds what the file holds at any offset
// (zip entries, gzip members, zlib streams, PDF, RTF and Word 97 documents,
// UTF-16 text, flat XML documents, containers inside containers), decodes
// what survives of each, and hands the receiver its text as UTF-8 lines,
// keeping the characters of the set. The bytes no part claims give their
// runs of printable characters. Fed block by block, whatever the cut; reads
// the input once, front to back, in bounded memory.
//
// A line handed to the receiver is valid only during the call. If the
// receiver throws, the exception leaves Feed or Finish and the engine is spent.
class RecoveryEngine {
public:
    using LineReceiver = std::function<void(std::string_view line)>;

    RecoveryEngine(ImportSet set, LineReceiver receiver, PartReporter* reporter = nullptr,
                   RecoveryLimits limits = {});
    ~RecoveryEngine();
    RecoveryEngine(const RecoveryEngine&) = delete;
    RecoveryEngine& operator=(const RecoveryEngine&) = delete;

    void Feed(std::string_view block);
    void Finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace glimwick::recovery
