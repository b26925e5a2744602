#include "recovery/pdf/SubstitutionSolver.h"

namespace glimwick::recovery::pdf {

struct LanguageModel::Data {};

LanguageModel::LanguageModel(const std::unordered_map<std::u32string, std::uint32_t>&)
    : data_(std::make_unique<Data>()) {}
LanguageModel::~LanguageModel() = default;

double LanguageModel::knownShare(std::u32string_view, std::size_t* counted) const {
    if (counted)
        *counted = 0;
    return 0;
}

SolvedCodes solveSubstitution(const std::vector<std::uint32_t>&,
                              const std::unordered_map<std::uint32_t, char32_t>&,
                              const LanguageModel&) {
    return {};
}

}  // namespace glimwick::recovery::pdf
