# Checks that the project's version (project(VERSION) in CMakeLists.txt) is
# the only one: the R package's DESCRIPTION must give it, the manual pages
# take it from CMake, and no source or page writes it out on its own (the
# programs, the window's About box and the Python module are given it by
# CMake as LEVELMAP_VERSION).
#
#   cmake -DVERSION=2.12 -DSOURCE_DIR=... -P version_check.cmake

set(failures "")

file(STRINGS ${SOURCE_DIR}/bindings/r/DESCRIPTION description REGEX "^Version:")
if(NOT description STREQUAL "Version: ${VERSION}")
    string(APPEND failures "bindings/r/DESCRIPTION says '${description}', not 'Version: ${VERSION}'\n")
endif()

file(GLOB pages ${SOURCE_DIR}/packaging/man/*.in)
foreach(page IN LISTS pages)
    file(STRINGS ${page} title REGEX "^\\.TH ")
    if(NOT title MATCHES "@PROJECT_VERSION@")
        string(APPEND failures "${page}: its .TH line does not take @PROJECT_VERSION@\n")
    endif()
endforeach()

# The version written out: the same digits, not part of a longer number.
string(REPLACE "." "\\." pattern "${VERSION}")
set(pattern "(^|[^0-9.])${pattern}([^0-9]|$)")
file(GLOB_RECURSE sources
     ${SOURCE_DIR}/app/*.cpp ${SOURCE_DIR}/app/*.h ${SOURCE_DIR}/cli/*.cpp ${SOURCE_DIR}/cli/*.h
     ${SOURCE_DIR}/bindings/*.cpp ${SOURCE_DIR}/bindings/*.py ${SOURCE_DIR}/bindings/*.R
     ${SOURCE_DIR}/packaging/man/*.in ${SOURCE_DIR}/docs/*.md ${SOURCE_DIR}/README.md)
foreach(source IN LISTS sources)
    file(STRINGS ${source} lines REGEX "${pattern}")
    if(lines)
        list(GET lines 0 first)
        string(APPEND failures "${source} writes the version out: ${first}\n")
    endif()
endforeach()

if(failures)
    message(FATAL_ERROR "The version is not one:\n${failures}")
endif()
message(STATUS "One version, ${VERSION}: the R DESCRIPTION gives it, the rest take it from CMake")
