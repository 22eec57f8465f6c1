# The warnings of our own code. Outside code built here (GoogleTest from its
# sources) keeps its own flags.
add_library(korvix_warnings INTERFACE)
target_compile_options(korvix_warnings INTERFACE -Wall -Wextra $<$<BOOL:${KORVIX_WERROR}>:-Werror>)

# korvix_apply_warnings(dir): every target of ours under dir gets them, so a
# new target cannot be forgotten.
function(korvix_apply_warnings dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t IN LISTS targets)
        get_target_property(type ${t} TYPE)
        get_target_property(source ${t} SOURCE_DIR)
        if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$"
           AND (source STREQUAL PROJECT_SOURCE_DIR OR source MATCHES "^${PROJECT_SOURCE_DIR}/"))
            target_link_libraries(${t} PRIVATE korvix_warnings)
        endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub IN LISTS subdirs)
        korvix_apply_warnings(${sub})
    endforeach()
endfunction()

# korvix_library(name SOURCES ... DEPENDS ...): one static library per subsystem folder.
function(korvix_library name)
    cmake_parse_arguments(A "" "" "SOURCES;DEPENDS" ${ARGN})
    add_library(${name} STATIC ${A_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    if(A_DEPENDS)
        target_link_libraries(${name} PUBLIC ${A_DEPENDS})
    endif()
endfunction()

# korvix_version_resource(target DESCRIPTION text ORIGINAL file.name [DLL] [MANIFEST file.in]
#                         [ICON file.ico]):
# gives a Windows binary its version resource and, with MANIFEST, its
# embedded manifest (configured, so it carries the project version); with
# ICON, the icon Explorer shows for it.
function(korvix_version_resource target)
    cmake_parse_arguments(A "DLL" "DESCRIPTION;ORIGINAL;MANIFEST;ICON" "" ${ARGN})
    set(KORVIX_RC_DESCRIPTION "${A_DESCRIPTION}")
    set(KORVIX_RC_ORIGINAL "${A_ORIGINAL}")
    get_filename_component(KORVIX_RC_INTERNAL "${A_ORIGINAL}" NAME_WE)
    set(KORVIX_RC_FILETYPE VFT_APP)
    if(A_DLL)
        set(KORVIX_RC_FILETYPE VFT_DLL)
    endif()
    set(KORVIX_RC_EXTRA "")
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources)
    if(A_MANIFEST)
        configure_file(${A_MANIFEST} ${dir}/${target}.manifest @ONLY)
        # 24 is RT_MANIFEST, 1 the manifest of a program.
        set(KORVIX_RC_EXTRA "1 24 \"${dir}/${target}.manifest\"")
    endif()
    if(A_ICON)
        string(APPEND KORVIX_RC_EXTRA "\nKORVIX_ICON ICON \"${A_ICON}\"")
        set_source_files_properties(${dir}/version.rc PROPERTIES OBJECT_DEPENDS "${A_ICON}")
    endif()
    configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${dir}/version.rc @ONLY)
    target_sources(${target} PRIVATE ${dir}/version.rc)
endfunction()
