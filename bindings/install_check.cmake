# Installs the Python module and the R package into a scratch prefix with
# cmake --install, as a user would, and loads each from there.
file(REMOVE_RECURSE ${PREFIX})
foreach(component ${COMPONENTS})
    execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                            --component ${component}
                    RESULT_VARIABLE rc OUTPUT_QUIET)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "cmake --install --component ${component} failed: ${rc}")
    endif()
endforeach()
if(PYTHON)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=${PREFIX}/${PYTHON_DIR}
                            ${PYTHON} -c "import levelmap; print(levelmap.__file__)"
                    RESULT_VARIABLE rc OUTPUT_VARIABLE where)
    if(NOT rc EQUAL 0 OR NOT where MATCHES "^${PREFIX}/")
        message(FATAL_ERROR "the installed Python module does not import: ${where}")
    endif()
endif()
if(RSCRIPT)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env R_LIBS=${PREFIX}/${R_DIR}
                            ${RSCRIPT} -e "library(levelmap); cat(find.package('levelmap'))"
                    RESULT_VARIABLE rc OUTPUT_VARIABLE where)
    if(NOT rc EQUAL 0 OR NOT where MATCHES "^${PREFIX}/")
        message(FATAL_ERROR "the installed R package does not load: ${where}")
    endif()
endif()
file(REMOVE_RECURSE ${PREFIX})
