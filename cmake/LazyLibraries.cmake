# Libraries the program links through stubs that open them on first call
# (platform/os/lazy_library.h), so a command that never calls into one never
# maps it, nor the libraries it needs.
#
# folivant_lazy_library(PKG_ID) makes the pkg-config target PkgConfig::PKG_ID
# link the stubs instead of the library into every executable whose
# FOLIVANT_LAZY_LIBRARIES property is true; all others (tests, tools) link
# the library itself. Only libraries whose callers use functions alone fit:
# a variable or type information taken from the library fails the link.

add_library(folivant_lazy_runtime STATIC ${CMAKE_SOURCE_DIR}/src/platform/os/lazy_library.cpp)
target_include_directories(folivant_lazy_runtime PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(folivant_lazy_runtime PUBLIC ${CMAKE_DL_LIBS} Threads::Threads)

# folivant_lazy_stubs(NAME LIB [DEPENDS ...]) makes the static library
# folivant_lazy_NAME: the stubs of every function the shared library file
# LIB (a path or $<TARGET_FILE:...>) exports.
function(folivant_lazy_stubs name lib)
  cmake_parse_arguments(S "" "" "DEPENDS" ${ARGN})
  set(stubs ${CMAKE_BINARY_DIR}/lazy/${name}.s)
  add_custom_command(
    OUTPUT ${stubs}
    COMMAND ${CMAKE_COMMAND} -D LIB=${lib} -D OUT=${stubs} -P ${CMAKE_SOURCE_DIR}/cmake/LazyLibraryStubs.cmake
    DEPENDS ${S_DEPENDS} ${CMAKE_SOURCE_DIR}/cmake/LazyLibraryStubs.cmake
    COMMENT "Stubs for ${name}"
    VERBATIM)
  add_library(folivant_lazy_${name} STATIC ${stubs})
  target_link_libraries(folivant_lazy_${name} PUBLIC folivant_lazy_runtime)
endfunction()

function(folivant_lazy_library pkg_id)
  set(pkg_target PkgConfig::${pkg_id})
  get_target_property(libs ${pkg_target} INTERFACE_LINK_LIBRARIES)
  set(items "")
  foreach(lib IN LISTS libs)
    if(NOT lib MATCHES "^/.+\\.so$")
      message(FATAL_ERROR "${pkg_target} links '${lib}', not a shared library")
    endif()
    get_filename_component(lib_name ${lib} NAME_WE)
    string(MAKE_C_IDENTIFIER "${lib_name}" lib_id)
    if(NOT TARGET folivant_lazy_${lib_id})
      folivant_lazy_stubs(${lib_id} ${lib} DEPENDS ${lib})
    endif()
    list(APPEND items "$<IF:$<BOOL:$<TARGET_PROPERTY:FOLIVANT_LAZY_LIBRARIES>>,folivant_lazy_${lib_id},${lib}>")
  endforeach()
  set_property(TARGET ${pkg_target} PROPERTY INTERFACE_LINK_LIBRARIES "${items}")
endfunction()
