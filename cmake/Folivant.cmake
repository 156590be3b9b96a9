# folivant_module(NAME
#   SOURCES a.cpp b.cpp          library sources (headers need not be listed)
#   DEPS folivant_base ...       modules and targets it links publicly
#   PRIVATE_DEPS ...             targets it links privately
#   PKG harfbuzz freetype2 ...   pkg-config modules it links privately
#   TESTS a_test.cpp ...         GoogleTest sources: one executable folivant_NAME_test
#   TEST_DEPS ...                extra targets the test executable links
#   EMBED                        (optional) embedded trees to link, see folivant_embed)
#
# Makes the static library folivant_NAME, with src/ on the include path so
# headers are included as "base/error.h", "canvas/path.h". Registers the
# library with the developer tool.
function(folivant_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS;PRIVATE_DEPS;PKG;TESTS;TEST_DEPS" ${ARGN})
  set(lib folivant_${name})
  add_library(${lib} STATIC ${M_SOURCES})
  target_include_directories(${lib} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${lib} PUBLIC ${M_DEPS} Threads::Threads)
  if(M_PRIVATE_DEPS)
    target_link_libraries(${lib} PRIVATE ${M_PRIVATE_DEPS})
  endif()
  foreach(pkg IN LISTS M_PKG)
    string(MAKE_C_IDENTIFIER "${pkg}" pkg_id)
    if(NOT TARGET PkgConfig::${pkg_id})
      pkg_check_modules(${pkg_id} REQUIRED IMPORTED_TARGET GLOBAL ${pkg})
    endif()
    target_link_libraries(${lib} PRIVATE PkgConfig::${pkg_id})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY FOLIVANT_MODULES ${lib})
  if(M_TESTS)
    set(test_exe ${lib}_test)
    add_executable(${test_exe} ${M_TESTS})
    target_link_libraries(${test_exe} PRIVATE ${lib} ${M_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${test_exe} PRIVATE
      FOLIVANT_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      FOLIVANT_BINARY_DIR="${CMAKE_BINARY_DIR}")
    gtest_discover_tests(${test_exe}
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
      DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "FOLIVANT_BIN=${CMAKE_BINARY_DIR}/bin")
  endif()
endfunction()

# folivant_script_test(NAME COMMAND ...) registers a test driven by a script
# (independent checks with outside tools). It runs after the binaries exist.
function(folivant_script_test name)
  cmake_parse_arguments(S "" "" "COMMAND" ${ARGN})
  add_test(NAME ${name} COMMAND ${S_COMMAND} WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "FOLIVANT_BIN=${CMAKE_BINARY_DIR}/bin;PATH=/usr/bin:/bin:$ENV{PATH}")
endfunction()
