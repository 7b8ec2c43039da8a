# Warnings for the project's own code, set in one place: every target of
# ours links the interface target UninstallerWarnings privately. The
# framework's module sources are compiled in libraries of their own and get
# none of it. With UNINSTALLER_WERROR (as CI builds) a warning is an error.
#
# UNINSTALLER_WARNING_FLAGS holds the flags beyond JUCE's recommended ones,
# for what is compiled without a target (the font converter, at configure
# time).

set(UNINSTALLER_WARNING_FLAGS "")
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    list(APPEND UNINSTALLER_WARNING_FLAGS -Wall -Wextra)
    if(UNINSTALLER_WERROR)
        list(APPEND UNINSTALLER_WARNING_FLAGS -Werror)
    endif()
endif()

add_library(UninstallerWarnings INTERFACE)
target_link_libraries(UninstallerWarnings INTERFACE juce::juce_recommended_warning_flags)
target_compile_options(UninstallerWarnings INTERFACE ${UNINSTALLER_WARNING_FLAGS})
