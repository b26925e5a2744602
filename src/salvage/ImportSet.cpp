/*
 * Builds both membership tables at compile time and hands them out by reference, so a set has the
 * same table object on every call.
 */
#include "salvage/ImportSet.h"

namespace glimwick {
namespace {

constexpr MembershipTable makePrintable() {
    MembershipTable table{};
    for (int b = 0x20; b <= 0x7E; ++b)
        table[b] = 1;
    return table;
}

constexpr MembershipTable makeLetters() {
    MembershipTable table{};
    for (int b = 'A'; b <= 'Z'; ++b)
        table[b] = 1;
    for (int b = 'a'; b <= 'z'; ++b)
        table[b] = 1;
    table['.'] = 1;
    table[','] = 1;
    table[' '] = 1;
    return table;
}

constexpr MembershipTable kPrintable = makePrintable();
constexpr MembershipTable kLetters = makeLetters();

}  // namespace

// nibbleTablesOf tells the sets apart by this address, so a copy would defeat its comparison.
const MembershipTable& membershipOf(ImportSet set) {
    return set == ImportSet::LetterSet ? kLetters : kPrintable;
}

}  // namespace glimwick
