# The speech engine (whisper.cpp) and its tensor library (ggml), built from the sources
# that fetch-engine.sh (beside this file) lays out in .deps/whisper.cpp: OpenMP on, none of
# the engine's own programs.
#
# Portable by default: the engine and the tensor library are shared libraries beside the
# programs (bin/), and the tensor library's CPU back end is built for each generation of
# x86-64 CPUs as modules there, of which ggml_backend_load_all loads at run time the best one
# the CPU can run. LUMIVANE_NATIVE_CPU builds static libraries with one back end tuned for
# the build machine instead, for local builds: their programs may need a CPU like it.
option(LUMIVANE_NATIVE_CPU "Tune the engine and the audio decoders for this machine's CPU only" OFF)

set(LUMIVANE_ENGINE_DIR "${PROJECT_SOURCE_DIR}/.deps/whisper.cpp" CACHE PATH "Extracted engine sources")
if(NOT EXISTS "${LUMIVANE_ENGINE_DIR}/include/whisper.h")
  message(FATAL_ERROR "Engine sources missing in ${LUMIVANE_ENGINE_DIR}: run transcriber/engine/fetch-engine.sh")
endif()

# Our own libraries all name their kind, static or shared.
set(BUILD_SHARED_LIBS OFF CACHE BOOL "" FORCE)
set(WHISPER_BUILD_TESTS OFF CACHE BOOL "" FORCE)
set(WHISPER_BUILD_EXAMPLES OFF CACHE BOOL "" FORCE)
set(WHISPER_BUILD_SERVER OFF CACHE BOOL "" FORCE)
set(WHISPER_ALL_WARNINGS OFF CACHE BOOL "" FORCE)
set(GGML_OPENMP ON CACHE BOOL "" FORCE)
set(GGML_BLAS OFF CACHE BOOL "" FORCE)
set(GGML_BUILD_TESTS OFF CACHE BOOL "" FORCE)
set(GGML_BUILD_EXAMPLES OFF CACHE BOOL "" FORCE)

# The CPU settings follow LUMIVANE_NATIVE_CPU when a build folder is first configured and
# whenever the option changes; a GGML_* value given on the command line in between stays.
# A folder configured before the option existed had them forced to native: replaced once.
set(engine_cpu_force "")
if(DEFINED CACHE{LUMIVANE_ENGINE_NATIVE_CPU})
  if(NOT LUMIVANE_ENGINE_NATIVE_CPU STREQUAL LUMIVANE_NATIVE_CPU)
    set(engine_cpu_force FORCE)
  endif()
elseif(DEFINED CACHE{GGML_BACKEND_DL})
  set(engine_cpu_force FORCE)
endif()
set(LUMIVANE_ENGINE_NATIVE_CPU "${LUMIVANE_NATIVE_CPU}" CACHE INTERNAL "LUMIVANE_NATIVE_CPU the engine settings follow")
if(LUMIVANE_NATIVE_CPU)
  set(engine_portable OFF)
else()
  set(engine_portable ON)
endif()
set(GGML_BACKEND_DL ${engine_portable} CACHE BOOL "" ${engine_cpu_force})
set(GGML_CPU_ALL_VARIANTS ${engine_portable} CACHE BOOL "" ${engine_cpu_force})
set(GGML_NATIVE ${LUMIVANE_NATIVE_CPU} CACHE BOOL "" ${engine_cpu_force})
# Installed, the back ends are in the private library folder, found relative to the program
# (patches/fixes/0009); in the build tree they are beside it, the folder searched after that.
if(engine_portable)
  set(GGML_BACKEND_DIR "${LUMIVANE_PRIVATE_LIBDIR_FROM_BINDIR}" CACHE PATH "" FORCE)
else()
  set(GGML_BACKEND_DIR "" CACHE PATH "" FORCE)
endif()

# The engine is not our code: build it without our warning set, out of the default target
# so only what we link is compiled. Loadable back ends need the engine's libraries shared;
# that default is seen in the engine's folders only.
set(BUILD_SHARED_LIBS ${GGML_BACKEND_DL})
add_subdirectory("${LUMIVANE_ENGINE_DIR}" "${CMAKE_BINARY_DIR}/engine" EXCLUDE_FROM_ALL SYSTEM)
unset(BUILD_SHARED_LIBS)

# suppress_regex is matched with RE2 where it reads the pattern as std::regex does (patches/fixes/0007).
find_package(PkgConfig REQUIRED)
pkg_check_modules(LUMIVANE_RE2 REQUIRED IMPORTED_TARGET GLOBAL re2)
target_link_libraries(whisper PRIVATE PkgConfig::LUMIVANE_RE2)

# The Neural Engine encoder add-on, which the engine's state hooks call.
include("${PROJECT_SOURCE_DIR}/transcriber/neural-engine/component.cmake")

# Decoders that ship beside the engine (miniaudio and stb_vorbis).
set(LUMIVANE_DECODER_DIR "${LUMIVANE_ENGINE_DIR}/examples")
