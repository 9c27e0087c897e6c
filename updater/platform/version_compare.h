// Version texts in the order appcast publishers rely on. A version is a run of segments:
// numbers, compared as numbers ("1.10" after "1.9", "1.01" equal to "1.1"), and words, which
// mark a pre-release of the numbers before them; separators (".", "-", " ", ...) only split.
// Words rank, case aside: any other word < "dev" < "a"/"alpha" < "b"/"beta" < "c"/"rc"/"pre"/
// "preview", all before the release itself and before any further number:
//   2.0dev < 2.0a1 < 2.0 alpha 2 < 2.0b1 < 2.0-beta.2 < 2.0rc1 < 2.0 = 2.0.0 < 2.0.1
#pragma once

#include <string_view>

namespace lv::updates {

// Negative, zero or positive as `a` is older than, equal to or newer than `b`.
int compare_versions(std::string_view a, std::string_view b);

}  // namespace lv::updates
