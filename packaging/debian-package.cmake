# `cpack -G DEB` in the build folder makes two Debian packages from the install components:
# lumivane (Runtime) and lumivane-dev (Development). Library dependencies come from
# dpkg-shlibdeps, and lumivane declares the shlibs of its two libraries, so that a package
# built against them depends on lumivane in the version it needs.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumivane)
set(CPACK_PACKAGE_VENDOR "The Lumivane developers")
set(CPACK_PACKAGE_CONTACT "The Lumivane developers <developers@lumivane.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Runtime Development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME lumivane)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION misc)
# The shlibs file names the two public libraries only: the engine's, though they have
# versioned names too, are private to LumivaneSpeech. The dynamic linker's cache is refreshed
# by dpkg's trigger.
set(shlibs "${CMAKE_CURRENT_BINARY_DIR}/debian/shlibs")
set(shlibs_lines "")
foreach(library IN ITEMS LumivaneImage LumivaneUpdater)
  if(TARGET ${library})
    string(APPEND shlibs_lines "lib${library} ${PROJECT_VERSION_MAJOR} lumivane (>= ${PROJECT_VERSION})\n")
  endif()
endforeach()
file(WRITE ${shlibs} "${shlibs_lines}")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA "${shlibs}" "${CMAKE_CURRENT_SOURCE_DIR}/debian/triggers")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# What the libraries load at run time rather than link: the recogniser's languages and the
# player's GStreamer elements (playbin, appsink, volume; the audio sinks). Decoders of patented
# formats (H.264, AAC) and the Bluetooth send-to program are worth having, not needed.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS
    "tesseract-ocr-eng, tesseract-ocr-por, tesseract-ocr-spa, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS "gstreamer1.0-libav")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SUGGESTS "gnome-bluetooth-sendto")
# A description's first line is its synopsis; CPack indents the rest by one space, so that
# lines given with a leading space show verbatim.
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION [=[speech transcription, native services and updater of Lumivane
The native layer of the Lumivane desktop application:
 - LumivaneSpeech transcribes audio files (WAV, MP3, FLAC, Ogg Vorbis) with
   Whisper models through the whisper.cpp engine into text, subtitles, JSON,
   CSV and karaoke scripts;
 - LumivanePages runs a JavaScript bundle in JavaScriptCore to make a Pages
   document;
 - libLumivaneImage gives C-callable services: text recognition, QR codes,
   face and text-line regions, HEIC, file moves, sharing, a file service,
   the login item, a media player and rich text conversion;
 - libLumivaneUpdater checks, downloads, verifies and installs updates of an
   application bundle.
The programs run on any x86-64 CPU.]=])

# The -dev package: the headers and the files that find the libraries. pkg-config reads
# the private requirements too, so it needs their own development packages.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME lumivane-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_ARCHITECTURE_INDEPENDENT OFF)
set(dev_depends "lumivane (= ${PROJECT_VERSION})")
find_program(LUMIVANE_DPKG_QUERY dpkg-query)
find_package(PkgConfig QUIET)
if(LUMIVANE_DPKG_QUERY AND PKG_CONFIG_FOUND)
  list(REMOVE_DUPLICATES lumivane_pc_requires)
  set(dev_packages "")
  foreach(module IN LISTS lumivane_pc_requires)
    execute_process(COMMAND ${PKG_CONFIG_EXECUTABLE} --path ${module}
                    OUTPUT_VARIABLE pc_file OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
    if(status EQUAL 0)
      execute_process(COMMAND ${LUMIVANE_DPKG_QUERY} -S ${pc_file}
                      OUTPUT_VARIABLE owner OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
    endif()
    if(NOT status EQUAL 0 OR NOT owner MATCHES "^([^:,]+)")
      message(WARNING "The -dev package cannot name the package of pkg-config module ${module}")
      continue()
    endif()
    list(APPEND dev_packages "${CMAKE_MATCH_1}")
  endforeach()
  list(REMOVE_DUPLICATES dev_packages)
  list(SORT dev_packages)
  list(PREPEND dev_packages "${dev_depends}")
  list(JOIN dev_packages ", " dev_depends)
endif()
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${dev_depends}")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION [=[development files of the Lumivane libraries
Headers, pkg-config files (lumivane-image, lumivane-updater) and the CMake
package (find_package(Lumivane) with the targets Lumivane::Image and
Lumivane::Updater) to build host applications against libLumivaneImage and
libLumivaneUpdater.]=])

include(CPack)
