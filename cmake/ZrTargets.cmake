# Helpers shared by every folder.
#
# zr_folder_sources(<out-var> <dir>): the sources of one folder, tests and fuzz targets left out.
# zr_driver_code(<target>): marks a target whose own sources only drive the libraries (see below).
# zr_folder_tests(<dir> [LIBS ...]): one test executable per folder that holds *_test.cpp.
# zr_suite_tests(<target> [PROPERTIES ...]): a ctest entry per test suite of a GoogleTest program.
# zr_unity(<target>): unity batches per folder when ZR_UNITY is on (see below).

function(zr_folder_sources out dir)
  file(GLOB srcs CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.c")
  list(FILTER srcs EXCLUDE REGEX "_test\\.cpp$")
  set(${out} ${srcs} PARENT_SCOPE)
endfunction()

function(zr_folder_tests dir)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  if(NOT ZR_TESTS)
    return()
  endif()
  file(GLOB tests CONFIGURE_DEPENDS "${dir}/*_test.cpp")
  file(GLOB sweeps CONFIGURE_DEPENDS "${dir}/*_sweep_test.cpp")
  if(sweeps)
    list(REMOVE_ITEM tests ${sweeps})
  endif()
  file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}/src" "${dir}")
  string(REPLACE "/" "_" name "${rel}")
  # An exhaustive sweep over the whole input range of a pure function (*_sweep_test.cpp) runs
  # billions of steps: it gets its own executable, built with -O2, UndefinedBehaviorSanitizer
  # and the standard library's bounds assertions, but without AddressSanitizer, whose checks on
  # every load would make it the slowest test by far. It still takes long: a high cost makes
  # ctest start it among the first.
  foreach(sweep IN LISTS sweeps)
    get_filename_component(sname "${sweep}" NAME_WE)
    set(sexe "${name}_${sname}")
    add_executable(${sexe} ${sweep})
    target_link_libraries(${sexe} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
    get_target_property(opts ${sexe} COMPILE_OPTIONS)
    list(TRANSFORM opts REPLACE "^-fsanitize=address,undefined$" "-fsanitize=undefined")
    list(APPEND opts -O2 -D_GLIBCXX_ASSERTIONS)
    set_target_properties(${sexe} PROPERTIES COMPILE_OPTIONS "${opts}")
    zr_suite_tests(${sexe} PROPERTIES COST 1000)
  endforeach()
  if(NOT tests)
    return()
  endif()
  set(exe "${name}_tests")
  add_executable(${exe} ${tests})
  target_link_libraries(${exe} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_compile_definitions(${exe} PRIVATE ZR_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  zr_driver_code(${exe})
  zr_test_pch(${exe})
  if(ZR_UNITY_TESTS)
    zr_unity(${exe})
  endif()
  zr_suite_tests(${exe} PROPERTIES ENVIRONMENT "SDL_VIDEODRIVER=dummy|SDL_AUDIODRIVER=dummy")
endfunction()

# ctest runs each test suite of a program as one entry, "<program>:<suite>" (cmake/ZrSuiteTests.cmake
# writes them after each link), rather than a process per test: under the sanitizers a process
# costs more to start and end than most tests take. tools/shuffle_tests runs every program whole
# with its tests shuffled, so a test that depends on another one's leftovers is still seen.
# PROPERTIES: test properties for every entry, "|" in place of ";" within a value.
function(zr_suite_tests target)
  cmake_parse_arguments(ARG "" "" "PROPERTIES" ${ARGN})
  set(file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  add_custom_command(TARGET ${target} POST_BUILD
    BYPRODUCTS "${file}"
    COMMAND "${CMAKE_COMMAND}" "-DPROGRAM=$<TARGET_FILE:${target}>" "-DNAME=${target}"
            "-DWORKDIR=${CMAKE_CURRENT_BINARY_DIR}" "-DCTEST_FILE=${file}" "-DPROPERTIES=${ARG_PROPERTIES}"
            -P "${CMAKE_SOURCE_DIR}/cmake/ZrSuiteTests.cmake"
    VERBATIM)
  set(include "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake")
  file(WRITE "${include}"
    "if(EXISTS \"${file}\")\n"
    "  include(\"${file}\")\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include}")
endfunction()

# zr_write_symbol_map(<target>): after each link, writes "<program>.map" beside the program,
# the `nm -C --defined-only` listing through which the crash report names code addresses.
function(zr_write_symbol_map target)
  if(NOT CMAKE_NM)
    message(WARNING "nm was not found: ${target} gets no symbol map")
    return()
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} "-DNM=${CMAKE_NM}" "-DPROGRAM=$<TARGET_FILE:${target}>"
            "-DMAP=$<TARGET_FILE_DIR:${target}>/$<TARGET_FILE_BASE_NAME:${target}>.map"
            -P "${CMAKE_SOURCE_DIR}/cmake/WriteSymbolMap.cmake"
    COMMENT "Writing the symbol map of ${target}"
    VERBATIM)
endfunction()

# Unity builds. With ZR_UNITY on (every preset turns it on) the sources of a target are
# compiled in batches: each batch holds files of one folder only, at most ZR_UNITY_BATCH of them,
# and a folder's files are spread evenly over its batches. A file added to a folder joins a
# batch without any change here (and may move its neighbours to another batch). Files of one
# batch share one translation unit, so names at namespace scope must not clash between files of
# a folder: a file's own helpers (anonymous namespace or static) get names specific to the file
# or go into a namespace named after it, and a macro a .cpp defines is #undef'd before its end.
#
# A clash shows as "redefinition of ..." (or "conflicting declaration") in the file compiled
# second, with a note naming the first one; the failing object is the batch,
# <build>/<dir>/CMakeFiles/<target>.dir/Unity/unity_<folder>_<n>_cxx.cxx, which lists its files.
# cmake writes every batch into <build>/unity_batches.txt, one line per file ("target batch
# file"): `grep FILE.cpp build/test/unity_batches.txt` names the batch of FILE.cpp, and grepping
# that batch's name lists the files it shares the unit with.
#
# A file that truly cannot share a batch stays on its own when it carries the line
#     // zr: no-unity
# within its first 4 KiB with the reason beside it (re-run cmake after adding it), or when it is
# listed in ZR_UNITY_SKIP below (paths relative to the source root).
set(ZR_UNITY_BATCH 8 CACHE STRING "Most source files in one unity batch")
# Files that cannot share a batch, listed here when their own first lines cannot carry the
# marker (paths relative to the source root).
set(ZR_UNITY_SKIP "")
# The test executables are batched the same way: test files keep their helpers (a log capture,
# a pattern maker, a fixture) under names specific to the file as well.
option(ZR_UNITY_TESTS "Unity batches for the test executables too (with ZR_UNITY)" ON)
set(ZR_UNITY_LIST "${CMAKE_BINARY_DIR}/unity_batches.txt")
if(ZR_UNITY)
  file(WRITE "${ZR_UNITY_LIST}" "# target batch file: the unity batches of this build (cmake/ZrTargets.cmake)\n")
endif()

function(zr_unity target)
  if(NOT ZR_UNITY)
    return()
  endif()
  get_target_property(srcs ${target} SOURCES)
  get_target_property(tdir ${target} SOURCE_DIR)
  set(keys "")
  set(kept "")
  set(listing "")
  foreach(s IN LISTS srcs)
    if(NOT IS_ABSOLUTE "${s}")
      set(s "${tdir}/${s}")
    endif()
    if(NOT s MATCHES "\\.(cpp|cc|cxx)$")
      continue()
    endif()
    file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}" "${s}")
    file(STRINGS "${s}" marker REGEX "^[ \t]*// zr: no-unity" LIMIT_INPUT 4096 LIMIT_COUNT 1)
    if(marker OR rel IN_LIST ZR_UNITY_SKIP)
      string(APPEND listing "${target} alone ${rel}\n")
      continue()
    endif()
    get_filename_component(d "${rel}" DIRECTORY)
    string(MAKE_C_IDENTIFIER "${d}" key)
    if(NOT DEFINED n_${key})
      set(n_${key} 0)
      list(APPEND keys ${key})
    endif()
    math(EXPR n_${key} "${n_${key}} + 1")
    list(APPEND kept "${s}")
  endforeach()
  foreach(key IN LISTS keys)
    math(EXPR batches_${key} "(${n_${key}} + ${ZR_UNITY_BATCH} - 1) / ${ZR_UNITY_BATCH}")
    set(i_${key} 0)
  endforeach()
  foreach(s IN LISTS kept)
    file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}" "${s}")
    get_filename_component(d "${rel}" DIRECTORY)
    string(MAKE_C_IDENTIFIER "${d}" key)
    math(EXPR b "${i_${key}} * ${batches_${key}} / ${n_${key}}")
    math(EXPR i_${key} "${i_${key}} + 1")
    set_property(SOURCE "${s}" TARGET_DIRECTORY ${target} PROPERTY UNITY_GROUP "${key}_${b}")
    string(APPEND listing "${target} ${key}_${b} ${rel}\n")
  endforeach()
  file(APPEND "${ZR_UNITY_LIST}" "${listing}")
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()

# Precompiled GoogleTest header, built once and shared by every test executable (ZR_TEST_PCH,
# on by default): parsing gtest.h costs more than most test files themselves.
option(ZR_TEST_PCH "Precompile gtest.h once for all test executables" ON)

function(zr_test_pch exe)
  if(NOT ZR_TEST_PCH)
    return()
  endif()
  if(NOT TARGET zr_test_pch)
    set(stub "${CMAKE_BINARY_DIR}/zr_test_pch.cpp")
    if(NOT EXISTS "${stub}")
      file(WRITE "${stub}" "// The translation unit that builds the tests' precompiled header.\n")
    endif()
    add_library(zr_test_pch OBJECT "${stub}")
    target_link_libraries(zr_test_pch PRIVATE GTest::gtest)
    target_compile_definitions(zr_test_pch PRIVATE ZR_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    target_precompile_headers(zr_test_pch PRIVATE <gtest/gtest.h>)
    # The header is compiled as the tests that use it are.
    zr_driver_code(zr_test_pch)
  endif()
  target_precompile_headers(${exe} REUSE_FROM zr_test_pch)
endfunction()

# In sanitizer builds (the test preset) the code that only drives the libraries -- the test
# programs' own sources, the fuzz harnesses, the developer tool and the benchmarks -- is compiled
# without optimisation: under the sanitizers a batch of test files takes about four times as long
# to compile at -O1 as at -O0, while the tests spend their time in the libraries, which keep the
# build type's -O1. The optimised sweeps and the release and fuzz builds are left alone.
option(ZR_DRIVERS_O0 "Sanitizer builds: tests, fuzz harnesses, tools and benchmarks at -O0" ON)

function(zr_driver_code target)
  if(ZR_SANITIZE AND NOT ZR_FUZZ AND ZR_DRIVERS_O0)
    target_compile_options(${target} PRIVATE -O0)
  endif()
endfunction()
