# Where an installation puts things, decided before any part is added (the engine's back-end
# search path is compiled in from it). GNUInstallDirs gives the usual folders: programs in
# bin/, the two libraries in the library folder (lib/<triplet> with the prefix /usr on
# Debian), headers under include/lumivane/. The speech engine's own libraries and its CPU
# back ends are nobody else's to link: they go into a private folder, <libdir>/lumivane, so
# that the system's library namespace keeps none of them, and LumivaneSpeech finds them
# through paths relative to its own location (the tree can be moved as a whole).

# Documentation goes under the package's name, as distributions install it, unless the
# configure command line says otherwise.
if(NOT CMAKE_INSTALL_DOCDIR)
  set(CMAKE_INSTALL_DOCDIR "share/doc/lumivane")
endif()
include(GNUInstallDirs)

set(LUMIVANE_INSTALL_PRIVATE_LIBDIR "${CMAKE_INSTALL_LIBDIR}/lumivane")
file(RELATIVE_PATH LUMIVANE_PRIVATE_LIBDIR_FROM_BINDIR
     "${CMAKE_INSTALL_FULL_BINDIR}" "${CMAKE_INSTALL_FULL_LIBDIR}/lumivane")

# The public headers include the version header generated here.
set(LUMIVANE_GENERATED_INCLUDE_DIR "${PROJECT_BINARY_DIR}/include")
configure_file("${CMAKE_CURRENT_LIST_DIR}/lumivane_version.h.in"
               "${LUMIVANE_GENERATED_INCLUDE_DIR}/lumivane_version.h" @ONLY)
