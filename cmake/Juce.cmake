# JUCE 8.0.6, the one version every platform builds with, from one of:
#
# - a checkout given by UNINSTALLER_JUCE_PATH (added as a subdirectory);
# - an installed JUCE: Debian's juce-modules-source 8.0.6 (Debian 13 and
#   later), or the install that scripts/install-juce.sh makes from Debian's
#   source package in the project's cache (.cache/juce-8.0.6/install, or
#   UNINSTALLER_CACHE_DIR at configure time);
# - else, where no installed JUCE 8.0.6 is found (macOS), a copy fetched at
#   the tag UNINSTALLER_JUCE_TAG.
#
# JUCE 7 no longer builds against the macOS 15 SDK, so an older installed
# JUCE is not taken: its config accepts only its own exact version.

set(UNINSTALLER_JUCE_VERSION 8.0.6)
set(UNINSTALLER_JUCE_PATH "" CACHE PATH "A JUCE ${UNINSTALLER_JUCE_VERSION} source checkout to build against instead of an installed JUCE")
set(UNINSTALLER_JUCE_TAG "${UNINSTALLER_JUCE_VERSION}" CACHE STRING "The JUCE release fetched when no installed JUCE is found")
option(UNINSTALLER_FETCH_JUCE "Fetch JUCE at UNINSTALLER_JUCE_TAG when no installed JUCE is found" ON)

if(UNINSTALLER_JUCE_PATH)
    add_subdirectory("${UNINSTALLER_JUCE_PATH}" "${CMAKE_BINARY_DIR}/JUCE" EXCLUDE_FROM_ALL)
else()
    set(juce_cache_dir "$ENV{UNINSTALLER_CACHE_DIR}")
    if(NOT juce_cache_dir)
        set(juce_cache_dir "${CMAKE_CURRENT_SOURCE_DIR}/.cache")
    endif()

    # scripts/install-juce.sh marks its install .complete once it is whole;
    # one without the mark is one it did not finish, and is not taken.
    set(juce_install "${juce_cache_dir}/juce-${UNINSTALLER_JUCE_VERSION}/install")
    set(juce_hints "")
    if(EXISTS "${juce_install}/.complete")
        set(juce_hints HINTS "${juce_install}")
    endif()

    find_package(JUCE ${UNINSTALLER_JUCE_VERSION} CONFIG QUIET ${juce_hints})

    if(JUCE_FOUND)
        # The install finds its modules from its own place. One made by an
        # earlier install-juce.sh names the place it was made in instead, and
        # once moved or copied would build against that other tree.
        file(REAL_PATH "${juce_install}" juce_install_path)
        file(REAL_PATH "${JUCE_DIR}" juce_config_path)
        cmake_path(IS_PREFIX juce_install_path "${juce_config_path}" NORMALIZE juce_from_cache)
        set(juce_modules_own ON)
        if(juce_from_cache)
            file(REAL_PATH "${JUCE_MODULES_DIR}" juce_modules_path)
            cmake_path(IS_PREFIX juce_install_path "${juce_modules_path}" NORMALIZE juce_modules_own)
        endif()
        if(NOT juce_modules_own)
            message(FATAL_ERROR "The JUCE ${UNINSTALLER_JUCE_VERSION} install in ${juce_install} takes its modules from another place "
                                "(${JUCE_MODULES_DIR}): it was made there and moved or copied since. Run scripts/install-juce.sh, "
                                "which builds it again.")
        endif()
        message(STATUS "JUCE ${UNINSTALLER_JUCE_VERSION} found: ${JUCE_DIR}")
    elseif(EXISTS "${juce_install}")
        message(FATAL_ERROR "The JUCE ${UNINSTALLER_JUCE_VERSION} install in ${juce_install} is incomplete (it has no .complete mark): "
                            "an earlier scripts/install-juce.sh did not finish. Run scripts/install-juce.sh again, which replaces it.")
    else()
        if(NOT UNINSTALLER_FETCH_JUCE)
            message(FATAL_ERROR "JUCE ${UNINSTALLER_JUCE_VERSION} was not found. Install it (on Debian: scripts/setup.sh), "
                                "set UNINSTALLER_JUCE_PATH to a checkout, or turn UNINSTALLER_FETCH_JUCE on.")
        endif()

        message(STATUS "No installed JUCE ${UNINSTALLER_JUCE_VERSION} found: fetching JUCE ${UNINSTALLER_JUCE_TAG}")
        include(FetchContent)
        FetchContent_Declare(JUCE
            GIT_REPOSITORY https://github.com/juce-framework/JUCE.git
            GIT_TAG "${UNINSTALLER_JUCE_TAG}"
            GIT_SHALLOW TRUE)
        FetchContent_MakeAvailable(JUCE)
    endif()
endif()
