# Installs the build into a scratch prefix and checks that the desktop finds
# the program: binaries, desktop entry, icons and help page.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
foreach(f bin/levelmap bin/levelmap-cli bin/levelmap-plot share/applications/levelmap.desktop
          share/icons/hicolor/scalable/apps/levelmap.svg
          share/icons/hicolor/16x16/apps/levelmap.png
          share/icons/hicolor/32x32/apps/levelmap.png
          share/levelmap/help.html)
    if(NOT EXISTS ${PREFIX}/${f})
        message(FATAL_ERROR "not installed: ${f}")
    endif()
endforeach()
file(READ ${PREFIX}/share/applications/levelmap.desktop desktop)
foreach(line "Exec=levelmap %f" "MimeType=text/tab-separated-values;text/plain;" "Icon=levelmap"
             "Type=Application" "Name=Levelmap")
    string(FIND "${desktop}" "${line}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "desktop entry lacks ${line}")
    endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
