# lumivane_handle: lv::Handle (desktop-platform/handle.h), the one owning-handle template,
# for the parts that do not link the desktop layer. Header only: linking it adds the
# header's folder to the include path and nothing else.
add_library(lumivane_handle INTERFACE)
target_include_directories(lumivane_handle INTERFACE "${PROJECT_SOURCE_DIR}/desktop-platform")
