# folivant_module(NAME
#   SOURCES a.cpp b.cpp          library sources (headers need not be listed)
#   DEPS ...                     modules and targets its public headers include:
#                                linked publicly
#   PRIVATE_DEPS ...             modules and targets only its .cpp files
#                                include: linked privately
#   PKG harfbuzz freetype2 ...   pkg-config modules it links privately
#   PKG_HEADERS libpq ...        pkg-config modules whose headers it compiles
#                                against but whose library it opens itself on
#                                first use (platform/os/system_library.h)
#   TESTS a_test.cpp ...         GoogleTest sources: one executable folivant_NAME_test
#   TEST_DEPS ...                extra targets the test executable links
#   EMBED previewdata ...        embedded trees (folivant_embed NAMEs) it links)
#
# Makes the static library folivant_NAME, with src/ on the include path so
# headers are included as "base/error.h", "canvas/path.h". Registers the
# library with the developer tool. Every module but base links base
# publicly. scripts/layering_check.py (ctest: layering_check) holds the
# DEPS and PRIVATE_DEPS lists to the includes.
# Test, fuzz-replay and tool executables: their own code is checks and glue
# over the modules (which keep -O2), so in Release it is compiled at -O1,
# which costs far less compile time. The floating-point rules are the same
# (no contraction, no fast-math), so results do not change.
set(FOLIVANT_CHECK_CODE_OPT $<$<CONFIG:Release>:-O1>)

# The source and build folders, for tests, compiled into one file
# (base/test_paths.h): a define on every test file would make a clone at
# another path miss the compiler cache for all of them.
add_library(folivant_test_paths STATIC ${CMAKE_SOURCE_DIR}/src/base/test_paths.cpp)
target_include_directories(folivant_test_paths PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_compile_definitions(folivant_test_paths PRIVATE
  FOLIVANT_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  FOLIVANT_BINARY_DIR="${CMAKE_BINARY_DIR}")

function(folivant_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS;PRIVATE_DEPS;PKG;PKG_HEADERS;TESTS;TEST_DEPS;EMBED" ${ARGN})
  set(lib folivant_${name})
  add_library(${lib} STATIC ${M_SOURCES})
  target_include_directories(${lib} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${lib} PUBLIC ${M_DEPS} Threads::Threads)
  if(NOT name STREQUAL "base")
    target_link_libraries(${lib} PUBLIC folivant_base)
  endif()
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
  foreach(pkg IN LISTS M_PKG_HEADERS)
    string(MAKE_C_IDENTIFIER "${pkg}" pkg_id)
    if(NOT TARGET PkgConfig::${pkg_id})
      pkg_check_modules(${pkg_id} REQUIRED IMPORTED_TARGET GLOBAL ${pkg})
    endif()
    target_include_directories(${lib} PRIVATE $<TARGET_PROPERTY:PkgConfig::${pkg_id},INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_options(${lib} PRIVATE $<TARGET_PROPERTY:PkgConfig::${pkg_id},INTERFACE_COMPILE_OPTIONS>)
  endforeach()
  if(M_PKG_HEADERS)
    target_link_libraries(${lib} PRIVATE ${CMAKE_DL_LIBS})
  endif()
  foreach(tree IN LISTS M_EMBED)
    target_link_libraries(${lib} PUBLIC folivant_embed_${tree})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY FOLIVANT_MODULES ${lib})
  if(M_TESTS)
    set(test_exe ${lib}_test)
    add_executable(${test_exe} ${M_TESTS})
    target_compile_options(${test_exe} PRIVATE ${FOLIVANT_CHECK_CODE_OPT})
    target_link_libraries(${test_exe} PRIVATE ${lib} ${M_TEST_DEPS} folivant_test_paths
      GTest::gtest GTest::gmock GTest::gtest_main)
    folivant_gtest_suites(${test_exe})
  endif()
endfunction()

# The font set every test runs with (fontpkg::kFontDirsEnv): the folders of
# the font packages scripts/install-deps.sh installs, in the order a walk of
# /usr/share/fonts visits them, so a font another package or the user
# installs cannot change a result (tests/font_namesakes_cli_test.py holds
# it). A test that installs a font of its own adds its folder to the list.
set(FOLIVANT_TEST_FONT_DIRS
  "/usr/share/fonts/X11/Type1:/usr/share/fonts/opentype/noto:/usr/share/fonts/opentype/urw-base35:\
/usr/share/fonts/truetype/crosextra:/usr/share/fonts/truetype/dejavu:/usr/share/fonts/truetype/liberation:\
/usr/share/fonts/truetype/liberation2:/usr/share/fonts/type1/urw-base35")

# folivant_gtest_suites(EXE) registers the GoogleTest executable EXE's tests
# with ctest, one test per suite named <module>.<suite> (sequence.StoreTest;
# two modules may have a suite of the same name), found by listing the
# executable after each link. Suites run from the source root with
# FOLIVANT_BIN set to the build's bin folder.
function(folivant_gtest_suites exe)
  string(REGEX REPLACE "^folivant_" "" module ${exe})
  string(REGEX REPLACE "_test$" "" module ${module})
  set(ctest_file ${CMAKE_CURRENT_BINARY_DIR}/${exe}_suites.cmake)
  add_custom_command(TARGET ${exe} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D TEST_EXE=$<TARGET_FILE:${exe}> -D OUT=${ctest_file} -D PREFIX=${module}.
      -D WORKDIR=${CMAKE_SOURCE_DIR}
      "-DENV=FOLIVANT_BIN=${CMAKE_BINARY_DIR}/bin$<SEMICOLON>FOLIVANT_FONT_DIRS=${FOLIVANT_TEST_FONT_DIRS}"
      -P ${CMAKE_SOURCE_DIR}/cmake/FolivantGTestSuites.cmake
    BYPRODUCTS ${ctest_file}
    VERBATIM)
  # ctest reads the list when it starts; before the executable is built the
  # suites are unknown, and a placeholder test says so instead of none.
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${exe}_include.cmake)
  file(WRITE ${include_file}
    "if(EXISTS \"${ctest_file}\")\n"
    "  include(\"${ctest_file}\")\n"
    "else()\n"
    "  add_test(${exe}_NOT_BUILT ${exe}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# folivant_script_test(NAME COMMAND ...) registers a test driven by a script
# (independent checks with outside tools). It runs after the binaries exist.
# NAME is the script's file name without its extension: <what>_cli_test for
# scripts that drive fvdev or the command line, <what>_gui_test for windows
# under Xvfb, unique across the tree.
function(folivant_script_test name)
  cmake_parse_arguments(S "" "" "COMMAND" ${ARGN})
  add_test(NAME ${name} COMMAND ${S_COMMAND} WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT
    "FOLIVANT_BIN=${CMAKE_BINARY_DIR}/bin;PATH=/usr/bin:/bin:$ENV{PATH};FOLIVANT_FONT_DIRS=${FOLIVANT_TEST_FONT_DIRS}")
  # Sanitizer builds use several times the memory: scripts that bound a
  # program's peak memory check the bound in the regular build only.
  if(FOLIVANT_SANITIZE)
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "FOLIVANT_SANITIZER=${FOLIVANT_SANITIZE}")
  endif()
endfunction()

# folivant_embed(NAME DIR <folder relative to the source root> PREFIX <prefix>
#                [EXTRA_FILES <name> <absolute path> ...])
#
# Builds the folder into the target folivant_embed_NAME: an assembler file
# pulls each file in with .incbin (so multi-megabyte files cost no compile
# time) and a small C++ file registers the tree with base::embed at start-up.
# Inside the tree a file is PREFIX/<path relative to DIR>. EXTRA_FILES adds
# files made during the build (outputs of add_custom_command in the same
# folder) under PREFIX/<name>.
#
# The file list is read at configure time (adding or removing a file
# re-runs CMake); editing a file rebuilds the object. Link the target
# (or name it in folivant_module's EMBED); its objects go straight onto the
# final link line, so the registration is never dropped from an archive.
function(folivant_embed name)
  cmake_parse_arguments(E "" "DIR;PREFIX" "EXTRA_FILES" ${ARGN})
  set(target folivant_embed_${name})
  set(gen_dir ${CMAKE_CURRENT_BINARY_DIR}/${target})
  set(rel_files "")
  set(abs_files "")
  if(E_DIR)
    set(root ${CMAKE_SOURCE_DIR}/${E_DIR})
    if(NOT IS_DIRECTORY ${root})
      message(FATAL_ERROR "folivant_embed(${name}): ${root} is not a folder")
    endif()
    file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE ${root} CONFIGURE_DEPENDS ${root}/*)
    list(SORT found)
    foreach(rel IN LISTS found)
      list(APPEND rel_files ${rel})
      list(APPEND abs_files ${root}/${rel})
    endforeach()
  endif()
  list(LENGTH E_EXTRA_FILES extra_len)
  if(extra_len GREATER 0)
    math(EXPR last "${extra_len} - 1")
    foreach(i RANGE 0 ${last} 2)
      math(EXPR j "${i} + 1")
      list(GET E_EXTRA_FILES ${i} rel)
      list(GET E_EXTRA_FILES ${j} abs)
      list(APPEND rel_files ${rel})
      list(APPEND abs_files ${abs})
    endforeach()
  endif()

  # ELF section type syntax: '@' starts a comment on ARM.
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(arm|aarch64)")
    set(progbits "%progbits")
  else()
    set(progbits "@progbits")
  endif()
  set(sym folivant_embed_${name})
  set(data "")
  set(paths "")
  set(table "")
  set(index 0)
  foreach(rel abs IN ZIP_LISTS rel_files abs_files)
    if(E_PREFIX)
      set(path "${E_PREFIX}/${rel}")
    else()
      set(path "${rel}")
    endif()
    foreach(var path abs)
      string(REPLACE "\\" "\\\\" ${var}_esc "${${var}}")
      string(REPLACE "\"" "\\\"" ${var}_esc "${${var}_esc}")
    endforeach()
    string(APPEND data "  .balign 16\n.Lfile${index}:\n  .incbin \"${abs_esc}\"\n.Lfile${index}_end:\n  .byte 0\n")
    string(APPEND paths ".Lpath${index}:\n  .asciz \"${path_esc}\"\n")
    string(APPEND table "  .quad .Lpath${index}, .Lfile${index}, .Lfile${index}_end - .Lfile${index}\n")
    math(EXPR index "${index} + 1")
  endforeach()
  # The table matches base::embed::EmbeddedFile {path, data, size}. Each
  # file is followed by a NUL byte (not counted) so its text is also a C
  # string.
  file(GENERATE OUTPUT ${gen_dir}/tree.s CONTENT
"# Generated by folivant_embed(${name}) from ${E_DIR}; do not edit.
  .section .rodata.${sym},\"a\",${progbits}
${data}${paths}
  .section .data.rel.ro.${sym},\"aw\",${progbits}
  .balign 8
  .globl ${sym}_table
${sym}_table:
${table}  .quad 0, 0, 0
  .globl ${sym}_count
${sym}_count:
  .quad ${index}
  .section .note.GNU-stack,\"\",${progbits}
")
  file(GENERATE OUTPUT ${gen_dir}/register.cpp CONTENT
"// Generated by folivant_embed(${name}); do not edit.
#include <cstdint>

#include \"base/embed.h\"

extern \"C\" const folivant::base::embed::EmbeddedFile ${sym}_table[];
extern \"C\" const uint64_t ${sym}_count;

namespace {
struct Register {
  Register() { folivant::base::embed::RegisterTree(${sym}_table, ${sym}_count); }
} register_tree;
}  // namespace
")
  set_source_files_properties(${gen_dir}/tree.s PROPERTIES LANGUAGE ASM OBJECT_DEPENDS "${abs_files}")
  add_library(${target}_objects OBJECT ${gen_dir}/tree.s ${gen_dir}/register.cpp)
  target_include_directories(${target}_objects PRIVATE ${CMAKE_SOURCE_DIR}/src)
  add_library(${target} INTERFACE)
  target_link_libraries(${target} INTERFACE $<TARGET_OBJECTS:${target}_objects> folivant_base)
  add_dependencies(${target} ${target}_objects)
endfunction()
