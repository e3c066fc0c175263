// The UI string tables. The texts are generated from the table of UI texts by
// tools/extract_ui_strings.py into UiStringData.inc and compiled in unchanged.
#include "UiStringData.h"

namespace tessaron::res {
namespace {

struct Entry {
    const char16_t* zh;
    const char16_t* en;
};

constexpr Entry kEntries[kUiStringCount] = {
#include "UiStringData.inc"
};

} // namespace

const char16_t* UiStringText(int table, int id) {
    if (id < 0 || id >= kUiStringCount)
        return u"";
    if (table == 0)
        return kEntries[id].zh;
    if (table == 1)
        return kEntries[id].en;
    return u"";
}

} // namespace tessaron::res
