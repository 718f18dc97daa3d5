# Installs the build into an empty PREFIX and runs the installed gleanery-crawl from there:
# the loader must find every library it needs without the build tree.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
    RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install failed")
endif()

set(program ${PREFIX}/${BINDIR}/gleanery-crawl)
if(NOT EXISTS ${program})
    message(FATAL_ERROR "not installed: ${BINDIR}/gleanery-crawl")
endif()

find_program(LDD ldd)
if(LDD)
    execute_process(COMMAND ${LDD} ${program} OUTPUT_VARIABLE libraries RESULT_VARIABLE status)
    if(libraries MATCHES "not found")
        message(FATAL_ERROR "the installed program misses libraries:\n${libraries}")
    endif()
    string(FIND "${libraries}" "${BUILD_DIR}" fromBuildTree)
    if(NOT fromBuildTree EQUAL -1)
        message(FATAL_ERROR "the installed program loads from the build tree:\n${libraries}")
    endif()
endif()

execute_process(COMMAND ${program} --help
    RESULT_VARIABLE status OUTPUT_VARIABLE help ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR NOT help MATCHES "Usage: gleanery-crawl")
    message(FATAL_ERROR "the installed program does not run (status ${status}):\n${errors}")
endif()
file(REMOVE_RECURSE ${PREFIX})
