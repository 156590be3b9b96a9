# Run with -DGEOM_DIR=<this folder>: every quoted include of a geometry file
# must name a header under canvas/geom/, base/ or platform/, so the kernel
# builds and tests without fonts, paints, images or SVG.
file(GLOB files ${GEOM_DIR}/*.h ${GEOM_DIR}/*.cpp)
set(bad "")
foreach(f IN LISTS files)
  file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]+\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"]+)\".*" "\\1" inc "${line}")
    if(NOT inc MATCHES "^(canvas/geom/|base/|platform/)")
      list(APPEND bad "${f}: ${inc}")
    endif()
  endforeach()
endforeach()
if(bad)
  list(JOIN bad "\n  " text)
  message(FATAL_ERROR "the geometry kernel includes headers from outside geom, base and platform:\n  ${text}")
endif()
