// Compiled by CheckPatternCompileFailure.cmake, once for each case: case 0 builds, every
// other one must stop the build at the pattern checker.
#include "Patch/Change.h"
#include "Patch/Pattern.h"

#if MQ_PATTERN_CASE == 0
constexpr Patch::Pattern pattern{ "48 8B 05 ?? ?? ?? ?? E8" };
constexpr auto           change = Patch::byte_patch({ pattern, 7 }, Patch::Pattern{ "E8 ?? ?? ?? ??" }, Patch::Bytes{ "90 90 90 90 90" });
#elif MQ_PATTERN_CASE == 1
constexpr Patch::Pattern pattern{ "48 8B 5" };
#elif MQ_PATTERN_CASE == 2
constexpr Patch::Pattern pattern{ "?? ??" };
#elif MQ_PATTERN_CASE == 3
constexpr Patch::Bytes bytes{ "90 ??" };
#elif MQ_PATTERN_CASE == 4
constexpr auto change = Patch::byte_patch({ Patch::Pattern{ "74 05" } }, Patch::Pattern{ "74 05" }, Patch::Bytes{ "90" });
#endif
