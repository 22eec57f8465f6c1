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

# The layers and their ranks, from the table the layers test reads too.
file(STRINGS ${PROJECT_SOURCE_DIR}/docs/architecture.md korvix_architecture)
set(korvix_in_table OFF)
foreach(line IN LISTS korvix_architecture)
    if(line MATCHES "<!-- layers:")
        set(korvix_in_table ON)
    elseif(line MATCHES "<!-- end of layers -->")
        set(korvix_in_table OFF)
    elseif(korvix_in_table AND line MATCHES "^\\| *([0-9]+) *\\| *([a-z]+) *\\|")
        set(KORVIX_LAYER_RANK_${CMAKE_MATCH_2} ${CMAKE_MATCH_1})
    endif()
endforeach()

# korvix_library(name SOURCES ... DEPENDS ...): a static library. Under src/,
# each folder is one layer and builds one library, korvix_<folder>, which may
# link only layers of a lower rank (checked by korvix_check_layers).
function(korvix_library name)
    cmake_parse_arguments(A "" "" "SOURCES;DEPENDS" ${ARGN})
    add_library(${name} STATIC ${A_SOURCES})
    # Each target names its own include roots: nothing reaches a user by linking.
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
    if(NOT folder MATCHES "^\\.\\.")
        if(NOT name STREQUAL "korvix_${folder}")
            message(FATAL_ERROR "src/${folder}/ is one layer and builds one library, korvix_${folder}, not ${name}")
        endif()
        if(NOT DEFINED KORVIX_LAYER_RANK_${folder})
            message(FATAL_ERROR "src/${folder}/ has no row in the layer table of docs/architecture.md")
        endif()
        set_property(TARGET ${name} PROPERTY KORVIX_LAYER ${folder})
    endif()
    if(A_DEPENDS)
        target_link_libraries(${name} PUBLIC ${A_DEPENDS})
    endif()
endfunction()

# korvix_check_layers(): every layer library links only layers of a lower rank.
function(korvix_check_layers)
    get_property(targets DIRECTORY ${PROJECT_SOURCE_DIR}/src PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY ${PROJECT_SOURCE_DIR}/src PROPERTY SUBDIRECTORIES)
    foreach(sub IN LISTS subdirs)
        get_property(more DIRECTORY ${sub} PROPERTY BUILDSYSTEM_TARGETS)
        list(APPEND targets ${more})
    endforeach()
    foreach(t IN LISTS targets)
        get_target_property(layer ${t} KORVIX_LAYER)
        if(NOT layer)
            continue()
        endif()
        get_target_property(deps ${t} LINK_LIBRARIES)
        foreach(dep IN LISTS deps)
            if(TARGET ${dep})
                get_target_property(below ${dep} KORVIX_LAYER)
                if(below AND NOT KORVIX_LAYER_RANK_${below} LESS KORVIX_LAYER_RANK_${layer})
                    message(FATAL_ERROR "${t} (layer ${layer}) links ${dep} (layer ${below}), which is not below it")
                endif()
            endif()
        endforeach()
    endforeach()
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
