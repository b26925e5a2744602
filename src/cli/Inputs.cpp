#include "cli/Inputs.h"

#include "cli/Report.h"
#include "platform/core/Failure.h"
#include "platform/core/SalvageFile.h"

namespace glimwick::cli {
namespace {

FileReader openInput(const std::string& name) {
    return name == "-" ? FileReader::standardInput() : FileReader::open(name);
}

}  // namespace

InputsRead salvageInputs(const std::vector<std::string>& files, ImportSet set,
                         const LineReceiver& receiver, const std::function<void()>& beforeReport) {
    InputsRead read;
    for (const auto& name : files) {
        try {
            FileReader reader = openInput(name);
            read.replayable = read.replayable && name != "-" && reader.isRegularFile();
            salvageFile(reader, set, receiver, {}, InputBlockSize);
            reader.close();
        } catch (const Failure& failure) {
            beforeReport();
            report(name, failure.what());
            read.all = false;
        }
    }
    return read;
}

}  // namespace glimwick::cli
