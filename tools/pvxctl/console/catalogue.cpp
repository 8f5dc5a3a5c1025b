#include "console/catalogue.h"

#include <cstddef>
#include <cstdint>

namespace pvxctl::console {
namespace {

enum class Match { Exact, Suffix, State, None };

struct Row {
    int32_t code, type, subType;
    Match match;
    int state;
    const char* gbk;
    size_t gbkSize;
    const char* id;
    const char* english;
};

const Row kRows[] = {
#include "console/catalogue_data.inc"
};

bool Holds(const Row& r, const EventRecord& e) {
    if (r.code != e.code || r.type != e.type || r.subType != e.subType) return false;
    const std::string bytes(r.gbk, r.gbkSize);
    switch (r.match) {
        case Match::Exact:
            return e.text == bytes;
        case Match::Suffix:
            return e.text.size() > bytes.size() &&
                   e.text.compare(e.text.size() - bytes.size(), bytes.size(), bytes) == 0;
        case Match::State:
            return !e.text.empty() && (e.text[0] != 0 ? 1 : 0) == r.state;
        case Match::None:
            return true;
    }
    return false;
}

}  // namespace

CatalogueRow Classify(const EventRecord& e) {
    for (const Row& r : kRows)
        if (Holds(r, e)) return {r.id, r.english};
    return {};
}

}  // namespace pvxctl::console
