# Installs the build into an empty PREFIX, checks the libraries and headers are there, and
# builds and runs a C probe against nothing but the installed files.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
    RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install failed")
endif()

foreach(file
        ${LIBDIR}/librastrel.so
        ${LIBDIR}/libwingdi.so
        ${INCLUDEDIR}/rastrel.h
        ${INCLUDEDIR}/wingdi.h)
    if(NOT EXISTS ${PREFIX}/${file})
        message(FATAL_ERROR "not installed: ${file}")
    endif()
endforeach()

separate_arguments(flags UNIX_COMMAND "${CFLAGS}")
execute_process(
    COMMAND ${CC} ${flags} -I${PREFIX}/${INCLUDEDIR} ${PROBE} -o ${PREFIX}/probe
        -L${PREFIX}/${LIBDIR} -lrastrel -lwingdi -Wl,-rpath,${PREFIX}/${LIBDIR}
    RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the probe does not build against the installed files:\n${errors}")
endif()
execute_process(COMMAND ${PREFIX}/probe RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the probe failed against the installed libraries")
endif()
file(REMOVE_RECURSE ${PREFIX})
