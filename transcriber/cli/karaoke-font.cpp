/*
 * Asks fontconfig for its best match to "monospace:bold" and keeps the file path only when the
 * match reports dual-width, monospaced or character-cell spacing. The handles free the config and
 * patterns on every return path.
 */
#include "karaoke-font.h"

#include "handle.h"

#include <fontconfig/fontconfig.h>

namespace {

using fc_config = lv::Handle<FcConfig, FcConfigDestroy>;
using fc_pattern = lv::Handle<FcPattern, FcPatternDestroy>;

std::string find_monospace_font() {
    const fc_config config{FcInitLoadConfigAndFonts()};
    const fc_pattern wanted{FcNameParse(reinterpret_cast<const FcChar8 *>("monospace:bold"))};
    if (!config || !wanted) {
        return "";
    }
    // Fills in the pattern's aliases and defaults before matching, as FcFontMatch expects.
    FcConfigSubstitute(config.get(), wanted.get(), FcMatchPattern);
    FcDefaultSubstitute(wanted.get());
    FcResult result = FcResultNoMatch;
    const fc_pattern match{FcFontMatch(config.get(), wanted.get(), &result)};
    FcChar8 *file = nullptr;
    int spacing = FC_PROPORTIONAL;
    // Fontconfig answers with its best font of any kind; a proportional one is no answer.
    if (!match || FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch ||
        FcPatternGetInteger(match.get(), FC_SPACING, 0, &spacing) != FcResultMatch || spacing < FC_DUAL) {
        return "";
    }
    // The path belongs to `match`, so it is copied into the returned string before `match` is
    // destroyed.
    return reinterpret_cast<const char *>(file);
}

}  // namespace

const std::string &system_monospace_font() {
    static const std::string font = find_monospace_font();
    return font;
}
