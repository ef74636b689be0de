# tessra_subsystem(NAME [DEPS...] [EXTRA_DIRS dir...]): one static library per subsystem folder, from
# every .cpp in it (and in EXTRA_DIRS). A folder with no sources yet becomes an interface library so
# that dependants still link.
function(tessra_subsystem name)
    cmake_parse_arguments(ARG "" "" "EXTRA_DIRS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    # A main/ folder holds a program's entry point, not library code.
    list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/(.*/)?main/")
    # A subfolder with a CMakeLists.txt of its own is a library of its own.
    file(GLOB_RECURSE nested CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
    foreach(n ${nested})
        get_filename_component(d ${n} DIRECTORY)
        list(FILTER sources EXCLUDE REGEX "^${d}/")
    endforeach()
    foreach(d ${ARG_EXTRA_DIRS})
        file(GLOB_RECURSE extra CONFIGURE_DEPENDS ${d}/*.cpp)
        list(APPEND sources ${extra})
    endforeach()
    if(sources)
        add_library(tessra_${name} STATIC ${sources})
        target_include_directories(tessra_${name} PUBLIC ${CMAKE_SOURCE_DIR})
        target_link_libraries(tessra_${name} PUBLIC ${ARG_UNPARSED_ARGUMENTS})
    else()
        add_library(tessra_${name} INTERFACE)
        target_include_directories(tessra_${name} INTERFACE ${CMAKE_SOURCE_DIR})
        target_link_libraries(tessra_${name} INTERFACE ${ARG_UNPARSED_ARGUMENTS})
    endif()
endfunction()
