# Code signing of the macOS app bundle.
#
# Notarisation takes a bundle signed with the hardened runtime, its
# entitlements and a secure timestamp, in which every executable is signed,
# nested ones first. The signature seals the whole bundle: Info.plist, the
# resources and the executables. So the bundle is signed by a step of its own
# that runs after anything in it may have changed, not only when the binary
# is relinked: a reconfigure rewrites Info.plist without relinking.
#
# uninstaller_sign_bundle(TARGET) adds the target TARGETSigned (in ALL),
# which builds TARGET and leaves its bundle signed and verified:
#
# - With Ninja or Makefiles, cmake/sign-bundle.sh signs the executables in
#   Contents/Helpers, then the bundle, and verifies it. It runs on every
#   build and signs again only when the seal no longer holds or the signing
#   settings changed. Whatever puts an executable into Contents/Helpers must
#   run before it: a POST_BUILD command of TARGET, or a target that TARGETSigned
#   is made to depend on (add_dependencies).
# - With Xcode, Xcode signs the bundle itself, after the target's POST_BUILD
#   commands; one of those signs the helpers first. TARGETSigned verifies.
#
# Without UNINSTALLER_CODESIGN_IDENTITY the bundle is signed ad hoc, which is
# enough to run it on the Mac that built it.

set(UNINSTALLER_CODESIGN_IDENTITY "" CACHE STRING "macOS code-signing identity, e.g. \"Developer ID Application: NAME (TEAMID)\" (empty: ad-hoc signing)")
set(UNINSTALLER_DEVELOPMENT_TEAM "" CACHE STRING "Apple team ID that Xcode signs with when an identity is given (empty: the TEAMID in parentheses at the end of the identity)")

function(uninstaller_sign_bundle target)
    if(NOT APPLE)
        return()
    endif()

    # JUCE generates the entitlements (the hardened-runtime options) at
    # configure time and names the file only to Xcode.
    get_target_property(entitlements ${target} XCODE_ATTRIBUTE_CODE_SIGN_ENTITLEMENTS)
    get_target_property(bundle_id ${target} JUCE_BUNDLE_ID)

    if(UNINSTALLER_CODESIGN_IDENTITY)
        set(identity "${UNINSTALLER_CODESIGN_IDENTITY}")
        set(timestamp --timestamp)
    else()
        set(identity "-")
        set(timestamp --timestamp=none)
    endif()

    set(sign_script "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/sign-bundle.sh")
    set(bundle "$<TARGET_BUNDLE_DIR:${target}>")

    if(CMAKE_GENERATOR STREQUAL "Xcode")
        # No get-task-allow added behind our back (Xcode adds it to Debug
        # builds): notarisation rejects it, and the entitlements are JUCE's.
        set_target_properties(${target} PROPERTIES
            XCODE_ATTRIBUTE_CODE_SIGN_IDENTITY "${identity}"
            XCODE_ATTRIBUTE_OTHER_CODE_SIGN_FLAGS "${timestamp}"
            XCODE_ATTRIBUTE_CODE_SIGN_INJECT_BASE_ENTITLEMENTS NO)

        if(UNINSTALLER_CODESIGN_IDENTITY)
            set(team "${UNINSTALLER_DEVELOPMENT_TEAM}")
            if(NOT team AND UNINSTALLER_CODESIGN_IDENTITY MATCHES "\\(([A-Z0-9]+)\\)$")
                set(team "${CMAKE_MATCH_1}")
            endif()
            if(NOT team)
                message(FATAL_ERROR "Signing with Xcode and the identity \"${UNINSTALLER_CODESIGN_IDENTITY}\" needs the team: "
                                    "set UNINSTALLER_DEVELOPMENT_TEAM to its team ID.")
            endif()

            # Manual signing with the given identity and team; Xcode's
            # automatic signing would pick a development certificate.
            set_target_properties(${target} PROPERTIES
                XCODE_ATTRIBUTE_CODE_SIGN_STYLE Manual
                XCODE_ATTRIBUTE_DEVELOPMENT_TEAM "${team}")
        endif()

        add_custom_command(TARGET ${target} POST_BUILD
            COMMAND "${sign_script}" --helpers-only --identity "${identity}" --prefix "${bundle_id}."
                    ${timestamp} "${bundle}"
            VERBATIM)

        add_custom_target(${target}Signed ALL
            COMMAND codesign --verify --strict --verbose=2 "${bundle}"
            VERBATIM)
    else()
        add_custom_target(${target}Signed ALL
            COMMAND "${sign_script}" --identity "${identity}" --entitlements "${entitlements}"
                    --prefix "${bundle_id}." ${timestamp}
                    --stamp "${CMAKE_CURRENT_BINARY_DIR}/${target}-$<CONFIG>.signing"
                    "${bundle}"
            VERBATIM)
    endif()

    add_dependencies(${target}Signed ${target})
endfunction()
