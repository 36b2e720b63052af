# Helpers shared by every folder.
#
# zr_folder_sources(<out-var> <dir>): the sources of one folder, tests and fuzz targets left out.
# zr_folder_tests(<lib> <dir> [LIBS ...]): one test executable per folder that holds *_test.cpp.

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
  if(NOT tests)
    return()
  endif()
  file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}/src" "${dir}")
  string(REPLACE "/" "_" name "${rel}")
  set(exe "${name}_tests")
  add_executable(${exe} ${tests})
  target_link_libraries(${exe} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_compile_definitions(${exe} PRIVATE ZR_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  if(ZR_UNITY)
    set_target_properties(${exe} PROPERTIES UNITY_BUILD ON)
  endif()
  gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy")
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
