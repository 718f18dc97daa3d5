# One version: the project's is the one the metainfo's newest release, the manual pages, the
# Debian changelog and gleanery-crawl --version show. (About and the User-Agent are checked
# in the window's and the client's own tests, against the same generated header.)
# -DVERSION=... -DMETAINFO=... -DMANDIR=... -DCHANGELOG=... -DCRAWL=...
set(failures "")

file(READ ${METAINFO} metainfo)
string(REGEX MATCH "<release version=\"([^\"]*)\"" release "${metainfo}")
if(NOT CMAKE_MATCH_1 STREQUAL VERSION)
    list(APPEND failures "the metainfo's newest release is '${CMAKE_MATCH_1}'")
endif()

foreach(page gleanery.1 gleanery-crawl.1)
    file(STRINGS ${MANDIR}/${page} heading REGEX "^\\.TH ")
    if(NOT heading MATCHES "\"Gleanery ${VERSION}\"")
        list(APPEND failures "${page} says '${heading}'")
    endif()
endforeach()

file(STRINGS ${CHANGELOG} first LIMIT_COUNT 1)
if(NOT first MATCHES "^gleanery \\(${VERSION}-[0-9]+\\)")
    list(APPEND failures "the Debian changelog starts '${first}'")
endif()

execute_process(COMMAND ${CRAWL} --version OUTPUT_VARIABLE said OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT said STREQUAL "gleanery-crawl ${VERSION}")
    list(APPEND failures "gleanery-crawl --version says '${said}' (status ${status})")
endif()

if(failures)
    list(JOIN failures "; " text)
    message(FATAL_ERROR "not the project's version ${VERSION}: ${text}")
endif()
