# korvix_library(name SOURCES ... DEPENDS ...): one static library per subsystem folder.
function(korvix_library name)
    cmake_parse_arguments(A "" "" "SOURCES;DEPENDS" ${ARGN})
    add_library(${name} STATIC ${A_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    if(A_DEPENDS)
        target_link_libraries(${name} PUBLIC ${A_DEPENDS})
    endif()
endfunction()
