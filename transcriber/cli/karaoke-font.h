// The karaoke video's font: the -fp path, or by default the system's bold monospaced font
// as fontconfig finds it. The video lines up its highlight and underline by character
// cells, so only a monospaced font will do.
#pragma once

#include <string>

// The file of the system's bold monospaced font (the best monospaced one fontconfig
// matches for "monospace:bold"), or empty when it knows of none. Looked up once a run,
// when first asked for.
const std::string &system_monospace_font();
