#include "recovery/pdf/SubstitutionSolver.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_set>

#include "recovery/LineBuilder.h"
#include "recovery/pdf/CommonWords.h"

namespace glimwick::recovery::pdf {
namespace {

// --- The alphabet of the statistics: letters folded to lower case --------------

constexpr std::u32string_view kAccented = U"àáâãäåæçèéêëìíîïñòóôõöøœùúûüýÿß";
constexpr std::u32string_view kPunctuation = U".,;:!?'\"()-";
constexpr int kSpace = 0;
constexpr int kFirstAccented = 27;
constexpr int kFirstPunctuation = kFirstAccented + int(kAccented.size());
constexpr int kDigit = kFirstPunctuation + int(kPunctuation.size());
constexpr int kOther = kDigit + 1;
constexpr int kSymbols = kOther + 1;

char32_t foldCase(char32_t c) {
    if (c >= 'A' && c <= 'Z')
        return c + 32;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return c + 32;
    if (c == 0x152)
        return 0x153;
    if (c == 0x178)
        return 0xFF;
    return c;
}

// Words are looked up by a 64-bit hash of their characters (FNV-1a).
constexpr std::uint64_t kHashStart = 1469598103934665603ull;

std::uint64_t hashStep(std::uint64_t hash, char32_t c) {
    return (hash ^ std::uint64_t(c)) * 1099511628211ull;
}

std::uint64_t hashWord(std::u32string_view word) {
    std::uint64_t hash = kHashStart;
    for (const char32_t c : word)
        hash = hashStep(hash, c);
    return hash;
}

// The symbol a character counts as; -1 for one outside the alphabet.
int symbolOf(char32_t c) {
    c = foldCase(c);
    if (c == U' ')
        return kSpace;
    if (c >= 'a' && c <= 'z')
        return 1 + int(c - 'a');
    if (const std::size_t at = kAccented.find(c); at != std::u32string_view::npos)
        return kFirstAccented + int(at);
    if (c == 0x2019 || c == 0x2018)
        c = U'\'';
    if (c == 0x201C || c == 0x201D || c == 0x201E || c == 0xAB || c == 0xBB)
        c = U'"';
    if (c == 0x2013 || c == 0x2014 || c == 0x2010)
        c = U'-';
    if (const std::size_t at = kPunctuation.find(c); at != std::u32string_view::npos)
        return kFirstPunctuation + int(at);
    if (c >= '0' && c <= '9')
        return kDigit;
    if (c == U'&' || c == U'*' || c == U'/' || c == U'%' || c == U'+' || c == U'=' || c == U'[' ||
        c == U']' || c == 0x2022 || c == 0xA7 || c == U'#' || c == U'@')
        return kOther;
    return -1;
}

bool isSentenceEnd(int symbol) {
    return symbol == kFirstPunctuation || symbol == kFirstPunctuation + 4 ||
           symbol == kFirstPunctuation + 5;
}

// What a code can stand for: a character with its case, or a class of
// characters that many codes may share (digits, symbols), whose members the
// statistics cannot tell apart.
struct Target {
    char32_t out;
    int symbol;
    bool letter;
    bool upper;
    bool shared;
};

const std::vector<Target>& targets() {
    static const std::vector<Target> kTargets = [] {
        std::vector<Target> list;
        list.push_back({U' ', kSpace, false, false, false});
        std::u32string lower;
        for (char32_t c = 'a'; c <= 'z'; ++c)
            lower.push_back(c);
        lower += kAccented;
        for (const char32_t c : lower)
            list.push_back({c, symbolOf(c), true, false, false});
        for (const char32_t c : lower) {
            char32_t upper = 0;
            if (c >= 'a' && c <= 'z')
                upper = c - 32;
            else if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
                upper = c - 32;
            else if (c == 0x153)
                upper = 0x152;
            else if (c == 0xFF)
                upper = 0x178;
            if (upper)
                list.push_back({upper, symbolOf(c), true, true, false});
        }
        for (const char32_t c : kPunctuation)
            list.push_back({c, symbolOf(c), false, false, false});
        list.push_back({0, kDigit, false, false, true});
        list.push_back({0, kOther, false, false, true});
        return list;
    }();
    return kTargets;
}

// --- Trigram statistics ---------------------------------------------------------------

using WeightedWords = std::vector<std::pair<std::u32string, double>>;

// log P(c | a, b) over the folded symbols, smoothed by backing off to
// bigrams and single symbols.
struct Trigrams {
    std::vector<float> logp = std::vector<float>(std::size_t(kSymbols) * kSymbols * kSymbols);
    float at(int a, int b, int c) const {
        return logp[(std::size_t(a) * kSymbols + std::size_t(b)) * kSymbols + std::size_t(c)];
    }
};

std::u32string decodeUtf8(std::string_view s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();)
        out.push_back(nextUtf8(s, i));
    return out;
}

std::vector<std::u32string> splitWords(std::string_view list) {
    std::vector<std::u32string> words;
    const std::u32string all = decodeUtf8(list);
    std::u32string word;
    for (const char32_t c : all) {
        if (c == U' ') {
            if (!word.empty())
                words.push_back(word);
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    if (!word.empty())
        words.push_back(word);
    return words;
}

// Zipf weights: the n-th most common word is about 1/n as frequent as the first.
WeightedWords weighted(const std::vector<std::u32string>& words, double total) {
    WeightedWords out;
    double sum = 0;
    for (std::size_t i = 0; i < words.size(); ++i)
        sum += 1.0 / double(i + 10);
    for (std::size_t i = 0; i < words.size(); ++i)
        out.emplace_back(words[i], total / double(i + 10) / sum);
    return out;
}

constexpr std::size_t kTableSize = std::size_t(kSymbols) * kSymbols * kSymbols;
// The length of the synthetic text the counts come from: they are scaled to it.
constexpr double kSyntheticLength = 240000;

// Counts the trigrams of a synthetic text: words drawn by weight, with the
// punctuation, numbers and spacing of running prose between them.
std::vector<float> countTrigrams(const WeightedWords& words) {
    std::vector<double> cumulative;
    double sum = 0;
    for (const auto& [word, weight] : words) {
        sum += weight;
        cumulative.push_back(sum);
    }
    std::vector<float> c3(kTableSize, 0.f);
    int a = kSpace, b = kSpace;
    auto put = [&](int c) {
        c3[(std::size_t(a) * kSymbols + std::size_t(b)) * kSymbols + std::size_t(c)] += 1;
        a = b;
        b = c;
    };
    auto putText = [&](std::u32string_view text) {
        for (const char32_t ch : text) {
            const int s = symbolOf(ch);
            if (s >= 0)
                put(s);
        }
    };
    std::uint64_t seed = 0x9E3779B97F4A7C15ull;
    auto random = [&] {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return double(seed >> 11) / double(1ull << 53);
    };
    std::size_t produced = 0;
    while (produced < std::size_t(kSyntheticLength) && sum > 0) {
        const double r = random() * sum;
        const std::size_t i = std::size_t(
            std::lower_bound(cumulative.begin(), cumulative.end(), r) - cumulative.begin());
        const std::u32string& word = words[std::min(i, words.size() - 1)].first;
        const double p = random();
        if (p < 0.006)
            putText(U"\"");
        else if (p < 0.010)
            putText(U"(");
        putText(word);
        if (p < 0.006)
            putText(U"\"");
        else if (p < 0.010)
            putText(U")");
        const double q = random();
        if (q < 0.055)
            putText(U". ");
        else if (q < 0.105)
            putText(U", ");
        else if (q < 0.109)
            putText(U"; ");
        else if (q < 0.113)
            putText(U": ");
        else if (q < 0.116)
            putText(U"? ");
        else if (q < 0.118)
            putText(U"! ");
        else if (q < 0.123)
            putText(U" - ");
        else if (q < 0.128)
            putText(U"'s ");
        else if (q < 0.132)
            putText(U" 12 ");
        else if (q < 0.135)
            putText(U". 3. ");  // numbered sections and lists
        else if (q < 0.138)
            putText(U" 12, ");
        else if (q < 0.141)
            putText(U" & ");
        else if (q < 0.170)
            putText(U"  ");  // a line end after its space
        else
            putText(U" ");
        produced += word.size() + 1;
    }
    return c3;
}

// log P(c | a, b) from counts, backing off to bigrams and single symbols.
Trigrams smooth(const std::vector<float>& c3) {
    std::vector<double> c2(std::size_t(kSymbols) * kSymbols, 0.0), c1(kSymbols, 0.0);
    double total = 0;
    for (int x = 0; x < kSymbols; ++x) {
        for (int y = 0; y < kSymbols; ++y) {
            for (int c = 0; c < kSymbols; ++c) {
                const double n =
                    c3[(std::size_t(x) * kSymbols + std::size_t(y)) * kSymbols + std::size_t(c)];
                c2[std::size_t(y) * kSymbols + std::size_t(c)] += n;
                c1[std::size_t(c)] += n;
                total += n;
            }
        }
    }
    std::vector<double> p1(kSymbols), ctx1(kSymbols, 0.0);
    for (int c = 0; c < kSymbols; ++c)
        p1[std::size_t(c)] = (c1[std::size_t(c)] + 0.5) / (total + 0.5 * kSymbols);
    for (int y = 0; y < kSymbols; ++y) {
        for (int c = 0; c < kSymbols; ++c)
            ctx1[std::size_t(y)] += c2[std::size_t(y) * kSymbols + std::size_t(c)];
    }
    std::vector<double> p2(std::size_t(kSymbols) * kSymbols);
    for (int y = 0; y < kSymbols; ++y) {
        for (int c = 0; c < kSymbols; ++c)
            p2[std::size_t(y) * kSymbols + std::size_t(c)] =
                (c2[std::size_t(y) * kSymbols + std::size_t(c)] + 2 * p1[std::size_t(c)]) /
                (ctx1[std::size_t(y)] + 2);
    }
    Trigrams t;
    for (int x = 0; x < kSymbols; ++x) {
        for (int y = 0; y < kSymbols; ++y) {
            const std::size_t base = (std::size_t(x) * kSymbols + std::size_t(y)) * kSymbols;
            double context = 0;
            for (int c = 0; c < kSymbols; ++c)
                context += c3[base + std::size_t(c)];
            for (int c = 0; c < kSymbols; ++c) {
                const double p = (c3[base + std::size_t(c)] +
                                  3 * p2[std::size_t(y) * kSymbols + std::size_t(c)]) /
                                 (context + 3);
                t.logp[base + std::size_t(c)] = float(std::log(p));
            }
        }
    }
    return t;
}

// Counts the words of 3 letters or more; a word holding U+FFFD (a code not
// read) is left out, as the text written from it leaves it out.
void addLetters(std::u32string_view text,
                std::unordered_map<std::u32string, std::uint32_t>& words) {
    std::u32string word;
    bool poisoned = false;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const char32_t c = i < text.size() ? foldCase(text[i]) : U' ';
        if (c == 0xFFFD) {
            poisoned = true;
        } else if (isWordCharacter(c) && !(c >= '0' && c <= '9')) {
            word.push_back(c);
        } else {
            if (word.size() >= 3 && !poisoned)
                ++words[word];
            word.clear();
            poisoned = false;
        }
    }
}

}  // namespace

// --- The model ---------------------------------------------------------------------------

struct LanguageModel::Data {
    struct Language {
        std::vector<std::u32string> words;
        std::unordered_set<std::u32string> set;
    };
    std::vector<Language> languages;
    std::vector<float> fileCounts;  // trigrams of the file's own words
    double fileShare = 0;           // their share of the statistics
    std::unordered_set<std::u32string> known;
    std::unordered_set<std::u32string> fileWordSet;
    // The words of each language's list with the file's, as hashes.
    mutable std::vector<std::unordered_set<std::uint64_t>> languageHashes;
    mutable std::mutex mutex;
    mutable std::vector<std::optional<Trigrams>> trigrams;  // one a language, then all together

    // Words of the file, with the list of one language (or all of them).
    const Trigrams& trigramsFor(std::size_t language) const {
        std::lock_guard lock(mutex);
        std::optional<Trigrams>& slot = trigrams[language];
        if (!slot) {
            const std::vector<float>& base = listCounts(language);
            if (fileCounts.empty()) {
                slot = smooth(base);
            } else {
                std::vector<float> mixed(kTableSize);
                for (std::size_t i = 0; i < kTableSize; ++i)
                    mixed[i] = float((1 - fileShare) * base[i] + fileShare * fileCounts[i]);
                slot = smooth(mixed);
            }
        }
        return *slot;
    }

    // The words of the file and of one language's list, as hashes.
    const std::unordered_set<std::uint64_t>& hashesFor(std::size_t language) const {
        std::lock_guard lock(mutex);
        std::unordered_set<std::uint64_t>& set = languageHashes[language];
        if (set.empty()) {
            for (const std::u32string& word : languages[language].words)
                set.insert(hashWord(word));
            for (const std::u32string& word : fileWordSet)
                set.insert(hashWord(word));
        }
        return set;
    }

    // The counts of the built-in lists: the same for every file, made once.
    const std::vector<float>& listCounts(std::size_t language) const {
        static std::mutex cacheMutex;
        static std::vector<std::vector<float>> cache;
        std::lock_guard lock(cacheMutex);
        if (cache.empty())
            cache.resize(languages.size() + 1);
        std::vector<float>& counts = cache[language];
        if (counts.empty()) {
            WeightedWords pool;
            if (language < languages.size()) {
                pool = weighted(languages[language].words, 1.0);
            } else {
                for (const Language& l : languages) {
                    const WeightedWords list = weighted(l.words, 1.0 / double(languages.size()));
                    pool.insert(pool.end(), list.begin(), list.end());
                }
            }
            counts = countTrigrams(pool);
        }
        return counts;
    }

    // The share of the text's words that are words of the language's list
    // or of the file.
    double shareIn(std::size_t language, std::u32string_view text) const {
        std::unordered_map<std::u32string, std::uint32_t> words;
        addLetters(text, words);
        double all = 0, in = 0;
        for (const auto& [word, n] : words) {
            all += n;
            if (languages[language].set.count(word) || fileWordSet.count(word))
                in += n;
        }
        return all > 0 ? in / all : 0.0;
    }

    // The language whose common words the text holds most of.
    std::size_t languageOf(std::u32string_view text) const {
        std::unordered_map<std::u32string, std::uint32_t> words;
        addLetters(text, words);
        std::size_t best = 0;
        double bestCount = -1;
        for (std::size_t l = 0; l < languages.size(); ++l) {
            double count = 0;
            for (const auto& [word, n] : words)
                count += languages[l].set.count(word) ? n : 0;
            if (count > bestCount) {
                bestCount = count;
                best = l;
            }
        }
        return best;
    }
};

LanguageModel::LanguageModel(const std::unordered_map<std::u32string, std::uint32_t>& fileWords)
    : data_(std::make_unique<Data>()) {
    Data& d = *data_;
    for (const CommonWords& list : commonWords()) {
        Data::Language language;
        language.words = splitWords(list.words);
        language.set.insert(language.words.begin(), language.words.end());
        d.known.insert(language.words.begin(), language.words.end());
        d.languages.push_back(std::move(language));
    }
    // The file's own words weigh the more the more of them there are.
    double tokens = 0;
    for (const auto& [word, count] : fileWords) {
        if (word.size() >= 2)
            tokens += count;
    }
    WeightedWords own;
    for (const auto& [word, count] : fileWords) {
        if (word.size() < 2 || tokens == 0)
            continue;
        own.emplace_back(word, double(count) / tokens);
        d.known.insert(word);
        d.fileWordSet.insert(word);
    }
    if (!own.empty()) {
        std::sort(own.begin(), own.end());
        d.fileCounts = countTrigrams(own);
        d.fileShare = tokens / (tokens + 1500.0) * 0.8;
    }
    d.trigrams.resize(d.languages.size() + 1);
    d.languageHashes.resize(d.languages.size());
}

LanguageModel::~LanguageModel() = default;

double LanguageModel::knownShare(std::u32string_view text, std::size_t* counted) const {
    std::unordered_map<std::u32string, std::uint32_t> words;
    addLetters(text, words);
    std::size_t all = 0, known = 0;
    for (const auto& [word, n] : words) {
        all += n;
        known += data_->known.count(word) ? n : 0;
    }
    if (counted)
        *counted = all;
    return all ? double(known) / double(all) : 0;
}

// --- The solver -----------------------------------------------------------------------------

namespace {

// Below this many codes shown, a text does not decide a substitution.
constexpr std::size_t kMinText = 150;
constexpr std::size_t kMaxCodes = 160;
constexpr std::size_t kMaxText = 400000;
constexpr std::size_t kMaxTokensPerCode = 600;
// The alternatives of a code weighed by their words: those the letter statistics like best.
constexpr std::size_t kCloseMoves = 10;
// What a word read as a known word is worth against the letter statistics, in nats.
constexpr double kWordWeight = 6.0;

// Junk read as text (a stream that ran on into a font program whose
// "endstream" was wiped) shows hundreds of codes a few times each. Past
// kMaxCodes, the rarest codes are left out of the solving, as breaks
// between words: what the text shows often enough still decides.
std::unordered_set<std::uint32_t> rareCodes(
    const std::vector<std::uint32_t>& text,
    const std::unordered_map<std::uint32_t, char32_t>& fixed) {
    std::unordered_map<std::uint32_t, std::size_t> counts;
    for (std::size_t i = 0; i < text.size() && i < kMaxText; ++i) {
        if (text[i] != kCodeBreak)
            ++counts[text[i]];
    }
    std::unordered_set<std::uint32_t> rare;
    if (counts.size() <= kMaxCodes)
        return rare;
    std::vector<std::pair<std::size_t, std::uint32_t>> byCount;
    for (const auto& [code, count] : counts)
        byCount.emplace_back(fixed.count(code) ? SIZE_MAX : count, code);
    std::sort(byCount.begin(), byCount.end(), std::greater<>());
    for (std::size_t i = kMaxCodes; i < byCount.size(); ++i)
        rare.insert(byCount[i].second);
    return rare;
}

class Solver {
public:
    Solver(const std::vector<std::uint32_t>& text,
           const std::unordered_map<std::uint32_t, char32_t>& fixed)
        : targetList_(&targets()) {
        // Dense ids: 0 is a known break between words, 1.. the codes.
        std::unordered_map<std::uint32_t, int> ids;
        std::vector<int> sequence;
        sequence.reserve(std::min(text.size(), kMaxText) + 2);
        sequence.push_back(0);
        sequence.push_back(0);
        const std::unordered_set<std::uint32_t> rare = rareCodes(text, fixed);
        for (std::size_t i = 0; i < text.size() && i < kMaxText; ++i) {
            if (text[i] == kCodeBreak || rare.count(text[i])) {
                if (sequence.back() != 0)
                    sequence.push_back(0);
                continue;
            }
            auto [it, added] = ids.try_emplace(text[i], int(codes_.size()) + 1);
            if (added)
                codes_.push_back(text[i]);
            sequence.push_back(it->second);
        }
        sequence.push_back(0);
        sequence_ = sequence;
        const int n = int(codes_.size()) + 1;
        count_.assign(std::size_t(n), 0);
        for (const int id : sequence)
            ++count_[std::size_t(id)];
        letters_ = sequence.size();
        if (codes_.size() > kMaxCodes)
            return;
        std::unordered_map<std::uint64_t, std::uint32_t> types;
        for (std::size_t i = 2; i < sequence.size(); ++i) {
            const std::uint64_t key = std::uint64_t(sequence[i - 2]) << 40 |
                                      std::uint64_t(sequence[i - 1]) << 20 |
                                      std::uint64_t(sequence[i]);
            ++types[key];
        }
        touching_.resize(std::size_t(n));
        for (const auto& [key, c] : types) {
            const Type t{int(key >> 40), int((key >> 20) & 0xFFFFF), int(key & 0xFFFFF), float(c)};
            const std::size_t index = types_.size();
            types_.push_back(t);
            touching_[std::size_t(t.x)].push_back(index);
            if (t.y != t.x)
                touching_[std::size_t(t.y)].push_back(index);
            if (t.z != t.x && t.z != t.y)
                touching_[std::size_t(t.z)].push_back(index);
        }
        assign_.assign(std::size_t(n), -1);
        fixed_.assign(std::size_t(n), false);
        used_.assign(targetList_->size(), 0);
        assign_[0] = 0;
        fixed_[0] = true;
        for (int id = 1; id < n; ++id) {
            const auto it = fixed.find(codes_[std::size_t(id - 1)]);
            if (it == fixed.end())
                continue;
            const int target = targetOf(it->second);
            if (target >= 0) {
                assign_[std::size_t(id)] = target;
                fixed_[std::size_t(id)] = true;
                ++used_[std::size_t(target)];
            }
        }
        buildTables();
    }

    bool usable() const { return codes_.size() <= kMaxCodes && letters_ >= kMinText; }
    // Annealing steps: a few hundred a code.
    std::size_t steps() const { return 400 * codes_.size() + 4000; }

    // The most frequent code is the space, when frequent enough to be one.
    void assignSpace() {
        std::size_t total = 0;
        int top = -1;
        for (int id = 1; id < int(count_.size()); ++id) {
            total += count_[std::size_t(id)];
            if (!fixed_[std::size_t(id)] &&
                (top < 0 || count_[std::size_t(id)] > count_[std::size_t(top)]))
                top = id;
        }
        if (top > 0 && !used_[0] && count_[std::size_t(top)] * 100 >= total * 8)
            assign(top, 0);
    }

    // A first reading: the codes of the most common tokens as the letters of
    // the common words they match, the other codes by frequency.
    void start(const Trigrams& trigrams, const std::vector<std::pair<int, char32_t>>& seed) {
        trigrams_ = &trigrams;
        for (const auto& [id, c] : seed) {
            const int target = targetOf(c);
            if (assign_[std::size_t(id)] < 0 && available(target))
                assign(id, target);
        }
        std::vector<int> order;
        for (int id = 1; id < int(count_.size()); ++id) {
            if (assign_[std::size_t(id)] < 0)
                order.push_back(id);
        }
        std::sort(order.begin(), order.end(),
                  [&](int a, int b) { return count_[std::size_t(a)] > count_[std::size_t(b)]; });
        std::vector<int> free;
        for (int t = 0; t < int(targetList_->size()); ++t) {
            if (!used_[std::size_t(t)] && !(*targetList_)[std::size_t(t)].upper &&
                !(*targetList_)[std::size_t(t)].shared)
                free.push_back(t);
        }
        const std::vector<double> frequency = symbolFrequencies();
        std::stable_sort(free.begin(), free.end(), [&](int a, int b) {
            return frequency[std::size_t((*targetList_)[std::size_t(a)].symbol)] >
                   frequency[std::size_t((*targetList_)[std::size_t(b)].symbol)];
        });
        std::size_t next = 0;
        for (const int id : order)
            assign(id, next < free.size() ? free[next++] : shared(kOther));
    }

    void useTrigrams(const Trigrams& trigrams) { trigrams_ = &trigrams; }

    // Simulated annealing over swaps and moves to free symbols, then a
    // climb to the nearest point where no single change helps.
    void anneal(std::size_t steps, double hot, double cold,
                std::uint64_t seed = 0x243F6A8885A308D3ull) {
        std::vector<int> movable;
        for (int id = 1; id < int(count_.size()); ++id) {
            if (!fixed_[std::size_t(id)])
                movable.push_back(id);
        }
        if (movable.empty())
            return;
        auto random = [&] {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            return seed >> 33;
        };
        double current = score();
        double best = current;
        std::vector<int> bestAssign = assign_, bestUsed = used_;
        for (std::size_t step = 0; step < steps; ++step) {
            const double temperature = hot * std::pow(cold / hot, double(step) / double(steps));
            const int a = movable[random() % movable.size()];
            double delta;
            int other = -1, target = -1;
            if (random() % 3 != 0) {
                other = movable[random() % movable.size()];
                if (other == a || assign_[std::size_t(other)] == assign_[std::size_t(a)])
                    continue;
                delta = swapDelta(a, other);
            } else {
                target = int(random() % targetList_->size());
                if (target == assign_[std::size_t(a)] || !available(target))
                    continue;
                delta = moveDelta(a, target);
            }
            const double u = double(random() % 1000000 + 1) / 1000001.0;
            if (delta < 0 && std::exp(delta / temperature) < u)
                continue;
            if (other > 0) {
                std::swap(assign_[std::size_t(a)], assign_[std::size_t(other)]);
            } else {
                --used_[std::size_t(assign_[std::size_t(a)])];
                assign_[std::size_t(a)] = target;
                ++used_[std::size_t(target)];
            }
            current += delta;
            if (current > best + 1e-9) {
                best = current;
                bestAssign = assign_;
                bestUsed = used_;
            }
        }
        assign_ = bestAssign;
        used_ = bestUsed;
        improve();
    }

    std::u32string decoded(const std::vector<std::uint32_t>& text,
                           const std::vector<bool>* confident = nullptr) const {
        std::unordered_map<std::uint32_t, int> ids;
        for (std::size_t i = 0; i < codes_.size(); ++i)
            ids[codes_[i]] = int(i) + 1;
        std::u32string out;
        for (std::size_t i = 0; i < text.size() && i < kMaxText; ++i) {
            if (text[i] == kCodeBreak) {
                out.push_back(U' ');
                continue;
            }
            const int id = ids[text[i]];
            const Target& t = (*targetList_)[std::size_t(assign_[std::size_t(id)])];
            if (t.shared || (confident && !(*confident)[std::size_t(id)]))
                out.push_back(U'\uFFFD');
            else
                out.push_back(t.out);
        }
        return out;
    }

    // The text as far as a seed reads it: the space and the seed's letters,
    // every other code unread.
    std::u32string seedDecoded(const std::vector<std::uint32_t>& text,
                               const std::vector<std::pair<int, char32_t>>& seed) const {
        std::vector<char32_t> reading(count_.size(), U'\uFFFD');
        for (int id = 1; id < int(count_.size()); ++id) {
            if (assign_[std::size_t(id)] == 0)
                reading[std::size_t(id)] = U' ';
        }
        for (const auto& [id, c] : seed)
            reading[std::size_t(id)] = c;
        std::unordered_map<std::uint32_t, int> ids;
        for (std::size_t i = 0; i < codes_.size(); ++i)
            ids[codes_[i]] = int(i) + 1;
        std::u32string out;
        for (std::size_t i = 0; i < text.size() && i < kMaxText; ++i)
            out.push_back(text[i] == kCodeBreak ? U' ' : reading[std::size_t(ids[text[i]])]);
        return out;
    }

    std::unordered_map<std::uint32_t, char32_t> mapping(const std::vector<bool>& sure,
                                                        const std::vector<bool>& separator) const {
        std::unordered_map<std::uint32_t, char32_t> out;
        for (int id = 1; id < int(count_.size()); ++id) {
            const Target& t = (*targetList_)[std::size_t(assign_[std::size_t(id)])];
            if (fixed_[std::size_t(id)] || t.shared)
                continue;
            if (sure[std::size_t(id)])
                out[codes_[std::size_t(id - 1)]] = t.out;
            else if (separator[std::size_t(id)])
                out[codes_[std::size_t(id - 1)]] = U' ';
        }
        return out;
    }

    // --- Words -------------------------------------------------------------------

    // Cuts the text into tokens at breaks and at the code read as a space.
    void buildTokens() {
        std::map<std::vector<int>, std::uint32_t> counts;
        std::vector<int> token;
        for (const int id : sequence_) {
            if (id == 0 || assign_[std::size_t(id)] == 0) {
                if (!token.empty())
                    ++counts[token];
                token.clear();
            } else {
                token.push_back(id);
            }
        }
        tokens_.clear();
        tokenCounts_.clear();
        codeTokens_.assign(count_.size(), {});
        for (const auto& [t, n] : counts) {
            const std::size_t index = tokens_.size();
            tokens_.push_back(t);
            tokenCounts_.push_back(n);
            std::vector<int> seen;
            for (const int id : t) {
                if (std::find(seen.begin(), seen.end(), id) == seen.end()) {
                    seen.push_back(id);
                    codeTokens_[std::size_t(id)].push_back(index);
                }
            }
        }
        // Most common tokens first: they decide, and the cap keeps their share.
        for (auto& list : codeTokens_) {
            std::sort(list.begin(), list.end(), [&](std::size_t a, std::size_t b) {
                return tokenCounts_[a] > tokenCounts_[b];
            });
            if (list.size() > kMaxTokensPerCode)
                list.resize(kMaxTokensPerCode);
        }
    }

    // Words that are not in the lists but the text writes in lower case:
    // a capital at the start of one of them is evidence for the capital.
    void collectLowerCaseWords() {
        selfWords_.clear();
        for (const std::vector<int>& token : tokens_) {
            std::uint64_t hash = kHashStart;
            std::size_t length = 0;
            bool lower = true;
            for (std::size_t i = 0; i <= token.size(); ++i) {
                const Target* t = i < token.size() ? &target(token[i]) : nullptr;
                if (t && t->letter) {
                    hash = hashStep(hash, t->out);
                    ++length;
                    lower = lower && !t->upper;
                    continue;
                }
                if (lower && length >= 3)
                    ++selfWords_[hash];
                hash = kHashStart;
                length = 0;
                lower = true;
            }
        }
    }

    const Target& target(int id) const {
        return (*targetList_)[std::size_t(assign_[std::size_t(id)])];
    }

    // What a run of letters is worth as evidence: a word of the lists in
    // lower case fully; a capitalised word mostly by the same word written
    // in lower case elsewhere in this text (which of two capitals starts
    // "The" or "She" is told by which of "the" and "she" the text uses).
    double runWeight(const std::vector<int>& token, std::size_t from, std::size_t to) const {
        std::uint64_t hash = kHashStart;
        std::size_t uppers = 0;
        for (std::size_t i = from; i < to; ++i) {
            const Target& t = target(token[i]);
            hash = hashStep(hash, foldCase(t.out));
            uppers += t.upper ? 1 : 0;
        }
        // A single letter proves nothing: too many readings make one.
        if (to - from < 2)
            return 0.0;
        const bool inList = known_->count(hash) > 0;
        if (uppers == 0)
            return inList ? 1.0 : 0.0;
        const auto it = to - from >= 3 ? selfWords_.find(hash) : selfWords_.end();
        // A word the text uses three times or more in lower case counts fully.
        const double inText = it == selfWords_.end() ? 0.0 : std::min(1.0, it->second / 3.0);
        if (uppers == 1 && target(token[from]).upper)
            return std::max(inText, inList ? 0.3 : 0.0);
        if (uppers == to - from)
            return inText > 0 || inList ? 0.5 : 0.0;
        return 0.0;
    }

    // How strongly the words that id stands in read as known words, and in
    // how many different tokens.
    double support(int id, std::size_t* types = nullptr,
                   std::vector<double>* perToken = nullptr) const {
        double total = 0;
        if (types)
            *types = 0;
        if (perToken)
            perToken->clear();
        for (const std::size_t index : codeTokens_[std::size_t(id)]) {
            const std::vector<int>& token = tokens_[index];
            double weight = 0;
            for (std::size_t i = 0; i < token.size(); ++i) {
                if (token[i] != id)
                    continue;
                auto letter = [&](std::size_t k) { return target(token[k]).letter; };
                // The words the position touches: its own, or those on either side.
                double w = 1e9;
                auto check = [&](std::size_t at) {
                    std::size_t from = at, to = at + 1;
                    while (from > 0 && letter(from - 1))
                        --from;
                    while (to < token.size() && letter(to))
                        ++to;
                    w = std::min(w, runWeight(token, from, to));
                };
                if (letter(i)) {
                    check(i);
                } else {
                    if (i > 0 && letter(i - 1))
                        check(i - 1);
                    if (i + 1 < token.size() && letter(i + 1))
                        check(i + 1);
                }
                if (w < 1e9)
                    weight += w;
            }
            total += weight * double(tokenCounts_[index]);
            if (types && weight > 0)
                ++*types;
            if (perToken)
                perToken->push_back(weight * double(tokenCounts_[index]));
        }
        return total;
    }

    double supportWith(int id, int target) {
        const int old = assign_[std::size_t(id)];
        assign_[std::size_t(id)] = target;
        const double s = support(id);
        assign_[std::size_t(id)] = old;
        return s;
    }

    // Targets of the same kind as t: letters of its case, or punctuation.
    bool sameKind(int t, int u) const {
        const Target& a = (*targetList_)[std::size_t(t)];
        const Target& b = (*targetList_)[std::size_t(u)];
        if (a.symbol == kSpace || b.symbol == kSpace)
            return false;
        if (a.letter || b.letter)
            return a.letter && b.letter && a.upper == b.upper;
        return true;
    }

    // Moves that make more words known, as long as the letter statistics
    // do not object strongly: they fix the rarer letters and capitals.
    // A change of one code's reading: to a free target, or a swap with another code.
    struct Move {
        int target = -1;
        int swap = -1;
        double delta = 0;  // in the letter statistics' score
    };

    // The moves of id the letter statistics like best, of the same kind as
    // its reading (letters of its case, or marks); best is the best delta of
    // any move at all.
    std::vector<Move> closeMoves(int id, std::size_t count, double* best = nullptr) {
        std::vector<Move> moves;
        const int current = assign_[std::size_t(id)];
        const double before = sumTouching(id);
        double top = -1e300;
        for (int t = 0; t < int(targetList_->size()); ++t) {
            if (t == current || !available(t))
                continue;
            const double delta = moveDelta(id, t, before);
            top = std::max(top, delta);
            if (sameKind(t, current))
                moves.push_back({t, -1, delta});
        }
        for (int other = 1; other < int(count_.size()); ++other) {
            if (other == id || fixed_[std::size_t(other)] || assign_[std::size_t(other)] == current)
                continue;
            const double delta = swapDelta(id, other);
            top = std::max(top, delta);
            if (sameKind(assign_[std::size_t(other)], current))
                moves.push_back({-1, other, delta});
        }
        if (best)
            *best = top;
        const std::size_t keep = std::min(count, moves.size());
        std::partial_sort(moves.begin(), moves.begin() + std::ptrdiff_t(keep), moves.end(),
                          [](const Move& a, const Move& b) { return a.delta > b.delta; });
        moves.resize(keep);
        return moves;
    }

    void apply(const Move& move, int id) {
        if (move.swap > 0)
            std::swap(assign_[std::size_t(id)], assign_[std::size_t(move.swap)]);
        else
            assign(id, move.target);
    }

    void undo(const Move& move, int id, int old) {
        if (move.swap > 0)
            std::swap(assign_[std::size_t(id)], assign_[std::size_t(move.swap)]);
        else
            assign(id, old);
    }

    // Moves that make more words known, as long as the letter statistics
    // do not object strongly: they fix the rarer letters and capitals.
    void refineWithWords(const std::unordered_set<std::uint64_t>& known) {
        known_ = &known;
        buildTokens();
        collectLowerCaseWords();
        for (int round = 0; round < 4; ++round) {
            bool changed = false;
            for (int id = 1; id < int(count_.size()); ++id) {
                if (fixed_[std::size_t(id)] || assign_[std::size_t(id)] == 0)
                    continue;
                const int old = assign_[std::size_t(id)];
                double bestGain = 0;
                Move best;
                for (const Move& move : closeMoves(id, kCloseMoves)) {
                    const double before = support(id) + (move.swap > 0 ? support(move.swap) : 0.0);
                    apply(move, id);
                    const double after = support(id) + (move.swap > 0 ? support(move.swap) : 0.0);
                    undo(move, id, old);
                    const double gain = (after - before) * kWordWeight + move.delta;
                    if (gain > bestGain) {
                        bestGain = gain;
                        best = move;
                    }
                }
                if (best.target >= 0 || best.swap > 0) {
                    apply(best, id);
                    changed = true;
                }
            }
            if (!changed)
                break;
            collectLowerCaseWords();
        }
    }

    // Codes whose reading the text decides: their words are known words far
    // more often than with any other reading, or the letter statistics leave
    // no doubt. A punctuation code that is not sure which mark it is, but
    // never stands inside a word, still parts words.
    void decide(std::vector<bool>& sure, std::vector<bool>& separator) {
        sure.assign(count_.size(), false);
        separator.assign(count_.size(), false);
        for (int id = 1; id < int(count_.size()); ++id) {
            const int target = assign_[std::size_t(id)];
            if (fixed_[std::size_t(id)]) {
                sure[std::size_t(id)] = true;
                continue;
            }
            const double n = double(count_[std::size_t(id)]);
            if (n < 2)
                continue;
            double best = 0;
            const std::vector<Move> moves = closeMoves(id, kCloseMoves, &best);
            const double margin = -best;
            // Support is weighed where the readings differ: words known with
            // this reading and not with another, and the other way round (a
            // word like "bell" that "tell" also reads proves neither).
            std::vector<double> own, other;
            support(id, nullptr, &own);
            double bestOtherSupport = 0;
            double ownOnly = 0, otherOnly = 0;
            for (const Move& move : moves) {
                apply(move, id);
                bestOtherSupport = std::max(bestOtherSupport, support(id, nullptr, &other));
                undo(move, id, target);
                double mine = 0, theirs = 0;
                for (std::size_t k = 0; k < own.size() && k < other.size(); ++k) {
                    mine += std::max(0.0, own[k] - other[k]);
                    theirs += std::max(0.0, other[k] - own[k]);
                }
                if (theirs >= otherOnly) {
                    otherOnly = theirs;
                    ownOnly = mine;
                }
            }
            if (moves.empty()) {
                for (const double w : own)
                    ownOnly += w;
            }
            const Target& t = (*targetList_)[std::size_t(target)];
            if (target == 0) {
                sure[std::size_t(id)] = margin > 20;
            } else if (t.letter) {
                // Two different words at least: one repeated word can be
                // read two ways ("Mill", "Will").
                // And a letter stands in known words a fair share of the time.
                std::size_t types = 0;
                const double ownSupport = support(id, &types);
                sure[std::size_t(id)] =
                    types >= 2 && ownSupport >= 0.1 * n &&
                    ((ownSupport >= 3 && ownSupport >= 2 * bestOtherSupport + 1) ||
                     (margin > 60 && ownOnly >= 2 * otherOnly + 1));
            } else if (!t.shared) {
                // A mark, unless reading it as a letter makes words of it.
                double asLetter = 0;
                for (int u = 0; u < int(targetList_->size()); ++u) {
                    if (!(*targetList_)[std::size_t(u)].letter)
                        continue;
                    if (available(u)) {
                        asLetter = std::max(asLetter, supportWith(id, u));
                        continue;
                    }
                    // The letter is another code's: the two exchanged.
                    for (int other = 1; other < int(count_.size()); ++other) {
                        if (assign_[std::size_t(other)] != u || fixed_[std::size_t(other)])
                            continue;
                        std::swap(assign_[std::size_t(id)], assign_[std::size_t(other)]);
                        asLetter = std::max(asLetter, support(id));
                        std::swap(assign_[std::size_t(id)], assign_[std::size_t(other)]);
                        break;
                    }
                }
                const Neighbours near = neighbours(id);
                const double own = support(id);
                sure[std::size_t(id)] = margin > 15 && asLetter <= own && near.inside < 0.5;
                separator[std::size_t(id)] = !sure[std::size_t(id)] && asLetter <= own &&
                                             near.inside < 0.05 && near.spaceAfter > 0.9 &&
                                             near.letterBefore > 0.5;
            }
        }
    }

    // Shares of id's occurrences: between two letters, before a space, after a letter.
    struct Neighbours {
        double inside = 1, spaceAfter = 0, letterBefore = 0;
    };
    Neighbours neighbours(int id) const {
        std::size_t inside = 0, spaceAfter = 0, letterBefore = 0, all = 0;
        for (std::size_t i = 1; i + 1 < sequence_.size(); ++i) {
            if (sequence_[i] != id)
                continue;
            ++all;
            const Target& before =
                (*targetList_)[std::size_t(assign_[std::size_t(sequence_[i - 1])])];
            const Target& after =
                (*targetList_)[std::size_t(assign_[std::size_t(sequence_[i + 1])])];
            inside += before.letter && after.letter ? 1 : 0;
            spaceAfter += after.symbol == kSpace ? 1 : 0;
            letterBefore += before.letter ? 1 : 0;
        }
        Neighbours n;
        if (all) {
            n.inside = double(inside) / double(all);
            n.spaceAfter = double(spaceAfter) / double(all);
            n.letterBefore = double(letterBefore) / double(all);
        }
        return n;
    }

    void assign(int id, int target) {
        if (assign_[std::size_t(id)] >= 0)
            --used_[std::size_t(assign_[std::size_t(id)])];
        assign_[std::size_t(id)] = target;
        ++used_[std::size_t(target)];
    }

    // Branch and bound over the most frequent tokens: each is one of the
    // list's words of the same pattern, or none; the reading that matches the
    // most token occurrences wins.
    std::vector<std::pair<int, char32_t>> matchCommonWords(const std::vector<std::u32string>& list,
                                                           std::size_t& bestScore) {
        constexpr std::size_t kTokens = 40, kWords = 250, kMaxNodes = 20000;
        std::map<std::vector<int>, std::size_t> counts;
        std::vector<int> token;
        for (const int id : sequence_) {
            if (id == 0 || assign_[std::size_t(id)] == 0) {
                if (!token.empty() && token.size() <= 12)
                    ++counts[token];
                token.clear();
            } else {
                token.push_back(id);
            }
        }
        std::vector<std::pair<std::size_t, std::vector<int>>> tokens;
        for (auto& [t, n] : counts) {
            if (n >= 2)
                tokens.emplace_back(n, t);
        }
        std::sort(tokens.begin(), tokens.end(),
                  [](const auto& a, const auto& b) { return a.first > b.first; });
        if (tokens.size() > kTokens)
            tokens.resize(kTokens);
        // Candidate words of each token: same length, same repetitions.
        std::vector<std::vector<const std::u32string*>> candidates(tokens.size());
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            const std::vector<int>& t = tokens[i].second;
            for (std::size_t w = 0; w < list.size() && w < kWords; ++w) {
                const std::u32string& word = list[w];
                if (word.size() != t.size())
                    continue;
                bool same = true;
                for (std::size_t x = 0; x < t.size() && same; ++x) {
                    for (std::size_t y = x + 1; y < t.size() && same; ++y)
                        same = (t[x] == t[y]) == (word[x] == word[y]);
                }
                if (same)
                    candidates[i].push_back(&word);
            }
        }
        std::vector<std::size_t> rest(tokens.size() + 1, 0);
        for (std::size_t i = tokens.size(); i-- > 0;)
            rest[i] = rest[i + 1] + tokens[i].first;
        // The reading so far: a letter a code (0 for none), a code a symbol.
        std::vector<char32_t> reading(count_.size(), 0);
        std::vector<int> readers(kSymbols, 0);
        std::vector<std::pair<int, char32_t>> best;
        bestScore = 0;
        std::size_t nodes = 0;
        std::vector<int> added;
        auto search = [&](auto& self, std::size_t i, std::size_t score) -> void {
            if (score > bestScore) {
                bestScore = score;
                best.clear();
                for (int id = 1; id < int(reading.size()); ++id) {
                    if (reading[std::size_t(id)])
                        best.emplace_back(id, reading[std::size_t(id)]);
                }
            }
            if (i == tokens.size() || score + rest[i] <= bestScore || ++nodes > kMaxNodes)
                return;
            const std::vector<int>& t = tokens[i].second;
            for (const std::u32string* word : candidates[i]) {
                const std::size_t mark = added.size();
                bool fits = true;
                for (std::size_t k = 0; k < t.size() && fits; ++k) {
                    const int id = t[k];
                    const char32_t letter = (*word)[k];
                    const int symbol = symbolOf(letter);
                    if (reading[std::size_t(id)]) {
                        fits = reading[std::size_t(id)] == letter;
                    } else if (symbol < 0 || readers[std::size_t(symbol)] ||
                               fixed_[std::size_t(id)]) {
                        fits = false;
                    } else {
                        reading[std::size_t(id)] = letter;
                        readers[std::size_t(symbol)] = id;
                        added.push_back(id);
                    }
                }
                if (fits)
                    self(self, i + 1, score + tokens[i].first);
                while (added.size() > mark) {
                    const int id = added.back();
                    added.pop_back();
                    readers[std::size_t(symbolOf(reading[std::size_t(id)]))] = 0;
                    reading[std::size_t(id)] = 0;
                }
            }
            self(self, i + 1, score);
        };
        search(search, 0, 0);
        return best;
    }

private:
    struct Type {
        int x, y, z;
        float count;
    };

    int targetOf(char32_t c) const {
        for (int t = 0; t < int(targetList_->size()); ++t) {
            if (!(*targetList_)[std::size_t(t)].shared && (*targetList_)[std::size_t(t)].out == c)
                return t;
        }
        const int symbol = symbolOf(c);
        if (symbol == kDigit || symbol == kOther)
            return shared(symbol);
        return shared(kOther);
    }

    int shared(int symbol) const {
        for (int t = 0; t < int(targetList_->size()); ++t) {
            if ((*targetList_)[std::size_t(t)].shared &&
                (*targetList_)[std::size_t(t)].symbol == symbol)
                return t;
        }
        return 0;
    }

    bool available(int t) const {
        return (*targetList_)[std::size_t(t)].shared || used_[std::size_t(t)] == 0;
    }

    std::vector<double> symbolFrequencies() const {
        std::vector<double> f(kSymbols, 0.0);
        for (int s = 0; s < kSymbols; ++s) {
            // The unigram share, read off the model's context after two spaces and letters.
            double sum = 0;
            for (int b = 0; b < kSymbols; ++b)
                sum += std::exp(double(trigrams_->at(kSpace, b, s)));
            f[std::size_t(s)] = sum;
        }
        return f;
    }

    // The case of a letter given the two characters before it, as a table
    // over classes of characters: a capital starts sentences, sometimes
    // words, and is followed by lower case.
    enum CaseClass {
        kCaseSpace,
        kCaseStop,
        kCaseOpen,
        kCaseMark,
        kCaseLower,
        kCaseUpper,
        kCaseClasses
    };

    static int caseClass(const Target& t) {
        if (t.letter)
            return t.upper ? kCaseUpper : kCaseLower;
        if (t.symbol == kSpace)
            return kCaseSpace;
        if (isSentenceEnd(t.symbol))
            return kCaseStop;
        if (t.symbol == kFirstPunctuation + 7 || t.symbol == kFirstPunctuation + 8)
            return kCaseOpen;
        return kCaseMark;
    }

    static double caseTerm(int a, int b, int c) {
        if (c != kCaseLower && c != kCaseUpper)
            return 0;
        const bool upper = c == kCaseUpper;
        if (b == kCaseLower)
            return upper ? -4.6 : -0.01;
        if (b == kCaseUpper) {
            if (a != kCaseLower && a != kCaseUpper)
                return upper ? -2.5 : -0.1;  // a capital starts a word in lower case
            return a == kCaseUpper ? (upper ? -0.2 : -1.8) : (upper ? -1.5 : -0.3);
        }
        if (b == kCaseSpace && a == kCaseStop)
            return upper ? -0.1 : -2.3;
        if (b == kCaseSpace || b == kCaseOpen)
            return upper ? -2.3 : -0.1;
        return upper ? -3.0 : -0.05;
    }

    void buildTables() {
        for (int a = 0; a < kCaseClasses; ++a)
            for (int b = 0; b < kCaseClasses; ++b)
                for (int c = 0; c < kCaseClasses; ++c)
                    caseTable_[std::size_t((a * kCaseClasses + b) * kCaseClasses + c)] =
                        float(caseTerm(a, b, c));
        symbol_.resize(targetList_->size());
        caseOf_.resize(targetList_->size());
        for (std::size_t t = 0; t < targetList_->size(); ++t) {
            symbol_[t] = (*targetList_)[t].symbol;
            caseOf_[t] = caseClass((*targetList_)[t]);
        }
    }

    double typeScore(const Type& t) const {
        const std::size_t a = std::size_t(assign_[std::size_t(t.x)]);
        const std::size_t b = std::size_t(assign_[std::size_t(t.y)]);
        const std::size_t c = std::size_t(assign_[std::size_t(t.z)]);
        return double(t.count) *
               double(trigrams_->at(symbol_[a], symbol_[b], symbol_[c]) +
                      caseTable_[std::size_t(
                          (caseOf_[a] * kCaseClasses + caseOf_[b]) * kCaseClasses + caseOf_[c])]);
    }

    double score() const {
        double s = 0;
        for (const Type& t : types_)
            s += typeScore(t);
        return s;
    }

    double sumTouching(int id) const {
        double s = 0;
        for (const std::size_t i : touching_[std::size_t(id)])
            s += typeScore(types_[i]);
        return s;
    }

    double moveDelta(int id, int target) { return moveDelta(id, target, sumTouching(id)); }

    double moveDelta(int id, int target, double before) {
        const int old = assign_[std::size_t(id)];
        assign_[std::size_t(id)] = target;
        const double after = sumTouching(id);
        assign_[std::size_t(id)] = old;
        return after - before;
    }

    // The score of a type with a and b's readings exchanged.
    double swappedScore(const Type& t, int a, int b) const {
        auto reading = [&](int id) {
            const int r = assign_[std::size_t(id)];
            return id == a ? assign_[std::size_t(b)] : id == b ? assign_[std::size_t(a)] : r;
        };
        const std::size_t x = std::size_t(reading(t.x)), y = std::size_t(reading(t.y));
        const std::size_t z = std::size_t(reading(t.z));
        return double(t.count) *
               double(trigrams_->at(symbol_[x], symbol_[y], symbol_[z]) +
                      caseTable_[std::size_t(
                          (caseOf_[x] * kCaseClasses + caseOf_[y]) * kCaseClasses + caseOf_[z])]);
    }

    // One pass over the types of a and those of b that a is not in.
    double swapDelta(int a, int b) const {
        double delta = 0;
        for (const std::size_t i : touching_[std::size_t(a)]) {
            const Type& t = types_[i];
            delta += swappedScore(t, a, b) - typeScore(t);
        }
        for (const std::size_t i : touching_[std::size_t(b)]) {
            const Type& t = types_[i];
            if (t.x == a || t.y == a || t.z == a)
                continue;
            delta += swappedScore(t, a, b) - typeScore(t);
        }
        return delta;
    }

    void improve() {
        for (int round = 0; round < 50; ++round) {
            bool changed = false;
            for (int id = 1; id < int(count_.size()); ++id) {
                if (fixed_[std::size_t(id)])
                    continue;
                double best = 1e-9;
                int bestTarget = -1, bestSwap = -1;
                const double before = sumTouching(id);
                for (int t = 0; t < int(targetList_->size()); ++t) {
                    if (t == assign_[std::size_t(id)] || !available(t))
                        continue;
                    const double d = moveDelta(id, t, before);
                    if (d > best) {
                        best = d;
                        bestTarget = t;
                        bestSwap = -1;
                    }
                }
                for (int other = id + 1; other < int(count_.size()); ++other) {
                    if (fixed_[std::size_t(other)] ||
                        assign_[std::size_t(other)] == assign_[std::size_t(id)])
                        continue;
                    const double d = swapDelta(id, other);
                    if (d > best) {
                        best = d;
                        bestSwap = other;
                        bestTarget = -1;
                    }
                }
                if (bestSwap > 0) {
                    std::swap(assign_[std::size_t(id)], assign_[std::size_t(bestSwap)]);
                    changed = true;
                } else if (bestTarget >= 0) {
                    --used_[std::size_t(assign_[std::size_t(id)])];
                    assign_[std::size_t(id)] = bestTarget;
                    ++used_[std::size_t(bestTarget)];
                    changed = true;
                }
            }
            if (!changed)
                break;
        }
    }

    void shake(std::uint64_t& seed, int swaps) {
        std::vector<int> movable;
        for (int id = 1; id < int(count_.size()); ++id) {
            if (!fixed_[std::size_t(id)])
                movable.push_back(id);
        }
        if (movable.size() < 2)
            return;
        for (int i = 0; i < swaps; ++i) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            const int a = movable[(seed >> 33) % movable.size()];
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            const int b = movable[(seed >> 33) % movable.size()];
            std::swap(assign_[std::size_t(a)], assign_[std::size_t(b)]);
        }
    }

    const std::vector<Target>* targetList_;
    const Trigrams* trigrams_ = nullptr;
    std::vector<int> sequence_;         // the text in dense ids
    std::vector<std::uint32_t> codes_;  // by dense id - 1
    std::vector<std::uint32_t> count_;  // by dense id
    std::size_t letters_ = 0;
    std::vector<Type> types_;
    std::vector<std::vector<std::size_t>> touching_;
    std::vector<int> assign_;  // dense id -> target
    std::vector<bool> fixed_;
    std::vector<int> used_;  // target -> codes on it
    std::array<float, kCaseClasses * kCaseClasses * kCaseClasses> caseTable_{};
    std::vector<int> symbol_;  // target -> symbol
    std::vector<int> caseOf_;  // target -> case class
    // Words.
    const std::unordered_set<std::uint64_t>* known_ = nullptr;
    std::unordered_map<std::uint64_t, std::uint32_t> selfWords_;  // lower-case words of the text
    std::vector<std::vector<int>> tokens_;
    std::vector<std::uint32_t> tokenCounts_;
    std::vector<std::vector<std::size_t>> codeTokens_;
};

}  // namespace

namespace {

// A reading to settle, and the language whose statistics it is read with.
struct Start {
    Solver solver;
    std::size_t language = 0;
};

// The first readings and the languages they are in: the common tokens read
// as the common words of each language that matches them (common short
// words fit many lists alike), the most promising read on briefly with
// their language's statistics. Failing those, frequencies alone, with the
// statistics of all languages together and then with those of the language
// that reading looks most like: annealing on mixed statistics can stray
// where one language's would not, and the other way round.
std::vector<Start> firstReadings(Solver& solver, const LanguageModel::Data& data,
                                 const std::vector<std::uint32_t>& text) {
    const std::size_t all = data.languages.size();
    solver.assignSpace();
    std::vector<std::size_t> scores(all, 0);
    std::vector<std::vector<std::pair<int, char32_t>>> seeds(all);
    std::size_t top = 0;
    for (std::size_t l = 0; l < all; ++l) {
        seeds[l] = solver.matchCommonWords(data.languages[l].words, scores[l]);
        top = std::max(top, scores[l]);
    }
    // Of the languages whose words match, the two whose seeds alone already
    // read the most words of their own are read on.
    std::vector<std::pair<double, std::size_t>> ranked;
    for (std::size_t l = 0; l < all; ++l) {
        if (scores[l] > 0 && scores[l] * 2 >= top)
            ranked.emplace_back(data.shareIn(l, solver.seedDecoded(text, seeds[l])), l);
    }
    std::sort(ranked.begin(), ranked.end(), std::greater<>());
    if (ranked.size() > 2)
        ranked.resize(2);
    std::vector<Start> starts;
    double bestShare = -1;
    for (const auto& [seedShare, l] : ranked) {
        Solver attempt = solver;
        attempt.start(data.trigramsFor(l), seeds[l]);
        attempt.anneal(solver.steps() / 3, 30, 0.5);
        const double share = data.shareIn(l, attempt.decoded(text));
        if (share > bestShare) {
            bestShare = share;
            starts.assign(1, Start{std::move(attempt), l});
        }
    }
    if (bestShare < 0.4) {
        Solver mixed = solver;
        mixed.start(data.trigramsFor(all), {});
        mixed.anneal(solver.steps(), 30, 0.5);
        const std::size_t guess = data.languageOf(mixed.decoded(text));
        Solver own = solver;
        own.start(data.trigramsFor(guess), {});
        own.anneal(solver.steps(), 30, 0.5);
        starts.push_back(Start{std::move(mixed), guess});
        starts.push_back(Start{std::move(own), guess});
    }
    return starts;
}

// Letter statistics alone can settle on a reading that swaps a few letters
// around: of two annealings, the one that reads as more words goes on.
void settle(Solver& solver, const LanguageModel::Data& data, std::size_t language,
            const std::vector<std::uint32_t>& text) {
    solver.useTrigrams(data.trigramsFor(language));
    double bestShare = -1;
    Solver chosen = solver;
    for (const std::uint64_t seed : {0x243F6A8885A308D3ull, 0x13198A2E03707344ull}) {
        Solver attempt = solver;
        attempt.anneal(solver.steps(), 15, 0.3, seed);
        const double share = data.shareIn(language, attempt.decoded(text));
        if (share > bestShare) {
            bestShare = share;
            chosen = std::move(attempt);
        }
    }
    solver = std::move(chosen);
}

// A reading carried through: settled, refined by words, and the codes it
// decides with the words they then read.
struct Reading {
    std::vector<bool> sure;
    std::vector<bool> separator;
    double knownShare = 0;
    std::size_t counted = 0;
    double knownWords() const { return knownShare * double(counted); }
};

Reading readOn(Start& start, const LanguageModel& model, const std::vector<std::uint32_t>& text) {
    const LanguageModel::Data& data = model.data();
    settle(start.solver, data, start.language, text);
    start.solver.refineWithWords(data.hashesFor(start.language));
    Reading r;
    start.solver.decide(r.sure, r.separator);
    r.knownShare = model.knownShare(start.solver.decoded(text, &r.sure), &r.counted);
    return r;
}

// Codes the solving leaves unread, read by the words they stand in alone:
// fonts show "fi", "fl", "ff", "ffi" and "ffl" as one glyph each, which no
// letter reads, and a rare letter or a capital may stand in too few words
// for the statistics to decide. A code takes the reading (a ligature, or a
// letter no decided code has) that makes known words of the words it
// stands in: of two different words at least, of three tenths of its
// occurrences (names and words beyond the lists are many), and of far
// more than any other reading does. A capital only for a code that starts
// every word it stands in: looked up in lower case, "star" read for
// "staff" once the ligature's code was taken for an R.
constexpr std::array<std::u32string_view, 5> kLigatures = {U"fi", U"fl", U"ff", U"ffi", U"ffl"};

// The characters the codes read as: those solved, and those known before.
struct CodeReadings {
    const std::unordered_map<std::uint32_t, char32_t>& solved;
    const std::unordered_map<std::uint32_t, char32_t>& fixed;

    std::optional<char32_t> of(std::uint32_t code) const {
        if (const auto it = solved.find(code); it != solved.end())
            return it->second;
        if (const auto it = fixed.find(code); it != fixed.end())
            return it->second;
        return std::nullopt;
    }
};

// The words a code left unread stands in, every other code of them a letter.
struct UnreadCode {
    std::map<std::vector<std::uint32_t>, std::uint32_t> words;  // with their counts
    bool inside = false;                                        // seen after a word's first letter
};

std::map<std::uint32_t, UnreadCode> unreadCodes(const std::vector<std::uint32_t>& text,
                                                const CodeReadings& readings) {
    const auto isLetter = [](char32_t c) {
        const int s = symbolOf(c);
        return s > kSpace && s < kFirstPunctuation;
    };
    std::map<std::uint32_t, UnreadCode> unread;
    std::vector<std::uint32_t> word;
    std::uint32_t only = kCodeBreak;
    bool usable = true;
    const auto endWord = [&] {
        if (usable && only != kCodeBreak && word.size() >= 2)
            ++unread[only].words[word];
        word.clear();
        only = kCodeBreak;
        usable = true;
    };
    for (std::size_t i = 0; i <= text.size() && i < kMaxText; ++i) {
        const std::uint32_t code = i < text.size() ? text[i] : kCodeBreak;
        const std::optional<char32_t> reading =
            code == kCodeBreak ? std::optional<char32_t>(U' ') : readings.of(code);
        if (reading && !isLetter(*reading)) {
            endWord();
            continue;
        }
        if (!reading) {
            usable = usable && (only == kCodeBreak || only == code);
            only = code;
            if (!word.empty())
                unread[code].inside = true;
        }
        word.push_back(code);
    }
    return unread;
}

// The readings open to a code: the ligatures, and the letters no decided code has.
std::vector<std::u32string> openReadings(const std::unordered_map<std::uint32_t, char32_t>& solved,
                                         const std::unordered_map<std::uint32_t, char32_t>& fixed) {
    std::unordered_set<char32_t> taken;
    for (const auto& [code, c] : solved)
        taken.insert(c);
    for (const auto& [code, c] : fixed)
        taken.insert(c);
    std::vector<std::u32string> open(kLigatures.begin(), kLigatures.end());
    for (const Target& t : targets()) {
        if (t.letter && !taken.count(t.out))
            open.emplace_back(1, t.out);
    }
    return open;
}

struct WordReading {
    std::u32string reading;
    std::uint32_t count = 0;  // occurrences of known words it makes
};

// The reading of `code` its words decide, if they decide one.
std::optional<WordReading> readByWords(std::uint32_t code, const UnreadCode& seen,
                                       const std::vector<std::u32string>& open,
                                       const CodeReadings& readings,
                                       const std::unordered_set<std::uint64_t>& known) {
    std::uint32_t total = 0;
    for (const auto& [w, n] : seen.words)
        total += n;
    const std::u32string* best = nullptr;
    std::uint32_t bestCount = 0, secondCount = 0;
    for (const std::u32string& r : open) {
        if (r.size() == 1 && foldCase(r[0]) != r[0] && seen.inside)
            continue;
        std::uint32_t count = 0;
        std::size_t types = 0;
        for (const auto& [w, n] : seen.words) {
            std::uint64_t hash = kHashStart;
            for (const std::uint32_t c : w) {
                if (c == code) {
                    for (const char32_t x : r)
                        hash = hashStep(hash, foldCase(x));
                } else {
                    hash = hashStep(hash, foldCase(*readings.of(c)));
                }
            }
            if (known.count(hash)) {
                count += n;
                ++types;
            }
        }
        if (types < 2)
            count = 0;
        if (count > bestCount) {
            secondCount = bestCount;
            bestCount = count;
            best = &r;
        } else if (count > secondCount) {
            secondCount = count;
        }
    }
    if (!best || bestCount * 10 < total * 3 || bestCount < 2 * secondCount + 2)
        return std::nullopt;
    return WordReading{*best, bestCount};
}

std::unordered_map<std::uint32_t, std::u32string> readUnread(
    const std::vector<std::uint32_t>& text,
    const std::unordered_map<std::uint32_t, char32_t>& fixed,
    const std::unordered_map<std::uint32_t, char32_t>& codes,
    const std::unordered_set<std::uint64_t>& known) {
    const CodeReadings readings{codes, fixed};
    const std::vector<std::u32string> open = openReadings(codes, fixed);
    std::vector<std::pair<std::uint32_t, WordReading>> choices;
    for (const auto& [code, seen] : unreadCodes(text, readings)) {
        if (std::optional<WordReading> r = readByWords(code, seen, open, readings, known))
            choices.emplace_back(code, std::move(*r));
    }
    // Two codes cannot both be one letter: the better supported keeps it.
    std::sort(choices.begin(), choices.end(),
              [](const auto& a, const auto& b) { return a.second.count > b.second.count; });
    std::unordered_map<std::uint32_t, std::u32string> found;
    std::set<std::u32string> given;
    for (const auto& [code, r] : choices) {
        if (given.insert(r.reading).second)
            found[code] = r.reading;
    }
    return found;
}

}  // namespace

SolvedCodes solveSubstitution(const std::vector<std::uint32_t>& text,
                              const std::unordered_map<std::uint32_t, char32_t>& fixed,
                              const LanguageModel& model) {
    SolvedCodes result;
    Solver solver(text, fixed);
    if (!solver.usable())
        return result;
    // Of the readings carried through, the one whose decided codes read
    // the most known words.
    std::vector<Start> starts = firstReadings(solver, model.data(), text);
    if (starts.empty())
        return result;
    std::size_t chosen = 0;
    Reading best;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        Reading r = readOn(starts[i], model, text);
        if (i == 0 || r.knownWords() > best.knownWords()) {
            best = std::move(r);
            chosen = i;
        }
    }
    result.knownShare = best.knownShare;
    const std::size_t counted = best.counted;
    // A wrong reading of a short text can hit a few known words by chance:
    // the fewer words, the larger the share they must reach.
    const bool reads =
        (counted >= 40 && result.knownShare >= 0.35) || (counted >= 20 && result.knownShare >= 0.6);
    if (!reads)
        return result;
    result.codes = starts[chosen].solver.mapping(best.sure, best.separator);
    result.byWords =
        readUnread(text, fixed, result.codes, model.data().hashesFor(starts[chosen].language));
    result.solved = !result.codes.empty();
    return result;
}

}  // namespace glimwick::recovery::pdf
