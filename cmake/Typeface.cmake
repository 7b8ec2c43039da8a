# The embedded typeface: Muli Light, taken from the npm package pinned (with
# its integrity) in style/font/package-lock.json and converted from WOFF to
# TrueType by our own tools/woff2ttf.cpp, both at configure time, so that
# juce_add_binary_data finds the TrueType file as it expects.
#
# Sets UNINSTALLER_TYPEFACE_TTF (the converted file) and
# UNINSTALLER_TYPEFACE_WOFF (the file it was converted from).

set(typeface_dir "${CMAKE_BINARY_DIR}/typeface")
set(typeface_package "@fontsource/muli")
set(typeface_lock "${CMAKE_CURRENT_SOURCE_DIR}/style/font/package-lock.json")
set(UNINSTALLER_TYPEFACE_WOFF "${typeface_dir}/node_modules/${typeface_package}/files/muli-latin-300-normal.woff")
set(UNINSTALLER_TYPEFACE_TTF "${typeface_dir}/MuliLight.ttf")

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/style/font/package.json"
    "${typeface_lock}"
    "${CMAKE_CURRENT_SOURCE_DIR}/tools/woff2ttf.cpp")

# npm ci runs again only when the lock file changes or the package is gone.
file(SHA256 "${typeface_lock}" typeface_lock_hash)
set(typeface_stamp "${typeface_dir}/installed-lock.sha256")
set(typeface_installed_hash "")
if(EXISTS "${typeface_stamp}")
    file(READ "${typeface_stamp}" typeface_installed_hash)
endif()

if(NOT typeface_installed_hash STREQUAL typeface_lock_hash OR NOT EXISTS "${UNINSTALLER_TYPEFACE_WOFF}")
    find_program(UNINSTALLER_NPM npm)
    if(NOT UNINSTALLER_NPM)
        message(FATAL_ERROR
            "npm was not found. The embedded typeface comes from the npm package "
            "${typeface_package} 4.1.0, pinned in style/font/package-lock.json; install "
            "Node.js with npm (on Debian scripts/setup.sh does) and configure again.")
    endif()

    message(STATUS "Installing the typeface package ${typeface_package} with npm ci")
    file(REMOVE_RECURSE "${typeface_dir}/node_modules" "${typeface_stamp}")
    file(MAKE_DIRECTORY "${typeface_dir}")
    configure_file(style/font/package.json "${typeface_dir}/package.json" COPYONLY)
    configure_file(style/font/package-lock.json "${typeface_dir}/package-lock.json" COPYONLY)

    execute_process(
        COMMAND "${UNINSTALLER_NPM}" ci --ignore-scripts --no-audit --no-fund --loglevel=error
        WORKING_DIRECTORY "${typeface_dir}"
        RESULT_VARIABLE npm_result
        OUTPUT_VARIABLE npm_output
        ERROR_VARIABLE npm_output)

    if(NOT npm_result EQUAL 0)
        message(FATAL_ERROR
            "npm ci could not install the typeface package ${typeface_package} 4.1.0 "
            "(pinned in style/font/package-lock.json) into ${typeface_dir}; npm said:\n${npm_output}")
    endif()

    if(NOT EXISTS "${UNINSTALLER_TYPEFACE_WOFF}")
        message(FATAL_ERROR
            "The package ${typeface_package} that npm installed has no "
            "files/muli-latin-300-normal.woff (looked for ${UNINSTALLER_TYPEFACE_WOFF}).")
    endif()

    file(WRITE "${typeface_stamp}" "${typeface_lock_hash}")
endif()

# The converter is a host tool: built here with the host's compiler, run once.
find_package(ZLIB REQUIRED)

# The same warnings as the rest of our code (cmake/Warnings.cmake).
set(woff2ttf_flags ${UNINSTALLER_WARNING_FLAGS})

set(woff2ttf "${typeface_dir}/woff2ttf${CMAKE_EXECUTABLE_SUFFIX}")

# try_compile builds for the architectures in CMAKE_OSX_ARCHITECTURES; the
# converter only has to run here, so on macOS it is built for the host's own
# architecture alone, whatever the app is built for. The function's scope
# keeps the setting from the rest of the build.
function(uninstaller_build_woff2ttf)
    if(CMAKE_HOST_APPLE)
        set(CMAKE_OSX_ARCHITECTURES "${CMAKE_HOST_SYSTEM_PROCESSOR}")
    endif()

    try_compile(woff2ttf_built "${typeface_dir}/woff2ttf-build"
        SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/tools/woff2ttf.cpp"
        COMPILE_DEFINITIONS ${woff2ttf_flags}
        LINK_LIBRARIES ZLIB::ZLIB
        CXX_STANDARD 17
        CXX_STANDARD_REQUIRED ON
        OUTPUT_VARIABLE woff2ttf_log
        COPY_FILE "${woff2ttf}")

    if(NOT woff2ttf_built)
        message(FATAL_ERROR "Could not build the font converter tools/woff2ttf.cpp:\n${woff2ttf_log}")
    endif()
endfunction()

uninstaller_build_woff2ttf()

# Converted into a scratch file first, so that an unchanged font leaves the
# embedded file, and what is built from it, untouched.
execute_process(
    COMMAND "${woff2ttf}" "${UNINSTALLER_TYPEFACE_WOFF}" "${typeface_dir}/MuliLight.ttf.new"
    RESULT_VARIABLE woff2ttf_result
    ERROR_VARIABLE woff2ttf_error)

if(NOT woff2ttf_result EQUAL 0)
    message(FATAL_ERROR "Could not convert the typeface to TrueType: ${woff2ttf_error}")
endif()

file(COPY_FILE "${typeface_dir}/MuliLight.ttf.new" "${UNINSTALLER_TYPEFACE_TTF}" ONLY_IF_DIFFERENT)
file(REMOVE "${typeface_dir}/MuliLight.ttf.new")
